/*
 * Judges the server's answer to a game manifest request and words what the player is told when it
 * cannot be used. The checks run in a fixed order and the first that fails sets the verdict, which
 * then picks the text; a request that failed outright gets its text from the failure object
 * instead. The entries of the file list are passed on unjudged, so readManifestFiles still has to
 * accept them. Nothing is kept between calls.
 */
#include "updates/GameManifestAnswer.h"

#include "network/ApiClient.h"
#include "services/FailureText.h"
#include "updates/DownloadRules.h"

#include <QCoreApplication>
#include <QVersionNumber>

// The texts keep the install job's context: the player reads them from it.

bool isNewerGameVersion(const QString &candidate, const QString &current)
{
    // Compared number by number, not as text: 1.10 is newer than 1.9. Parsing ends at the first
    // part that is no number, so 1.2-beta equals 1.2 and is not newer.
    return QVersionNumber::compare(QVersionNumber::fromString(candidate.trimmed()),
                                   QVersionNumber::fromString(current.trimmed())) > 0;
}

// An early return leaves the later fields as the struct starts them: with BadVersion, files and
// version are filled but baseUrl is not.
GameManifestAnswer readGameManifestAnswer(const QJsonObject &manifest,
                                          const QString &currentVersion)
{
    using Verdict = GameManifestAnswer::Verdict;
    GameManifestAnswer answer;
    // An answer that is not a JSON object reaches here as an empty object.
    if (!manifest.value(QLatin1String("files")).isArray()) {
        answer.verdict = Verdict::NoFileList;
        return answer;
    }
    // An empty array passes: only a missing list or another type is NoFileList.
    answer.files = manifest.value(QLatin1String("files")).toArray();
    answer.version = manifest.value(QLatin1String("version")).toString();
    // The version goes into the marker and into file names.
    if (!isPlainVersion(answer.version)) {
        answer.verdict = Verdict::BadVersion;
        return answer;
    }
    // Without a current version any plain version goes on. This comes before the address check, so
    // 1.4 offered to 1.4 is NotNewer even when its base_url is bad.
    if (!currentVersion.trimmed().isEmpty() &&
        !isNewerGameVersion(answer.version, currentVersion)) {
        answer.verdict = Verdict::NotNewer;
        return answer;
    }
    answer.baseUrl = manifest.value(QLatin1String("base_url")).toString();
    if (!isAllowedDownloadUrl(answer.baseUrl)) {
        answer.verdict = Verdict::BadBaseUrl;
        return answer;
    }
    // Missing or not a boolean reads as false. No verdict is set on success: the struct's initial
    // one stands.
    answer.isDelta = manifest.value(QLatin1String("is_delta")).toBool();
    return answer;
}

QString manifestAnswerFailureText(GameManifestAnswer::Verdict verdict)
{
    using Verdict = GameManifestAnswer::Verdict;
    switch (verdict) {
    case Verdict::NoFileList:
        return QCoreApplication::translate(
            "GameInstallJob",
            "The server's answer is not a file list for this game, so nothing was "
            "downloaded. Please try again later.");
    case Verdict::BadVersion:
        return QCoreApplication::translate(
            "GameInstallJob", "The file list of this game names no valid version, so nothing was "
                              "downloaded. Please report this to support.");
    case Verdict::BadBaseUrl:
        return QCoreApplication::translate(
            "GameInstallJob",
            "The download address of this game is not valid. Please report this to "
            "support.");
    // No failure to tell: the caller gets an empty text.
    case Verdict::Usable:
    case Verdict::NotNewer:
        break;
    }
    return {};
}

QString manifestFailureText(const QJsonObject &failure)
{
    // A game the server lists but holds no files for answers 404.
    if (failure.value(QLatin1String("_status")).toInt() == 404)
        return QCoreApplication::translate(
            "GameInstallJob",
            "The server has no files for this game yet, so nothing was installed. "
            "Please try again later.");
    switch (ApiClient::abortReason(failure)) {
    case ApiClient::AbortReason::TooLarge:
        return QCoreApplication::translate(
            "GameInstallJob",
            "The file list of this game is larger than the launcher accepts, so nothing "
            "was downloaded. Please report this to support.");
    case ApiClient::AbortReason::TooSlow:
        return QCoreApplication::translate(
            "GameInstallJob",
            "The server sent the file list of this game too slowly. Please try again.");
    // No text of their own: both go on to the general one below.
    case ApiClient::AbortReason::Stalled:
    case ApiClient::AbortReason::None:
        break;
    }
    // Without a message of the server's, the status says what happened: an
    // error page is an answer too.
    const int status = failure.value(QLatin1String("_status")).toInt();
    // A missing status reads as 0, which counts as no answer; 503 gives "the server answered with
    // error 503".
    const QString fallback =
        status == 0
            ? QCoreApplication::translate("GameInstallJob", "no answer from the server")
            : QCoreApplication::translate("GameInstallJob", "the server answered with error %1")
                  .arg(status);
    return QCoreApplication::translate(
               "GameInstallJob",
               "The file list of this game could not be fetched (%1). Please try again.")
        .arg(failureText(failure, fallback));
}

// The path comes from the manifest and may be of any length: a path of 300 characters is cut to
// its first 80.
QString badFileEntryText(const QString &badPath)
{
    return QCoreApplication::translate("GameInstallJob",
                                       "The file list of this game contains an invalid entry "
                                       "(%1). Nothing was downloaded. Please report this to "
                                       "support.")
        .arg(badPath.left(80));
}

// An empty list passes both readGameManifestAnswer and readManifestFiles, so it needs a text apart
// from the verdicts.
QString emptyFileListText()
{
    return QCoreApplication::translate("GameInstallJob", "The file list of this game is empty.");
}
