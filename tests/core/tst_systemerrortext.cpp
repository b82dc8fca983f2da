/*
 * Checks that systemErrorText() turns an errno value into a short phrase in the language chosen
 * last through Localization. named_data() supplies one row for each code with its English and
 * German phrase, and Qt Test runs named() once for each row. The function takes only the code, so
 * switching the language between two calls has to be enough to change its answer.
 */
#include "TestEnvironment.h"

#include "core/Localization.h"
#include "core/SystemErrorText.h"

#include <cerrno>

// System errors said in the launcher's words and language: the common
// causes by name, any other by its number, never the system's English text.
class TestSystemErrorText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void named_data()
    {
        // Names and types must match the QFETCH lines in named(), or Qt Test aborts the run.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("german");
        QTest::newRow("ENOSPC") << ENOSPC << "the disk is full"
                                << "der Datenträger ist voll";
        // A used-up quota is told like a full disk: two codes, one phrase.
        QTest::newRow("EDQUOT") << EDQUOT << "the disk is full"
                                << "der Datenträger ist voll";
        // A file-size limit of the session: free space would not help.
        QTest::newRow("EFBIG") << EFBIG << "the file is larger than this session may write"
                               << "die Datei ist größer, als diese Sitzung schreiben darf";
        QTest::newRow("EACCES") << EACCES << "no permission"
                                << "keine Berechtigung";
        QTest::newRow("EPERM") << EPERM << "no permission"
                               << "keine Berechtigung";
        QTest::newRow("EROFS") << EROFS << "the disk is read-only"
                               << "der Datenträger ist schreibgeschützt";
        QTest::newRow("EISDIR") << EISDIR << "a folder is in the way"
                                << "ein Ordner steht im Weg";
        QTest::newRow("ENOENT") << ENOENT << "not found"
                                << "nicht gefunden";
        // ENOTDIR means that a part of the path is not a folder, so nothing can exist below it.
        QTest::newRow("ENOTDIR") << ENOTDIR << "not found"
                                 << "nicht gefunden";
        QTest::newRow("EIO") << EIO << "the disk could not be read or written"
                             << "der Datenträger ließ sich nicht lesen oder beschreiben";
        QTest::newRow("ECONNREFUSED") << ECONNREFUSED << "could not connect"
                                      << "keine Verbindung möglich";
        QTest::newRow("EHOSTUNREACH") << EHOSTUNREACH << "could not connect"
                                      << "keine Verbindung möglich";
        QTest::newRow("ENETUNREACH") << ENETUNREACH << "could not connect"
                                     << "keine Verbindung möglich";
        QTest::newRow("ETIMEDOUT") << ETIMEDOUT << "timed out"
                                   << "Zeitüberschreitung";
        // EMLINK stands for the codes without a phrase. The expected number comes from the macro
        // because errno values differ between systems.
        QTest::newRow("anything else") << EMLINK << "system error " + QString::number(EMLINK)
                                       << "Systemfehler " + QString::number(EMLINK);
    }

    void named()
    {
        QFETCH(int, code);
        QFETCH(QString, english);
        QFETCH(QString, german);
        Localization localization;
        localization.setLanguage("en");
        QCOMPARE(systemErrorText(code), english);
        localization.setLanguage("de");
        QCOMPARE(systemErrorText(code), german);
        // The language is still German here, so the German text is held against the system's own
        // message.
        QVERIFY(systemErrorText(code) != qt_error_string(code));
        // Reached only when the checks above passed, as a failed one returns from the method.
        localization.setLanguage("en");
    }
};

QUARNS_TEST_MAIN(TestSystemErrorText)
#include "tst_systemerrortext.moc"
