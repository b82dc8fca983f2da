#include "PrivateSessionBus.h"
#include "RecordingNotifications.h"
#include "TestEnvironment.h"

#include "platform/DesktopNotifications.h"
#include "platform/PeerText.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QVariantMap>

namespace {

const QString kServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString kServicePath = QStringLiteral("/org/freedesktop/Notifications");

// The desktop's notification service as a test offers it on its own bus:
// it records every notice and raises the signals a desktop raises.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };

    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    QList<Notice> notices;
    int capabilityQuestions = 0;

public Q_SLOTS:
    QStringList GetCapabilities()
    {
        ++capabilityQuestions;
        return capabilities;
    }
    uint Notify(const QString &appName, uint replacesId, const QString &icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int timeout)
    {
        notices.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        return uint(100 + notices.size());
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
};

// The service on a connection of its own, as a desktop's would be.
struct OfferedService {
    explicit OfferedService(const QString &address)
        : bus(QDBusConnection::connectToBus(address, QStringLiteral("notification-service")))
    {
    }
    ~OfferedService()
    {
        bus.unregisterService(kServiceName);
        bus.unregisterObject(kServicePath);
        QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    }
    bool offer()
    {
        return bus.registerObject(kServicePath, &service,
                                  QDBusConnection::ExportAllSlots |
                                      QDBusConnection::ExportAllSignals) &&
               bus.registerService(kServiceName);
    }

    QDBusConnection bus;
    NotificationService service;
};

const DesktopNotifications::Sender kSender{QStringLiteral("Rovuvur Ozideduz"),
                                           QStringLiteral("Open Rovuvur Ozideduz")};

} // namespace

// The launcher's notices through the freedesktop.org notification service,
// on a bus of the test's own with a recording service on it.
class TestDesktopNotifications : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;

