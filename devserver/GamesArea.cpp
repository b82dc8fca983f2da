/*
 * Answers library, category, server list and news requests of the development server from data
 * held in memory. install() registers the routes, and their handlers work on this object's
 * members, so it has to outlive their use. Install records and categories belong to one user each,
 * while games, servers and news are shared. Games sit in a list that keeps their order, with an
 * index from id to list position that has to change together with it. seedDemo() fills the lists
 * and opens local responders, owned by this object, which the demo servers' ping entries point to.
 */
#include "devserver/GamesArea.h"

#include "devserver/CommunityArea.h"
#include "devserver/PingResponders.h"

#include <QJsonValue>

#include <algorithm>

namespace {

// A missing key, text that is not a number and a value too large for int all fail the conversion
// and give the fallback. Limits are left to the callers, which clamp the result.
int queryInt(const DevRequest &r, const QString &key, int fallback)
{
    bool ok = false;
    const int value = r.query.queryItemValue(key).toInt(&ok);
    return ok ? value : fallback;
}

// Compared with QString::size() after trimming, so it counts UTF-16 units: a character outside the
// basic plane, such as an emoji, counts as two.
constexpr int kMaxCategoryName = 64;

} // namespace

// Constructor and destructor are defined here, where the responder types are complete, because a
// unique_ptr needs the complete type to destroy what it owns.
GamesArea::GamesArea() = default;
GamesArea::~GamesArea() = default;

// Adds a game, or replaces the one with the same id. A missing or non-numeric id reads as 0 and is
// ignored like a negative one, which leaves 0 and below free to mean "no such game" elsewhere.
void GamesArea::addGame(const QJsonObject &game)
{
    const int id = game.value("id").toInt();
    if (id <= 0)
        return;
    // Replacing in place keeps the position, so the index stays right and the game does not move
    // between library pages.
    if (m_gameIndex.contains(id)) {
        m_games[m_gameIndex.value(id)] = game;
        return;
    }
    // The size before the append is the position the new game is about to get, so the index entry
    // has to be written first.
    m_gameIndex.insert(id, m_games.size());
    m_games.append(game);
}

// Both containers are emptied together, since a leftover index entry would point past the end of
// the list. Install records and the game ids in categories are kept.
void GamesArea::clearGames()
{
    m_games.clear();
    m_gameIndex.clear();
}

// Returns an empty string for an unknown game as well as for a game without a title.
QString GamesArea::gameTitle(int gameId) const
{
    // Without this check, value() would yield 0 for a missing id and the title of the first game
    // would be returned.
    if (!m_gameIndex.contains(gameId))
        return {};
    return m_games.at(m_gameIndex.value(gameId)).value("title").toString();
}

// The object last stored by the install route, with version and path. It is empty if the user
// reported nothing or cleared the record with a null version.
QJsonObject GamesArea::installStatus(int userId, int gameId) const
{
    return m_installs.value({userId, gameId});
}

// Replaces the whole list, demo servers included. Responders already opened for demo servers are
// not closed by this.
void GamesArea::setServers(const QJsonArray &servers)
{
    m_servers = servers;
}

void GamesArea::addServer(const QJsonObject &server)
{
    m_servers.append(server);
}

// The user's categories in the order they were created. The "position" value is passed on but not
// used for sorting.
QJsonArray GamesArea::categories(int userId) const
{
    QJsonArray out;
    for (const Category &c : m_categories) {
        if (c.userId == userId)
            out.append(categoryJson(c));
    }
    return out;
}

// The position is the number of categories the user already has: with two present, the new one
// gets 2. Name and game ids are stored as given, so the POST route checks the name before it calls
// this.
int GamesArea::addCategory(int userId, const QString &name, const QList<int> &gameIds)
{
    int position = 0;
    for (const Category &c : m_categories)
        position += c.userId == userId ? 1 : 0;
    m_categories.append(Category{m_nextCategoryId, userId, name, position, gameIds});
    // The counter moves on only after its value is taken, so the returned id is the one just
    // stored.
    return m_nextCategoryId++;
}

