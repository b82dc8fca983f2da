/*
 * Keeps the user's categories in step with the web API: a change goes out as a request, and an
 * accepted one triggers a fetch that replaces m_categories and the per-game index together. Game
 * lists take a longer path: addGame and removeGame work out the full new list from gameIdsOf,
 * sendContent records it in m_pending, and putContent sends one save per category at a time. Two
 * counters sort out late answers: fetch numbers tell a newer list from an older one, and the
 * session number, raised by clear(), voids replies from before a sign-out.
 */
#include "services/CategoriesService.h"

#include "core/Log.h"
#include "network/ApiClient.h"
#include "services/ReplyGuard.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariantMap>

namespace {

// A missing message, one of another JSON type and an empty string all give the fallback.
QString replyMessage(const QJsonObject &reply, const QString &fallback)
{
    const QJsonValue message = reply.value(QStringLiteral("message"));
    return message.isString() && !message.toString().isEmpty() ? message.toString() : fallback;
}

QString categoryEndpoint(int categoryId)
{
    return QStringLiteral("/api/games/categories/") + QString::number(categoryId);
}

} // namespace

CategoriesService::CategoriesService(QObject *parent)
    : QObject(parent)
{
}

CategoriesService::~CategoriesService() = default;

void CategoriesService::fetch()
{
    // Numbers follow the order of requests, not of answers: with fetches 4 and 5 sent and 5
    // answered first, m_appliedFetch becomes 5 and the answer to 4 is dropped.
    const int sequence = ++m_fetchSequence;
    const int session = m_session;
    ApiClient::instance().get(
        QStringLiteral("/api/games/categories"),
        whileAlive(this, [this, sequence, session](bool success, const QJsonObject &reply) {
            // Answers may overtake each other: an older list never replaces
            // a newer one, and nothing of a signed-out session comes back.
            if (session != m_session || sequence < m_appliedFetch)
                return;
            // A failed fetch leaves the list, the index and m_appliedFetch as they are, so
            // accepted saves in m_pending go on waiting for a later list.
            if (!success) {
                logWarning(QStringLiteral("Categories could not be loaded"));
                return;
            }
            m_appliedFetch = sequence;
            QVariantList list;
            QHash<int, QVariantList> byGame;
            const QJsonArray categories = reply.value(QStringLiteral("categories")).toArray();
            list.reserve(categories.size());
            for (const QJsonValue &value : categories) {
                const QJsonObject category = value.toObject();
                const int categoryId = category.value(QStringLiteral("id")).toInt();
                QVariantList gameIds;
                const QJsonArray ids = category.value(QStringLiteral("game_ids")).toArray();
                gameIds.reserve(ids.size());
                for (const QJsonValue &id : ids) {
                    gameIds.append(id.toInt());
                    // Looking at the last entry is enough, since the games of one category are
                    // handled in a single run: category 3 listing game 7 twice leaves just [3] for
                    // game 7.
                    QVariantList &of = byGame[id.toInt()];
                    // A game listed twice in one category counts once.
                    if (of.isEmpty() || of.constLast().toInt() != categoryId)
                        of.append(categoryId);
                }
                list.append(QVariantMap{
                    {QStringLiteral("id"), categoryId},
                    {QStringLiteral("name"), category.value(QStringLiteral("name")).toString()},
                    {QStringLiteral("position"),
                     category.value(QStringLiteral("position")).toInt()},
                    {QStringLiteral("gameIds"), gameIds}});
            }
            m_categories = list;
            m_categoriesOfGame = std::move(byGame);
            // Saves that this list already reflects need no stand-in any more.
            m_pending.removeIf([sequence](const auto &entry) {
                // A save accepted after fetch 6 was sent has settledByFetch 7: list 6 may predate
                // it and leaves the entry alone, while list 7 or a later one removes it. An entry
                // with a save in flight stays in any case.
                const PendingContent &pending = entry.value();
                return !pending.inFlight && pending.settledByFetch != 0 &&
                       pending.settledByFetch <= sequence;
            });
            Q_EMIT changed();
        }));
}

void CategoriesService::afterChange(const QString &fallback, bool success, const QJsonObject &reply)
{
    if (success)
        fetch();
    else
        Q_EMIT error(replyMessage(reply, fallback));
}

void CategoriesService::create(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    // Compared again in the reply: if clear() ran in between, the numbers differ and the reply
    // neither fetches nor reports an error.
    const int session = m_session;
    ApiClient::instance().post(
        QStringLiteral("/api/games/categories"), QJsonObject{{QStringLiteral("name"), trimmed}},
        whileAlive(this, [this, session](bool success, const QJsonObject &reply) {
            if (session == m_session)
                afterChange(tr("The category could not be created."), success, reply);
        }));
}

