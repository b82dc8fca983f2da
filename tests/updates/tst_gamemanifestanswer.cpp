/*
 * Feeds hand-made JSON to the functions that judge a manifest answer and word its failures, with
 * no server or file involved. The verdict rows pair an answer with the installed version and
 * expect one verdict; for a usable answer the fields read from it are compared too. The remaining
 * tests compare complete texts, so a change of wording has to be made here as well.
 */
#include "TestEnvironment.h"

#include "updates/GameManifestAnswer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using Verdict = GameManifestAnswer::Verdict;

namespace {

// The entry carries no size, which does not matter here: the verdict depends on files being a
// list, not on what its entries hold.
const QJsonArray kFiles{QJsonObject{{"path", "Game.exe"}, {"hash", QString(64, 'a')}}};

// The parameters are QJsonValue so that a row can pass the wrong type, such as a number as the
// version. is_delta is set so that a usable answer can show that the flag is carried over.
QJsonObject manifest(const QJsonValue &version, const QJsonValue &baseUrl,
                     const QJsonValue &files = kFiles)
{
    return {{"version", version}, {"base_url", baseUrl}, {"files", files}, {"is_delta", true}};
}

} // namespace

// The rules for the server's answer to a manifest request, case by case, and
// the player's texts for an answer refused or a request that failed.
class TestGameManifestAnswer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void verdicts_data()
    {
        const QString url = QStringLiteral("https://cdn.example.net/games/7/");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("current");
        QTest::addColumn<Verdict>("verdict");
        QTest::newRow("first installation") << manifest("1.0.0", url) << "" << Verdict::Usable;
        QTest::newRow("newer") << manifest("1.1.0", url) << "1.0.0" << Verdict::Usable;
        QTest::newRow("same") << manifest("1.0.0", url) << "1.0.0" << Verdict::NotNewer;
        QTest::newRow("older") << manifest("0.9", url) << "1.0.0" << Verdict::NotNewer;
        // Nothing to fetch: the address is never used, so not judged.
        QTest::newRow("not newer, bad address")
            << manifest("1.0.0", "ftp://x") << "1.0.0" << Verdict::NotNewer;
        // A blank current version counts as none, so even 0.1 is usable. Against "1.0.0" it would
        // be NotNewer.
        QTest::newRow("verify whatever the version")
            << manifest("0.1", url) << "  " << Verdict::Usable;
        // Version and address are missing here as well; the missing file list is what gets
        // reported.
        QTest::newRow("not an object") << QJsonObject() << "" << Verdict::NoFileList;
        QTest::newRow("files not a list")
            << manifest("1.0.0", url, QJsonObject()) << "" << Verdict::NoFileList;
        // The emptiness is not judged at this stage. GameFilesCheck refuses such a list later,
        // with its outcome Empty.
        QTest::newRow("empty list is a list")
            << manifest("1.0.0", url, QJsonArray()) << "" << Verdict::Usable;
        QTest::newRow("version with a slash")
            << manifest("1.0/../x", url) << "" << Verdict::BadVersion;
        QTest::newRow("version a number") << manifest(1.0, url) << "" << Verdict::BadVersion;
        // A default QJsonValue is null, so the key is there but holds no string.
        QTest::newRow("no version") << manifest(QJsonValue(), url) << "" << Verdict::BadVersion;
        QTest::newRow("plain http elsewhere")
            << manifest("1.0.0", "http://cdn.example.net/") << "" << Verdict::BadBaseUrl;
        QTest::newRow("no address") << manifest("1.0.0", "") << "" << Verdict::BadBaseUrl;
        // Plain http is accepted for the loopback address, while the same scheme with another host
        // is refused above.
        QTest::newRow("loopback stand-in")
            << manifest("1.0.0", "http://127.0.0.1:8080/files/") << "" << Verdict::Usable;
    }
    void verdicts()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, current);
        QFETCH(Verdict, verdict);
        const GameManifestAnswer read = readGameManifestAnswer(answer, current);
        QCOMPARE(int(read.verdict), int(verdict));
        // For the other verdicts the remaining fields are left unchecked, so callers should look
        // at the verdict first.
        if (verdict == Verdict::Usable) {
            QCOMPARE(read.version, answer.value("version").toString());
            QCOMPARE(read.baseUrl, answer.value("base_url").toString());
            QCOMPARE(read.files, answer.value("files").toArray());
            QVERIFY(read.isDelta);
        }
        // NotNewer has no text, like Usable: being up to date is no failure to tell the player
        // about.
        QCOMPARE(manifestAnswerFailureText(verdict).isEmpty(),
                 verdict == Verdict::Usable || verdict == Verdict::NotNewer);
    }

    void failureTexts_data()
    {
        QTest::addColumn<QJsonObject>("failure");
        QTest::addColumn<QString>("text");
        // The status 404 decides here; the server's own message does not appear in the text.
        QTest::newRow("no files yet")
            << QJsonObject{{"_status", 404}, {"message", "Not found"}}
            << "The server has no files for this game yet, so nothing was installed. Please "
               "try again later.";
        QTest::newRow("too large") << QJsonObject{{"_status", 0}, {"_aborted", "too_large"}}
                                   << "The file list of this game is larger than the launcher "
                                      "accepts, so nothing was downloaded. Please report this "
                                      "to support.";
        QTest::newRow("too slow") << QJsonObject{{"_status", 0}, {"_aborted", "too_slow"}}
                                  << "The server sent the file list of this game too slowly. "
                                     "Please try again.";
        // The message is put in as it came, with its full stop, hence the "(Maintenance.)".
        QTest::newRow("server's message")
            << QJsonObject{{"_status", 500}, {"message", "Maintenance."}}
            << "The file list of this game could not be fetched (Maintenance.). Please try "
               "again.";
        QTest::newRow("error page") << QJsonObject{{"_status", 502}}
                                    << "The file list of this game could not be fetched (the "
                                       "server answered with error 502). Please try again.";
        // "stalled" has no text of its own, unlike too_large and too_slow, and with status 0 there
        // is no error number to name either.
        QTest::newRow("no answer") << QJsonObject{{"_status", 0}, {"_aborted", "stalled"}}
                                   << "The file list of this game could not be fetched (no "
                                      "answer from the server). Please try again.";
    }
    void failureTexts()
    {
        QFETCH(QJsonObject, failure);
        QFETCH(QString, text);
        QCOMPARE(manifestFailureText(failure), text);
    }

    void refusedListTexts()
    {
        // The path is cut to 80 characters for the text: of the 103 given, the three of "../" and
        // 77 of the x remain.
        QCOMPARE(badFileEntryText("../" + QString(100, 'x')),
                 "The file list of this game contains an invalid entry (../" + QString(77, 'x') +
                     "). Nothing was downloaded. Please report this to support.");
        QCOMPARE(emptyFileListText(), "The file list of this game is empty.");
    }
};

QUARNS_TEST_MAIN(TestGameManifestAnswer)
#include "tst_gamemanifestanswer.moc"
