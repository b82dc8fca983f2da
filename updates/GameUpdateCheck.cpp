/*
 * Asks the web API for a game's manifest, judges the answer, has the install folder compared with
 * its file list and reports the outcome by signal. Control runs from start() through onManifest()
 * to onFilesHashed(), each reached by a callback from the step before; a step that settles the
 * outcome emits and returns, so later steps never run. The version, base URL and delta flag wait
 * beside the comparison in a partly filled PendingGameUpdate, which the last step completes.
 */
#include "updates/GameUpdateCheck.h"

#include "core/Log.h"
#include "network/ApiClient.h"
#include "updates/GameFilePlacement.h"
#include "updates/GameManifestAnswer.h"

#include <QPointer>

GameUpdateCheck::GameUpdateCheck(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
}

void GameUpdateCheck::start()
{
    // The answer may arrive after this object is deleted. The QPointer is null by then and the
    // answer is dropped, where a captured this would dangle.
    QPointer<GameUpdateCheck> guard(this);
    ApiClient::instance().get(QStringLiteral("/api/games/%1/manifest").arg(m_options.gameId),
                              [guard](bool ok, const QJsonObject &manifest) {
                                  if (guard)
                                      guard->onManifest(ok, manifest);
                              });
}

void GameUpdateCheck::onManifest(bool ok, const QJsonObject &manifest)
{
    const int id = m_options.gameId;
    if (!ok) {
        // Without a numeric "_status" toInt() gives 0, so the log then reads "HTTP 0".
        const int status = manifest.value(QLatin1String("_status")).toInt();
        logWarning(
            QStringLiteral("Game %1: manifest request failed (HTTP %2)").arg(id).arg(status));
        Q_EMIT failed(manifestFailureText(manifest));
        return;
    }
    using Verdict = GameManifestAnswer::Verdict;
    const GameManifestAnswer answer = readGameManifestAnswer(manifest, m_options.currentVersion);
    switch (answer.verdict) {
    case Verdict::NoFileList:
        logError(QStringLiteral("Game %1: the manifest answer holds no file list").arg(id));
        Q_EMIT failed(manifestAnswerFailureText(answer.verdict));
        return;
    case Verdict::BadVersion:
        // The server's text is cut for the log: of 5000 characters the first 200 are kept.
        logError(QStringLiteral("Game %1: manifest version rejected: %2")
                     .arg(id)
                     .arg(answer.version.left(200)));
        Q_EMIT failed(manifestAnswerFailureText(answer.verdict));
        return;
    case Verdict::NotNewer:
        Q_EMIT notNewer();
        return;
    case Verdict::BadBaseUrl:
        logError(QStringLiteral("Game %1: manifest base_url rejected: %2")
                     .arg(id)
                     .arg(answer.baseUrl.left(200)));
        Q_EMIT failed(manifestAnswerFailureText(answer.verdict));
        return;
    case Verdict::Usable:
        break;
    }

    PendingGameUpdate candidate;
    candidate.version = answer.version;
    candidate.baseUrl = answer.baseUrl;
    candidate.isDelta = answer.isDelta;

    // Reading the list, resolving its paths and hashing the files all run on
    // the worker threads: a game of thousands of files would otherwise hold
    // up the GUI thread as the check starts.
    auto *check = new GameFilesCheck(m_options.pool, this);
    // The candidate is captured by value, as the local one is gone when the result comes.
    // deleteLater() is needed because the check is still emitting when this runs.
    connect(check, &GameFilesCheck::finished, this,
            [this, check, candidate](const GameFilesCheck::Result &result) {
                check->deleteLater();
                onFilesHashed(candidate, result);
            });
    check->start(m_options.installDir, answer.files);
}

void GameUpdateCheck::onFilesHashed(const PendingGameUpdate &candidate,
                                    const GameFilesCheck::Result &result)
{
    const int id = m_options.gameId;
    switch (result.outcome) {
    case GameFilesCheck::Result::Outcome::BadEntry:
        logError(QStringLiteral("Game %1: manifest rejected, bad entry: %2")
                     .arg(id)
                     .arg(result.badPath.left(200)));
        Q_EMIT failed(badFileEntryText(result.badPath));
        return;
    case GameFilesCheck::Result::Outcome::Empty:
        Q_EMIT failed(emptyFileListText());
        return;
    case GameFilesCheck::Result::Outcome::Compared:
        break;
    }
    // A file that could not go where it belongs is said before anything is
    // fetched for it.
    if (!result.blocked.isEmpty()) {
        // One blocked file fails the whole check, even if others could be fetched; only the first
        // is named.
        const GameFilesCheck::Result::Blocked &first = result.blocked.first();
        // The two-text arg() fills %2 and %3 in one pass, so a "%3" inside the obstacle's path
        // stays as it is.
        logWarning(QStringLiteral("Game %1: %2 is in the way of %3")
                       .arg(id)
                       .arg(first.place.obstacle, first.file.path));
        Q_EMIT failed(blockedPlaceText(first.place, first.file.path));
        return;
    }
    PendingGameUpdate update = candidate;
    update.files = result.changed;
    update.totalSize = result.changedSize;
    // Here listed takes the paths, while result.listed is a number. With 1000 files listed and 3
    // changed, files holds 3 and found() passes 1000.
    update.listed = result.paths;
    update.present = result.present;
    if (update.files.isEmpty())
        Q_EMIT whole(update.version, update.listed);
    else
        Q_EMIT found(update, result.listed);
}
