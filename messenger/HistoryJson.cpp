/*
 * Turns chats and the index into compact JSON and back. A chat is read in one pass by a small
 * reader working on the raw bytes; when that gives up, its partial result is dropped and Qt's
 * document parser reads the same bytes from the start. The index, being small, goes through the
 * document parser alone. A chat whose outer shape is wrong yields nothing, while a single bad
 * entry, count or mark is left out and the rest is kept. Numbers may arrive as doubles, so they
 * pass a whole-number check before they are used as ids, counts or times.
 */
#include "messenger/HistoryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUtf8StringView>

#include <charconv>
#include <limits>

namespace {

// A whole number in the range of int, else 0.
int toInt(const QJsonValue &v)
{
    // 2147483648 gives 0 instead of wrapping to a negative number. Callers cannot tell that 0 from
    // a written one, so they treat 0 as unusable or compare with the value they expect.
    const std::optional<qint64> n = jsonCount(v);
    return n && *n <= std::numeric_limits<int>::max() ? int(*n) : 0;
}

// For the quick reader, which hands out plain doubles. It has to keep the same limit as the
// overload above, or the two ways of reading a chat would disagree about its version or peer.
int toInt(double d)
{
    const std::optional<qint64> n = wholeCount(d);
    return n && *n <= std::numeric_limits<int>::max() ? int(*n) : 0;
}

// Valid JSON with another root, such as [1], also sets ok to false; the object returned is then
// empty. ok must not be null.
QJsonObject parseObject(const QByteArray &bytes, bool *ok)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    *ok = error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

// Reads a chat straight into entries, without a document tree in between:
// opening a chat is mostly this. It takes the shape the history writes (an
// object of "v", "peer" and "entries", each entry an object of ChatEntry's
// members holding texts, numbers and true/false), with any order and
// spacing, and gives up on anything else (another member or type, a null, a
// member twice, text that is not UTF-8, an escaped surrogate): the general
// parser then decides, so both always read a file alike.
class QuickChatReader {
public:
    // Only pointers into json are kept, so the array must outlive the reader and stay unchanged
    // while it reads.
    explicit QuickChatReader(const QByteArray &json)
        : m_p(json.constData())
        , m_end(json.constData() + json.size())
    {
    }

    // True only when the whole input was understood and both "v" and "peer" were there. Missing
    // "entries" is accepted as an empty chat. After false, content may already hold some entries,
    // so the caller must throw it away.
    bool read(double *version, double *peer, HistoryJson::ChatContent *content)
    {
        bool haveVersion = false;
        bool havePeer = false;
        bool haveEntries = false;
        if (!take('{'))
            return false;
        if (!take('}')) {
            do {
                QByteArrayView key;
                if (!readKey(&key))
                    return false;
                // The flags make a repeated member fall through to the last branch: in
                // {"v":1,"v":2} the second "v" ends the quick reading.
                if (key == "v" && !haveVersion) {
                    haveVersion = readNumber(version);
                    if (!haveVersion)
                        return false;
                } else if (key == "peer" && !havePeer) {
                    havePeer = readNumber(peer);
                    if (!havePeer)
                        return false;
                } else if (key == "entries" && !haveEntries) {
                    haveEntries = true;
                    if (!readEntries(content))
                        return false;
                } else {
                    return false;
                }
            } while (take(','));
            if (!take('}'))
                return false;
        }
        // Space may follow the closing brace, but any other byte there leaves m_p short of m_end
        // and refuses the input.
        skipSpace();
        return m_p == m_end && haveVersion && havePeer;
    }

private:
    // ChatEntry's members, one bit each, to refuse a member given twice.
    enum Member : unsigned {
        // A new member needs a bit here and a branch in readEntry; until then each chat holding it
        // takes the slower general parser.
        Id = 1u << 0,
        Kind = 1u << 1,
        Mine = 1u << 2,
        At = 1u << 3,
        Read = 1u << 4,
        Body = 1u << 5,
        Raw = 1u << 6,
        State = 1u << 7,
        Error = 1u << 8,
        Ts = 1u << 9,
        Fk = 1u << 10,
        C = 1u << 11,
        Reported = 1u << 12,
        Notice = 1u << 13,
        Arg = 1u << 14,
    };

    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // Skips space, then consumes c only if it comes next. On false the next byte is still unread,
    // so callers can probe for one character and then try another.
    bool take(char c)
    {
        skipSpace();
        if (m_p < m_end && *m_p == c) {
            ++m_p;
            return true;
        }
        return false;
    }