void CategoriesService::rename(int categoryId, const QString &name)
{
    const QString trimmed = name.trimmed();
    // A record without an id reads as 0 through toInt(), so 0 and below are not sent as a
    // category.
    if (categoryId <= 0 || trimmed.isEmpty())
        return;
    const int session = m_session;
    ApiClient::instance().put(
        categoryEndpoint(categoryId), QJsonObject{{QStringLiteral("name"), trimmed}},
        whileAlive(this, [this, session](bool success, const QJsonObject &reply) {
            if (session == m_session)
                afterChange(tr("The category could not be renamed."), success, reply);
        }));
}

void CategoriesService::remove(int categoryId)
{
    if (categoryId <= 0)
        return;
    const int session = m_session;
    ApiClient::instance().del(
        categoryEndpoint(categoryId),
        whileAlive(this, [this, session](bool success, const QJsonObject &reply) {
            if (session == m_session)
                afterChange(tr("The category could not be deleted."), success, reply);
        }));
}

QList<int> CategoriesService::gameIdsOf(int categoryId) const
{
    // Changes still on their way count: they are what the user sees next.
    const auto pending = m_pending.constFind(categoryId);
    if (pending != m_pending.constEnd())
        return pending->wanted;
    for (const QVariant &value : m_categories) {
        const QVariantMap category = value.toMap();
        if (category.value(QStringLiteral("id")).toInt() != categoryId)
            continue;
        QList<int> ids;
        for (const QVariant &id : category.value(QStringLiteral("gameIds")).toList())
            ids.append(id.toInt());
        return ids;
    }
    // A category not in the list counts as empty, so addGame would send the new game as its whole
    // content.
    return {};
}

void CategoriesService::addGame(int categoryId, int gameId)
{
    QList<int> ids = gameIdsOf(categoryId);
    if (ids.contains(gameId))
        return;
    ids.append(gameId);
    sendContent(categoryId, QVariantList(ids.cbegin(), ids.cend()));
}

void CategoriesService::removeGame(int categoryId, int gameId)
{
    QList<int> ids = gameIdsOf(categoryId);
    if (!ids.removeOne(gameId))
        return;
    sendContent(categoryId, QVariantList(ids.cbegin(), ids.cend()));
}

void CategoriesService::sendContent(int categoryId, const QVariantList &gameIds)
{
    PendingContent &pending = m_pending[categoryId];
    pending.wanted.clear();
    for (const QVariant &id : gameIds)
        pending.wanted.append(id.toInt());
    // Changes made during a save only update wanted and merge into one following save: with [1] on
    // its way, adding 2 and then 3 sends [1, 2, 3] once.
    if (pending.inFlight) {
        pending.resend = true;
        return;
    }
    putContent(categoryId);
}

void CategoriesService::putContent(int categoryId)
{
    PendingContent &pending = m_pending[categoryId];
    pending.inFlight = true;
    // Reset before sending, because this save already carries the newest wanted list; only a
    // change made after this point calls for another.
    pending.resend = false;
    QJsonArray ids;
    for (int id : std::as_const(pending.wanted))
        ids.append(id);
    const int session = m_session;
    ApiClient::instance().put(
        categoryEndpoint(categoryId), QJsonObject{{QStringLiteral("game_ids"), ids}},
        whileAlive(this, [this, session, categoryId,
                          sent = pending.wanted](bool success, const QJsonObject &reply) {
            if (session != m_session)
                return;
            const auto it = m_pending.find(categoryId);
            if (it == m_pending.end())
                return;
            it->inFlight = false;
            if (success) {
                // Every accepted save is followed by a fetch, also when the
                // next save is queued behind it: that one may be refused,
                // and the list must show what the server holds either way.
                it->accepted = sent;
                // The fetch() below raises m_fetchSequence by one, so the number of the list that
                // will show this save is known before it is requested.
                it->settledByFetch = m_fetchSequence + 1;
                if (it->resend)
                    putContent(categoryId);
                fetch();
                return;
            }
            // After a refusal the queued changes go too, since they were built on the refused
            // list. With an accepted save still unseen, m_categories is too old to build on, so
            // the entry falls back to accepted; otherwise it is erased and gameIdsOf reads the
            // fetched list again.
            if (it->settledByFetch != 0 && it->settledByFetch > m_appliedFetch) {
                // An earlier save was accepted and its list is still on its way.
                it->wanted = it->accepted;
                it->resend = false;
            } else {
                m_pending.erase(it);
            }
            afterChange(tr("The category could not be saved."), false, reply);
        }));
}

QVariantList CategoriesService::categoriesOfGame(int gameId) const
{
    return m_categoriesOfGame.value(gameId);
}

void CategoriesService::clear()
{
    // Raised ahead of the early return, so replies are voided even when no list had arrived yet.
    ++m_session;
    m_pending.clear();
    if (m_categories.isEmpty())
        return;
    m_categories.clear();
    m_categoriesOfGame.clear();
    Q_EMIT changed();
}
