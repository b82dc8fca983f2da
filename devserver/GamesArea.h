#pragma once

#include "devserver/DevServer.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class DevQueryResponder;
class DevConnectResponder;

// The games side of the service: the library (every account owns every
// game of the catalogue, paged), the installations the launcher reports, the
// game-server list, personal categories and the launcher news. The demo also
// runs game-server stand-ins on loopback so that pings are really measured.
class GamesArea : public DevArea {
public:
    GamesArea();
    ~GamesArea() override;

    void install(DevServer &server) override;
    void seedDemo(DevServer &server) override;

    // A library record; "id" must be a positive number.
    void addGame(const QJsonObject &game);
    void clearGames();
    int gameCount() const { return int(m_games.size()); }
    QString gameTitle(int gameId) const;
    // What "PUT /api/games/<id>/install" last stored for the user; empty when
    // the server knows of no installation.
    QJsonObject installStatus(int userId, int gameId) const;

    void setServers(const QJsonArray &servers);
    void addServer(const QJsonObject &server);

    // The user's categories as the API lists them.
    QJsonArray categories(int userId) const;
    // Adds a category directly (tests); returns its id.
    int addCategory(int userId, const QString &name, const QList<int> &gameIds = {});
    // The next count category creations fail with 500 and store nothing.
    void failCategoryCreations(int count) { m_failingCreations = count; }
    // Of the next saves of a category's games, the first `after` are taken
    // and then `count` are refused with 422 and store nothing.
    void refuseCategorySaves(int count, int after = 0)
    {
        m_refusedSaves = count;
        m_savesBeforeRefusal = after;
    }

    // Newest first. An item with "server" belongs to that server's news.
    void addNews(const QJsonObject &item);
    void clearNews();
    // The news of that server ("server=<key>") are answered only after
    // delayMs; 0 answers at once again.
    void setServerNewsDelay(const QString &serverKey, int delayMs);

    // Server records of every shape the launcher must cope with: without
    // "id" or "title", each status, mod packs with and without
    // "gameIdentifier", past, future and unreadable "wipeAt", unknown
    // players and slots, markup in the texts. None of them is pinged.
    static QJsonArray oddServers();
    // Launcher news whose every text field holds markup (image tags, links,
    // entities), which the launcher must show literally.
    static QJsonArray markupNews();

    static constexpr int kDefaultPerPage = 50;
    static constexpr int kMaxPerPage = 100;

private:
    struct Category {
        int id = 0;
        int userId = 0;
        QString name;
        int position = 0;
        QList<int> gameIds;
    };
    QJsonObject libraryRecord(int userId, const QJsonObject &game) const;
    QJsonObject categoryJson(const Category &category) const;
    Category *category(int userId, int id);
    void startDemoServers(DevServer &server);

    QList<QJsonObject> m_games;
    QHash<int, qsizetype> m_gameIndex;
    QHash<QPair<int, int>, QJsonObject> m_installs;
    QJsonArray m_servers;
    QList<Category> m_categories;
    int m_nextCategoryId = 1;
    int m_failingCreations = 0;
    int m_refusedSaves = 0;
    int m_savesBeforeRefusal = 0;
    QList<QJsonObject> m_news;
    QHash<QString, int> m_serverNewsDelays;
    std::vector<std::unique_ptr<DevQueryResponder>> m_queryResponders;
    std::vector<std::unique_ptr<DevConnectResponder>> m_connectResponders;
};
