/*
 * Pins the shared constants of the messenger and checks which texts count as links. constants()
 * compares sizes, options and fixed values, while links_data() feeds links() one row at a time
 * with a text, the expected match, the named group that must capture, and the host inside it.
 */
#include "TestEnvironment.h"

#include "messenger/MessengerConstants.h"

class TestMessengerConstants : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void constants()
    {
        QCOMPARE(linkTopLevelDomains.size(), 262);
        // 77 entries are joined by 76 separators, so the 262 characters hold 186 characters of
        // actual names; a changed entry has to change these numbers too.
        QCOMPARE(linkTopLevelDomains.split('|').size(), 77);
        QVERIFY(linkPattern.isValid());
        QCOMPARE(linkPattern.patternOptions(), QRegularExpression::CaseInsensitiveOption);
        QCOMPARE(linkTrailingPunctuation, QString(".,;:!?)]}'\""));
        QCOMPARE(blockedTermEndings, QStringList({"", "s", "e", "n", "en", "er", "es"}));
        QCOMPARE(messengerDevicePurpose.size(), 19);
        QCOMPARE(messengerChatPurpose.size(), 17);
        QVERIFY(messengerDevicePurpose != messengerChatPurpose);
        QCOMPARE(historyMagic, QByteArray("ZARU2\n"));
    }

    void links_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("match"); // empty: no match
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("host");
        // With a scheme the trailing full stop stays in the match, though not in the host group;
        // the bare domain in the next row ends before it.
        QTest::newRow("scheme keeps full stop") << "see https://example.travel/x."
                                                << "https://example.travel/x." << "uhost"
                                                << "example.travel";
        QTest::newRow("bare domain stops before full stop")
            << "go to quarns.net." << "quarns.net" << "bhost" << "quarns.net";
        QTest::newRow("bare domain with path") << "quarns.net/servers?x=1 now"
                                               << "quarns.net/servers?x=1" << "bhost"
                                               << "quarns.net";
        QTest::newRow("e-mail") << "mail me@mail.example.org please" << "me@mail.example.org"
                                << "ehost" << "mail.example.org";
        QTest::newRow("capital scheme keeps case") << "HTTPS://EXAMPLE.COM"
                                                   << "HTTPS://EXAMPLE.COM" << "uhost"
                                                   << "EXAMPLE.COM";
        QTest::newRow("www") << "www.example.travel ok" << "www.example.travel" << "whost"
                             << "example.travel";
        // No part of this text may match, not even a piece that ends inside the last label.
        QTest::newRow("longer last label") << "my.community is nice" << "" << "" << "";
        QTest::newRow("after underscore") << "x_quarns.net" << "" << "" << "";
        QTest::newRow("after letter") << "aquarns.net" << "aquarns.net" << "bhost"
                                      << "aquarns.net";
        QTest::newRow("unlisted domain bare") << "visit example.travel" << "" << "" << "";
    }
    void links()
    {
        QFETCH(QString, text);
        QFETCH(QString, match);
        QFETCH(QString, group);
        QFETCH(QString, host);
        const QRegularExpressionMatch m = linkPattern.match(text);
        if (match.isEmpty()) {
            QVERIFY2(!m.hasMatch(), qPrintable(m.captured(0)));
            return;
        }
        QVERIFY(m.hasMatch());
        QCOMPARE(m.captured(0), match);
        QCOMPARE(m.captured(group), host);
        // Exactly one of the four groups may capture, so the kind of link can be told from the
        // group that is set.
        int groups = 0;
        for (const char *name : {"ehost", "uhost", "whost", "bhost"})
            groups += m.hasCaptured(QString::fromLatin1(name)) ? 1 : 0;
        QCOMPARE(groups, 1);
    }
};

QUARNS_TEST_MAIN(TestMessengerConstants)
#include "tst_messengerconstants.moc"