// New items go to the front. The news route takes items from the front, so the order of these
// calls decides what counts as latest; "published_at" is not compared.
void GamesArea::addNews(const QJsonObject &item)
{
    m_news.prepend(item);
}

// A copy of the game plus the version this user has installed; the stored game stays unchanged.
// Without an install record the key is still present, with an explicit null. The install path is
// not included.
QJsonObject GamesArea::libraryRecord(int userId, const QJsonObject &game) const
{
    QJsonObject record = game;
    const QJsonObject install = m_installs.value({userId, game.value("id").toInt()});
    record.insert("installed_version", install.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                         : install.value("installed_version"));
    return record;
}

// The form in which the routes send a category. The owner's user id is left out.
QJsonObject GamesArea::categoryJson(const Category &category) const
{
    QJsonArray ids;
    for (int id : category.gameIds)
        ids.append(id);
    return {{"id", category.id},
            {"name", category.name},
            {"position", category.position},
            {"game_ids", ids}};
}

// Finds a category only for its owner, so the routes answer 404 for another user's category just
// as for an unknown id. The pointer leads into m_categories and is valid only until that list
// changes.
GamesArea::Category *GamesArea::category(int userId, int id)
{
    for (Category &c : m_categories) {
        if (c.id == id && c.userId == userId)
            return &c;
    }
    return nullptr;
}

