/*
 * Table-driven Qt tests for ChatFilter, covering word normalisation, matching against blocked and
 * flagged terms, link stripping, host checks and conversion to rich text. Apart from
 * configureReplaces, each test is a pair: Qt Test runs the _data slot first to fill a table, then
 * calls the test slot once per row, where QFETCH reads the columns by name. A filter has to be
 * given its term lists or its allowed links before it is queried. These are two separate settings,
 * and the last test checks that replacing the first leaves the second alone.
 */
#include "TestEnvironment.h"

#include "messenger/ChatFilter.h"

// Qt Test finds the test functions through the meta-object, so they must stay private slots. A
// ChatFilter is built afresh inside each function that needs one, so no row depends on an earlier
// one.
class TestChatFilter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalize_data()
    {
        // The values streamed after newRow must follow the order and types of the addColumn calls.
        // A plain string literal is stored as QString, but an empty list has to be spelled
        // QStringList{} to carry its type.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("leet and separator") << "B!g D3al" << QStringList{"big", "deal"};
        QTest::newRow("pipe between letters") << "x|y" << QStringList{"xiy"};
        // Only a run of lone letters is joined: "a b c" becomes "abc", while the "I" before "am"
        // stays a word of its own. The next row sets the lower bound, as two letters in a row are
        // left apart.
        QTest::newRow("three single letters join") << "I am a b c" << QStringList{"i", "am", "abc"};
        QTest::newRow("two single letters stay") << "a b test" << QStringList{"a", "b", "test"};
        QTest::newRow("umlauts and sharp s") << "Größe" << QStringList{"groesse"};
        // Digits that resemble letters are replaced, here 1 by i, 3 by e and 7 by t. A digit with
        // no such letter, like the 2 in the next row, separates words instead.
        QTest::newRow("digits") << "1337" << QStringList{"ieet"};
        QTest::newRow("unmapped digits split") << "a2b" << QStringList{"a", "b"};
        QTest::newRow("euro and accents") << "€uro çafé" << QStringList{"euro", "cafe"};
        // An exclamation mark reads as i within "B!g", yet a run of marks with no letters beside
        // it must give no word at all.
        QTest::newRow("only punctuation") << "!!! ???" << QStringList{};
    }
    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(ChatFilter::normalize(text), words);
    }

    void match_data()
    {
        QTest::addColumn<QStringList>("blocked");
        QTest::addColumn<QStringList>("flagged");
        QTest::addColumn<QStringList>("exceptions");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expectBlocked");
        QTest::addColumn<QStringList>("expectFlagged");
        const QStringList scam{"Scam"};
        // Doubled letters are collapsed before comparing: SCAMMER becomes "scamer", which is
        // "scam" plus the ending "er". The result holds the term as configured, "Scam", not the
        // text that matched.
        QTest::newRow("ending er after collapse")
            << scam << QStringList{} << QStringList{} << "SCAMMER alert" << scam << QStringList{};
        // A short term must not match as a mere prefix, so "scampi" passes, whereas the longer
        // "grape" below is also found inside a word.
        QTest::newRow("other word")
            << scam << QStringList{} << QStringList{} << "scampi" << QStringList{} << QStringList{};
        QTest::newRow("leet") << scam << QStringList{} << QStringList{} << "Sc4m" << scam
                              << QStringList{};
        QTest::newRow("spaced letters")
            << scam << QStringList{} << QStringList{} << "s c a m" << scam << QStringList{};
        QTest::newRow("long token inside word")
            << QStringList{"grape"} << QStringList{} << QStringList{} << "grapes"
            << QStringList{"grape"} << QStringList{};
        // The exception need not equal the whole word: "grapefruit" inside "Grapefruits" is enough
        // to cancel the hit on "grape".
        QTest::newRow("exception fragment")
            << QStringList{"grape"} << QStringList{} << QStringList{"grapefruit"}
            << "Grapefruits are sweet" << QStringList{} << QStringList{};
        const QStringList fm{"free money"};
        QTest::newRow("phrase") << fm << QStringList{} << QStringList{} << "Free money now" << fm
                                << QStringList{};
        QTest::newRow("phrase with noise")
            << fm << QStringList{} << QStringList{} << "free  -  money" << fm << QStringList{};
        QTest::newRow("phrase joined")
            << fm << QStringList{} << QStringList{} << "get FREEMONEY" << fm << QStringList{};
        // Duplicates across the lists are compared by exact spelling, so "Scam" and "scam" are
        // both reported. In the next row the spelling is identical, and only the blocked list
        // reports it.
        QTest::newRow("case differs across lists") << scam << QStringList{"scam"} << QStringList{}
                                                   << "a scam" << scam << QStringList{"scam"};
        QTest::newRow("same term in both lists")
            << scam << QStringList{"Scam", "spam"} << QStringList{} << "scam and spam" << scam
            << QStringList{"spam"};
        QTest::newRow("duplicate pattern reported once")
            << QStringList{"scam", " scam "} << QStringList{} << QStringList{} << "scam"
            << QStringList{"scam"} << QStringList{};
        // These patterns normalise to nothing. If they were kept as empty patterns, they could
        // match any text.
        QTest::newRow("term without letters never matches")
            << QStringList{"!!!", "  "} << QStringList{} << QStringList{} << "!!! anything"
            << QStringList{} << QStringList{};
        QTest::newRow("exact exception word")
            << QStringList{"ass"} << QStringList{} << QStringList{"ass"} << "ass" << QStringList{}
            << QStringList{};
        QTest::newRow("no policy") << QStringList{} << QStringList{} << QStringList{} << "scam"
                                   << QStringList{} << QStringList{};
    }
    void match()
    {
        QFETCH(QStringList, blocked);
        QFETCH(QStringList, flagged);
        QFETCH(QStringList, exceptions);
        QFETCH(QString, text);
        QFETCH(QStringList, expectBlocked);
        QFETCH(QStringList, expectFlagged);
        ChatFilter filter;
        filter.configure(blocked, flagged, exceptions);
        const FilterMatch m = filter.match(text);
        // QCOMPARE returns from the function on failure, so a wrong blocked list hides the result
        // for the flagged one.
        QCOMPARE(m.blocked, expectBlocked);
        QCOMPARE(m.flagged, expectFlagged);
    }

    void strip_data()
    {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("removed");
        // The spaces and capitals are deliberate: entries are trimmed and lower-cased before hosts
        // are compared with them.
        const QStringList ex{" Example.COM "};
        QTest::newRow("subdomain allowed, other removed")
            << ex << "sub.example.com/a, and example.net!"
            << "sub.example.com/a, and [x]!" << QStringList{"example.net"};
        QTest::newRow("full stop stays outside") << ex << "see example.com."
                                                 << "see example.com." << QStringList{};
        QTest::newRow("parentheses") << ex << "(example.net)"
                                     << "([x])" << QStringList{"example.net"};
        // The part before the at sign belongs to the match, otherwise "bob@[x]" would be left
        // behind.
        QTest::newRow("e-mail removed whole")
            << ex << "write bob@mail.other.org now"
            << "write [x] now" << QStringList{"bob@mail.other.org"};
        QTest::newRow("e-mail of subdomain stays") << ex << "bob@mail.example.com"
                                                   << "bob@mail.example.com" << QStringList{};
        QTest::newRow("scheme, port and path removed")
            << ex << "go https://evil.net:8443/x/y?z=1 now"
            << "go [x] now" << QStringList{"https://evil.net:8443/x/y?z=1"};
        // The allow list is empty, so anything recognised as a link would be replaced. Unchanged
        // text therefore shows that none of these four was recognised.
        QTest::newRow("not links") << QStringList{} << "me@localhost 1.2.3.4 foo.bar node.js"
                                   << "me@localhost 1.2.3.4 foo.bar node.js" << QStringList{};
        QTest::newRow("www entry does not allow www host")
            << QStringList{"www.example.org"} << "www.example.org"
            << "[x]" << QStringList{"www.example.org"};
        QTest::newRow("no policy removes every link") << QStringList{} << "a example.com b"
                                                      << "a [x] b" << QStringList{"example.com"};
        // One entry is recorded per replacement, without merging repeats.
        QTest::newRow("repeats kept") << QStringList{} << "x.io x.io"
                                      << "[x] [x]" << QStringList{"x.io", "x.io"};
        // User information in front of an allowed name: the browser goes to
        // the host after the at sign.
        QTest::newRow("credentials link")
            << QStringList{"allowed.example"} << "https://allowed.example:x@other.example/"
            << "[x]" << QStringList{"https://allowed.example:x@other.example/"};
        QTest::newRow("credentials without scheme")
            << QStringList{"allowed.com"} << "allowed.com:x@other.com/"
            << "[x]" << QStringList{"allowed.com:x@other.com/"};
        // Without an at sign, the part after the colon is a port, and the host before it decides.
        QTest::newRow("allowed host with port stays")
            << QStringList{"allowed.example"} << "https://allowed.example:8443/a"
            << "https://allowed.example:8443/a" << QStringList{};
    }
    void strip()
    {
        QFETCH(QStringList, allowed);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(QStringList, removed);
        ChatFilter filter;
        filter.setAllowedLinks(allowed);
        const StrippedText s = filter.stripLinks(text, "[x]");
        QCOMPARE(s.text, expected);
        QCOMPARE(s.removedLinks, removed);
    }

    void allowedHost_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("exact") << "example.com" << true;
        QTest::newRow("upper case, trailing dots") << "EXAMPLE.com.." << true;
        QTest::newRow("www removed once") << "www.example.com" << true;
        QTest::newRow("subdomain") << "a.b.example.com" << true;
        // A subdomain must end in a dot plus the entry; a bare suffix comparison would let this
        // host through.
        QTest::newRow("suffix without dot") << "badexample.com" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("only www") << "www." << false;
    }
    void allowedHost()
    {
        QFETCH(QString, host);
        QFETCH(bool, allowed);
        ChatFilter filter;
        filter.setAllowedLinks({"example.com", "", "   "});
        // Blank entries are dropped on setting, leaving one usable entry.
        QCOMPARE(filter.allowedLinks(), QStringList{"example.com"});
        QCOMPARE(filter.isAllowedHost(host), allowed);
    }

    void richText_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("html");
        // An address without a scheme gets https in the href, while the visible text stays as
        // typed and the full stop stays outside the anchor.
        QTest::newRow("escape, line break, www anchor")
            << "a < b\nsee www.example.com."
            << "a &lt; b<br>see <a href=\"https://www.example.com\">www.example.com</a>.";
        QTest::newRow("http stays text") << "http://example.com/x"
                                         << "http://example.com/x";
        // The link ends at the first quote, so the quote cannot close the href attribute early.
        // The ampersand is escaped in both the href and the visible text.
        QTest::newRow("https anchor with query")
            << "https://example.com/a?b=1&c=\"2\""
            << "<a href=\"https://example.com/a?b=1&amp;c=\">https://example.com/a?b=1&amp;c=</a>"
               "&quot;2&quot;";
        QTest::newRow("host not allowed") << "https://other.net/"
                                          << "https://other.net/";
        QTest::newRow("bare host and mail never anchors") << "example.com me@example.com"
                                                          << "example.com me@example.com";
        QTest::newRow("credentials point elsewhere") << "https://example.com:x@other.net/"
                                                     << "https://example.com:x@other.net/";
        // Both trailing characters are cut from the link and must return as "!)", not reversed.
        QTest::newRow("tail keeps order") << "(https://example.com!)"
                                          << "(<a href=\"https://example.com\">"
                                             "https://example.com</a>!)";
        // What would show the rest reversed or hide part of it goes; the
        // marks of right-to-left writing stay.
        QTest::newRow("right-to-left override")
            << QString("invoice") + QChar(0x202e) + "gpj.exe end"
            << "invoicegpj.exe end";
        // The invisible characters have to go before links are searched for, or the host would be
        // split and no anchor made.
        QTest::newRow("override inside a link")
            << QString("https://exam") + QChar(0x202e) + "ple.com/" + QChar(0xfeff) + "x"
            << "<a href=\"https://example.com/x\">https://example.com/x</a>";
        QTest::newRow("direction mark stays")
            << QString("a") + QChar(0x200f) + "b\x1b" << QString("a") + QChar(0x200f) + "b";
    }
    void richText()
    {
        QFETCH(QString, body);
        QFETCH(QString, html);
        ChatFilter filter;
        filter.setAllowedLinks({"example.com"});
        QCOMPARE(filter.richText(body), html);
    }

    void configureReplaces()
    {
        ChatFilter filter;
        filter.configure({"scam"}, {"spam"}, {});
        filter.setAllowedLinks({"example.com"});
        // The second call replaces all three lists rather than adding to them, so neither "scam"
        // nor "spam" may match afterwards.
        filter.configure({"other"}, {}, {});
        QVERIFY(filter.match("scam spam").blocked.isEmpty());
        QVERIFY(filter.match("scam spam").flagged.isEmpty());
        QVERIFY(filter.isAllowedHost("example.com")); // links are not touched by configure
        // Assigning a default-constructed filter clears the allowed links too.
        filter = ChatFilter();
        QVERIFY(!filter.isAllowedHost("example.com"));
    }
};

// Q_OBJECT sits in a .cpp file here, so the moc output has to be included below; without it the
// meta-object code is missing at link time.
QUARNS_TEST_MAIN(TestChatFilter)
#include "tst_chatfilter.moc"
