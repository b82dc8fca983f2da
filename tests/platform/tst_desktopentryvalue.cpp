/*
 * Runs DesktopEntryValue::unescaped in both of its modes, and escaped, against tables of strings.
 * Qt Test runs each checking slot once per row that its _data slot adds, so the column names and
 * types there must match the QFETCH calls. The rows share no state, and the checks need no GUI.
 */
#include "platform/DesktopEntryValue.h"

#include <QTest>

// The string escapes of desktop entry values: undone as the autostart entry
// reads them (other backslash pairs kept for Exec's quoting) and as the
// installation record reads them (as the repair program does), and written
// back so that a value reads as it was.
class DesktopEntryValueTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void unescaped_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("dropped");
        QTest::newRow("plain") << "/opt/q"
                               << "/opt/q"
                               << "/opt/q";
        QTest::newRow("string escapes") << "a\\sb\\nc\\td\\re"
                                        << "a b\nc\td\re"
                                        << "a b\nc\td\re";
        QTest::newRow("escaped backslash") << "a\\\\b"
                                           << "a\\b"
                                           << "a\\b";
        // The only row where the modes differ: Keep leaves the pair \" whole, while DropBackslash
        // leaves just the quote.
        QTest::newRow("quoting escape") << "\"a\\\"b\""
                                        << "\"a\\\"b\""
                                        << "\"a\"b\"";
        // A last backslash has no partner to form a pair with, so both modes leave it in place.
        QTest::newRow("backslash at the end") << "a\\"
                                              << "a\\"
                                              << "a\\";
    }
    void unescaped()
    {
        QFETCH(QString, raw);
        QFETCH(QString, kept);
        QFETCH(QString, dropped);
        using DesktopEntryValue::OtherEscapes;
        QCOMPARE(DesktopEntryValue::unescaped(raw, OtherEscapes::Keep), kept);
        QCOMPARE(DesktopEntryValue::unescaped(raw, OtherEscapes::DropBackslash), dropped);
    }

    void escapedReadsBack_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "/opt/q --autostart"
                               << "/opt/q --autostart";
        // Only the leading blank becomes \s, as a reader skips blanks after the equals sign; the
        // one between a and b stays.
        QTest::newRow("leading blank") << " a b"
                                       << "\\sa b";
        QTest::newRow("control characters") << "a\nb\tc\rd"
                                            << "a\\nb\\tc\\rd";
        QTest::newRow("quoted program") << "\"/opt/a\\\"b/q\" %u"
                                        << "\"/opt/a\\\\\"b/q\" %u";
    }
    void escapedReadsBack()
    {
        QFETCH(QString, value);
        QFETCH(QString, line);
        QCOMPARE(DesktopEntryValue::escaped(value), line);
        QCOMPARE(DesktopEntryValue::unescaped(line, DesktopEntryValue::OtherEscapes::Keep), value);
    }
};

QTEST_GUILESS_MAIN(DesktopEntryValueTest)
#include "tst_desktopentryvalue.moc"
