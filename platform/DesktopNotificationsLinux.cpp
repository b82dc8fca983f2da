/*
 * Shows notices through the session's notification service without blocking. The first notice
 * triggers a capability query and waits in a queue; the answer moves the state to Ready and
 * flushes the queue, while an error moves it to Missing, drops the queue and lets the next notice
 * ask again. Each accepted notice gets an id from the service, which is mapped to the caller's tag
 * so that a later click signal can be turned into activated(). A replaceable factory decides which
 * implementation createDesktopNotifications returns.
 */
#include "platform/DesktopNotifications.h"

#include "platform/PeerText.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QHash>
#include <QList>
#include <QVariantMap>

#include <atomic>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notice's body invokes.
const QString kDefaultAction = QStringLiteral("default");
// Notices whose click is still awaited; the service closes them long before.
constexpr qsizetype kMaxTracked = 64;

// A local static is constructed on first use, so the factory can be set or read during static
// initialization of other code.
DesktopNotificationsFactory &factory()
{
    static DesktopNotificationsFactory f;
    return f;
}

// Servers that read markup in the body take "<" and "&" as markup; names
// of players must show as typed.
QString escapeMarkup(const QString &text)
{
    // One pass over the input, so the ampersands of inserted entities are not escaped again:
    // "<A&B>" becomes "&lt;A&amp;B&gt;".
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

// The freedesktop.org notification service. It asks for the service's
// capabilities before its first notice (which also starts a service that the
// bus activates on demand) and holds notices back until the answer is in.
class FreedesktopNotifications : public DesktopNotifications {
    Q_OBJECT

public:
    FreedesktopNotifications(const Sender &sender, const QDBusConnection &bus,
                             QString ownConnection = {})
        : m_sender(sender)
        , m_bus(bus)
        , m_ownConnection(std::move(ownConnection))
    {
        if (m_bus.isConnected()) {
            // The string-based SLOT form needs these slots declared under Q_SLOTS with exactly
            // these parameter types; a mismatch shows up at run time, not when compiling.
            m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                          SLOT(onActionInvoked(uint, QString)));
            m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                          SLOT(onClosed(uint, uint)));
        }
    }

    ~FreedesktopNotifications() override
    {
        // The name is set just for a connection opened for this object. The session bus is shared
        // by the whole process and must stay open.
        if (!m_ownConnection.isEmpty())
            QDBusConnection::disconnectFromBus(m_ownConnection);
    }

    void show(const DesktopNotice &notice) override
    {
        if (!m_bus.isConnected()) {
            reportMissing(QStringLiteral("no session bus"));
            return;
        }
        if (m_state == State::Ready) {
            send(notice);
            return;
        }
        // Queued before asking, so the notice that triggers the query is sent with its answer.
        // While a query is running, further notices just join the queue.
        m_waiting.append(notice);
        if (m_state != State::Asking)
            askCapabilities();
    }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action)
    {
        // Each notice offers the one action, the click; ids of other
        // programs' notices are not tracked.
        Q_UNUSED(action);
        // The service broadcasts these signals for the notices of all programs, so an unknown id
        // is normal and ignored.
        const auto found = m_tags.constFind(id);
        if (found != m_tags.cend())
            Q_EMIT activated(found.value());
    }

    void onClosed(uint id, uint)
    {
        // Both containers must lose the id together, or the limit in track would count notices
        // that are gone.
        m_tags.remove(id);
        m_order.removeOne(id);
    }