private Q_SLOTS:
    void initTestCase()
    {
        QGuiApplication::setDesktopFileName(QStringLiteral("RerideDudaRuvedidi"));
        m_bus = std::make_unique<PrivateSessionBus>();
        // The bus is part of the test's setup: without it the test fails
        // instead of reading as passed.
        QVERIFY2(!m_bus->address().isEmpty(), qPrintable(m_bus->error()));
    }

    void cleanupTestCase() { m_bus.reset(); }

    // The texts as given; in the body, markup characters are escaped only
    // for a service that reads markup there (a player's name shows as
    // typed either way). The summary is plain text for every service.
    void noticesReachTheService_data()
    {
        QTest::addColumn<bool>("markup");
        QTest::addColumn<QString>("body");
        QTest::newRow("plain body") << false << "<b>Kim</b> & co invites you to A<B.";
        QTest::newRow("body with markup")
            << true << "&lt;b&gt;Kim&lt;/b&gt; &amp; co invites you to A&lt;B.";
    }
    void noticesReachTheService()
    {
        QFETCH(bool, markup);
        QFETCH(QString, body);
        OfferedService offered(m_bus->address());
        if (markup)
            offered.service.capabilities << QStringLiteral("body-markup");
        QVERIFY(offered.offer());

        auto notifications = createDesktopNotificationsOnBus(kSender, m_bus->address());
        notifications->show(
            {"Invite from <b>Kim</b>", "<b>Kim</b> & co invites you to A<B.", 8000, 0});
        notifications->show({"Message from Bo", "Open the friends list to read it.", 6000, 7});
        QTRY_COMPARE(offered.service.notices.size(), 2);
        // Asked once, before the first notice.
        QCOMPARE(offered.service.capabilityQuestions, 1);

        const NotificationService::Notice &invite = offered.service.notices[0];
        QCOMPARE(invite.appName, "Rovuvur Ozideduz");
        QCOMPARE(invite.replacesId, 0u);
        QCOMPARE(invite.icon, QCoreApplication::applicationName());
        QCOMPARE(invite.summary, "Invite from <b>Kim</b>");
        QCOMPARE(invite.body, body);
        QCOMPARE(invite.actions, (QStringList{"default", "Open Rovuvur Ozideduz"}));
        QCOMPARE(invite.hints.value("desktop-entry").toString(), "RerideDudaRuvedidi");
        QCOMPARE(invite.timeout, 8000);
        QCOMPARE(offered.service.notices[1].summary, "Message from Bo");
        QCOMPARE(offered.service.notices[1].timeout, 6000);
    }

    // An invite as a hostile peer words it: a terminal's control sequence,
    // a right-to-left override and line breaks in the sender's name, a title
    // of 600,000 characters. The notice has one clean line as its title and
    // a bounded body.
    void hostileInviteIsCleanedAndBounded()
    {
        OfferedService offered(m_bus->address());
        QVERIFY(offered.offer());
        auto notifications = createDesktopNotificationsOnBus(kSender, m_bus->address());
        const QString sender =
            QStringLiteral("Kim\x1b[2J") + QChar(0x202e) + QStringLiteral("evil\nsecond line\r\tx");
        const QString title(600000, QLatin1Char('T'));
        notifications->show(
            {"Invite from " + sender, sender + " invites you to " + title + ".", 8000, 0});
        QTRY_COMPARE(offered.service.notices.size(), 1);

        const NotificationService::Notice &invite = offered.service.notices[0];
        QCOMPARE(invite.summary, "Invite from Kim[2Jevil second line x");
        QCOMPARE(invite.body.size(), PeerText::kTextChars);
        // A body may have lines of its own; the title never does.
        QVERIFY(invite.body.startsWith("Kim[2Jevil\nsecond line\nx invites you to TTT"));
        QVERIFY(invite.body.endsWith(QStringLiteral("TT") + QChar(0x2026)));
    }

    // A click on a notice comes back with its tag; clicks on notices the
    // service has closed, or on other programs' notices, do not.
    void clicksComeBackWithTheTag()
    {
        OfferedService offered(m_bus->address());
        QVERIFY(offered.offer());
        auto notifications = createDesktopNotificationsOnBus(kSender, m_bus->address());
        QSignalSpy activated(notifications.get(), &DesktopNotifications::activated);
        notifications->show({"Message from Bo", "Open the friends list to read it.", 6000, 7});
        notifications->show({"Invite from Kim", "Kim invites you to EU 1.", 8000, 0});
        QTRY_COMPARE(offered.service.notices.size(), 2);
        // The ids the service gave (101, 102) went back with its answers,
        // which reach the launcher before anything the service sends later.
        Q_EMIT offered.service.ActionInvoked(101, "default");
        QVERIFY(activated.wait());
        QCOMPARE(activated.last().at(0).toInt(), 7);

        activated.clear();
        Q_EMIT offered.service.ActionInvoked(102, "default");
        QVERIFY(activated.wait());
        QCOMPARE(activated.last().at(0).toInt(), 0);

        activated.clear();
        Q_EMIT offered.service.NotificationClosed(101, 2);
        Q_EMIT offered.service.ActionInvoked(101, "default");
        Q_EMIT offered.service.ActionInvoked(999, "default");
        // The marker travels the same way after the two: once it is in, the
        // two before it were handled.
        Q_EMIT offered.service.ActionInvoked(102, "default");
        QVERIFY(activated.wait());
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.last().at(0).toInt(), 0);
    }

    // Without a service on the bus the notice is dropped and said once;
    // a service that starts later gets the next one.
    void withoutServiceNothingWaits()
    {
        auto notifications = createDesktopNotificationsOnBus(kSender, m_bus->address());
        QSignalSpy unavailable(notifications.get(), &DesktopNotifications::unavailable);
        // Both wait for the one question, and go with its answer.
        notifications->show({"Message from Bo", "Open the friends list to read it.", 6000, 7});
        notifications->show({"Message from Al", "Open the friends list to read it.", 6000, 8});
        QVERIFY(unavailable.wait());
        QCOMPARE(unavailable.count(), 1);

        OfferedService offered(m_bus->address());
        QVERIFY(offered.offer());
        notifications->show({"Invite from Kim", "Kim invites you to EU 1.", 8000, 0});
        QTRY_COMPARE(offered.service.notices.size(), 1);
        QCOMPARE(offered.service.notices[0].summary, "Invite from Kim");
        QCOMPARE(unavailable.count(), 1);

        // No bus at all.
        auto nowhere = createDesktopNotificationsOnBus(
            kSender, "unix:path=" + m_bus->address().section('=', 1) + ".missing");
        QSignalSpy nowhereUnavailable(nowhere.get(), &DesktopNotifications::unavailable);
        nowhere->show({"Invite from Kim", "Kim invites you to EU 1.", 8000, 0});
        QCOMPARE(nowhereUnavailable.count(), 1);
    }

    // What tests put in the service's place: the launcher asks the factory.
    void recordingDoubleTakesThePlace()
    {
        RecordingNotifications recording;
        auto notifications = createDesktopNotifications(kSender);
        QSignalSpy activated(notifications.get(), &DesktopNotifications::activated);
        notifications->show({"Message from Bo", "Open the friends list to read it.", 6000, 7});
        QCOMPARE(recording.shown.size(), 1);
        QCOMPARE(recording.shown[0].tag, 7);
        QCOMPARE(recording.senders.value(0).appName, "Rovuvur Ozideduz");
        recording.click(7);
        QCOMPARE(activated.count(), 1);
        QCOMPARE(activated.first().at(0).toInt(), 7);
    }
};

QUARNS_TEST_GUI_MAIN(TestDesktopNotifications)
#include "tst_desktopnotifications.moc"