// Registers the routes and, if the server has a CommunityArea at this moment, gives it the title
// lookups. The lookups and handlers read the members at each call, so games, servers and news
// added later are found too.
void GamesArea::install(DevServer &server)
{
    // Invites name games and servers by the titles kept here.
    if (auto *community = server.area<CommunityArea>()) {
        community->setGameLookup([this](int gameId) { return gameTitle(gameId); });
        // An unknown key gives an empty InviteTarget. The list is read through std::as_const
        // because a non-const loop could detach the shared array and copy it.
        community->setServerLookup([this](const QString &key) {
            for (const QJsonValue &v : std::as_const(m_servers)) {
                const QJsonObject s = v.toObject();
                if (s.value("id").toString() == key)
                    return CommunityArea::InviteTarget{s.value("title").toString(),
                                                       s.value("connectUrl").toString()};
            }
            return CommunityArea::InviteTarget{};
        });
    }

    // Paged like the rest of the API: "data" plus the page counters.
    server.route("GET", QStringLiteral("/api/games/library"),
                 DevServer::signedIn([this](const DevRequest &r) {
                     // The size of a page is held between 1 and kMaxPerPage, which also rules out
                     // a division by zero below. The page number has no upper limit: a page past
                     // the end gives an empty "data" list, not an error.
                     const int perPage =
                         std::clamp(queryInt(r, "per_page", kDefaultPerPage), 1, kMaxPerPage);
                     const int page = std::max(1, queryInt(r, "page", 1));
                     const int total = int(m_games.size());
                     // Division rounded up: 45 games at 20 per page give (45 + 19) / 20 = 3 pages.
                     // An empty library gives 0, which is raised to 1.
                     const int lastPage = std::max(1, (total + perPage - 1) / perPage);
                     QJsonArray data;
                     // Widened before the multiplication, so that a very large page number does
                     // not overflow int where qsizetype has 64 bits. Page 3 at 20 per page starts
                     // at 40, and with 45 games the loop ends after index 44.
                     const qsizetype first = qsizetype(page - 1) * perPage;
                     for (qsizetype i = first; i < std::min<qsizetype>(first + perPage, total); ++i)
                         data.append(libraryRecord(r.userId, m_games.at(i)));
                     return DevReply::ok({{"data", data},
                                          {"current_page", page},
                                          {"last_page", lastPage},
                                          {"per_page", perPage},
                                          {"total", total}});
                 }));

    server.route(
        "PUT", QStringLiteral("/api/games/(?<id>\\d+)/install"),
        DevServer::signedIn([this](const DevRequest &r) {
            // Digits too large for int convert to 0, an id that addGame() refuses, so such a
            // request ends in the 404 below.
            const int id = r.match.captured("id").toInt();
            if (!m_gameIndex.contains(id))
                return DevReply::error(404, QStringLiteral("Game not found."));
            const QJsonValue version = r.json.value("installed_version");
            // Only an explicit null removes the record. A missing field is undefined, not null,
            // and falls through to the 422 below, so an incomplete request can't erase an install
            // by accident.
            if (version.isNull()) {
                m_installs.remove({r.userId, id});
                return DevReply::ok({{"message", "Install status saved."}});
            }
            if (!version.isString() || version.toString().isEmpty())
                return DevReply::error(422, QStringLiteral("The installed version is missing."));
            // The path has to be a string, but an empty one is accepted, unlike an empty version.
            if (!r.json.value("install_path").isString())
                return DevReply::error(422, QStringLiteral("The install path is missing."));
            // Overwrites an earlier record for the same user and game, so an update leaves one
            // entry.
            m_installs.insert({r.userId, id},
                              QJsonObject{{"installed_version", version},
                                          {"install_path", r.json.value("install_path")}});
            return DevReply::ok({{"message", "Install status saved."}});
        }));

    // Not wrapped in signedIn(), unlike the library and category routes: the list is the same for
    // everyone.
    server.route("GET", QStringLiteral("/api/servers"), [this](const DevRequest &) {
        return DevReply::ok({{"servers", m_servers}});
    });

    server.route("GET", QStringLiteral("/api/games/categories"),
                 DevServer::signedIn([this](const DevRequest &r) {
                     return DevReply::ok({{"categories", categories(r.userId)}});
                 }));

    // Returns the text of the problem, or an empty string if the name is valid. The trimmed name
    // is written to *name in either case. exceptId leaves one category out of the duplicate check,
    // so that a rename may keep its own name or change only its case; POST passes 0, as its
    // category has no id yet. The handlers capture this lambda by value because it is local to
    // install().
    auto validName = [this](const DevRequest &r, int exceptId, QString *name) -> QString {
        *name = r.json.value("name").toString().trimmed();
        if (name->isEmpty())
            return QStringLiteral("The name must not be empty.");
        if (name->size() > kMaxCategoryName)
            return QStringLiteral("The name may be at most %1 characters long.")
                .arg(kMaxCategoryName);
        for (const Category &c : std::as_const(m_categories)) {
            // Names are compared without regard to case and within one user: "Action" blocks
            // "action" for the same user, but not for another one.
            if (c.userId == r.userId && c.id != exceptId &&
                c.name.compare(*name, Qt::CaseInsensitive) == 0)
                return QStringLiteral("A category with this name already exists.");
        }
        return {};
    };

    server.route(
        "POST", QStringLiteral("/api/games/categories"),
        DevServer::signedIn([this, validName](const DevRequest &r) {
            // Simulated failures come before the name check, so a request with an invalid name
            // also uses one up.
            if (m_failingCreations > 0) {
                --m_failingCreations;
                return DevReply::error(500, QStringLiteral("The category could not be stored."));
            }
            QString name;
            const QString problem = validName(r, 0, &name);
            if (!problem.isEmpty())
                return DevReply::error(422, problem);
            const int id = addCategory(r.userId, name);
            // The lookup can be dereferenced unchecked, because addCategory() has just stored this
            // id for this user.
            DevReply reply = DevReply::ok({{"category", categoryJson(*category(r.userId, id))}});
            reply.status = 201;
            return reply;
        }));

    // "name" and "game_ids" are both optional, and a field that is left out keeps its value. All
    // checks come before the first write, so a refused request changes nothing, even if only one
    // of its two fields was wrong.
    server.route("PUT", QStringLiteral("/api/games/categories/(?<id>\\d+)"),
                 DevServer::signedIn([this, validName](const DevRequest &r) {
                     const int id = r.match.captured("id").toInt();
                     if (!category(r.userId, id))
                         return DevReply::error(404, QStringLiteral("Category not found."));
                     QString name;
                     if (r.json.contains("name")) {
                         const QString problem = validName(r, id, &name);
                         if (!problem.isEmpty())
                             return DevReply::error(422, problem);
                     }
                     QList<int> ids;
                     // Simulated refusals count only requests that carry "game_ids"; plain renames
                     // pass by. With m_savesBeforeRefusal at 2 and m_refusedSaves at 1, the first
                     // two saves go through, the third gets 422 and the fourth goes through again.
                     // A request counts before its list is checked, but not if its name was
                     // already refused.
                     if (r.json.contains("game_ids") && m_refusedSaves > 0) {
                         if (m_savesBeforeRefusal > 0) {
                             --m_savesBeforeRefusal;
                         } else {
                             --m_refusedSaves;
                             return DevReply::error(
                                 422, QStringLiteral("The category could not be stored."));
                         }
                     }
                     if (r.json.contains("game_ids")) {
                         if (!r.json.value("game_ids").isArray())
                             return DevReply::error(422,
                                                    QStringLiteral("game_ids must be a list."));
                         for (const QJsonValue &v : r.json.value("game_ids").toArray()) {
                             // A number that is not whole, such as 1.5, becomes -1, which no
                             // stored game has, and is refused as unknown. isDouble() tells JSON
                             // numbers from other types.
                             const int gameId = v.toInt(-1);
                             if (!v.isDouble() || !m_gameIndex.contains(gameId))
                                 return DevReply::error(422, QStringLiteral("Unknown game."));
                             // Repeated ids are dropped and the first occurrence keeps its place:
                             // 2, 2, 1 is stored as 2, 1.
                             if (!ids.contains(gameId))
                                 ids.append(gameId);
                         }
                     }
                     // Not null, as the lookup at the start succeeded and nothing since then has
                     // changed the list.
                     Category *c = category(r.userId, id);
                     if (r.json.contains("name"))
                         c->name = name;
                     // An empty list in the request empties the category, while a missing field
                     // leaves its games alone.
                     if (r.json.contains("game_ids"))
                         c->gameIds = ids;
                     return DevReply::ok({{"category", categoryJson(*c)}});
                 }));

    server.route("DELETE", QStringLiteral("/api/games/categories/(?<id>\\d+)"),
                 DevServer::signedIn([this](const DevRequest &r) {
                     const int id = r.match.captured("id").toInt();
                     // Checked first because the removal itself would pass silently over an
                     // unknown id. Deleting the same category twice therefore gives 404 the second
                     // time.
                     if (!category(r.userId, id))
                         return DevReply::error(404, QStringLiteral("Category not found."));
                     m_categories.removeIf(
                         [&](const Category &c) { return c.id == id && c.userId == r.userId; });
                     return DevReply::ok({{"message", "Category deleted."}});
                 }));

    // The feed ("per_page"), or the latest news of one server ("server",
    // "limit").
    server.routeRaw("GET", QStringLiteral("/api/launcher/news"),
                    [this, &server](const DevRequest &r, QHttpServerResponder &&responder) {
                        // The mere presence of "server" selects the form of the request, and with
                        // it which count parameter is read; the other one is ignored.
                        const bool forServer = r.query.hasQueryItem("server");
                        // Decoded in full, so that a key sent with percent-encoded characters
                        // equals the plain text stored in the items.
                        const QString key = r.query.queryItemValue("server", QUrl::FullyDecoded);
                        // "limit=0" gives 1 item, "per_page=500" gives 100, and a value that is
                        // not a number gives the default, 5 or 20.
                        const int count = forServer
                                              ? std::clamp(queryInt(r, "limit", 5), 1, 50)
                                              : std::clamp(queryInt(r, "per_page", 20), 1, 100);
                        QJsonArray news;
                        for (const QJsonObject &item : std::as_const(m_news)) {
                            // Counts items already taken, not items looked at, so news of other
                            // servers does not use up the limit.
                            if (news.size() >= count)
                                break;
                            if (forServer && item.value("server").toString() != key)
                                continue;
                            news.append(item);
                        }
                        // Only requests for one server can be delayed; the general feed goes out
                        // with a delay of 0.
                        const int delay = forServer ? m_serverNewsDelays.value(key, 0) : 0;
                        // The list is captured by value because this handler's local variables are
                        // gone by the time a delayed answer is built. The answer therefore shows
                        // the news as it was when the request came in.
                        server.answerLater(std::move(responder), delay, [news] {
                            return DevReply::ok({{"news", news}});
                        });
                    });
}

