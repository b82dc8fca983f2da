/*
 * Hosts files, game and launcher manifests and release notes over HTTP, and can misbehave on
 * purpose while sending a file. The setters fill maps keyed by path, game id, channel or version,
 * and the routes set up in install() look them up on each request, so changes show at once. A file
 * request goes to serve(), which settles the range, status and headers from the path's Behaviour
 * and then hands the body to a BodyStreamer. The streamer writes to the socket itself, at the
 * shared pace, and adds to the count of served bytes. install() has to run before anything that
 * builds an address, because it sets the server pointer.
 */
#include "devserver/FilesArea.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

#include <array>
#include <memory>

namespace {

// The most that is read from the source in one step. Reading goes on while less than kLowWater is
// queued, so the queue can reach just under 1 MiB + 256 KiB.
constexpr qint64 kChunk = 256 * 1024;
// Refill the socket while less than this is waiting to go out.
constexpr qint64 kLowWater = 1024 * 1024;

// Writes one body to the socket chunk by chunk, driven by bytesWritten, so
// only about a megabyte of a file is ever held in memory. Deletes itself
// when the body is out or the connection is gone. The host's pace (rate
// limit, stall) is looked at on every step, so it applies to transfers
// already running.
class BodyStreamer : public QObject {
public:
    // closeAfter >= 0: the connection closes cleanly once that many body
    // bytes are out (a body whose end is the close).
    BodyStreamer(std::shared_ptr<QHttpServerResponder> responder, std::unique_ptr<QIODevice> source,
                 qint64 length, qint64 dropAfter, qint64 stallAfter, qint64 flipAt, qint64 *served,
                 std::shared_ptr<const FilesArea::Pace> pace, qint64 closeAfter = -1)
        : QObject(responder->socket())
        , m_responder(std::move(responder))
        , m_socket(m_responder->socket())
        , m_source(std::move(source))
        , m_remaining(closeAfter >= 0 ? std::min(length, closeAfter) : length)
        , m_closeAtEnd(closeAfter >= 0)
        , m_dropAfter(dropAfter)
        , m_stallAfter(stallAfter)
        , m_flipAt(flipAt)
        , m_served(served)
        , m_pace(std::move(pace))
    {
        // Each time the socket has passed data on, there may be room for the next chunk.
        connect(m_socket, &QTcpSocket::bytesWritten, this, &BodyStreamer::pump);
        connect(&m_tick, &QTimer::timeout, this, &BodyStreamer::onTick);
        // The timer is needed besides bytesWritten: with nothing in flight (stalled, or the
        // allowance used up) that signal does not come, and the transfer would never resume.
        m_tick.start(kTickMs);
        m_sinceTick.start();
    }

    // Tops up the allowance for the time that really passed, then tries to send. A late tick
    // therefore does not slow the transfer, apart from what the cap cuts off.
    void onTick()
    {
        const qint64 elapsed = m_sinceTick.restart();
        if (!m_pace->stalled && m_pace->bytesPerSecond > 0) {
            // A token bucket that holds at most a fifth of a second's worth.
            const qint64 cap = std::max<qint64>(m_pace->bytesPerSecond / 5, 1024);
            // At 1,000,000 bytes per second the cap is 200,000, and a 20 ms tick adds 20,001. The
            // extra 1 keeps very low rates moving: at 40 bytes per second the division alone gives
            // 0.
            m_allowance = std::min(cap, m_allowance + m_pace->bytesPerSecond * elapsed / 1000 + 1);
        }
        pump();
    }

