#include "TestEnvironment.h"

#include "platform/PeerText.h"

// What other players and servers wrote, made fit for the desktop's notices
// and the log: the rule character by character, and its bound.
class TestPeerText : public QObject {
    Q_OBJECT

    static QString u(char32_t c) { return QString::fromUcs4(&c, 1); }

private Q_SLOTS:
    void cleaned_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<bool>("oneLine");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "Kim" << true << "Kim";
        QTest::newRow("umlauts and emoji") << "Jürgen 😀" << true << "Jürgen 😀";
        QTest::newRow("terminal sequence")
            << "Kim\x1b[2J\x1b]0;title\x07!" << true << "Kim[2J]0;title!";
        QTest::newRow("C1 control and DEL") << "a" + u(0x9b) + "b\x7f" + "c" << true << "abc";
        QTest::newRow("NUL and backspace") << QString("a") + QChar(0) + "b\bc" << true << "abc";
        QTest::newRow("right-to-left override")
            << "evil" + u(0x202e) + "txt.exe" << true << "eviltxt.exe";
        QTest::newRow("embeddings and pop")
            << u(0x202a) + "a" + u(0x202b) + "b" + u(0x202c) + "c" + u(0x202d) << true << "abc";
        QTest::newRow("isolates") << u(0x2066) + "a" + u(0x2067) + "b" + u(0x2068) + "c" + u(0x2069)
                                  << true << "abc";
        // Marks only direct neutral characters; names in right-to-left
        // scripts need them.
        QTest::newRow("direction marks stay")
            << "a" + u(0x200f) + "b" + u(0x200e) << true << "a" + u(0x200f) + "b" + u(0x200e);
        QTest::newRow("line breaks in a line")
            << "first\r\nsecond\nthird\rfourth" << true << "first second third fourth";
        QTest::newRow("separators in a line")
            << "a" + u(0x2028) + "b" + u(0x2029) + "c" + u(0x85) + "d" << true << "a b c d";
        QTest::newRow("tab") << "a\tb" << true << "a b";
        QTest::newRow("blanks at the ends and in runs") << "  \n Kim \t\n  Lee  \n"
                                                        << true << "Kim Lee";
        QTest::newRow("lines kept in a text")
            << "first\r\nsecond\n\n\nthird\x1b" << false << "first\nsecond\nthird";
        QTest::newRow("separators in a text") << "a" + u(0x2028) + "b" << false << "a\nb";
        QTest::newRow("only controls") << "\x1b\x07\n" + u(0x202e) << true << "";
        QTest::newRow("unpaired surrogates")
            << QString("a") + QChar(0xd800) + "b" + QChar(0xdc00) + "c" << true << "abc";
    }

    void cleaned()
    {
        QFETCH(QString, in);
        QFETCH(bool, oneLine);
        QFETCH(QString, out);
        QCOMPARE(oneLine ? PeerText::line(in) : PeerText::text(in), out);
    }

    void bounded_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("out");
        QTest::newRow("at the bound") << QString(200, 'a') << 200 << QString(200, 'a');
        QTest::newRow("one past the bound")
            << QString(201, 'a') << 200 << QString(199, 'a') + u(0x2026);
        QTest::newRow("600,000 characters")
            << QString(600000, 'b') << 400 << QString(399, 'b') + u(0x2026);
        QTest::newRow("blanks before the cut go")
            << QString(8, 'a') + "     " + QString(8, 'b') << 10 << QString(8, 'a') + u(0x2026);
        QTest::newRow("controls do not count") << QString(300, QChar(0x1b)) + "abc" << 3 << "abc";
        // A cut between the halves of a pair would leave half a character.
        QTest::newRow("no half a pair")
            << QString("a") + "😀😀😀" << 5 << QString("a") + "😀" + u(0x2026);
    }

    void bounded()
    {
        QFETCH(QString, in);
        QFETCH(int, max);
        QFETCH(QString, out);
        QCOMPARE(PeerText::line(in, max), out);
        QCOMPARE(PeerText::text(in, max), out);
    }

    void defaultBounds()
    {
        const QString huge(600000, 'x');
        QCOMPARE(PeerText::line(huge).size(), PeerText::kLineChars);
        QCOMPARE(PeerText::text(huge).size(), PeerText::kTextChars);
        QVERIFY(PeerText::kLineChars <= 400 && PeerText::kTextChars <= 1000);
    }

    // Cleaning twice changes nothing: a notice cleaned by the window and
    // again on its way to the desktop reads the same.
    void cleaningAgainKeepsTheText()
    {
        const QString hostile = "Kim\x1b[2J" + u(0x202e) + "\n" + QString(1000, 'z');
        const QString once = PeerText::line(hostile);
        QCOMPARE(PeerText::line(once), once);
        const QString text = PeerText::text(hostile + "\n\nmore");
        QCOMPARE(PeerText::text(text), text);
    }
};

QUARNS_TEST_MAIN(TestPeerText)
#include "tst_peertext.moc"
