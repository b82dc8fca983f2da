#include "devserver/CommunityArea.h"

#include "devserver/DevWebSocketHub.h"

#include <QObject>

// Demo content of the community area: the sign-in area's demo accounts get
// friends in every presence state (one in a game without a name), open
// requests both ways, a blocked player, invites on their first connection,
// inbox entries, comment walls over several pages, progress, banners, titles
// and frames.

namespace {

const char *const kDemoPassword = "community-demo";

DevUser &ensureUser(DevAccounts &accounts, const QString &email, const QString &name,
                    const QString &friendId)
{
    if (DevUser *existing = accounts.userByEmail(email))
        return *existing;
    return accounts.addUser(email, QString::fromLatin1(kDemoPassword), name, friendId);
}

} // namespace

void CommunityArea::seedDemo(DevServer &server)
{
    DevAccounts &accounts = server.accounts();

    // The two accounts one signs in with are the sign-in area's Ava and Ben
    // (or, without them, the first two accounts); the community's other
    // players are added here.
    QList<int> players;
    for (const char *email : {"ava@example.com", "ben@example.com"}) {
        if (const DevUser *u = accounts.userByEmail(QString::fromLatin1(email)))
            players.append(u->id);
    }
    for (int id : accounts.userIds()) {
        if (players.size() < 2 && !players.contains(id))
            players.append(id);
    }
    while (players.size() < 2) {
        const int n = int(players.size()) + 1;
        players.append(ensureUser(accounts, QStringLiteral("player%1@example.com").arg(n),
                                  QStringLiteral("Player%1").arg(n),
                                  QStringLiteral("PLAYER%1#000%1").arg(n))
                           .id);
    }
    const int ava = players.at(0);
    const int ben = players.at(1);

    auto add = [&](const char *name, const char *tag) {
        const QString n = QString::fromLatin1(name);
        return ensureUser(accounts, n.toLower() + QStringLiteral("@community.example.com"), n,
                          QString::fromLatin1(tag))
            .id;
    };
    const int nova = add("Nova", "NOVA#4821");
    const int brakk = add("Brakk", "BRAKK#1177");
    const int tarek = add("Tarek", "TAREK#9034");
    const int mira = add("Mira", "MIRA#5510");
    const int juno = add("Juno", "JUNO#2468");
    const int kestrel = add("Kestrel", "KESTREL#3141");
    const int vex = add("Vex", "VEX#6660");
    const int lumen = add("Lumen", "LUMEN#7007");
    const int grimm = add("Grimm", "GRIMM#1313");
    const int sentinel = add("Sentinel", "SENTINEL#0001");
    const int quill = add("Quill", "QUILL#8080");

    // Friendships: the two demo accounts know each other, so presence,
    // requests and invites flow between two launchers signed in with them.
    addFriendship(ava, ben, true);
    for (int f : {nova, brakk, tarek, mira, juno})
        addFriendship(f, ava, true);
    for (int f : {nova, mira, brakk})
        addFriendship(ben, f, true);
    addFriendship(quill, ava, true);
    addFriendship(quill, ben, true);
    addFriendship(kestrel, ava, false); // incoming to the first account
    addFriendship(ava, vex, false);     // outgoing from it
    addFriendship(lumen, ben, false);
    addFriendship(ben, kestrel, false);
    block(ava, grimm);
    block(ben, grimm);
    setMuted(ava, juno, true);

    // Presence of players without a launcher; real launchers report their
    // own through the channel.
    setPresence(nova, QStringLiteral("online"));
    setPresence(brakk, QStringLiteral("in_game"), 1, QStringLiteral("Quarns Survival"));
    setPresence(tarek, QStringLiteral("in_game"), 2, QStringLiteral("Quarns Arena"));
    setPresence(mira, QStringLiteral("offline"));
    setPresence(juno, QStringLiteral("offline"));
    // In a game the server does not name (a private build, a hidden game).
    setPresence(quill, QStringLiteral("in_game"));

    // Progress: the first account is level 6 with a secret achievement and
    // a granted, retired title; the second has just started.
    setXp(ava, 1200);
    for (const char *key : {"welcome", "first_friend", "squad", "night_owl"})
        unlockAchievement(ava, QString::fromLatin1(key));
    grantCosmetic(ava, QStringLiteral("founder"));
    grantCosmetic(ava, QStringLiteral("legacy"));
    member(ava).banner = QStringLiteral("ember");
    member(ava).title = QStringLiteral("founder");
    member(ava).frame = QStringLiteral("bronze");
    unlockAchievement(ben, QStringLiteral("welcome"));
    setXp(ben, 120);
    setXp(nova, 4200);
    for (const char *key : {"welcome", "first_friend", "squad", "regular", "explorer"})
        unlockAchievement(nova, QString::fromLatin1(key));
    member(nova).banner = QStringLiteral("forest");
    member(nova).frame = QStringLiteral("silver");
    member(nova).title = QStringLiteral("socialite");
    setXp(brakk, 900);
    setStaff(sentinel, true);
    setCommentPermission(nova, QStringLiteral("friends"));
    setCommentPermission(mira, QStringLiteral("off"));

    // Comment walls; the first account's spans three pages, one comment is
    // hidden, and players' texts include markup that must stay plain.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QList<int> authors{nova, brakk, tarek, mira, juno, ben, sentinel};
    const QStringList lines{
        QStringLiteral("GG last night, that final round was wild!"),
        QStringLiteral("Thanks for the help with the base build."),
        QStringLiteral("See you on the weekend event?"),
        QStringLiteral("<b>not bold</b> & not a link: <a href=\"x\">x</a>"),
        QStringLiteral("Best medic on the server, no contest."),
        QStringLiteral("You still owe me a rematch 😄"),
        QStringLiteral("Nice banner!"),
    };
    for (int i = 0; i < 23; ++i)
        addComment(ava, authors.at(i % authors.size()), lines.at(i % lines.size()),
                   now.addSecs(-3600 * (23 - i)));
    addComment(ava, grimm, QStringLiteral("This one was hidden by the owner."), now.addSecs(-1800),
               true);
    for (int i = 0; i < 12; ++i)
        addComment(nova, i % 2 ? ava : brakk,
                   QStringLiteral("Comment %1 on Nova's wall").arg(i + 1),
                   now.addSecs(-7200 * (12 - i)));
    // Walls over two pages in every relation to the first account: an open
    // request each way, a blocked player, and players who are strangers.
    for (int owner : {kestrel, vex, grimm, lumen, sentinel}) {
        for (int i = 0; i < 13; ++i)
            addComment(owner, i % 2 ? tarek : juno,
                       QStringLiteral("Note %1, %2 days back").arg(i + 1).arg(13 - i),
                       now.addDays(-(13 - i)).addSecs(-i * 37));
    }
    addComment(ben, ava, QStringLiteral("Welcome to the launcher!"), now.addDays(-1));
    addComment(ben, nova, QStringLiteral("Add me, let's play sometime."), now.addSecs(-600));

    // Inbox: two ticket entries, staff and forum counts, new comments.
    setInbox(ava, QJsonObject{
                      {"items",
                       QJsonArray{
                           QJsonObject{{"kind", "answer"},
                                       {"reference", "T-10482"},
                                       {"subject", "Lost items after server restart"},
                                       {"server", "Quarns Survival #1"},
                                       {"url", "https://support.example.com/tickets/T-10482"},
                                       {"at", now.addSecs(-5400).toString(Qt::ISODate)}},
                           QJsonObject{{"kind", "server"},
                                       {"reference", "T-10511"},
                                       {"subject", "Whitelist request"},
                                       {"server", "Quarns Arena EU"},
                                       {"url", "https://support.example.com/tickets/T-10511"},
                                       {"at", now.addSecs(-900).toString(Qt::ISODate)}},
                       }},
                      {"support", 2},
                      {"staff", 3},
                      {"staffUrl", "https://support.example.com/staff"},
                      {"forum", 4},
                      {"forumUrl", "https://forum.example.com/notifications"},
                      {"comments", 2},
                  });
    setInbox(
        ben,
        QJsonObject{
            {"items", QJsonArray{QJsonObject{{"kind", "answer"},
                                             {"reference", "T-10490"},
                                             {"subject", "Name change"},
                                             {"server", ""},
                                             {"url", "https://support.example.com/tickets/T-10490"},
                                             {"at", now.addDays(-1).toString(Qt::ISODate)}}}},
            {"support", 1},
            {"forum", QJsonValue::Null},
            {"comments", 1},
        });

    // Invites arrive over the channel; each demo account receives two on
    // its first connection of the run.
    auto invited = std::make_shared<QSet<int>>();
    QObject::connect(&server.hub(), &DevWebSocketHub::userOnline, &server.hub(),
                     [this, &server, invited, ava, ben, brakk, nova](int userId) {
                         if ((userId != ava && userId != ben) || invited->contains(userId))
                             return;
                         invited->insert(userId);
                         const DevUser *b = server.accounts().user(brakk);
                         const DevUser *n = server.accounts().user(nova);
                         server.hub().sendToUser(userId, {{"type", "invite"},
                                                          {"from_user_id", brakk},
                                                          {"from_username", b->username},
                                                          {"from_friend_id", b->friendId},
                                                          {"kind", "game"},
                                                          {"game_id", 1},
                                                          {"title", gameTitle(1)},
                                                          {"muted", false}});
                         const InviteTarget target = serverTarget(QStringLiteral("eu-1"));
                         server.hub().sendToUser(userId, {{"type", "invite"},
                                                          {"from_user_id", nova},
                                                          {"from_username", n->username},
                                                          {"from_friend_id", n->friendId},
                                                          {"kind", "server"},
                                                          {"server_id", "eu-1"},
                                                          {"title", target.title},
                                                          {"connect_url", target.connectUrl},
                                                          {"muted", false}});
                     });
}