    // Sends as much as the socket's queue, the pace and the chosen misbehaviour allow, then
    // returns; the next signal or tick goes on from m_sent. It never waits, so other requests are
    // served in between.
    void pump()
    {
        while (m_socket->state() == QAbstractSocket::ConnectedState && m_remaining > 0 &&
               m_socket->bytesToWrite() < kLowWater) {
            // The smallest of the limits wins. When one of them leaves nothing, the loop ends with
            // m_remaining still above 0, so the connection stays open and silent, which is how a
            // stall looks to the client.
            qint64 want = std::min(kChunk, m_remaining);
            if (m_pace->stalled)
                want = 0;
            else if (m_pace->bytesPerSecond > 0)
                want = std::min(want, m_allowance);
            if (m_dropAfter >= 0)
                want = std::min(want, m_dropAfter - m_sent);
            if (m_stallAfter >= 0)
                want = std::min(want, m_stallAfter - m_sent);
            if (want <= 0)
                break;
            QByteArray chunk = m_source->read(want);
            // The source ended early or failed although bytes were still promised. Cutting the
            // connection lets the client notice, where it would otherwise wait for the rest.
            if (chunk.isEmpty()) {
                m_socket->abort();
                return;
            }
            // Changes one byte when its position falls into this chunk; the length stays right, so
            // only a digest shows it. With m_sent 262144 and m_flipAt 300000, index 37856 is
            // changed. An m_flipAt of -1 never matches.
            if (m_flipAt >= m_sent && m_flipAt < m_sent + chunk.size())
                chunk[int(m_flipAt - m_sent)] = char(chunk[int(m_flipAt - m_sent)] ^ 0x5a);
            // Counted by what was read, not by what was wanted, as read() may return less.
            m_sent += chunk.size();
            m_allowance -= chunk.size();
            m_remaining -= chunk.size();
            *m_served += chunk.size();
            m_socket->write(chunk);
        }
        // Reached once exactly m_dropAfter bytes were handed to the socket, since the loop never
        // goes past that mark. The flush comes first because abort() throws away what is still
        // queued.
        if (m_dropAfter >= 0 && m_sent >= m_dropAfter) {
            m_socket->flush();
            m_socket->disconnectFromHost();
            m_socket->abort();
            return;
        }
        if (m_remaining <= 0) {
            // Everything written goes out before the close.
            if (m_closeAtEnd)
                m_socket->disconnectFromHost();
            // Deferred, because pump() runs from this object's own slots and from serve(), which
            // still hold the pointer.
            deleteLater();
        }
    }

private:
    // Keeps the responder alive as long as the transfer runs. It has to stay declared before
    // m_socket, whose initializer reads the socket from it after the parameter was moved away.
    std::shared_ptr<QHttpServerResponder> m_responder;
    QTcpSocket *m_socket;
    std::unique_ptr<QIODevice> m_source;
    qint64 m_remaining;
    bool m_closeAtEnd = false;
    qint64 m_dropAfter;
    qint64 m_stallAfter;
    qint64 m_flipAt;
    // The caller's counter, to which every transfer adds; it must outlive the streamer.
    qint64 *m_served;
    // Shared with the area and only read here, so a new pace reaches this transfer at its next
    // step.
    std::shared_ptr<const FilesArea::Pace> m_pace;
    static constexpr int kTickMs = 20;
    QTimer m_tick;
    QElapsedTimer m_sinceTick;
    // Bytes that may go out under a rate limit. It starts at 0, so a limited transfer sends its
    // first bytes at the first tick and not from serve().
    qint64 m_allowance = 0;
    qint64 m_sent = 0;
};

// What a Range header asked for. `requested` without `valid` means that a header came but could
// not be used: the file is then sent whole, yet the request still counts as a range request for
// stallAfter and for the unsized modes.
struct ByteRange {
    bool requested = false;
    bool valid = false;
    qint64 first = 0;
    qint64 last = -1; // -1: to the end
};

// Understands a single range with a start. "bytes=100-199" gives 100 and 199, "bytes=100-" gives
// 100 and -1; a suffix such as "bytes=-500" or a list of ranges does not match and stays invalid.
ByteRange parseRange(const QByteArray &header)
{
    ByteRange r;
    if (header.isEmpty())
        return r;
    r.requested = true;
    static const QRegularExpression re(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(header.trimmed()));
    if (!m.hasMatch())
        return r;
    r.first = m.captured(1).toLongLong();
    r.last = m.captured(2).isEmpty() ? -1 : m.captured(2).toLongLong();
    // An open end is fine, and so is a range of one byte (5-5); 5-3 is not.
    r.valid = r.last < 0 || r.last >= r.first;
    return r;
}

QByteArray demoBytes(const QString &seed, int size)
{
    // Deterministic filler, so the demo's digests are stable between runs.
    QByteArray out;
    out.reserve(size);
    // Each block of 32 bytes is the digest of the one before, so the content depends on the seed
    // alone and differs between paths.
    QByteArray block = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256);
    while (out.size() < size) {
        out.append(block);
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha256);
    }
    // The last block may reach past the size: for 100 bytes, four blocks make 128 and 28 are cut
    // off.
    out.truncate(size);
    return out;
}