// Delays set with setServerNewsDelay() stay in force.
void GamesArea::clearNews()
{
    m_news.clear();
}

// Sets how long news requests for this server wait, in milliseconds. Zero or a negative value
// removes the entry, and the route then falls back to no delay.
void GamesArea::setServerNewsDelay(const QString &serverKey, int delayMs)
{
    if (delayMs > 0)
        m_serverNewsDelays.insert(serverKey, delayMs);
    else
        m_serverNewsDelays.remove(serverKey);
}

// Server records with missing, null, contradictory or unusual values, for showing how the launcher
// copes with them. They include more players than slots (70 of 64), a wipe date that is not a date
// and one far in the future. The records are only returned; they appear in the server list once
// passed to setServers() or addServer().
QJsonArray GamesArea::oddServers()
{
    // Holds tags, an image address, a link and a character entity, so a text field that is
    // rendered as rich text instead of plain text shows at once.
    const QString markup = QStringLiteral("<b>bold</b> <img src=\"https://tracker.example/x.png\"> "
                                          "<a href=\"https://evil.example\">link</a> &amp;");
    return QJsonArray{
        // No id: never pinged, no news, no help link.
        QJsonObject{{"title", "Server without an id"},
                    {"status", "online"},
                    {"players", 3},
                    {"maxPlayers", 10},
                    {"connectUrl", "steam://connect/203.0.113.60:27015"},
                    {"wipeAt", "2025-01-01T00:00:00Z"}},
        // No title, no status, unknown players, no slots.
        QJsonObject{{"id", "odd-untitled"}, {"players", QJsonValue::Null}},
        QJsonObject{{"id", "odd-maintenance"},
                    {"title", "Server in maintenance"},
                    {"status", "maintenance"},
                    {"players", 0},
                    {"maxPlayers", 50},
                    {"connectUrl", "fivem://connect/203.0.113.61:30120"},
                    {"wipeAt", "2999-01-01T00:00:00Z"}},
        QJsonObject{{"id", "odd-offline"},
                    {"title", "Offline server"},
                    {"status", "offline"},
                    {"players", 12},
                    {"maxPlayers", 0},
                    {"connectUrl", "steam://connect/203.0.113.62:27015"},
                    {"wipeAt", "not a date"}},
        QJsonObject{{"id", "odd-unknown-status"},
                    {"title", "Server with an unknown status"},
                    {"status", "starting"},
                    {"players", 70},
                    {"maxPlayers", 64},
                    {"connectUrl", "ts3server://203.0.113.63?port=9987"}},
        QJsonObject{{"id", "odd-modpack-fivem"},
                    {"title", "Mod pack server (FiveM)"},
                    {"status", "online"},
                    {"requiresModPack", true},
                    {"modPackName", "City Pack"},
                    {"modPackVersion", "2.4"},
                    {"modPackSize", "1.2 GB"},
                    {"gameIdentifier", "fivem"},
                    {"connectUrl", "fivem://connect/203.0.113.64:30120"}},
        QJsonObject{{"id", "odd-modpack-custom"},
                    {"title", "Mod pack server without a game"},
                    {"status", "offline"},
                    {"requiresModPack", true}},
        QJsonObject{{"id", "odd-refused-link"},
                    {"title", "Server with a refused link"},
                    {"status", "online"},
                    {"connectUrl", "http://203.0.113.65/join"}},
        QJsonObject{{"id", "odd markup"},
                    {"title", markup},
                    {"status", "online"},
                    {"category", markup},
                    {"map", markup},
                    {"description", markup},
                    {"ipPort", markup},
                    {"version", markup},
                    {"posterUrl", "https://tracker.example/media/servers/p.png"},
                    {"bannerUrl", "HTTPS://quarns.net/media/servers/b.png"}},
    };
}

