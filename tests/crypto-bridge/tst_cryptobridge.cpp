/*
 * Exercises the bridge's C interface: accounts and key lists, sessions, signatures, pickles and
 * sealed history. Helpers in the unnamed namespace copy what the C calls return into Qt types and
 * release it at once. A typical test takes a Pair, lets outboundTo() make a one-time key and open
 * a session on it, encrypts, and gives the body to inbound(), which yields the first plaintext and
 * the session for replies. Error tests often call the C functions directly, since they need null
 * arguments or missing outputs that the helpers would fill in.
 */
#include "BridgeTestHelpers.h"
#include "TestEnvironment.h"

#include <sodium.h>

using namespace BridgeTest;

namespace {

// Two new accounts, freed at the end of the scope. Tests make their own pair, so no key or session
// carries over from one to the next.
struct Pair {
    Account alice{e2ee_account_new()};
    Account bob{e2ee_account_new()};
};

// The Curve25519 identity key, on which sessions are built: 32 bytes as 43 characters of unpadded
// base64. For a null account the bridge returns null, which take() turns into an empty string.
QString curveOf(e2ee_account *a)
{
    return take(e2ee_account_curve25519_key(a));
}

// The Ed25519 identity key in the same form. Signatures are checked against this one; sessions
// take the other.
QString edOf(e2ee_account *a)
{
    return take(e2ee_account_ed25519_key(a));
}

// Bob publishes one one-time key; Alice starts a session on it.
Session outboundTo(e2ee_account *from, e2ee_account *to)
{
    // Adds to what the account already holds. Keys of earlier calls that were neither used nor
    // marked as published stay in the list.
    e2ee_account_generate_one_time_keys(to, 1);
    // With several keys in the list, firstKey() chooses by the sorted id and not by age, so after
    // a second call for the same account this need not be the new key.
    const QString key = firstKey(take(e2ee_account_one_time_keys(to)));
    // The temporary byte arrays live until the whole expression is done, so the pointers stay
    // valid during the call.
    return Session(e2ee_session_create_outbound(from, curveOf(to).toUtf8().constData(),
                                                key.toUtf8().constData(), nullptr));
}

// Returns the base64 body, or an empty string on failure, and leaves the message type in `type`: 0
// for a pre-key message, 1 for a normal one.
QString encrypt(e2ee_session *s, const QByteArray &text, uint32_t *type)
{
    char *error = nullptr;
    const QString body = take(e2ee_session_encrypt(s, u8(text), size_t(text.size()), type, &error));
    // Nobody reads the text here; taking it is what frees it. After a success it is null, which
    // take() accepts.
    take(error);
    return body;
}

// Gives "<failed>" in place of a plaintext, so a refused message can be told from an empty one,
// which comes back as an empty array. `error` is written on failure only; after a success it keeps
// its old value.
QByteArray decrypt(e2ee_session *s, uint32_t type, const QString &body, QString *error = nullptr)
{
    uint8_t *out = nullptr;
    size_t size = 0;
    char *failure = nullptr;
    if (e2ee_session_decrypt(s, type, body.toUtf8().constData(), &out, &size, &failure) != 0) {
        // Taken before `error` is looked at, so the text is freed also when the caller did not ask
        // for it.
        const QString text = take(failure);
        if (error)
            *error = text;
        return QByteArray("<failed>");
    }
    return takeBytes(out, size);
}

// Opens a session from a pre-key message; the bridge decrypts that message in the same call, so
// its text comes back through `plaintext`. Unlike in decrypt(), `error` is written on success too,
// which clears the text of an earlier failure.
Session inbound(e2ee_account *a, const QString &senderCurve, const QString &body,
                QByteArray *plaintext, QString *error = nullptr)
{
    uint8_t *out = nullptr;
    size_t size = 0;
    char *failure = nullptr;
    Session s(e2ee_session_create_inbound(a, senderCurve.toUtf8().constData(),
                                          body.toUtf8().constData(), &out, &size, &failure));
    const QString text = take(failure);
    if (error)
        *error = text;
    // Each branch releases the buffer once: takeBytes() frees what it has copied, and the other
    // branch drops a text nobody asked for. A null buffer is fine there, as freeing null does
    // nothing.
    if (s && plaintext)
        *plaintext = takeBytes(out, size);
    else
        e2ee_bytes_free(out, size);
    return s;
}

// Changes the last base64 character so that its left-over bits are not zero.
QString withLeftoverBits(const QString &key)
{
    // The position of a character in this string is its 6-bit value.
    const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString changed = key;
    const int value = alphabet.indexOf(key.back().toLatin1());
    // 43 characters hold 258 bits but a key has only 256, so the two lowest bits of the last
    // character are left over and 0 in a proper key. Setting the lowest turns 'Q' (16) into 'R'
    // (17), for example; a decoder that ignores left-over bits would read the same 32 bytes from
    // both.
    changed.back() = QLatin1Char(alphabet.at(value | 1));
    return changed;
}

} // namespace

