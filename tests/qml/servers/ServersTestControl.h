#pragma once

#include "tests/qml/DevServerTestControl.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <vector>

class DevConnectResponder;
class DevQueryResponder;
class GamesArea;

// The server, news and shop pages' control, `serversTest`: besides the
// common controls, the server list and the news feeds, game servers on
// loopback and the ping clock, programs registered for connect links, the
// user's data folders and the configured API address. Links of the web and
// of the game and voice schemes are recorded.
class ServersTestControl : public DevServerTestControl {
    Q_OBJECT

public:
    explicit ServersTestControl(DevServerFixture &fixture, QObject *parent = nullptr);
    ~ServersTestControl() override;

    // The test's user stays signed in. Also: no servers and no news, no
    // program registered for a scheme, no external game folders, and the
    // API address of the devserver.
    void reset() override;

    Q_INVOKABLE void setServers(const QVariantList &servers);
    Q_INVOKABLE QVariantList oddServers() const;
    Q_INVOKABLE QVariantList markupNews() const;
    // The newest entry of the feed.
    Q_INVOKABLE void addNews(const QVariantMap &item);
    Q_INVOKABLE void setServerNewsDelay(const QString &key, int ms);
    // The decoded "server" keys of the server-news requests, oldest first.
    Q_INVOKABLE QStringList serverNewsKeys() const;

    // A game server stand-in on loopback: "query" answers the UDP query,
    // "connect" accepts TCP connections, "silent" never answers. Returns
    // its port.
    Q_INVOKABLE int startResponder(const QString &kind);
    // Lets the next pingServers() start a pass at once.
    Q_INVOKABLE void allowPingPass();
    // How far the games service's clock is ahead of real time.
    qint64 clockOffset() const { return m_clockOffset; }

    Q_INVOKABLE void registerHandler(const QString &scheme);

    Q_INVOKABLE QString dataHome() const;
    Q_INVOKABLE bool makeFolder(const QString &path) const;

    // The API address the configuration reports (what the shop address is
    // made from).
    Q_INVOKABLE void setApiAddress(const QString &url);

private:
    GamesArea *area() const;

    QStringList m_delayedNews;
    std::vector<std::unique_ptr<DevQueryResponder>> m_query;
    std::vector<std::unique_ptr<DevConnectResponder>> m_connect;
    qint64 m_clockOffset = 0;
};