// One news item with markup in its text fields and even in its date. Its id, 900, is well away
// from the demo news, which count up from 1. It is only returned; addNews() puts it in the feed.
QJsonArray GamesArea::markupNews()
{
    const QString markup = QStringLiteral("<b>bold</b> <img src=\"https://tracker.example/n.png\"> "
                                          "<a href=\"https://evil.example\">link</a>");
    return QJsonArray{QJsonObject{{"id", 900},
                                  {"title", markup},
                                  {"content", markup},
                                  {"author", markup},
                                  {"published_at", markup},
                                  {"server", ""},
                                  {"server_title", markup},
                                  {"image_url", ""}}};
}

// Opens one local responder for each demo server and adds a server record whose "ping" entry holds
// the port that responder listens on. The responders are kept in members, because as locals they
// would be destroyed at the end of their case and nothing would answer.
void GamesArea::startDemoServers(DevServer &server)
{
    Q_UNUSED(server);
    struct DemoServer {
        const char *id;
        const char *title;
        const char *game;
        const char *category;
        int players;
        int maxPlayers;
        const char *status;
        // How the stand-in answers; "tcp" servers are measured by connecting.
        enum { Query, Challenge, Connect, Nobody } kind;
        // Used by the Query and Challenge kinds only; the other two ignore it.
        int delayMs;
    };
    const DemoServer demo[] = {
        {"eu-1", "Quarns Survival #1", "survival", "Survival", 57, 100, "online", DemoServer::Query,
         18},
        {"eu-2", "Quarns Arena EU", "arena", "Arena", 12, 24, "online", DemoServer::Challenge, 36},
        {"us-1", "Quarns Survival US", "survival", "Survival", 31, 100, "online",
         DemoServer::Connect, 0},
        {"ts-1", "Community voice server", "voice", "Community", 8, 512, "online",
         DemoServer::Connect, 0},
        {"test-1", "Quarns Test Server", "survival", "Testing", 0, 10, "offline",
         DemoServer::Nobody, 0},
    };
    int index = 0;
    for (const DemoServer &s : demo) {
        quint16 port = 0;
        bool tcp = false;
        switch (s.kind) {
        case DemoServer::Query:
        case DemoServer::Challenge: {
            // Both query kinds share this branch and differ only in the mode. listen() has to come
            // before the move into the member list, as the local pointer is empty afterwards.
            auto responder = std::make_unique<DevQueryResponder>(
                s.kind == DemoServer::Query ? DevQueryResponder::Mode::Plain
                                            : DevQueryResponder::Mode::Challenge,
                s.delayMs);
            port = responder->listen();
            m_queryResponders.push_back(std::move(responder));
            break;
        }
        case DemoServer::Connect: {
            auto responder = std::make_unique<DevConnectResponder>();
            port = responder->listen();
            m_connectResponders.push_back(std::move(responder));
            tcp = true;
            break;
        }
        case DemoServer::Nobody: {
            // A stand-in that never answers: the launcher shows no reply.
            auto responder = std::make_unique<DevQueryResponder>(DevQueryResponder::Mode::Silent);
            port = responder->listen();
            m_queryResponders.push_back(std::move(responder));
            break;
        }
        }
        // The shown address is made from the index: the first entry ends in 10 with port 27015,
        // the fifth in 14 with port 27019. The last digit of the port is 5 + index, so this
        // pattern has room for five entries; a sixth would yield a port of six digits.
        const QString address =
            QStringLiteral("203.0.113.%1:2701%2").arg(10 + index).arg(5 + index);
        // Ids that begin with "ts" get a voice server link, which is fixed and does not match the
        // address in "ipPort". The others get a link built from that address.
        const QString connect = QString::fromLatin1(s.id).startsWith("ts")
                                    ? QStringLiteral("ts3server://203.0.113.40?port=9987")
                                    : QStringLiteral("steam://connect/") + address;
        // The ping goes to this machine, where the responder listens, and not to the address shown
        // to the user.
        QJsonObject ping{{"host", "127.0.0.1"}, {"port", port}};
        // Only servers measured by connecting carry a type; for query servers the key is absent.
        if (tcp)
            ping.insert("type", "tcp");
        // Maps alternate with the index, and the second server is the only one that needs a mod
        // pack. The pack size is a number here, whereas oddServers() gives it as text.
        addServer(QJsonObject{
            {"id", s.id},
            {"title", s.title},
            {"status", s.status},
            {"players", s.players},
            {"maxPlayers", s.maxPlayers},
            {"connectUrl", connect},
            {"ipPort", address},
            {"version", "1.4.2"},
            {"map", index % 2 ? "Harbour Town" : "Northern Reach"},
            {"category", s.category},
            {"description",
             QStringLiteral("%1, hosted by the Quarns team.").arg(QString::fromLatin1(s.title))},
            {"wipeAt", "2025-04-01T18:00:00Z"},
            {"requiresModPack", index == 1},
            {"modPackName", index == 1 ? "Arena Pack" : ""},
            {"modPackVersion", index == 1 ? "3.1" : ""},
            {"modPackSize", index == 1 ? 734003200.0 : 0.0},
            {"gameIdentifier", s.game},
            {"bannerUrl", ""},
            {"posterUrl", ""},
            {"ping", ping},
        });
        ++index;
    }
}