// The error texts compared here come from two places: those in small letters, such as "missing
// argument", are the bridge's own, and those in capitals, such as BAD_ACCOUNT_KEY, are libolm's.
// Where libolm's wording does not matter, a test only asks for some text.
class TestCryptoBridge : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A null account or session gives null, 0 or no effect, so the result of a failed creation can
    // be passed on without a crash.
    void nullAccountDoesNothing()
    {
        QVERIFY(!e2ee_account_curve25519_key(nullptr));
        QVERIFY(!e2ee_account_one_time_keys(nullptr));
        QCOMPARE(e2ee_account_max_one_time_keys(nullptr), size_t(0));
        // The calls without a check around them are tested by coming back at all.
        e2ee_account_generate_one_time_keys(nullptr, 5);
        e2ee_account_generate_fallback_key(nullptr);
        e2ee_account_mark_keys_published(nullptr);
        e2ee_account_free(nullptr);
        e2ee_session_free(nullptr);
        QVERIFY(!e2ee_account_sign(nullptr, nullptr, 0));
        const uint8_t key[32] = {};
        QVERIFY(!e2ee_account_pickle(nullptr, key));
    }

    void identityKeysAndVersion()
    {
        Account a(e2ee_account_new());
        QVERIFY(a);
        QCOMPARE(curveOf(a.get()).size(), 43);
        QCOMPARE(edOf(a.get()).size(), 43);
        QVERIFY(curveOf(a.get()) != edOf(a.get()));
        // Half of the 100 keys that keyLists() finds in an account after asking for too many.
        QCOMPARE(e2ee_account_max_one_time_keys(a.get()), size_t(50));
        QVERIFY(QByteArray(e2ee_version()).endsWith("(Olm v1)"));
        QVERIFY(QByteArray(e2ee_version()).startsWith("libolm 3."));
    }

    // Follows both key lists from empty through filled to published. They hold only keys that are
    // not yet marked as published.
    void keyLists()
    {
        Account a(e2ee_account_new());
        // An account without such keys lists an empty JSON object, not null.
        QCOMPARE(take(e2ee_account_one_time_keys(a.get())), QString("{}"));
        QCOMPARE(take(e2ee_account_fallback_key(a.get())), QString("{}"));

        e2ee_account_generate_fallback_key(a.get());
        const QString fallback = take(e2ee_account_fallback_key(a.get()));
        QCOMPARE(keyIds(fallback).size(), 1);
        // An id is a 64-bit number as 11 base64 characters. Ten leading 'A' are 60 zero bits, so
        // this says that the first id is below 16.
        QVERIFY(fallback.startsWith("{\"AAAAAAAAAA"));
        QCOMPARE(keyIds(fallback).first().size(), 11);

        e2ee_account_generate_one_time_keys(a.get(), 0);
        QCOMPARE(take(e2ee_account_one_time_keys(a.get())), QString("{}"));
        // Asking for more than fits is no error: the list simply ends up with 100.
        e2ee_account_generate_one_time_keys(a.get(), 500);
        const QString list = take(e2ee_account_one_time_keys(a.get()));
        // keyIds() cuts the text at commas and colons and strips only the quotes, so a space would
        // become part of an id.
        QVERIFY(!list.contains(' '));
        const QStringList ids = keyIds(list);
        QCOMPARE(ids.size(), 100);
        // Byte order of the id texts, which is not the numeric order.
        QStringList sorted = ids;
        // In bytes, digits come before capitals and capitals before small letters, while base64
        // counts 'A' as 0 and '0' as 52. Number 13 therefore ends in '0' and sorts before number
        // 1, which ends in 'E'.
        std::sort(sorted.begin(), sorted.end(),
                  [](const QString &x, const QString &y) { return x.toLatin1() < y.toLatin1(); });
        QCOMPARE(ids, sorted);
        QList<quint64> numbers;
        for (const QString &id : ids) {
            // Qt's decoder accepts the missing padding: 11 characters give the 8 bytes of a
            // big-endian number.
            const QByteArray raw = QByteArray::fromBase64(id.toLatin1());
            QCOMPARE(raw.size(), 8);
            numbers.append(qFromBigEndian<quint64>(raw.constData()));
        }
        QList<quint64> numeric = numbers;
        std::sort(numeric.begin(), numeric.end());
        // Guards the test itself: were both orders the same for these ids, the comparison above
        // would not show which one the list follows.
        QVERIFY(numbers != numeric);
        // A set drops duplicates, so a size of 100 means that no id occurs twice.
        QCOMPARE(QSet<quint64>(numbers.begin(), numbers.end()).size(), 100);

        // Empties both lists but leaves the keys in the account;
        // fallbackKeyServesSeveralSessions() opens messages with a key after this call.
        e2ee_account_mark_keys_published(a.get());
        QCOMPARE(take(e2ee_account_one_time_keys(a.get())), QString("{}"));
        QCOMPARE(take(e2ee_account_fallback_key(a.get())), QString("{}"));
    }

    // The life of a session: a pre-key message, a reply, and normal messages from then on.
    void prekeyThenNormalBothWays()
    {
        Pair p;
        Session aliceSession = outboundTo(p.alice.get(), p.bob.get());
        QVERIFY(aliceSession);
        // Not a message type, so the comparison with 0 proves that encrypting wrote it.
        uint32_t type = 9;
        const QString first = encrypt(aliceSession.get(), "hello bob", &type);
        QCOMPARE(type, 0u);
        QVERIFY(!first.contains('='));

        QByteArray plaintext;
        Session bobSession = inbound(p.bob.get(), curveOf(p.alice.get()), first, &plaintext);
        QVERIFY(bobSession);
        QCOMPARE(plaintext, QByteArray("hello bob"));
        // The one-time key is spent.
        QCOMPARE(take(e2ee_account_one_time_keys(p.bob.get())), QString("{}"));

        // Bob's session began by receiving, so it writes normal messages from the start. Alice's
        // changes over once it has opened this reply, which is why her next message has type 1 as
        // well.
        const QString reply = encrypt(bobSession.get(), "hi alice", &type);
        QCOMPARE(type, 1u);
        QCOMPARE(decrypt(aliceSession.get(), 1, reply), QByteArray("hi alice"));
        // An empty text is a full message: it has a body to send and opens as an empty array.
        const QString next = encrypt(aliceSession.get(), "", &type);
        QCOMPARE(type, 1u);
        QCOMPARE(decrypt(bobSession.get(), 1, next), QByteArray());
        // The same message does not open twice.
        QString error;
        QCOMPARE(decrypt(bobSession.get(), 1, next, &error), QByteArray("<failed>"));
        QVERIFY(!error.isEmpty());
    }

    // The answer is 1 for a pre-key message of this session, 0 for one of another session, and -1
    // where nothing can be compared: a missing argument, bad base64 or a message of the other
    // kind.
    void matchesPrekey()
    {
        Pair p;
        Account carol(e2ee_account_new());
        Session fromAlice = outboundTo(p.alice.get(), p.bob.get());
        Session fromCarol = outboundTo(carol.get(), p.bob.get());
        uint32_t type = 0;
        const QString aliceFirst = encrypt(fromAlice.get(), "one", &type);
        // Alice has had no reply yet, so her second message is a pre-key message too and still
        // belongs to the session that the first one opens.
        const QString aliceSecond = encrypt(fromAlice.get(), "two", &type);
        const QString carolFirst = encrypt(fromCarol.get(), "three", &type);
        Session bobSession = inbound(p.bob.get(), curveOf(p.alice.get()), aliceFirst, nullptr);
        QVERIFY(bobSession);
        QCOMPARE(e2ee_session_matches_prekey(bobSession.get(), aliceSecond.toUtf8().constData()),
                 1);
        // Carol's message is readable and meant for Bob, but it starts a different session.
        QCOMPARE(e2ee_session_matches_prekey(bobSession.get(), carolFirst.toUtf8().constData()), 0);
        QCOMPARE(e2ee_session_matches_prekey(bobSession.get(), "not base64!"), -1);
        QCOMPARE(e2ee_session_matches_prekey(bobSession.get(), nullptr), -1);
        QCOMPARE(e2ee_session_matches_prekey(nullptr, aliceSecond.toUtf8().constData()), -1);
        // A normal message is not a pre-key message.
        const QString reply = encrypt(bobSession.get(), "x", &type);
        QCOMPARE(e2ee_session_matches_prekey(bobSession.get(), reply.toUtf8().constData()), -1);
        // Matching did not use up the message: it still opens.
        QCOMPARE(decrypt(bobSession.get(), 0, aliceSecond), QByteArray("two"));
    }

    // Apart from the row with two faults, each body or session is wrong in one way, and the text
    // must name that one.
    void decryptErrors_data()
    {
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // "*": libolm's own text
        QTest::newRow("no session") << false << 1 << QByteArray("AAAA") << "missing argument";
        // A default QByteArray is null, not just empty, and decryptErrors() passes it on as a null
        // pointer.
        QTest::newRow("no body") << true << 1 << QByteArray() << "missing argument";
        // Type and body are both wrong here. The type is reported, so it is checked before the
        // body is decoded.
        QTest::newRow("type before body")
            << true << 2 << QByteArray("!!") << "unknown message type";
        QTest::newRow("foreign character") << true << 1 << QByteArray("AAA!") << "invalid base64";
        // Two characters hold 12 bits, of which one byte takes 8. 'B' is 000001, so the four
        // left-over bits are not all zero.
        QTest::newRow("left-over bits") << true << 1 << QByteArray("AB") << "invalid base64";
        // Two characters need two '=' to fill a group of four, or none at all.
        QTest::newRow("bad padding") << true << 1 << QByteArray("AA=") << "invalid base64";
        QTest::newRow("trailing text") << true << 1 << QByteArray("AAAA x") << "invalid base64";
        // Good base64 for three zero bytes, so the failure comes from libolm, which finds no
        // message in them.
        QTest::newRow("not a message") << true << 1 << QByteArray("AAAA") << "*";
        QTest::newRow("bad utf-8") << true << 1 << QByteArray("\xff\xfe") << "missing argument";
    }

    void decryptErrors()
    {
        QFETCH(bool, withSession);
        QFETCH(int, type);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        Pair p;
        Session s = outboundTo(p.alice.get(), p.bob.get());
        uint8_t *out = nullptr;
        size_t size = 0;
        char *failure = nullptr;
        QCOMPARE(e2ee_session_decrypt(withSession ? s.get() : nullptr, uint32_t(type),
                                      body.isNull() ? nullptr : body.constData(), &out, &size,
                                      &failure),
                 -1);
        const QString text = take(failure);
        // All outputs are given, so the one text that must not appear is the complaint about a
        // missing one.
        if (error == "*")
            QVERIFY(!text.isEmpty() && text != "missing output");
        else
            QCOMPARE(text, error);
        // A failed call hands over no buffer, so there is nothing to free.
        QVERIFY(!out);
        // No error out-parameter changes nothing.
        QCOMPARE(e2ee_session_decrypt(withSession ? s.get() : nullptr, uint32_t(type),
                                      body.isNull() ? nullptr : body.constData(), &out, &size,
                                      nullptr),
                 -1);
    }

    // Text arguments must be well-formed UTF-8: a body that is not counts as
    // missing, one that is (but holds no base64) reaches the decoder. The
    // boundaries of every range are on both sides.
    void textArgumentsAreUtf8_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("wellFormed");
        // Where a row begins with AAAA, that part is good base64, so only the bytes after it
        // decide which of the two errors comes.
        QTest::newRow("U+0080") << QByteArray("AAAA\xC2\x80") << true;
        QTest::newRow("U+07FF") << QByteArray("AAAA\xDF\xBF") << true;
        QTest::newRow("U+0800") << QByteArray("AAAA\xE0\xA0\x80") << true;
        QTest::newRow("U+D7FF") << QByteArray("AAAA\xED\x9F\xBF") << true;
        QTest::newRow("U+E000") << QByteArray("AAAA\xEE\x80\x80") << true;
        QTest::newRow("U+FFFF") << QByteArray("AAAA\xEF\xBF\xBF") << true;
        QTest::newRow("U+10000") << QByteArray("AAAA\xF0\x90\x80\x80") << true;
        QTest::newRow("U+10FFFF") << QByteArray("AAAA\xF4\x8F\xBF\xBF") << true;
        // ED followed by A0 or more would encode U+D800 to U+DFFF, which UTF-8 does not allow. ED
        // 9F BF, accepted above, is the last code point before that range.
        QTest::newRow("surrogate U+D800") << QByteArray("AAAA\xED\xA0\x80") << false;
        QTest::newRow("surrogate U+DFFF") << QByteArray("AAAA\xED\xBF\xBF") << false;
        QTest::newRow("surrogate pair as two") << QByteArray("\xED\xA0\xBD\xED\xB8\x80") << false;
        // C0 AF carries the bits 00000 101111, which is 2F, the '/'. A character must use its
        // shortest form, and this one fits in a single byte.
        QTest::newRow("overlong '/' in two") << QByteArray("AAAA\xC0\xAF") << false;
        QTest::newRow("overlong U+007F in two") << QByteArray("AAAA\xC1\xBF") << false;
        QTest::newRow("overlong '/' in three") << QByteArray("AAAA\xE0\x80\xAF") << false;
        QTest::newRow("overlong U+07FF in three") << QByteArray("AAAA\xE0\x9F\xBF") << false;
        QTest::newRow("overlong '/' in four") << QByteArray("AAAA\xF0\x80\x80\xAF") << false;
        QTest::newRow("overlong U+FFFF in four") << QByteArray("AAAA\xF0\x8F\xBF\xBF") << false;
        QTest::newRow("U+110000") << QByteArray("AAAA\xF4\x90\x80\x80") << false;
        QTest::newRow("lead byte F5") << QByteArray("AAAA\xF5\x80\x80\x80") << false;
        QTest::newRow("five bytes") << QByteArray("AAAA\xF8\x88\x80\x80\x80") << false;
        // The terminating zero stands where a continuation byte is due. A check that skipped ahead
        // by the length in the lead byte would run past the end of the text.
        QTest::newRow("two cut at the end") << QByteArray("AAAA\xC3") << false;
        QTest::newRow("three cut at the end") << QByteArray("AAAA\xE2\x82") << false;
        QTest::newRow("four cut at the end") << QByteArray("AAAA\xF0\x9F\x98") << false;
        // Split in two because a hex escape takes all hex digits that follow: in one piece, the
        // letters would become part of \x82. The next row is split for the same reason.
        QTest::newRow("three cut before text") << QByteArray("\xE2\x82"
                                                             "AAAA")
                                               << false;
        QTest::newRow("lone continuation") << QByteArray("AAAA\x80"
                                                         "AAA")
                                           << false;
        QTest::newRow("FF") << QByteArray("AAAA\xFF") << false;
    }

    void textArgumentsAreUtf8()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, wellFormed);
        Pair p;
        Session s = outboundTo(p.alice.get(), p.bob.get());
        uint8_t *out = nullptr;
        size_t size = 0;
        char *failure = nullptr;
        QCOMPARE(e2ee_session_decrypt(s.get(), 1, body.constData(), &out, &size, &failure), -1);
        // Decrypting fails in either case, as even the well-formed bodies hold characters outside
        // base64. The text alone tells how far the body got.
        QCOMPARE(take(failure),
                 wellFormed ? QString("invalid base64") : QString("missing argument"));
        QVERIFY(!out);
    }

    // A missing output is found before the ratchet moves or the one-time key
    // is spent, so the caller can try again with the same message.
    void missingOutputKeepsTheMessage()
    {
        Pair p;
        Session alice = outboundTo(p.alice.get(), p.bob.get());
        uint32_t type = 0;
        const QByteArray first = encrypt(alice.get(), "first", &type).toUtf8();
        const QByteArray curve = curveOf(p.alice.get()).toUtf8();
        char *error = nullptr;
        size_t size = 0;
        // All but the plaintext pointer is in order, so nothing else can cause the failure.
        QVERIFY(!e2ee_session_create_inbound(p.bob.get(), curve.constData(), first.constData(),
                                             nullptr, &size, &error));
        QCOMPARE(take(error), QString("missing output"));
        // The key is still listed. Had the session been made first, the list would be {} as in
        // prekeyThenNormalBothWays().
        QVERIFY(take(e2ee_account_one_time_keys(p.bob.get())) != "{}");
        QByteArray plaintext;
        Session bob =
            inbound(p.bob.get(), QString::fromUtf8(curve), QString::fromUtf8(first), &plaintext);
        QVERIFY(bob);
        QCOMPARE(plaintext, QByteArray("first"));

        const QByteArray reply = encrypt(bob.get(), "reply", &type).toUtf8();
        uint8_t *out = nullptr;
        // Either output may be the missing one, with the same error. The reply opens at the end
        // only because neither attempt used up its message key.
        QCOMPARE(e2ee_session_decrypt(alice.get(), type, reply.constData(), &out, nullptr, &error),
                 -1);
        QCOMPARE(take(error), QString("missing output"));
        QCOMPARE(e2ee_session_decrypt(alice.get(), type, reply.constData(), nullptr, &size, &error),
                 -1);
        QCOMPARE(take(error), QString("missing output"));
        QCOMPARE(decrypt(alice.get(), type, QString::fromUtf8(reply)), QByteArray("reply"));
    }

    // Wrong input for a new inbound session, one fault at a time; where the fault is the bridge's
    // to find, its exact text is compared.
    void inboundErrors()
    {
        Pair p;
        Account carol(e2ee_account_new());
        Session alice = outboundTo(p.alice.get(), p.bob.get());
        uint32_t type = 0;
        const QString prekey = encrypt(alice.get(), "x", &type);
        const QString aliceCurve = curveOf(p.alice.get());
        QString error;
        QVERIFY(!inbound(nullptr, aliceCurve, prekey, nullptr, &error));
        QCOMPARE(error, QString("missing argument"));
        // 42 characters are one short of a key.
        QVERIFY(!inbound(p.bob.get(), aliceCurve.left(42), prekey, nullptr, &error));
        QCOMPARE(error, QString("invalid identity key"));
        QVERIFY(!inbound(p.bob.get(), aliceCurve, "AAAA!", nullptr, &error));
        QCOMPARE(error, QString("invalid pre-key message"));
        // The one-time key it names is not in Carol's account.
        QVERIFY(!inbound(carol.get(), aliceCurve, prekey, nullptr, &error));
        QCOMPARE(error, QString("BAD_MESSAGE_KEY_ID"));
        // A normal message is no pre-key message.
        QByteArray plaintext;
        // The two refused attempts on Bob's account left the one-time key in place, so the intact
        // message still opens.
        Session bob = inbound(p.bob.get(), aliceCurve, prekey, &plaintext);
        QVERIFY(bob);
        const QString normal = encrypt(bob.get(), "y", &type);
        QCOMPARE(type, 1u);
        // Gives the same text as a body that is not base64: to the caller both are simply no
        // pre-key message.
        QVERIFY(!inbound(p.alice.get(), curveOf(p.bob.get()), normal, nullptr, &error));
        QCOMPARE(error, QString("invalid pre-key message"));
        // The sender's identity key must be the one in the message.
        Account dave(e2ee_account_new());
        Session again = outboundTo(p.alice.get(), dave.get());
        const QString toDave = encrypt(again.get(), "z", &type);
        // Dave's account holds the one-time key that the message names, so the wrong sender key is
        // the only reason left to refuse it.
        QVERIFY(!inbound(dave.get(), curveOf(carol.get()), toDave, nullptr, &error));
        QVERIFY(!error.isEmpty());
    }

    void fallbackKeyServesSeveralSessions()
    {
        Pair p;
        Account carol(e2ee_account_new());
        e2ee_account_generate_fallback_key(p.bob.get());
        const QString fallback = firstKey(take(e2ee_account_fallback_key(p.bob.get())));
        // The key has to be read before this, since the list is empty afterwards. The account
        // itself keeps the key and can still open messages sent to it.
        e2ee_account_mark_keys_published(p.bob.get());
        const QByteArray bobCurve = curveOf(p.bob.get()).toUtf8();
        // Both senders start from the same key. With a one-time key the second round would fail,
        // because the first would have spent it.
        for (e2ee_account *sender : {p.alice.get(), carol.get()}) {
            Session s(e2ee_session_create_outbound(sender, bobCurve.constData(),
                                                   fallback.toUtf8().constData(), nullptr));
            QVERIFY(s);
            uint32_t type = 0;
            const QString body = encrypt(s.get(), "via fallback", &type);
            QByteArray plaintext;
            QString error;
            QVERIFY2(inbound(p.bob.get(), curveOf(sender), body, &plaintext, &error),
                     qPrintable(error));
            QCOMPARE(plaintext, QByteArray("via fallback"));
        }
    }

    void outboundErrors()
    {
        Pair p;
        const QByteArray curve = curveOf(p.bob.get()).toUtf8();
        char *error = nullptr;
        // The identity key also stands in for the one-time key. Both are Curve25519 keys of the
        // same form, so the null account is the only fault.
        QVERIFY(!e2ee_session_create_outbound(nullptr, curve, curve, &error));
        QCOMPARE(take(error), QString("missing argument"));
        QVERIFY(!e2ee_session_create_outbound(p.alice.get(), curve, nullptr, &error));
        QCOMPARE(take(error), QString("missing argument"));
        // Good base64, but for 3 bytes instead of 32.
        QVERIFY(!e2ee_session_create_outbound(p.alice.get(), curve, "AAAA", &error));
        QCOMPARE(take(error), QString("invalid key"));
    }

    // Keys pass the strict decoder before libolm's lenient one sees them.
    void strictBase64_data()
    {
        // Names an edit that strictBase64() makes to Bob's identity key. Keys are random, so the
        // rows cannot hold finished texts.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("as handed out") << "none" << true;
        // 43 characters are one short of a multiple of four, so a single '=' completes them and a
        // second one is too many.
        QTest::newRow("correct padding") << "pad" << true;
        QTest::newRow("double padding") << "pad2" << false;
        QTest::newRow("left-over bits") << "leftover" << false;
        QTest::newRow("foreign character") << "foreign" << false;
        QTest::newRow("trailing text") << "trailing" << false;
        QTest::newRow("url alphabet") << "url" << false;
        QTest::newRow("letter outside ascii") << "high" << false;
        QTest::newRow("one character short") << "short" << false;
    }

    void strictBase64()
    {
        QFETCH(QString, change);
        QFETCH(bool, accepted);
        Pair p;
        e2ee_account_generate_one_time_keys(p.bob.get(), 1);
        // Stays as the bridge gave it out in each row, so "invalid key" can only mean the identity
        // key.
        const QString otk = firstKey(take(e2ee_account_one_time_keys(p.bob.get())));
        QString key = curveOf(p.bob.get());
        if (change == "pad")
            key += "=";
        else if (change == "pad2")
            key += "==";
        else if (change == "leftover")
            key = withLeftoverBits(key);
        else if (change == "foreign")
            key[5] = '*';
        else if (change == "trailing")
            key += "=x";
        else if (change == "url")
            key[5] = '-';
        else if (change == "high")
            key[5] = QChar(0x00ef); // UTF-8 c3 af: libsodium alone would take it
        else if (change == "short")
            key.chop(1);
        // If the edit changed nothing, the row would test an intact key and wrongly expect a
        // refusal.
        if (change == "leftover" && key == curveOf(p.bob.get()))
            QSKIP("the key already had that bit set");
        char *error = nullptr;
        Session s(e2ee_session_create_outbound(p.alice.get(), key.toUtf8().constData(),
                                               otk.toUtf8().constData(), &error));
        const QString text = take(error);
        QCOMPARE(bool(s), accepted);
        if (!accepted)
            QCOMPARE(text, QString("invalid key"));
    }

    // Signing and checking, including the forms that have to be refused: a changed message,
    // malformed arguments and a second spelling of the same signature.
    void signatures()
    {
        Account a(e2ee_account_new());
        const QByteArray message = "quarns-device-sig|7|ABC";
        const QByteArray ed = edOf(a.get()).toUtf8();
        const QByteArray signature =
            take(e2ee_account_sign(a.get(), u8(message), size_t(message.size()))).toUtf8();
        // 64 bytes in unpadded base64 are 86 characters.
        QCOMPARE(signature.size(), 86);
        QCOMPARE(e2ee_ed25519_verify(ed, u8(message), size_t(message.size()), signature), 1);
        // Correct padding is accepted here just as for the keys in strictBase64().
        QCOMPARE(e2ee_ed25519_verify(ed + "=", u8(message), size_t(message.size()), signature), 1);
        QCOMPARE(e2ee_ed25519_verify(ed, u8(message), size_t(message.size()) - 1, signature), 0);
        // A missing or malformed key or signature gives 0 like a wrong signature, so a caller has
        // one failure value to handle.
        QCOMPARE(e2ee_ed25519_verify(nullptr, u8(message), size_t(message.size()), signature), 0);
        QCOMPARE(e2ee_ed25519_verify(ed, u8(message), size_t(message.size()), "AAAA"), 0);
        QCOMPARE(e2ee_ed25519_verify(ed.left(42), u8(message), size_t(message.size()), signature),
                 0);

        // S + L is the same signature to a lenient checker, never to ours.
        QByteArray raw = QByteArray::fromBase64(signature);
        // The L of the comment above, lowest byte first, as the addition below needs it.
        static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                                0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
        unsigned int carry = 0;
        // Adds L to S, the second half of the signature, byte by byte, and passes on what exceeds
        // 255: 0xf0 + 0xed is 0x1dd, which leaves 0xdd and carries 1. S is below L in a proper
        // signature and L's top byte is 0x10, so the sum fits in the 32 bytes.
        for (int i = 0; i < 32; ++i) {
            carry += static_cast<unsigned char>(raw[32 + i]) + order[i];
            raw[32 + i] = char(carry & 0xff);
            carry >>= 8;
        }
        const QByteArray malleable = raw.toBase64(QByteArray::OmitTrailingEquals);
        QCOMPARE(e2ee_ed25519_verify(ed, u8(message), size_t(message.size()), malleable), 0);

        // The empty message: NULL pointer or length 0.
        const QByteArray empty = take(e2ee_account_sign(a.get(), nullptr, 5)).toUtf8();
        // The length 5 given with the null pointer did not count: the signature fits the empty
        // message.
        QCOMPARE(e2ee_ed25519_verify(ed, nullptr, 0, empty), 1);
        QCOMPARE(e2ee_ed25519_verify(ed, u8(message), 0, empty), 1);
    }

    // Saves an account and a session under a key and restores them; a wrong key, a cut pickle or a
    // missing argument must give null and an error text.
    void pickles()
    {
        Pair p;
        uint8_t key[32];
        uint8_t other[32];
        randombytes_buf(key, sizeof key);
        randombytes_buf(other, sizeof other);
        const QByteArray pickle = take(e2ee_account_pickle(p.bob.get(), key)).toUtf8();
        QVERIFY(!pickle.isEmpty());
        char *error = nullptr;
        Account restored(e2ee_account_unpickle(pickle, key, &error));
        QVERIFY(restored);
        // Success leaves the error pointer as it was, so it can be used again below without
        // freeing anything.
        QVERIFY(!error);
        QCOMPARE(curveOf(restored.get()), curveOf(p.bob.get()));
        QCOMPARE(edOf(restored.get()), edOf(p.bob.get()));
        QVERIFY(!e2ee_account_unpickle(pickle, other, &error));
        QCOMPARE(take(error), QString("BAD_ACCOUNT_KEY"));
        // Only a piece of the pickle. Which text libolm gives for it is left open.
        QVERIFY(!e2ee_account_unpickle(pickle.left(40), key, &error));
        QVERIFY(!take(error).isEmpty());
        QVERIFY(!e2ee_account_unpickle(nullptr, key, &error));
        QCOMPARE(take(error), QString("missing argument"));
        QVERIFY(!e2ee_account_unpickle(pickle, nullptr, &error));
        QCOMPARE(take(error), QString("missing argument"));
        QVERIFY(!e2ee_account_pickle(p.bob.get(), nullptr));

        // A session goes on where it stopped.
        Session alice = outboundTo(p.alice.get(), p.bob.get());
        uint32_t type = 0;
        const QString first = encrypt(alice.get(), "one", &type);
        Session bob = inbound(p.bob.get(), curveOf(p.alice.get()), first, nullptr);
        const QByteArray sessionPickle = take(e2ee_session_pickle(bob.get(), key)).toUtf8();
        // Without a key there is no pickle, rather than one that is not encrypted.
        QVERIFY(!e2ee_session_pickle(bob.get(), nullptr));
        QVERIFY(!e2ee_session_unpickle(sessionPickle, other, &error));
        QVERIFY(!take(error).isEmpty());
        Session bobAgain(e2ee_session_unpickle(sessionPickle, key, nullptr));
        QVERIFY(bobAgain);
        // The restored copy replies in place of the original. Alice can open it only if the state
        // of the ratchet came through the pickle.
        const QString reply = encrypt(bobAgain.get(), "two", &type);
        QCOMPARE(decrypt(alice.get(), type, reply), QByteArray("two"));
    }

    void encryptErrors()
    {
        char *error = nullptr;
        uint32_t type = 0;
        // With plaintext null as well, the session is what gets reported, as null plaintext is
        // allowed.
        QVERIFY(!e2ee_session_encrypt(nullptr, nullptr, 0, &type, &error));
        QCOMPARE(take(error), QString("missing session"));
        Pair p;
        Session s = outboundTo(p.alice.get(), p.bob.get());
        // The place for the message type is an output that must be given, since the receiver needs
        // the type to open the body.
        QVERIFY(!e2ee_session_encrypt(s.get(), nullptr, 0, nullptr, &error));
        QCOMPARE(take(error), QString("missing output"));
        // NULL plaintext is the empty message.
        const QString body = take(e2ee_session_encrypt(s.get(), nullptr, 3, &type, nullptr));
        // Not empty at first, so the comparison proves that inbound() wrote the empty text.
        QByteArray plaintext = "x";
        QVERIFY(inbound(p.bob.get(), curveOf(p.alice.get()), body, &plaintext));
        QCOMPARE(plaintext, QByteArray());
    }

    // Checks size, layout and tamper detection of history blobs. What sealing adds is the same for
    // each text, the empty one included.
    void sealAndOpen()
    {
        uint8_t key[32];
        randombytes_buf(key, sizeof key);
        uint8_t *blob = nullptr;
        size_t size = 0;
        QCOMPARE(e2ee_history_seal(key, nullptr, 0, &blob, &size), 0);
        // The overhead alone: a nonce of 24 bytes in front and an authentication tag of 16 at the
        // end.
        QCOMPARE(size, size_t(40));
        const QByteArray empty = takeBytes(blob, size);
        uint8_t *out = nullptr;
        // Starts at a wrong value, to show that opening writes the 0.
        size_t outSize = 99;
        QCOMPARE(e2ee_history_open(key, u8(empty), size_t(empty.size()), &out, &outSize), 0);
        QCOMPARE(outSize, size_t(0));
        // An empty text still comes with a pointer that is not null, so the length tells that it
        // is empty, not the pointer.
        QVERIFY(out);
        e2ee_bytes_free(out, outSize);
        // One byte less than the overhead cannot be a blob.
        QCOMPARE(e2ee_history_open(key, u8(empty), 39, &out, &outSize), -1);
        QCOMPARE(e2ee_history_open(key, nullptr, 40, &out, &outSize), -1);
        QCOMPARE(e2ee_history_open(nullptr, u8(empty), 40, &out, &outSize), -1);

        const QByteArray text = "a line of history";
        QCOMPARE(e2ee_history_seal(key, u8(text), size_t(text.size()), &blob, &size), 0);
        const QByteArray sealed = takeBytes(blob, size);
        QCOMPARE(sealed.size(), text.size() + 40);
        QCOMPARE(e2ee_history_seal(key, u8(text), size_t(text.size()), &blob, &size), 0);
        // Same key and same text, yet another blob, because each sealing takes a new nonce.
        QVERIFY(takeBytes(blob, size) != sealed);
        QCOMPARE(e2ee_history_open(key, u8(sealed), size_t(sealed.size()), &out, &outSize), 0);
        QCOMPARE(takeBytes(out, outSize), text);
        // Flips one bit at each position in turn, so nonce, ciphertext and tag are all shown to be
        // covered by the check.
        for (int i = 0; i < sealed.size(); ++i) {
            QByteArray damaged = sealed;
            damaged[i] = char(damaged[i] ^ 0x01);
            QCOMPARE(e2ee_history_open(key, u8(damaged), size_t(damaged.size()), &out, &outSize),
                     -1);
        }
        uint8_t otherKey[32] = {};
        QCOMPARE(e2ee_history_open(otherKey, u8(sealed), size_t(sealed.size()), &out, &outSize),
                 -1);
        // Missing out-parameters fail; nothing leaks.
        QCOMPARE(e2ee_history_seal(key, u8(text), size_t(text.size()), nullptr, &size), -1);
        QCOMPARE(e2ee_history_open(key, u8(sealed), size_t(sealed.size()), &out, nullptr), -1);
        QCOMPARE(e2ee_history_seal(nullptr, u8(text), size_t(text.size()), &blob, &size), -1);
        // The label is part of the blob: libsodium with it opens ours.
        unsigned long long plainSize = 0;
        QByteArray plain(sealed.size() - 40, '\0');
        // Opens the blob without the bridge and so pins its layout: the nonce is the first 24
        // bytes, ciphertext and tag follow, and the 14 bytes of the label go in as additional
        // data. A change to one of these would leave blobs sealed earlier unreadable.
        QCOMPARE(crypto_aead_xchacha20poly1305_ietf_decrypt(
                     reinterpret_cast<unsigned char *>(plain.data()), &plainSize, nullptr,
                     u8(sealed) + 24, size_t(sealed.size()) - 24,
                     reinterpret_cast<const unsigned char *>(E2EE_HISTORY_LABEL), 14, u8(sealed),
                     key),
                 0);
        QCOMPARE(plain, text);
    }

    void randomAndRelease()
    {
        QCOMPARE(e2ee_random_bytes(nullptr, 0), 0);
        // Null is accepted only when no bytes are asked for.
        QCOMPARE(e2ee_random_bytes(nullptr, 8), -1);
        uint8_t a[16] = {};
        uint8_t b[16] = {};
        QCOMPARE(e2ee_random_bytes(a, sizeof a), 0);
        QCOMPARE(e2ee_random_bytes(b, sizeof b), 0);
        // Two draws of 16 random bytes are equal by chance once in 2^128, so equal buffers mean
        // that they were not filled.
        QVERIFY(memcmp(a, b, sizeof a) != 0);
        e2ee_bytes_free(nullptr, 5);
        // The array is on the stack and not from the bridge, so a length of 0 must release
        // nothing.
        e2ee_bytes_free(a, 0);
        e2ee_string_free(nullptr);
    }
};

QUARNS_TEST_MAIN(TestCryptoBridge)
#include "tst_cryptobridge.moc"