// A PNG chunk: length, type, data and the CRC-32 of type and data.
void appendPngChunk(QByteArray &png, const char *type, const QByteArray &data)
{
    // The table for taking a whole byte per step, built on the first call and kept for later ones.
    // The polynomial is in its bit-reversed form, which is why the shifts go right.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Type and data are joined because the checksum covers both, but not the length.
    const QByteArray typed = QByteArray(type, 4) + data;
    quint32 crc = 0xffffffffU;
    for (char byte : typed)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    crc ^= 0xffffffffU;
    // PNG stores its numbers with the highest byte first, whatever the machine's own order.
    const auto bigEndian = [](quint32 value) {
        const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return QByteArray(bytes, 4);
    };
    // The length counts the data alone, so the empty IEND chunk has length 0 and still carries its
    // type and checksum.
    png += bigEndian(quint32(data.size())) + typed + bigEndian(crc);
}

// A demo profile picture: a light disc on a coloured square, as a PNG, made
// here so the stand-in needs no image files and no graphics library.
QByteArray demoPicture(quint8 red, quint8 green, quint8 blue)
{
    constexpr int kSize = 96;
    QByteArray rows;
    // One filter byte and three colour bytes per pixel in each row: 96 * (1 + 288) = 27744 bytes.
    rows.reserve(kSize * (1 + 3 * kSize));
    for (int y = 0; y < kSize; ++y) {
        rows.append(char(0)); // no filter
        for (int x = 0; x < kSize; ++x) {
            // Measured in half pixels, so that the middle can lie between columns 47 and 48 (dx -1
            // and 1).
            const int dx = 2 * x - kSize + 1;
            // The disc's centre is at row 32, a third of the way down.
            const int dy = 2 * y - kSize * 2 / 3;
            // In half pixels the squared radius is 9216 / 9 = 1024, so the radius is 32, or 16
            // whole pixels.
            const bool disc = dx * dx + dy * dy < (kSize * kSize) / 9;
            // A block below the disc, like shoulders: dy > 48 starts it at row 57, and dx * dx <
            // 4608 lets it span columns 14 to 81.
            const bool body = dy > kSize / 2 && dx * dx < (kSize * kSize) / 2;
            const bool light = disc || body;
            // The light shade lies three quarters of the way to white: red 122 becomes 255 - 133 /
            // 4 = 222.
            rows.append(char(light ? 255 - (255 - red) / 4 : red));
            rows.append(char(light ? 255 - (255 - green) / 4 : green));
            rows.append(char(light ? 255 - (255 - blue) / 4 : blue));
        }
    }
    QByteArray header;
    // Width and height, both 96, as four bytes each.
    for (quint32 value : {quint32(kSize), quint32(kSize)}) {
        for (int shift = 24; shift >= 0; shift -= 8)
            header.append(char(value >> shift));
    }
    // The length is given because the text holds zero bytes, at which a plain C string would end.
    header.append("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, no interlace
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendPngChunk(png, "IHDR", header);
    // qCompress puts the length in front of a zlib stream.
    appendPngChunk(png, "IDAT", qCompress(rows, 9).mid(4));
    appendPngChunk(png, "IEND", {});
    return png;
}

} // namespace