    // A member's name and its colon; names with escapes are not ours.
    bool readKey(QByteArrayView *key)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        while (m_p < m_end && *m_p != '"') {
            // The cast matters where char is signed: a byte from 0x80 up would be negative there
            // and pass for a control character.
            if (*m_p == '\\' || uchar(*m_p) < 0x20)
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        *key = QByteArrayView(start, m_p - start);
        ++m_p;
        return take(':');
    }

    // seen is the OR of all bytes in the piece, so its top bit tells whether any was not ASCII: C3
    // A9 gives EB, which takes the slow branch. Validity is checked first because fromUtf8 would
    // put replacement characters in place of bad bytes instead of failing.
    static bool appendUtf8(QString *out, const char *start, qsizetype size, uchar seen)
    {
        if (size == 0)
            return true;
        if (seen < 0x80) {
            out->append(QLatin1String(start, size));
            return true;
        }
        const QUtf8StringView text(start, size);
        if (!text.isValidUtf8())
            return false;
        out->append(QString::fromUtf8(start, size));
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // The common values of a member share one text instead of a copy per
    // entry.
    static bool sharedText(QLatin1String text, QString *out)
    {
        // Assigning one of these QStrings shares its data. A value missing from the list is copied
        // by readString, so the list affects memory and not the result.
        static const QString common[] = {
            QStringLiteral("text"),      QStringLiteral("notice"), QStringLiteral("sent"),
            QStringLiteral("delivered"), QStringLiteral("failed"), QStringLiteral("sending"),
            QStringLiteral("hidden"),
        };
        for (const QString &c : common) {
            if (c == text) {
                *out = c;
                return true;
            }
        }
        return false;
    }

    // Text without escapes is converted in one go; at the first backslash the method switches to
    // collecting pieces. out is assigned only on success, and common is looked at only for plain
    // ASCII without escapes.
    bool readString(QString *out, bool common = false)
    {
        if (!take('"'))
            return false;
        const char *start = m_p;
        uchar seen = 0;
        // Looking for a quote or backslash byte by byte cannot split a character, since every byte
        // of a multi-byte UTF-8 sequence is 0x80 or above.
        while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
            const uchar c = uchar(*m_p);
            if (c < 0x20)
                return false;
            seen |= c;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        if (*m_p == '"') {
            // The common case: one piece, no escapes.
            const qsizetype size = m_p - start;
            ++m_p;
            if (seen < 0x80) {
                if (!common || !sharedText(QLatin1String(start, size), out))
                    *out = QString::fromLatin1(start, size);
                return true;
            }
            const QUtf8StringView text(start, size);
            if (!text.isValidUtf8())
                return false;
            *out = text.toString();
            return true;
        }
        QString text;
        // Each turn appends the piece before m_p, then ends at the quote or decodes one escape and
        // scans the next piece. For a\nb that is "a", a line feed, "b", and then the closing
        // quote. Two escapes in a row give an empty piece.
        for (;;) {
            if (!appendUtf8(&text, start, m_p - start, seen))
                return false;
            if (m_p == m_end)
                return false;
            if (*m_p == '"') {
                ++m_p;
                *out = std::move(text);
                return true;
            }
            // An escape.
            if (m_end - m_p < 2)
                return false;
            const char kind = m_p[1];
            m_p += 2;
            switch (kind) {
            case '"':
                text.append(QLatin1Char('"'));
                break;
            case '\\':
                text.append(QLatin1Char('\\'));
                break;
            case '/':
                text.append(QLatin1Char('/'));
                break;
            case 'b':
                text.append(QLatin1Char('\b'));
                break;
            case 'f':
                text.append(QLatin1Char('\f'));
                break;
            case 'n':
                text.append(QLatin1Char('\n'));
                break;
            case 'r':
                text.append(QLatin1Char('\r'));
                break;
            case 't':
                text.append(QLatin1Char('\t'));
                break;
            case 'u': {
                if (m_end - m_p < 4)
                    return false;
                // m_p is already past the "u". The digits build up from the left: for 00e9, 14 *
                // 16 + 9 = 233, which is é.
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int digit = hexDigit(m_p[i]);
                    if (digit < 0)
                        return false;
                    unit = unit * 16 + digit;
                }
                // Pairs and lone halves are left to the general parser.
                if (unit >= 0xD800 && unit <= 0xDFFF)
                    return false;
                text.append(QChar(char16_t(unit)));
                m_p += 4;
                break;
            }
            default:
                return false;
            }
            // The next piece starts after the escape and is judged by its own bytes, so seen
            // starts again at 0.
            start = m_p;
            seen = 0;
            while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
                const uchar c = uchar(*m_p);
                if (c < 0x20)
                    return false;
                seen |= c;
                ++m_p;
            }
        }
    }

