/*
 * Fetches the inbox as JSON and turns each good answer into item maps, counts and links for the
 * views. The poll timer and refresh() pass a minimum spacing, pushed "inbox" messages pass
 * m_eventPace, and both paths end in fetch(), which sends the request. Nothing is sent until
 * start(); stop() empties what is shown and raises m_generation, by which an answer still on its
 * way is recognised and dropped.
 */
#include "services/InboxService.h"

#include "network/ApiClient.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPointer>
#include <QVariantMap>

InboxService::InboxService(QObject *parent)
    : QObject(parent)
    , m_eventPace([this] { return fetch(); })
{
    m_pollTimer.setInterval(kPollIntervalMs);
    connect(&m_pollTimer, &QTimer::timeout, this, &InboxService::refresh);
    // The throttle runs on a monotonic clock: a wall clock set back must not
    // hold the inbox back.
    m_monotonic.start();
    m_clock = [this] { return m_monotonic.elapsed(); };
    m_eventPace.setClock(m_clock);
}

void InboxService::setClock(std::function<qint64()> clock)
{
    m_clock = std::move(clock);
    m_eventPace.setClock(m_clock);
}

InboxService::~InboxService() = default;

int InboxService::total() const
{
    // A forum count of -1 stands for "no figure" and must not lower the sum: support 2, staff 1,
    // comments 0 and forum -1 give 3, not 2.
    return m_supportCount + m_staffCount + m_commentCount + (m_forumCount >= 1 ? m_forumCount : 0);
}

void InboxService::refresh()
{
    if (!m_active)
        return;
    const qint64 now = m_clock();
    // With the last request at 10000 ms, a call at 14999 is dropped and one at 15000 goes out. A
    // dropped call is not made up for later.
    if (m_lastRefreshMs && now - *m_lastRefreshMs < kMinSpacingMs)
        return;
    fetch();
}

bool InboxService::fetch()
{
    if (!m_active)
        return false;
    // Its answer may predate what asks now: one more after it.
    if (m_busy) {
        // A flag, not a counter: three calls during one request lead to a single further one.
        m_again = true;
        return true;
    }
    m_busy = true;
    m_again = false;
    m_lastRefreshMs = m_clock();
    QPointer<InboxService> self(this);
    const int generation = m_generation;
    ApiClient::instance().get(QStringLiteral("/api/inbox"),
                              [self, generation](bool ok, const QJsonObject &reply) {
                                  // The service may be gone by now, or stop() may have ended the
                                  // session that asked.
                                  if (!self || self->m_generation != generation)
                                      return;
                                  self->m_busy = false;
                                  // A failed request leaves the shown inbox as it was.
                                  const bool changed = ok && self->applyInbox(reply);
                                  self->m_eventPace.answered(changed ? EventPace::Outcome::Changed
                                                                     : EventPace::Outcome::Nothing);
                                  // m_busy is already false here, so this sends at once instead of
                                  // setting m_again anew.
                                  if (self->m_again)
                                      self->fetch();
                              });
    return true;
}

bool InboxService::applyInbox(const QJsonObject &reply)
{
    // Compared before the next line overwrites the old reply.
    const bool differs = reply != m_shownReply;
    m_shownReply = reply;
    QVariantList items;
    for (const QJsonValue &value : reply.value("items").toArray()) {
        const QJsonObject item = value.toObject();
        items.append(QVariantMap{
            {"kind", item.value("kind").toString()},
            {"reference", item.value("reference").toString()},
            {"subject", item.value("subject").toString()},
            {"server", item.value("server").toString()},
            {"url", item.value("url").toString()},
            {"at", QDateTime::fromString(item.value("at").toString(), Qt::ISODateWithMs)},
        });
    }
    m_items = items;
    m_supportCount = reply.value("support").toInt();
    m_staffCount = reply.value("staff").toInt();
    m_staffUrl = reply.value("staffUrl").toString();
    const QJsonValue forum = reply.value("forum");
    // Only a JSON null gives -1; a missing key is undefined rather than null and gives 0.
    m_forumCount = forum.isNull() ? -1 : forum.toInt();
    m_forumUrl = reply.value("forumUrl").toString();
    m_commentCount = reply.value("comments").toInt();
    Q_EMIT changed();
    return differs;
}

void InboxService::handleWsMessage(const QJsonObject &message)
{
    if (message.value("type").toString() != QLatin1String("inbox"))
        return;
    m_eventPace.event();
}

void InboxService::start()
{
    m_active = true;
    // Without this, a sign-in within the spacing of the last request would get no first fetch.
    m_lastRefreshMs.reset();
    m_eventPace.reset();
    refresh();
    m_pollTimer.start();
}

void InboxService::stop()
{
    m_active = false;
    m_pollTimer.stop();
    m_eventPace.reset();
    // The dropped answer returns before it clears m_busy, so it is cleared here; otherwise the
    // next session would wait for it without end.
    m_busy = m_again = false;
    ++m_generation;
    m_items.clear();
    m_supportCount = 0;
    m_staffCount = 0;
    m_commentCount = 0;
    m_forumCount = -1;
    m_staffUrl.clear();
    m_forumUrl.clear();
    m_shownReply = {};
    Q_EMIT changed();
}
