/*
 * Fetches a player's level, achievements, banners and cosmetics from the HTTP API and keeps the
 * last result of each for the properties to read. A fetch replaces its stored value only on
 * success, then emits the change signal for it. A choice is sent with PUT, and the selection
 * changes only once the fetch that follows a successful save has been answered. Each reply passes
 * through current(), which compares the generation at sending with the present one; clear() raises
 * that number and empties the stored state.
 */
#include "services/ProgressService.h"

#include "core/Config.h"
#include "core/Localization.h"
#include "core/Log.h"
#include "network/ApiClient.h"
#include "services/FailureText.h"
#include "services/ShownText.h"

#include <QJsonArray>
#include <QPointer>

namespace {

// Callers test this first because the kind is pasted unescaped into the query of fetchCosmetics(),
// and because both cosmetic methods treat whatever is not "title" as a frame.
bool isCosmeticKind(const QString &kind)
{
    return kind == QLatin1String("title") || kind == QLatin1String("frame");
}

} // namespace

ProgressService::ProgressService(QObject *parent)
    : QObject(parent)
{
}

ProgressService::~ProgressService() = default;

// The handlers capture a bare this, so a request has to be wrapped here. The object is tested
// before its counter is read: a request sent at generation 3 is dropped if the object is gone or
// clear() has made it 4, and then neither success nor failure is reported.
ProgressService::Handler ProgressService::current(Handler handler)
{
    QPointer<ProgressService> self(this);
    const quint64 generation = m_generation;
    return [self, generation, handler](bool ok, const QJsonObject &reply) {
        if (self && self->m_generation == generation)
            handler(ok, reply);
    };
}

QString ProgressService::languageSuffix()
{
    // Starts with "?", so it fits only a path without a query; fetchCosmetics() already has one
    // and adds the language with "&" instead.
    return QStringLiteral("?lang=") + Localization::resolveLanguage(Config::instance().language());
}

QVariantMap ProgressService::progressFromReply(const QJsonObject &p)
{
    // A field that is absent or not a number becomes 0. The map therefore has its seven keys after
    // any successful reply, and is empty only before the first one or after clear().
    return QVariantMap{
        {"level", p.value("level").toInt()},
        {"xp", p.value("xp").toInt()},
        {"xpIntoLevel", p.value("xp_into_level").toInt()},
        {"xpForNext", p.value("xp_for_next").toInt()},
        {"progress", p.value("progress").toDouble()},
        {"achievementsTotal", p.value("achievements_total").toInt()},
        {"achievementsUnlocked", p.value("achievements_unlocked").toInt()},
    };
}

void ProgressService::fetchProgress()
{
    ApiClient::instance().get(QStringLiteral("/api/profile/progress") + languageSuffix(),
                              current([this](bool ok, const QJsonObject &reply) {
                                  // A failure keeps the earlier progress and emits nothing, so
                                  // views go on showing what they had.
                                  if (!ok) {
                                      logWarning(QStringLiteral("Progress could not be loaded"));
                                      return;
                                  }
                                  m_progress =
                                      progressFromReply(reply.value("progress").toObject());
                                  Q_EMIT progressChanged();
                              }));
}

void ProgressService::fetchAchievements(int userId)
{
    // Left before the user is noted, so a call with 0 does not cancel a request under way.
    if (userId <= 0)
        return;
    // Noted before sending: after calls for 5 and then 8, the reply for 5 is dropped in whatever
    // order the two arrive, and so is its error.
    m_achievementsUser = userId;
    ApiClient::instance().get(
        QStringLiteral("/api/users/%1/achievements").arg(userId) + languageSuffix(),
        current([this, userId](bool ok, const QJsonObject &reply) {
            // Another profile was asked for since: this list is not its own.
            if (userId != m_achievementsUser)
                return;
            if (!ok) {
                logWarning(QStringLiteral("Achievements could not be loaded"));
                Q_EMIT error(tr("Achievements could not be loaded."));
                return;
            }
            // A reply without the array gives an empty list, which still replaces the old one.
            m_achievements = reply.value("achievements").toArray().toVariantList();
            Q_EMIT achievementsChanged();
        }));
}