QString FilesArea::sha256Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Keeps the server pointer, which the address helpers need, and adds the routes. The handlers
// capture this object, so it must live as long as the server takes requests.
void FilesArea::install(DevServer &server)
{
    m_server = &server;
    server.route("GET", QStringLiteral("/api/games/(?<id>\\d+)/manifest"),
                 [this](const DevRequest &r) {
                     // The sign-in check comes before the lookup, so a request without a valid
                     // token gets 401 whether or not the game exists.
                     if (r.userId == 0)
                         return DevReply::error(401, QStringLiteral("Unauthenticated."));
                     const int id = r.match.captured("id").toInt();
                     if (!m_gameManifests.contains(id))
                         return DevReply::error(404, QStringLiteral("Game not found."));
                     return DevReply::ok(withHostAddress(m_gameManifests.value(id), "base_url"));
                 });
    server.route("GET", QStringLiteral("/api/launcher/manifest"), [this](const DevRequest &r) {
        // A version in the query takes precedence and the channel is then not looked at. Its
        // presence decides, so an empty version is looked up too.
        if (r.query.hasQueryItem(QStringLiteral("version"))) {
            const QString version = r.query.queryItemValue(QStringLiteral("version"));
            if (!m_launcherVersionManifests.contains(version))
                return DevReply::error(404, QStringLiteral("Version not published."));
            return DevReply::ok(
                withHostAddress(m_launcherVersionManifests.value(version), "file_url"));
        }
        const QString channel = r.query.queryItemValue(QStringLiteral("channel"));
        if (!m_launcherManifests.contains(channel))
            return DevReply::error(404, QStringLiteral("Unknown release channel."));
        return DevReply::ok(withHostAddress(m_launcherManifests.value(channel), "file_url"));
    });
    // A raw route, so the notes go out byte for byte as they were set, even when they are not
    // valid JSON.
    server.routeRaw("GET", QStringLiteral("/launcher/changelog\\.json"),
                    [this](const DevRequest &, QHttpServerResponder &&responder) {
                        if (m_releaseNotes.isEmpty()) {
                            responder.write(QHttpServerResponder::StatusCode::NotFound);
                            return;
                        }
                        responder.write(m_releaseNotes, "application/json");
                    });
    // The capture takes everything after "/files/", further slashes included, and is the key into
    // m_files.
    server.routeRaw("GET", QStringLiteral("/files/(?<path>.+)"),
                    [this](const DevRequest &r, QHttpServerResponder &&responder) {
                        serve(r, std::move(responder));
                    });
}

// Replaces a file of the same path. The key is relative to "/files/", without a leading slash.
void FilesArea::addFile(const QString &path, const QByteArray &bytes)
{
    m_files.insert(path, Hosted{bytes, {}});
}

// Only the location is kept; the file is opened anew for each request, so one that cannot be
// opened shows up there as a 500.
void FilesArea::addDiskFile(const QString &path, const QString &diskPath)
{
    m_files.insert(path, Hosted{{}, diskPath});
}

void FilesArea::removeFile(const QString &path)
{
    m_files.remove(path);
}

// Ends in a slash so that paths can be appended. The address holds the port, so ask for it after
// the server has started.
QString FilesArea::filesBaseUrl() const
{
    return m_server->apiUrl() + QStringLiteral("/files/");
}

QString FilesArea::fileUrl(const QString &path) const
{
    return filesBaseUrl() + path;
}

// Applies to requests that come after the call: serve() takes its values when the request arrives,
// unlike the pace, which running transfers follow.
void FilesArea::setBehaviour(const QString &path, const Behaviour &behaviour)
{
    m_behaviours.insert(path, behaviour);
}

void FilesArea::setGameManifest(int gameId, const QJsonObject &manifest)
{
    m_gameManifests.insert(gameId, manifest);
}

void FilesArea::removeGameManifest(int gameId)
{
    m_gameManifests.remove(gameId);
}

void FilesArea::setLauncherManifest(const QString &channel, const QJsonObject &manifest)
{
    m_launcherManifests.insert(channel, manifest);
}

void FilesArea::setLauncherVersionManifest(const QString &version, const QJsonObject &manifest)
{
    m_launcherVersionManifests.insert(version, manifest);
}