// Fills games, servers and news. A second call replaces the games, as their ids are the same, but
// adds the servers and news again and opens further responders.
void GamesArea::seedDemo(DevServer &server)
{
    // The games whose files the file host serves (same ids and versions).
    const struct {
        int id;
        const char *title;
        const char *slug;
        const char *version;
        const char *description;
        const char *start;
    } games[] = {
        {1, "Quarns Survival", "quarns-survival", "1.4.2",
         "Build, gather and hold out through the northern winter with your friends.", "Game.exe"},
        {2, "Quarns Arena", "quarns-arena", "2.0.1",
         "Fast team matches on compact maps, from two to twelve players.", "Game.exe"},
        {3, "Quarns Racing", "quarns-racing", "0.9.0",
         "Early access: coastal rally stages against the clock.", "Game.exe"},
        {4, "Quarns Tactics", "quarns-tactics", "0.1.0",
         "Announced: turn-based tactics in the Quarns world.", ""},
    };
    for (const auto &g : games) {
        // The size differs from game to game: 409,600 + 4,096 = 413,696 bytes for id 1 and 425,984
        // bytes for id 4.
        addGame(QJsonObject{{"id", g.id},
                            {"title", g.title},
                            {"slug", g.slug},
                            {"description", g.description},
                            {"version", g.version},
                            {"executable_path", g.start},
                            {"cover_image_url", ""},
                            {"banner_image_url", ""},
                            {"install_size_bytes", 400 * 1024 + g.id * 4096}});
    }

    startDemoServers(server);

    // The server column has to match an id from startDemoServers(), because the news route selects
    // by it: a request for "eu-1" finds the winter wipe item.
    const struct {
        const char *title;
        const char *content;
        const char *author;
        const char *published;
        const char *server;
        const char *serverTitle;
    } news[] = {
        {"Launcher 1.7 is here", "Faster start, resumable downloads and a refreshed server list.",
         "Quarns Team", "2025-02-10T09:00:00Z", "", ""},
        {"Winter wipe on Survival #1", "The map resets on Saturday at 18:00 UTC. Blueprints stay.",
         "Mara", "2025-02-14T12:00:00Z", "eu-1", "Quarns Survival #1"},
        {"Arena season 4", "New maps Dockyard and Foundry, ranked matches reset.", "Quarns Team",
         "2025-02-20T15:30:00Z", "eu-2", "Quarns Arena EU"},
        {"Racing early access update", "Two new stages and controller support.", "Jonas",
         "2025-03-01T10:00:00Z", "", ""},
    };
    int id = 1;
    // The rows run from oldest to newest. As addNews() puts each item in front, the feed starts
    // with the last row, and the ids appear as 4, 3, 2, 1.
    for (const auto &n : news) {
        addNews(QJsonObject{{"id", id++},
                            {"title", n.title},
                            {"content", n.content},
                            {"author", n.author},
                            {"published_at", n.published},
                            {"server", n.server},
                            {"server_title", n.serverTitle},
                            {"image_url", ""}});
    }
}