    // A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
    bool readNumber(double *out)
    {
        skipSpace();
        const char *start = m_p;
        // Consumes a run of digits and returns its length; 0 means that a required digit is
        // missing.
        const auto digits = [this] {
            const char *from = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p - from;
        };
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        // After a leading zero no further digit is taken. For 012 the number ends after the 0, and
        // the caller then finds a 1 where a comma or bracket must be, so the input is refused.
        if (m_p < m_end && *m_p == '0')
            ++m_p;
        else if (digits() == 0)
            return false;
        bool whole = true;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            whole = false;
            if (digits() == 0)
                return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            whole = false;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (digits() == 0)
                return false;
        }
        // Fifteen digits reach at most 999999999999999, below 2^53, so the conversion loses
        // nothing. A minus sign is kept out because the loop below would count it as a digit.
        if (whole && *start != '-' && m_p - start <= 15) {
            // Exact in a double; the common case of a time.
            qint64 n = 0;
            for (const char *c = start; c < m_p; ++c)
                n = n * 10 + (*c - '0');
            *out = double(n);
            return true;
        }
        // Rounded to the nearest double, as the general parser does.
        const std::from_chars_result r = std::from_chars(start, m_p, *out);
        // A value beyond the range of double, such as 1e999, reports an error here and goes to the
        // general parser.
        return r.ec == std::errc() && r.ptr == m_p;
    }

    bool readBool(bool *out)
    {
        skipSpace();
        // The length is checked before the view is made, so it cannot reach past the end. In truex
        // the x stays unread and fails the caller's next take.
        if (m_end - m_p >= 4 && QByteArrayView(m_p, 4) == "true") {
            m_p += 4;
            *out = true;
            return true;
        }
        if (m_end - m_p >= 5 && QByteArrayView(m_p, 5) == "false") {
            m_p += 5;
            *out = false;
            return true;
        }
        return false;
    }

    // A missing time is 0; a present one must be a whole number in range,
    // else the entry is refused.
    bool readTime(qint64 *out, bool *inRange)
    {
        // Two kinds of failure are kept apart: text that is no number returns false and ends the
        // quick reading, while 1.5 returns true, stores 0 and clears inRange, which costs only
        // this entry. inRange is never set back to true here, so one bad time among several is
        // enough.
        double d = 0;
        if (!readNumber(&d))
            return false;
        const std::optional<qint64> n = wholeCount(d);
        if (!n)
            *inRange = false;
        *out = n.value_or(0);
        return true;
    }

    bool readEntry(ChatEntry *e, bool *inRange)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        unsigned seen = 0;
        do {
            QByteArrayView key;
            if (!readKey(&key))
                return false;
            // Tests and sets the member's bit. It stands before each && so that a repeated member
            // is refused without reading its value.
            const auto once = [&seen](Member m) {
                if (seen & m)
                    return false;
                seen |= m;
                return true;
            };
            // Stays false when no name below matches, so an unknown member ends the quick reading.
            bool ok = false;
            if (key == "id") {
                ok = once(Id) && readString(&e->id);
            } else if (key == "kind") {
                ok = once(Kind) && readString(&e->kind, true);
            } else if (key == "mine") {
                ok = once(Mine) && readBool(&e->mine);
            } else if (key == "at") {
                ok = once(At) && readTime(&e->at, inRange);
            } else if (key == "read") {
                ok = once(Read) && readTime(&e->read, inRange);
            } else if (key == "body") {
                ok = once(Body) && readString(&e->body);
            } else if (key == "raw") {
                ok = once(Raw) && readString(&e->raw);
            } else if (key == "state") {
                ok = once(State) && readString(&e->state, true);
            } else if (key == "error") {
                ok = once(Error) && readString(&e->error);
            } else if (key == "ts") {
                ok = once(Ts) && readTime(&e->ts, inRange);
            } else if (key == "fk") {
                ok = once(Fk) && readString(&e->fk);
            } else if (key == "c") {
                ok = once(C) && readString(&e->c);
            } else if (key == "reported") {
                ok = once(Reported) && readBool(&e->reported);
            } else if (key == "notice") {
                ok = once(Notice) && readString(&e->notice);
            } else if (key == "arg") {
                ok = once(Arg) && readString(&e->arg);
            }
            if (!ok)
                return false;
        } while (take(','));
        if (!take('}'))
            return false;
        // Decided by the bit and not by emptiness: a written "raw":"" stays empty. It must wait
        // until all members are read, as "body" may come last. Whatever is done here has to agree
        // with ChatEntry::fromJson, or the two readers would differ.
        if (!(seen & Raw))
            e->raw = e->body;
        e->settleInterruptedSend();
        return true;
    }

    bool readEntries(HistoryJson::ChatContent *content)
    {
        if (!take('['))
            return false;
        if (take(']'))
            return true;
        do {
            // Fresh for each element, so a member left out does not keep the value of the entry
            // before, and one bad time does not refuse later entries.
            ChatEntry e;
            bool inRange = true;
            if (!readEntry(&e, &inRange))
                return false;
            if (inRange)
                content->entries.append(std::move(e));
            else
                ++content->refused;
        } while (take(','));
        return take(']');
    }

    // The next unread byte and the end, one past the last byte. m_p is compared with m_end before
    // it is read or moved, as the input is handled by length and not by a closing zero.
    const char *m_p;
    const char *m_end;
};

} // namespace