void ProgressService::fetchBanners()
{
    ApiClient::instance().get(QStringLiteral("/api/profile/banners") + languageSuffix(),
                              current([this](bool ok, const QJsonObject &reply) {
                                  if (!ok) {
                                      logWarning(QStringLiteral("Banners could not be loaded"));
                                      return;
                                  }
                                  // The list and the selected key share one signal, so both are
                                  // set before it is emitted.
                                  m_banners = reply.value("banners").toArray().toVariantList();
                                  m_selectedBanner = reply.value("selected").toString();
                                  Q_EMIT bannersChanged();
                              }));
}

void ProgressService::chooseBanner(const QString &key)
{
    if (key.isEmpty())
        return;
    ApiClient::instance().put(QStringLiteral("/api/profile/banner"), QJsonObject{{"banner", key}},
                              current([this](bool ok, const QJsonObject &reply) {
                                  if (ok) {
                                      // The stored selection is still the old one when this is
                                      // emitted. It changes with the reply to the fetch below, and
                                      // stays old if that fetch fails.
                                      Q_EMIT choiceSaved(QStringLiteral("banner"));
                                      fetchBanners();
                                  } else
                                      Q_EMIT error(
                                          failureText(reply, tr("The banner could not be saved.")));
                              }));
}

void ProgressService::fetchCosmetics(const QString &kind)
{
    if (!isCosmeticKind(kind))
        return;
    const QString lang = Localization::resolveLanguage(Config::instance().language());
    ApiClient::instance().get(
        QStringLiteral("/api/profile/cosmetics?kind=") + kind + QStringLiteral("&lang=") + lang,
        current([this, kind](bool ok, const QJsonObject &reply) {
            if (!ok) {
                logWarning(QStringLiteral("Cosmetics could not be loaded: ") + kind);
                return;
            }
            // Titles and names as every player's text is shown.
            QVariantList list;
            // An entry that is not an object is passed on unchanged, which keeps the list's length
            // and order as the server sent them.
            for (const QJsonValue &value : reply.value("cosmetics").toArray())
                list.append(value.isObject()
                                ? QVariant(ShownText::record(value.toObject()).toVariantMap())
                                : value.toVariant());
            const QString selected = reply.value("selected").toString();
            // The check at the top let only two kinds through, so the other branch is "frame".
            // Fetching one kind leaves the other's list and selection untouched.
            if (kind == QLatin1String("title")) {
                m_titles = list;
                m_selectedTitle = selected;
            } else {
                m_frames = list;
                m_selectedFrame = selected;
            }
            Q_EMIT cosmeticsChanged();
        }));
}

void ProgressService::chooseCosmetic(const QString &kind, const QString &key)
{
    // Only the kind is checked here; an empty key is sent on, whereas chooseBanner() drops it.
    if (!isCosmeticKind(kind))
        return;
    ApiClient::instance().put(
        QStringLiteral("/api/profile/cosmetic"), QJsonObject{{"kind", kind}, {"key", key}},
        current([this, kind](bool ok, const QJsonObject &reply) {
            if (ok) {
                Q_EMIT choiceSaved(kind);
                fetchCosmetics(kind);
                return;
            }
            Q_EMIT error(failureText(reply, kind == QLatin1String("title")
                                                ? tr("The title could not be saved.")
                                                : tr("The frame could not be saved.")));
        }));
}

void ProgressService::clear()
{
    // Replies still on their way belong to the account that just left.
    ++m_generation;
    m_achievementsUser = 0;
    // Nothing stored means nothing to announce. The generation was raised before this return, so a
    // first fetch still under way is dropped too.
    if (m_progress.isEmpty() && m_achievements.isEmpty() && m_banners.isEmpty() &&
        m_titles.isEmpty() && m_frames.isEmpty() && m_selectedBanner.isEmpty() &&
        m_selectedTitle.isEmpty() && m_selectedFrame.isEmpty())
        return;
    // Everything is emptied before the first signal, so a slot that reads another property
    // meanwhile finds nothing of the old account.
    m_progress.clear();
    m_achievements.clear();
    m_banners.clear();
    m_selectedBanner.clear();
    m_titles.clear();
    m_frames.clear();
    m_selectedTitle.clear();
    m_selectedFrame.clear();
    Q_EMIT progressChanged();
    Q_EMIT achievementsChanged();
    Q_EMIT bannersChanged();
    Q_EMIT cosmeticsChanged();
}