// Empty bytes withdraw the notes; the route then answers 404.
void FilesArea::setReleaseNotes(const QByteArray &json)
{
    m_releaseNotes = json;
}

QString FilesArea::releaseNotesUrl() const
{
    return m_server->apiUrl() + QStringLiteral("/launcher/changelog.json");
}

// Builds a manifest from what is hosted under "games/<id>/", with digests and sizes taken at the
// time of the call. The paths are relative to that folder and must name files given through
// addFile(), as the in-memory bytes are what is measured.
QJsonObject FilesArea::manifestForHostedGame(int gameId, const QString &version,
                                             const QStringList &paths) const
{
    QJsonArray files;
    for (const QString &path : paths) {
        const QByteArray bytes =
            m_files.value(QStringLiteral("games/%1/").arg(gameId) + path).bytes;
        files.append(QJsonObject{
            {"path", path}, {"hash", sha256Hex(bytes)}, {"size", double(bytes.size())}});
    }
    return QJsonObject{{"version", version},
                       {"base_url", filesBaseUrl() + QStringLiteral("games/%1/").arg(gameId)},
                       {"files", files},
                       {"is_delta", false}};
}

// Decides on the whole answer before a byte is written, because status and headers cannot be
// changed later. Answers without a streamed body return early; the rest share the header code and
// the streamer at the end.
void FilesArea::serve(const DevRequest &request, QHttpServerResponder &&responder)
{
    // The route matched the encoded path; files are keyed by the decoded one.
    const QString path = request.match.captured("path");
    auto found = m_files.constFind(path);
    if (found == m_files.constEnd()) {
        responder.write(QJsonDocument(QJsonObject{{"message", "File not found."}}),
                        QHttpServerResponder::StatusCode::NotFound);
        return;
    }
    std::unique_ptr<QIODevice> source;
    if (found->diskPath.isEmpty()) {
        // The buffer holds its own reference to the bytes, so replacing or removing the file does
        // not disturb a transfer that is running.
        auto *buffer = new QBuffer;
        buffer->setData(found->bytes);
        source.reset(buffer);
    } else {
        source = std::make_unique<QFile>(found->diskPath);
    }
    if (!source->open(QIODevice::ReadOnly)) {
        responder.write(QHttpServerResponder::StatusCode::InternalServerError);
        return;
    }
    const qint64 size = source->size();
    // A path without a set behaviour gets a default one.
    const Behaviour behaviour = m_behaviours.value(path);
    const ByteRange range = parseRange(request.header("Range"));

    using Status = QHttpServerResponder::StatusCode;
    Status status = Status::Ok;
    qint64 first = 0;
    qint64 length = size;
    QByteArray contentRange;
    // A range that could not be parsed, or that is to be ignored, skips this block and gets the
    // whole file with status 200.
    if (range.requested && range.valid && behaviour.mode != Mode::IgnoreRange) {
        if (range.first >= size) {
            responder.writeStatusLine(Status::RequestRangeNotSatisfiable);
            responder.writeHeader("Content-Range", "bytes */" + QByteArray::number(size));
            responder.writeHeader("Content-Length", "0");
            responder.writeBody(QByteArray());
            return;
        }
        // The end is inclusive and cut to the file: 900-1999 of 1000 bytes gives last 999 and
        // length 100.
        const qint64 last = range.last < 0 ? size - 1 : std::min(range.last, size - 1);
        first = range.first;
        length = last - first + 1;
        // Content-Range is built from the moved start, so the answer is consistent in itself: a
        // request for 900- of 1000 bytes gets 450-999 with length 550.
        if (behaviour.mode == Mode::WrongOffset) {
            // Starts half-way between the beginning and the requested offset.
            first = range.first / 2;
            length = last - first + 1;
        }
        // Sends the chosen status with neither a length nor a body.
        if (behaviour.mode == Mode::NoBodyToRange) {
            responder.writeStatusLine(Status(behaviour.rangeStatus));
            responder.writeHeader("Accept-Ranges", "bytes");
            responder.writeBody(QByteArray());
            return;
        }
        if (behaviour.mode == Mode::EmptyWholeToRange) {
            responder.writeStatusLine(Status(behaviour.rangeStatus));
            responder.writeHeader("Content-Length", "0");
            responder.writeBody(QByteArray());
            return;
        }
        if (behaviour.mode == Mode::UnsizedWholeToRange) {
            status = Status(behaviour.rangeStatus);
            first = 0;
            length = size;
        }
        // The slice goes out with status 200 and without Content-Range, so only its length hints
        // that it is not the whole file.
        if (behaviour.mode == Mode::OkWithSlice) {
            status = Status::Ok;
        } else if (behaviour.mode == Mode::UnsizedWholeToRange) {
            // The status and the whole file are set above.
        } else {
            status = Status::PartialContent;
            // Names a total 1000 bytes above the real size, while the range and the bytes sent
            // stay correct.
            const qint64 total = behaviour.mode == Mode::OtherTotal ? size + 1000 : size;
            contentRange = "bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) +
                           "/" + QByteArray::number(total);
        }
    }
    // In these cases no length is announced and closing the connection marks the end of the body.
    // noLength concerns requests without a Range header only.
    const bool unsized =
        (behaviour.mode == Mode::UnsizedRange && status == Status::PartialContent) ||
        (behaviour.mode == Mode::UnsizedWholeToRange && range.requested) ||
        (behaviour.noLength && !range.requested);
    // The streamer reads from wherever the source stands, so the start is set here; when the whole
    // file is sent, it is already at 0.
    if (first > 0)
        source->seek(first);

    responder.writeStatusLine(status);
    responder.writeHeader("Content-Type", "application/octet-stream");
    if (unsized)
        responder.writeHeader("Connection", "close");
    else
        responder.writeHeader("Content-Length", QByteArray::number(length));
    responder.writeHeader("Accept-Ranges", "bytes");
    if (!contentRange.isEmpty())
        responder.writeHeader("Content-Range", contentRange);
    // The empty body ends the header block. From here on the streamer writes to the socket
    // directly, so no header can follow.
    responder.writeBody(QByteArray());

    // Half of what was announced: with a Content-Length of 1000 the connection drops after 500
    // bytes.
    const qint64 dropAfter = behaviour.mode == Mode::DropMidFile ? length / 2 : -1;
    // Requests with a Range header are never stalled this way, so a client that resumes gets
    // through.
    const qint64 stallAfter = range.requested ? -1 : behaviour.stallAfter;
    // Counted from the start of the body, not of the file: for bytes 500-999 it is 250, which is
    // file offset 750.
    const qint64 flipAt = behaviour.mode == Mode::WrongBytes && length > 0 ? length / 2 : -1;
    auto shared = std::make_shared<QHttpServerResponder>(std::move(responder));
    // A rangeBytes of 0 or more ends an unsized body early, so the close comes before the real
    // end; the streamer caps it at the length. -1 means that the length was announced and the
    // connection is not closed for it.
    const qint64 closeAfter =
        unsized ? (behaviour.rangeBytes >= 0 ? behaviour.rangeBytes : length) : -1;
    // Not leaked: the socket is its parent, and it deletes itself once the body is out.
    auto *streamer = new BodyStreamer(shared, std::move(source), length, dropAfter, stallAfter,
                                      flipAt, &m_bytesServed, m_pace, closeAfter);
    // Starts the body now and does not wait for the first tick.
    streamer->pump();
}