private:
    enum class State { Unknown, Asking, Ready, Missing };

    void askCapabilities()
    {
        m_state = State::Asking;
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
        // The watcher is a child of this object, so destroying the object also drops the pending
        // answer and the callback cannot run on a dead object.
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher *w) {
                    w->deleteLater();
                    const QDBusPendingReply<QStringList> reply = *w;
                    // The queue is emptied before any signal goes out. A slot on unavailable() may
                    // call show() again, and its notice then lands in a fresh queue with a new
                    // query instead of being lost with the old ones.
                    const QList<DesktopNotice> waiting = std::exchange(m_waiting, {});
                    if (reply.isError()) {
                        // Asked again with the next notice: the service may
                        // start later in the session.
                        m_state = State::Missing;
                        reportMissing(reply.error().message());
                        return;
                    }
                    m_state = State::Ready;
                    // Lets a later loss of the service be reported again.
                    m_reported = false;
                    m_markup = reply.value().contains(QStringLiteral("body-markup"));
                    for (const DesktopNotice &notice : waiting)
                        send(notice);
                });
    }

    void send(const DesktopNotice &notice)
    {
        QVariantMap hints;
        const QString entry = QGuiApplication::desktopFileName();
        // Names the launcher's desktop file, by which a service can tie the notice to the
        // application.
        if (!entry.isEmpty())
            hints.insert(QStringLiteral("desktop-entry"), entry);
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
        // Names and titles in a notice are other players' words.
        const QString text = PeerText::text(notice.text);
        // The order and types must match the signature of Notify: name, id to replace (0 for a new
        // notice), icon, title, body, actions, hints, timeout. Hence the explicit uint and qint32.
        // The body is escaped just for services that read markup, as others would show "&lt;"
        // literally; the title is plain text by the specification.
        call << m_sender.appName << uint(0) << QCoreApplication::applicationName()
             << PeerText::line(notice.title) << (m_markup ? escapeMarkup(text) : text)
             << QStringList{kDefaultAction, m_sender.openLabel} << hints
             << qint32(notice.timeoutMs);
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
        const int tag = notice.tag;
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, tag](QDBusPendingCallWatcher *w) {
                    w->deleteLater();
                    const QDBusPendingReply<uint> reply = *w;
                    // A refused notice is reported each time, bypassing the once-only rule of
                    // reportMissing, and the state stays Ready.
                    if (reply.isError()) {
                        Q_EMIT unavailable(reply.error().message());
                        return;
                    }
                    track(reply.value(), tag);
                });
    }

    void track(uint id, int tag)
    {
        // An id already known keeps its place and just gets the new tag, so m_order holds no
        // duplicates and matches the keys of m_tags.
        if (!m_tags.contains(id))
            m_order.append(id);
        m_tags.insert(id, tag);
        // With 64 ids held, a 65th pushes out the oldest, whose click is then ignored.
        while (m_order.size() > kMaxTracked)
            m_tags.remove(m_order.takeFirst());
    }

    // Said once until the service answers again.
    void reportMissing(const QString &reason)
    {
        if (m_reported)
            return;
        m_reported = true;
        Q_EMIT unavailable(reason);
    }

    Sender m_sender;
    QDBusConnection m_bus;
    QString m_ownConnection;
    State m_state = State::Unknown;
    bool m_markup = false;
    bool m_reported = false;
    QList<DesktopNotice> m_waiting;
    QHash<uint, int> m_tags;
    QList<uint> m_order;
};

} // namespace

std::unique_ptr<DesktopNotifications>
createDesktopNotifications(const DesktopNotifications::Sender &sender)
{
    if (factory())
        return factory()(sender);
    return std::make_unique<FreedesktopNotifications>(sender, QDBusConnection::sessionBus());
}

std::unique_ptr<DesktopNotifications>
createDesktopNotificationsOnBus(const DesktopNotifications::Sender &sender,
                                const QString &busAddress)
{
    // Qt returns the existing connection when a name is used twice, so each call needs a fresh
    // name: quarns-notifications-1, then -2. The name is also handed to the object, whose
    // destructor closes the connection.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("quarns-notifications-%1").arg(++serial);
    return std::make_unique<FreedesktopNotifications>(
        sender, QDBusConnection::connectToBus(busAddress, name), name);
}

// Affects later calls of createDesktopNotifications; objects already made stay as they are.
void setDesktopNotificationsFactory(DesktopNotificationsFactory f)
{
    factory() = std::move(f);
}

#include "DesktopNotificationsLinux.moc"