namespace HistoryJson {

// Entries keep the order of the list. The version and peer written here are what parseChat insists
// on, so a change of either must be made in both.
QByteArray chatJson(int peer, const QList<ChatEntry> &entries)
{
    QJsonArray list;
    for (const ChatEntry &e : entries)
        list.append(e.toJson());
    QJsonObject o;
    o.insert(QLatin1String("v"), 1);
    o.insert(QLatin1String("peer"), peer);
    o.insert(QLatin1String("entries"), list);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<ChatContent> parseChat(const QByteArray &json, int peer)
{
    {
        // Lives only in this block: entries gathered before the reader gave up go with it and
        // cannot appear twice in the general parser's result.
        ChatContent content;
        double version = 0;
        double filePeer = 0;
        QuickChatReader reader(json);
        if (reader.read(&version, &filePeer, &content)) {
            // The file was understood but is another version or another peer's chat. The general
            // parser would find the same, so it is not tried.
            if (toInt(version) != 1 || toInt(filePeer) != peer)
                return std::nullopt;
            return content;
        }
    }
    bool ok = false;
    const QJsonObject o = parseObject(json, &ok);
    if (!ok || toInt(o.value(QLatin1String("v"))) != 1 ||
        toInt(o.value(QLatin1String("peer"))) != peer)
        return std::nullopt;
    // Missing "entries", or a value that is no array, gives an empty list and so an empty chat
    // instead of a failure.
    const QJsonArray list = o.value(QLatin1String("entries")).toArray();
    ChatContent content;
    content.entries.reserve(list.size());
    for (const QJsonValue &v : list) {
        bool inRange = true;
        ChatEntry e = ChatEntry::fromJson(v.toObject(), &inRange);
        if (inRange)
            content.entries.append(std::move(e));
        else
            ++content.refused;
    }
    return content;
}

// JSON names are strings, so peers are written in decimal: three unread from peer 7 become
// "unread":{"7":3}. "unread" is written even when empty; the other two only when they hold
// something, and parseIndex takes their absence as empty.
QByteArray indexJson(const Index &index)
{
    QJsonObject counts;
    for (auto it = index.unread.cbegin(); it != index.unread.cend(); ++it)
        counts.insert(QString::number(it.key()), it.value());
    QJsonObject o;
    o.insert(QLatin1String("v"), 1);
    o.insert(QLatin1String("unread"), counts);
    // An addition that readers of the first format pass over.
    if (!index.prunedUpTo.isEmpty()) {
        QJsonObject marks;
        // A double holds whole numbers exactly up to 2^53.
        for (auto it = index.prunedUpTo.cbegin(); it != index.prunedUpTo.cend(); ++it)
            marks.insert(QString::number(it.key()), double(it.value()));
        o.insert(QLatin1String("pruned"), marks);
    }
    // Another addition of the same kind.
    if (!index.delivered.isEmpty()) {
        // An array, because the order of the marks counts and one peer may have several.
        QJsonArray marks;
        for (const DeliveredMark &m : index.delivered)
            marks.append(
                QJsonObject{{QLatin1String("peer"), m.peer}, {QLatin1String("id"), m.messageId}});
        o.insert(QLatin1String("delivered"), marks);
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Only input that is not a JSON object fails as a whole. The version is not looked at, and a
// missing part is read as empty.
std::optional<Index> parseIndex(const QByteArray &json)
{
    bool ok = false;
    const QJsonObject o = parseObject(json, &ok);
    if (!ok)
        return std::nullopt;
    Index index;
    const QJsonObject counts = o.value(QLatin1String("unread")).toObject();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        const int count = toInt(it.value());
        bool isNumber = false;
        const int peer = it.key().toInt(&isNumber);
        // Different names can mean one peer: "7" and "07" both convert to 7, and their counts are
        // added. isNumber is needed because a name that is no number converts to 0 and would be
        // counted for peer 0.
        if (count > 0 && isNumber)
            index.unread[peer] += count;
    }
    const QJsonObject marks = o.value(QLatin1String("pruned")).toObject();
    for (auto it = marks.begin(); it != marks.end(); ++it) {
        bool isNumber = false;
        const int peer = it.key().toInt(&isNumber);
        const std::optional<qint64> mark = jsonCount(it.value());
        // Of two marks for one peer the higher stays: 50 and 100 give 100 in either order. A lower
        // one would let InboxReceiver take a replayed message that was already pruned for a new
        // one.
        if (isNumber && mark)
            index.prunedUpTo.insert(peer, std::max(index.prunedUpTo.value(peer), *mark));
    }
    for (const QJsonValue &v : o.value(QLatin1String("delivered")).toArray()) {
        const QJsonObject m = v.toObject();
        const int peer = toInt(m.value(QLatin1String("peer")));
        const QString id = m.value(QLatin1String("id")).toString();
        // A peer that is missing or out of range came back as 0 and is dropped here. An id of 128
        // UTF-16 units is kept, one of 129 is not.
        if (peer > 0 && !id.isEmpty() && id.size() <= kMaxMarkIdLength)
            index.delivered.append({peer, id});
    }
    return index;
}

} // namespace HistoryJson