// Works on a copy, so the stored manifest keeps its short address and fits whatever port the
// server has. A missing key or a full address is left as it is.
QJsonObject FilesArea::withHostAddress(QJsonObject manifest, const QString &key) const
{
    const QString value = manifest.value(key).toString();
    if (value.startsWith(QLatin1Char('/')))
        manifest.insert(key, m_server->apiUrl() + value);
    return manifest;
}

// Fills the area through the same setters the tests use. Digests and sizes are computed from the
// very bytes that are hosted, so they match what a client downloads.
void FilesArea::seedDemo(DevServer &server)
{
    Q_UNUSED(server);
    // Demo games: a start file and a few data files each, with real digests.
    const struct {
        int id;
        const char *version;
    } games[] = {{1, "1.4.2"}, {2, "2.0.1"}, {3, "0.9.0"}};
    for (const auto &game : games) {
        const QString prefix = QStringLiteral("games/%1/").arg(game.id);
        QJsonArray files;
        const QStringList paths{QStringLiteral("Game.exe"), QStringLiteral("data/base.pak"),
                                QStringLiteral("data/maps/Harbour Town.map"),
                                QStringLiteral("readme.txt")};
        for (const QString &p : paths) {
            QByteArray bytes;
            // The start file is a shell script that runs for 30 seconds, long enough for the game
            // to be seen as running.
            if (p == QLatin1String("Game.exe"))
                bytes = "#!/bin/sh\necho \"Demo game " + QByteArray::number(game.id) +
                        " running\"\nsleep 30\n";
            else if (p == QLatin1String("readme.txt"))
                bytes = "Demo game " + QByteArray::number(game.id) + ", version " + game.version +
                        ".\n";
            else
                bytes = demoBytes(prefix + p, 96 * 1024 + game.id * 4096);
            // Stored under the full path, but listed in the manifest without the prefix, since
            // base_url already contains it. The data files of game 1 are 98304 + 4096 = 102400
            // bytes each.
            addFile(prefix + p, bytes);
            files.append(QJsonObject{
                {"path", p}, {"hash", sha256Hex(bytes)}, {"size", double(bytes.size())}});
        }
        // A base address starting with "/" is completed with the host's own
        // address when the manifest is asked for.
        setGameManifest(game.id, QJsonObject{{"version", game.version},
                                             {"base_url", QStringLiteral("/files/") + prefix},
                                             {"files", files},
                                             {"is_delta", false}});
    }

    // The demo installer only says that it ran; the launcher quits after
    // starting it, as after a real update.
    const QByteArray installer =
        "#!/bin/sh\necho \"Demo installer of the launcher ran with: $*\"\n";
    // Used for both the hosted file and file_url below, so the two cannot drift apart.
    const QString installerPath = QStringLiteral("launcher/RerideDudaRuvedidiSetup-1.8.0");
    addFile(installerPath, installer);
    // The stable channel is up to date; beta and preview offer 1.8.0.
    setLauncherManifest(QStringLiteral("stable"),
                        QJsonObject{{"version", QStringLiteral(QUARNS_VERSION)},
                                    {"file_url", QStringLiteral("/files/launcher/"
                                                                "RerideDudaRuvedidiSetup-") +
                                                     QStringLiteral(QUARNS_VERSION)},
                                    {"file_hash", QString()},
                                    {"file_size", 0}});
    const QJsonObject newer{{"version", "1.8.0"},
                            {"file_url", QStringLiteral("/files/") + installerPath},
                            {"file_hash", sha256Hex(installer)},
                            {"file_size", double(installer.size())}};
    setLauncherManifest(QStringLiteral("beta"), newer);
    setLauncherManifest(QStringLiteral("preview"), newer);

    // Newest version first, with one list of lines per language code.
    const QJsonArray entries{
        QJsonObject{{"version", "1.8.0"},
                    {"date", "2025-03-01"},
                    {"en", QJsonArray{"Downloads resume where they stopped.",
                                      "Verify files checks every file again."}},
                    {"de", QJsonArray{"Downloads setzen dort fort, wo sie aufgehört haben.",
                                      "Dateien prüfen kontrolliert jede Datei erneut."}}},
        QJsonObject{{"version", QStringLiteral(QUARNS_VERSION)},
                    {"date", "2024-11-20"},
                    {"en", QJsonArray{"Faster start."}},
                    {"de", QJsonArray{"Schnellerer Start."}}},
    };
    setReleaseNotes(QJsonDocument(QJsonObject{{"entries", entries}}).toJson());

    // The profile pictures of the demo accounts (their addresses name this
    // host, see AuthArea).
    addFile(QStringLiteral("avatars/ava.png"), demoPicture(0x7a, 0x4e, 0xc8));
}
