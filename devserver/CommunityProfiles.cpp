/*
 * Answers requests for player profiles, comment walls, progress, banners, titles, frames and the
 * inbox. The fixed catalogues define what can be unlocked, the records in m_members hold what a
 * user has earned and chosen, and levels and locks are worked out from both on each request. The
 * handlers sit behind DevServer::signedIn, take the caller from r.userId and shape their JSON for
 * that viewer. Inbox changes are announced over the WebSocket hub with a bare notice, and the
 * content is read through the inbox route. The handlers reach the accounts through m_server, so it
 * must be set before one runs.
 */
#include "devserver/CommunityArea.h"

#include "devserver/DevWebSocketHub.h"

#include <QJsonValue>

#include <algorithm>

// Profiles, comment walls, progress and the inbox of the community area.

namespace {

// The API server's own form: microseconds and "Z", as "2026-03-01T12:00:00.123456Z".
QString isoTime(const QDateTime &t)
{
    // Qt's "zzz" stops at milliseconds, so three fixed zeros fill up the microseconds:
    // 12:00:00.123 is sent as 12:00:00.123000Z. The conversion to UTC has to come first, because
    // the "Z" is plain text here and would mislabel a local time.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QStringLiteral("000Z");
}

// "de" or "en": the "lang" query when given, else the request's language.
bool german(const DevRequest &r)
{
    // A "lang" query wins by being present, even with an empty value, which then gives English
    // whatever the header says.
    const QString lang = r.query.hasQueryItem("lang")
                             ? r.query.queryItemValue("lang")
                             : QString::fromLatin1(r.header("Accept-Language"));
    // Just the start of the text counts, and case matters. "de-AT,de;q=0.9" gives German, while
    // "en-US,de;q=0.5" gives English because the weighted list is not parsed.
    return lang.startsWith(QLatin1String("de"));
}

// An English and German pair of UTF-8 literals. The German texts contain umlauts, so they must be
// read with fromUtf8; fromLatin1 would garble them. The parameter of in() hides the member of the
// same name, hence this->de.
struct Text {
    const char *en;
    const char *de;
    QString in(bool de) const { return QString::fromUtf8(de ? this->de : en); }
};

// The key is what a member's achievements set stores, so renaming one here takes the achievement
// away from whoever holds it. The points are not stored with the member either: xpOf adds them up
// again on each call, so a new value shifts existing levels at once.
struct AchievementDef {
    const char *key;
    Text title;
    Text description;
    int xp;
    // A label for the client. The achievements route sends it next to the full title and
    // description, for locked entries too.
    bool secret;
    const char *icon;
};

// The list is built on the first call and stays unchanged after that. Its order is the order in
// which the achievements route lists the entries.
const QList<AchievementDef> &achievementCatalogue()
{
    static const QList<AchievementDef> list{
        {"welcome",
         {"Welcome aboard", "Willkommen an Bord"},
         {"Sign in to the launcher for the first time.",
          "Melde dich zum ersten Mal im Launcher an."},
         50,
         false,
         "door"},
        {"first_friend",
         {"Better together", "Gemeinsam besser"},
         {"Add your first friend.", "Füge deinen ersten Freund hinzu."},
         100,
         false,
         "handshake"},
        {"squad",
         {"Squad", "Truppe"},
         {"Have five friends at once.", "Habe fünf Freunde gleichzeitig."},
         200,
         false,
         "group"},
        {"first_comment",
         {"Say hello", "Sag hallo"},
         {"Write a comment on a profile.", "Schreib einen Kommentar auf ein Profil."},
         50,
         false,
         "speech"},
        {"regular",
         {"Regular", "Stammgast"},
         {"Play for ten hours.", "Spiele zehn Stunden lang."},
         300,
         false,
         "clock"},
        {"night_owl",
         {"Night owl", "Nachteule"},
         {"Play between three and four in the morning.",
          "Spiele zwischen drei und vier Uhr nachts."},
         150,
         true,
         "moon"},
        {"explorer",
         {"Explorer", "Entdecker"},
         {"Join five different servers.", "Betritt fünf verschiedene Server."},
         250,
         true,
         "compass"},
        {"veteran",
         {"Veteran", "Veteran"},
         {"Reach level 20.", "Erreiche Level 20."},
         500,
         false,
         "star"},
    };
    return list;
}

// The type decides which other field counts: "level" uses level, "achievement" uses an achievement
// key, and "grant" uses game for display. Fields that do not apply are 0 or an empty string, not a
// null pointer, because requirementRecord reads their first character.
struct Requirement {
    const char *type; // "level", "achievement", "grant"
    int level;
    const char *achievement;
    const char *game;
};

struct BannerDef {
    const char *key;
    Text title;
    const char *colorFrom;
    const char *colorTo;
    Requirement requirement;
};

// The first entry doubles as the fallback in profileRecord for a stored key that is not listed, so
// the list must not be empty and its first banner should suit anyone. findBanner hands out
// pointers into this list, which stay valid because it is never changed.
const QList<BannerDef> &bannerCatalogue()
{
    static const QList<BannerDef> list{
        {"midnight", {"Midnight", "Mitternacht"}, "#1a1a2e", "#3a3a5a", {"level", 1, "", ""}},
        {"sunrise", {"Sunrise", "Sonnenaufgang"}, "#ff7e5f", "#feb47b", {"level", 5, "", ""}},
        {"forest", {"Forest", "Wald"}, "#134e5e", "#71b280", {"level", 10, "", ""}},
        {"ember", {"Ember", "Glut"}, "#8e0e00", "#f12711", {"achievement", 0, "first_friend", ""}},
        {"aurora",
         {"Aurora", "Polarlicht"},
         "#00c9ff",
         "#92fe9d",
         {"achievement", 0, "night_owl", ""}},
        {"nebula", {"Nebula", "Nebel"}, "#41295a", "#2f0743", {"level", 30, "", ""}},
    };
    return list;
}

// Kind and key identify an entry together, so a title and a frame may share a key. As with
// banners, the colour is an empty string rather than null where there is none, since the cosmetics
// route tests its first character.
struct CosmeticDef {
    const char *kind;
    const char *key;
    Text title;
    const char *colorTo; // frames only
    // Reported to the client but not part of the lock check: a member who was granted a retired
    // title or frame can still select it.
    bool retired;
    Requirement requirement;
};

const QList<CosmeticDef> &cosmeticCatalogue()
{
    static const QList<CosmeticDef> list{
        {"title", "rookie", {"Rookie", "Neuling"}, "", false, {"level", 1, "", ""}},
        {"title",
         "socialite",
         {"Socialite", "Geselliger Typ"},
         "",
         false,
         {"achievement", 0, "first_friend", ""}},
        {"title", "veteran", {"Veteran", "Veteran"}, "", false, {"level", 20, "", ""}},
        {"title", "founder", {"Founder", "Gründer"}, "", true, {"grant", 0, "", "Quarns Survival"}},
        {"title",
         "tester",
         {"Beta tester", "Betatester"},
         "",
         false,
         {"grant", 0, "", "Quarns Arena"}},
        {"frame", "bronze", {"Bronze", "Bronze"}, "#cd7f32", false, {"level", 3, "", ""}},
        {"frame", "silver", {"Silver", "Silber"}, "#c0c0c0", false, {"level", 10, "", ""}},
        {"frame", "gold", {"Gold", "Gold"}, "#ffd700", false, {"level", 25, "", ""}},
        {"frame",
         "moonlit",
         {"Moonlit", "Mondschein"},
         "#7f8cff",
         false,
         {"achievement", 0, "night_owl", ""}},
        {"frame",
         "legacy",
         {"Legacy", "Vermächtnis"},
         "#b87333",
         true,
         {"grant", 0, "", "Quarns Survival"}},
    };
    return list;
}

// An unknown key comes back as it is, so a requirement naming an achievement outside the catalogue
// still shows some text.
QString achievementTitle(const QString &key, bool de)
{
    for (const AchievementDef &a : achievementCatalogue()) {
        if (key == QLatin1String(a.key))
            return a.title.in(de);
    }
    return key;
}

// Sends just the fields that apply. The "ember" banner gives the type "achievement" and the title
// "Better together" in place of the key "first_friend"; "forest" gives the type "level" and the
// level 10.
QJsonObject requirementRecord(const Requirement &req, bool de)
{
    QJsonObject o{{"type", req.type}};
    if (req.level > 0)
        o.insert("level", req.level);
    if (*req.achievement)
        o.insert("achievement", achievementTitle(QString::fromLatin1(req.achievement), de));
    if (*req.game)
        o.insert("game", QString::fromUtf8(req.game));
    return o;
}

const BannerDef *findBanner(const QString &key)
{
    for (const BannerDef &b : bannerCatalogue()) {
        if (key == QLatin1String(b.key))
            return &b;
    }
    return nullptr;
}

// An empty key matches no entry. That is how a member without a title or frame gets none in the
// profile.
const CosmeticDef *findCosmetic(const QString &kind, const QString &key)
{
    for (const CosmeticDef &c : cosmeticCatalogue()) {
        if (kind == QLatin1String(c.kind) && key == QLatin1String(c.key))
            return &c;
    }
    return nullptr;
}

// The values the permission route accepts. canWrite handles "off" and "friends" by name and lets
// any other value pass like "members", so a new restriction needs a branch there as well as an
// entry here.
const QStringList &permissions()
{
    static const QStringList values{"friends", "members", "off"};
    return values;
}

} // namespace

// ---------------------------------------------------------------------------
// Members and progress

CommunityArea::Member &CommunityArea::member(int userId)
{
    // Creates the record on first use, with a membership that began 30 days ago and the "midnight"
    // banner, which is open from level 1. Reading through this method therefore adds users to
    // m_members; memberIf looks without adding.
    auto it = m_members.find(userId);
    if (it == m_members.end()) {
        Member m;
        m.memberSince = QDateTime::currentDateTimeUtc().addDays(-30);
        m.banner = QStringLiteral("midnight");
        it = m_members.insert(userId, m);
    }
    return *it;
}

// The lookup for const methods and for reads that should leave no record behind. Callers must
// handle nullptr, which they treat as a user with no points, unlocks or staff rights.
const CommunityArea::Member *CommunityArea::memberIf(int userId) const
{
    auto it = m_members.constFind(userId);
    return it == m_members.constEnd() ? nullptr : &*it;
}

void CommunityArea::setCommentPermission(int userId, const QString &permission)
{
    member(userId).permission = permission;
}

void CommunityArea::setStaff(int userId, bool staff)
{
    member(userId).staff = staff;
}

// Sets the base points alone; xpOf adds those of the unlocked achievements. A base of 1200 with
// "welcome", "first_friend", "squad" and "night_owl" makes 1200 + 50 + 100 + 200 + 150 = 1700.
void CommunityArea::setXp(int userId, int xp)
{
    member(userId).baseXp = xp;
}

// Expects a key from achievementCatalogue. Another key would raise the unlocked count in
// progressOf without bringing any points. No requirement is checked and no notice is sent.
void CommunityArea::unlockAchievement(int userId, const QString &key)
{
    member(userId).achievements.insert(key);
}

// Grants are stored by key without the kind, and they matter just for entries whose requirement is
// "grant". Granting "gold", for instance, does not open that frame, because it asks for level 25.
void CommunityArea::grantCosmetic(int userId, const QString &key)
{
    member(userId).granted.insert(key);
}

int CommunityArea::xpOf(int userId) const
{
    const Member *m = memberIf(userId);
    if (!m)
        return 0;
    int xp = m->baseXp;
    // Goes through the catalogue rather than the member's set, so keys that are not listed count
    // nothing.
    for (const AchievementDef &a : achievementCatalogue()) {
        if (m->achievements.contains(QString::fromLatin1(a.key)))
            xp += a.xp;
    }
    return xp;
}

// Level n needs 100 * n points to reach level n + 1.
QJsonObject CommunityArea::progressOf(int userId) const
{
    // Takes off the cost of each level in turn. With 1700 points, levels 1 to 5 cost 100 + 200 +
    // 300 + 400 + 500 = 1500, which leaves level 6 with 200 of the 600 points needed for level 7,
    // a progress of about 0.33.
    int rest = xpOf(userId);
    int level = 1;
    while (level < kMaxLevel && rest >= 100 * level) {
        rest -= 100 * level;
        ++level;
    }
    // At the top level there is nothing left to reach: the need is 0 and progress is reported as
    // 1.0, which also avoids dividing by zero. The points into the level keep growing there.
    const int need = level < kMaxLevel ? 100 * level : 0;
    const Member *m = memberIf(userId);
    return QJsonObject{
        {"level", level},
        {"xp", xpOf(userId)},
        {"xp_into_level", rest},
        {"xp_for_next", need},
        {"progress", need > 0 ? double(rest) / need : 1.0},
        {"achievements_total", int(achievementCatalogue().size())},
        {"achievements_unlocked", m ? int(m->achievements.size()) : 0},
    };
}

// Reads nothing but "key" from the object, so callers can pass a one-field record. An unknown key
// counts as locked.
bool CommunityArea::bannerUnlocked(int userId, const QJsonObject &banner) const
{
    const BannerDef *def = findBanner(banner.value("key").toString());
    if (!def)
        return false;
    const Requirement &req = def->requirement;
    if (QLatin1String(req.type) == QLatin1String("level"))
        return progressOf(userId).value("level").toInt() >= req.level;
    // Every requirement other than "level" is treated as an achievement here. The banner catalogue
    // uses just these two types; a banner with a "grant" requirement would need its own branch, as
    // cosmeticUnlocked has.
    const Member *m = memberIf(userId);
    return m && m->achievements.contains(QString::fromLatin1(req.achievement));
}

// Needs both "kind" and "key" in the object, and an unknown pair counts as locked. Level
// requirements also work for a user without a record, who is level 1; the other two types need
// one.
bool CommunityArea::cosmeticUnlocked(int userId, const QJsonObject &cosmetic) const
{
    const CosmeticDef *def =
        findCosmetic(cosmetic.value("kind").toString(), cosmetic.value("key").toString());
    if (!def)
        return false;
    const Requirement &req = def->requirement;
    const Member *m = memberIf(userId);
    if (QLatin1String(req.type) == QLatin1String("level"))
        return progressOf(userId).value("level").toInt() >= req.level;
    if (QLatin1String(req.type) == QLatin1String("achievement"))
        return m && m->achievements.contains(QString::fromLatin1(req.achievement));
    // What remains is "grant", which is met by the cosmetic's own key in the granted set, not by
    // anything in the requirement.
    return m && m->granted.contains(QString::fromLatin1(def->key));
}

// ---------------------------------------------------------------------------
// Profiles and comments

int CommunityArea::addComment(int profileId, int authorId, const QString &body, const QDateTime &at,
                              bool hidden)
{
    // Ids rise with each call and the comment goes to the end of the list. The wall route sorts by
    // id and the post route reads the new comment back with last(), so both rely on this. Access,
    // length and the unseen count are left to the caller.
    Comment c{m_nextCommentId++, profileId, authorId, body, at, hidden};
    m_comments.append(c);
    return c.id;
}

bool CommunityArea::commentExists(int commentId) const
{
    return std::any_of(m_comments.cbegin(), m_comments.cend(),
                       [commentId](const Comment &c) { return c.id == commentId; });
}

// An id that does not exist also gives false; commentExists tells the two cases apart.
bool CommunityArea::commentHidden(int commentId) const
{
    for (const Comment &c : m_comments) {
        if (c.id == commentId)
            return c.hidden;
    }
    return false;
}

// The can_ flags are more than hints for the client: the delete and hide routes test these same
// flags before they act, so changing one here changes who is allowed to do it. Someone who wrote a
// comment on another's wall may delete it but not hide it, and loses sight of its text once it is
// hidden, unless they are staff.
QJsonObject CommunityArea::commentRecord(const Comment &c, int viewer) const
{
    // The author may be null when the account is not found; the comment is then sent with empty
    // author fields.
    const DevUser *author = m_server->accounts().user(c.authorId);
    const Member *v = memberIf(viewer);
    const bool staff = v && v->staff;
    const bool owner = viewer == c.profileId;
    QJsonObject o{
        {"id", c.id},
        {"created_at", isoTime(c.createdAt)},
        {"hidden", c.hidden},
        {"can_delete", viewer == c.authorId || owner || staff},
        {"can_hide", owner || staff},
        {"can_report", viewer != c.authorId},
        {"author",
         QJsonObject{
             {"id", c.authorId},
             {"username", author ? author->username : QString()},
             {"avatar_url", author ? author->avatarUrl : QString()},
             {"friend_id", author ? author->friendId : QString()},
         }},
    };
    // A hidden comment's text is for the wall's owner and the staff only.
    if (!c.hidden || owner || staff)
        o.insert("body", c.body);
    return o;
}

// The checks run from the strongest to the weakest, and the first that fails gives the reason. The
// wall route sends the result to the client, and the post route enforces it, turning "not_found"
// into 404 and the other refusals into 403.
QJsonObject CommunityArea::canWrite(int viewer, int profileId) const
{
    const DevUser *owner = m_server->accounts().user(profileId);
    if (!owner)
        return {
            {"ok", false}, {"reason", "not_found"}, {"message", "This profile does not exist."}};
    if (isBlocked(profileId, viewer))
        return {{"ok", false},
                {"reason", "blocked"},
                {"message", "You cannot comment on this profile."}};
    const Member *m = memberIf(profileId);
    const QString permission = m ? m->permission : QStringLiteral("members");
    // Applies to the owner too, whereas "friends" below lets the owner through.
    if (permission == QLatin1String("off"))
        return {{"ok", false},
                {"reason", "off"},
                {"message", "Comments are turned off on this profile."}};
    if (permission == QLatin1String("friends") && viewer != profileId &&
        !areFriends(viewer, profileId))
        return {{"ok", false},
                {"reason", "friends_only"},
                {"message",
                 QStringLiteral("Only friends of %1 can comment here.").arg(owner->username)}};
    return {{"ok", true}, {"reason", ""}, {"message", ""}};
}

// The user must exist, since the account is used without a null check; the profile route answers
// 404 before calling this. It is not const because member() may create the record. The title is
// missing here and added by the route, as it depends on the request's language.
QJsonObject CommunityArea::profileRecord(int viewer, int userId)
{
    const DevUser *user = m_server->accounts().user(userId);
    Member &m = member(userId);
    const QString rel = relation(viewer, userId);
    QJsonObject o{
        {"id", userId},
        {"username", user->username},
        {"avatar_url", user->avatarUrl},
        {"friend_id", user->friendId},
        {"relation", rel},
        {"member_since", isoTime(m.memberSince)},
        {"forum_profile_url", QStringLiteral("https://forum.example.com/members/%1").arg(userId)},
    };
    if (const Friendship *f = friendshipBetween(viewer, userId))
        o.insert("friendship_id", f->id);
    // Presence goes to friends and to the user alone. For others the status field is left out
    // altogether, rather than sent as offline.
    if (rel == QLatin1String("friend") || rel == QLatin1String("self")) {
        const Presence p = m_presence.value(userId);
        o.insert("status", p.status);
        if (p.status == QLatin1String("in_game"))
            o.insert("current_game", p.gameName);
    }
    const QJsonObject progress = progressOf(userId);
    o.insert("level", progress.value("level"));
    o.insert("xp", progress.value("xp"));
    o.insert("progress", progress.value("progress"));
    o.insert("achievements_total", progress.value("achievements_total"));
    o.insert("achievements_unlocked", progress.value("achievements_unlocked"));
    const BannerDef *banner = findBanner(m.banner);
    if (!banner)
        banner = &bannerCatalogue().first();
    o.insert("banner", QJsonObject{{"key", banner->key},
                                   {"image_url", ""},
                                   {"color_from", banner->colorFrom},
                                   {"color_to", banner->colorTo}});
    if (const CosmeticDef *frame = findCosmetic("frame", m.frame))
        o.insert("frame",
                 QJsonObject{{"key", frame->key}, {"image_url", ""}, {"color_to", frame->colorTo}});
    return o;
}

// The handlers capture this, so the area must live for as long as the server can call them.
void CommunityArea::installProfiles(DevServer &server)
{
    server.route(
        "GET", "/api/users/(?<id>\\d+)/profile", DevServer::signedIn([this](const DevRequest &r) {
            const int id = r.match.captured("id").toInt();
            if (!m_server->accounts().user(id))
                return DevReply::error(404, QStringLiteral("This profile is not available."));
            QJsonObject profile = profileRecord(r.userId, id);
            if (const CosmeticDef *title = findCosmetic("title", member(id).title))
                profile.insert("title", QJsonObject{{"key", title->key},
                                                    {"title", title->title.in(german(r))}});
            return DevReply::ok({{"profile", profile}});
        }));

    server.route("GET", "/api/users/(?<id>\\d+)/comments",
                 DevServer::signedIn([this](const DevRequest &r) {
                     const int id = r.match.captured("id").toInt();
                     // A missing or unreadable value becomes 0, which means the first page.
                     // Passing the lowest id of one page gives the next, and comments written in
                     // between do not shift it.
                     const int before = r.query.queryItemValue("before").toInt();
                     // Holds pointers into m_comments, so nothing may add or remove comments until
                     // the reply is built. A profile that does not exist gives an empty wall with
                     // the reason in can_write, not a 404.
                     QList<const Comment *> wall;
                     if (m_server->accounts().user(id)) {
                         for (const Comment &c : m_comments) {
                             if (c.profileId == id && (before <= 0 || c.id < before))
                                 wall.append(&c);
                         }
                     }
                     // Newest first; ids grow with time.
                     std::sort(wall.begin(), wall.end(),
                               [](const Comment *a, const Comment *b) { return a->id > b->id; });
                     QJsonArray comments;
                     for (int i = 0; i < std::min<int>(kCommentPageSize, int(wall.size())); ++i)
                         comments.append(commentRecord(*wall.at(i), r.userId));
                     // The wall is already cut at "before", so having more entries than fit on one
                     // page means that older ones remain.
                     QJsonObject reply{
                         {"comments", comments},
                         {"more", wall.size() > kCommentPageSize},
                         {"can_write", canWrite(r.userId, id)},
                     };
                     if (id == r.userId) {
                         Member &m = member(id);
                         reply.insert("permission", m.permission);
                         // Looking at the own wall marks its new comments as seen.
                         if (before <= 0 && m.unseenComments > 0) {
                             // The count is cleared before the notice goes out, so a client that
                             // fetches the inbox in answer to it reads 0. Loading older pages
                             // leaves the count alone.
                             m.unseenComments = 0;
                             notifyInbox(id);
                         }
                     }
                     return DevReply::ok(reply);
                 }));

    server.route("POST", "/api/users/(?<id>\\d+)/comments",
                 DevServer::signedIn([this](const DevRequest &r) {
                     const int id = r.match.captured("id").toInt();
                     const QJsonObject access = canWrite(r.userId, id);
                     if (!access.value("ok").toBool())
                         return DevReply::error(
                             access.value("reason") == QLatin1String("not_found") ? 404 : 403,
                             access.value("message").toString());
                     const QString body = r.json.value("body").toString();
                     // Trimming serves this test alone; the text is stored with its outer spaces.
                     if (body.trimmed().isEmpty())
                         return DevReply::error(422, QStringLiteral("Write something first."));
                     // QString counts UTF-16 units, so an emoji outside the basic plane uses up
                     // two of the 1000.
                     if (body.size() > 1000)
                         return DevReply::error(
                             422, QStringLiteral("Comments can be at most 1000 characters long."));
                     addComment(id, r.userId, body);
                     // Writing on one's own wall is no news to its owner. For anyone else the
                     // count goes up before the notice, so the inbox already includes this comment
                     // when it is fetched.
                     if (id != r.userId) {
                         ++member(id).unseenComments;
                         notifyInbox(id);
                     }
                     // Relies on addComment appending at the end, so no other comment may be added
                     // between that call and this line.
                     return DevReply::ok({{"comment", commentRecord(m_comments.last(), r.userId)}});
                 }));

    server.route(
        "DELETE", "/api/comments/(?<id>\\d+)", DevServer::signedIn([this](const DevRequest &r) {
            const int id = r.match.captured("id").toInt();
            for (const Comment &c : std::as_const(m_comments)) {
                if (c.id != id)
                    continue;
                if (!commentRecord(c, r.userId).value("can_delete").toBool())
                    return DevReply::error(403, QStringLiteral("You cannot delete this comment."));
                // Removing the entry invalidates c and the loop's iterators, so the handler must
                // return right after it. The lambda copies id instead of using c.id, because c
                // lies in the list being changed.
                m_comments.removeIf([id](const Comment &x) { return x.id == id; });
                return DevReply::ok({{"message", "Comment deleted."}});
            }
            return DevReply::error(404, QStringLiteral("This comment does not exist."));
        }));

    server.route("PUT", "/api/comments/(?<id>\\d+)/hidden",
                 DevServer::signedIn([this](const DevRequest &r) {
                     const int id = r.match.captured("id").toInt();
                     // Not const, unlike the loops in the delete and report routes, because the
                     // flag is written through c.
                     for (Comment &c : m_comments) {
                         if (c.id != id)
                             continue;
                         if (!commentRecord(c, r.userId).value("can_hide").toBool())
                             return DevReply::error(
                                 403, QStringLiteral("Only the profile owner can hide comments."));
                         // A missing or non-boolean "hidden" reads as false and so shows the
                         // comment again. The reply carries the state that was stored.
                         c.hidden = r.json.value("hidden").toBool();
                         return DevReply::ok({{"hidden", c.hidden}});
                     }
                     return DevReply::error(404, QStringLiteral("This comment does not exist."));
                 }));

    server.route(
        "POST", "/api/comments/(?<id>\\d+)/report",
        DevServer::signedIn([this](const DevRequest &r) {
            const int id = r.match.captured("id").toInt();
            for (const Comment &c : std::as_const(m_comments)) {
                if (c.id != id)
                    continue;
                if (c.authorId == r.userId)
                    return DevReply::error(422,
                                           QStringLiteral("You cannot report your own comment."));
                // The reason is optional: a missing one becomes an empty string and passes. A
                // report is added to m_reports without changing the comment, and repeated reports
                // are each kept.
                const QString reason = r.json.value("reason").toString();
                if (reason.size() > 500)
                    return DevReply::error(
                        422, QStringLiteral("The reason can be at most 500 characters."));
                m_reports.append({id, reason});
                return DevReply::ok({{"message", "Thanks! Our team will review this comment."}});
            }
            return DevReply::error(404, QStringLiteral("This comment does not exist."));
        }));

    server.route("PUT", "/api/user/comment-permission",
                 DevServer::signedIn([this](const DevRequest &r) {
                     const QString value = r.json.value("permission").toString();
                     if (!permissions().contains(value))
                         return DevReply::error(422, QStringLiteral("Unknown setting."));
                     member(r.userId).permission = value;
                     return DevReply::ok({{"permission", value}});
                 }));
}

// ---------------------------------------------------------------------------
// Progress, achievements, banners and cosmetics

void CommunityArea::installProgress(DevServer &server)
{
    server.route("GET", "/api/profile/progress", DevServer::signedIn([this](const DevRequest &r) {
                     // Called just to create the record on first use. The figures do not depend on
                     // it, since progressOf counts a missing record as zero points.
                     member(r.userId);
                     return DevReply::ok({{"progress", progressOf(r.userId)}});
                 }));

    server.route(
        "GET", "/api/users/(?<id>\\d+)/achievements",
        DevServer::signedIn([this](const DevRequest &r) {
            const int id = r.match.captured("id").toInt();
            if (!m_server->accounts().user(id))
                return DevReply::error(404, QStringLiteral("This profile is not available."));
            const bool de = german(r);
            // Looking at another player's achievements creates no record for them; without one,
            // everything shows as locked.
            const Member *m = memberIf(id);
            QJsonArray list;
            for (const AchievementDef &a : achievementCatalogue()) {
                const bool unlocked = m && m->achievements.contains(QString::fromLatin1(a.key));
                list.append(QJsonObject{
                    {"key", a.key},
                    {"title", a.title.in(de)},
                    {"description", a.description.in(de)},
                    {"xp", a.xp},
                    {"unlocked", unlocked},
                    {"secret", a.secret},
                    {"icon", a.icon},
                });
            }
            return DevReply::ok({{"achievements", list}});
        }));

    server.route(
        "GET", "/api/profile/banners", DevServer::signedIn([this](const DevRequest &r) {
            const bool de = german(r);
            QJsonArray list;
            for (const BannerDef &b : bannerCatalogue()) {
                const QJsonObject key{{"key", b.key}};
                list.append(QJsonObject{
                    {"key", b.key},
                    {"title", b.title.in(de)},
                    {"image_url", ""},
                    {"color_from", b.colorFrom},
                    {"color_to", b.colorTo},
                    {"unlocked", bannerUnlocked(r.userId, key)},
                    {"requirement", requirementRecord(b.requirement, de)},
                });
            }
            return DevReply::ok({{"banners", list}, {"selected", member(r.userId).banner}});
        }));

    server.route("PUT", "/api/profile/banner", DevServer::signedIn([this](const DevRequest &r) {
                     const QString key = r.json.value("banner").toString();
                     // Must come before the lock check, which also says no to an unknown key and
                     // would turn this 404 into a 403.
                     if (!findBanner(key))
                         return DevReply::error(404, QStringLiteral("Unknown banner."));
                     if (!bannerUnlocked(r.userId, {{"key", key}}))
                         return DevReply::error(403,
                                                QStringLiteral("This banner is still locked."));
                     member(r.userId).banner = key;
                     return DevReply::ok({{"selected", key}});
                 }));

    server.route(
        "GET", "/api/profile/cosmetics", DevServer::signedIn([this](const DevRequest &r) {
            const QString kind = r.query.queryItemValue("kind");
            if (kind != QLatin1String("title") && kind != QLatin1String("frame"))
                return DevReply::error(422, QStringLiteral("Unknown kind."));
            const bool de = german(r);
            QJsonArray list;
            for (const CosmeticDef &c : cosmeticCatalogue()) {
                if (kind != QLatin1String(c.kind))
                    continue;
                QJsonObject o{
                    {"key", c.key},
                    {"title", c.title.in(de)},
                    {"image_url", ""},
                    {"unlocked", cosmeticUnlocked(r.userId, {{"kind", kind}, {"key", c.key}})},
                    {"retired", c.retired},
                    {"requirement", requirementRecord(c.requirement, de)},
                };
                // Titles have an empty colour, so the field is sent for frames alone.
                if (*c.colorTo)
                    o.insert("color_to", c.colorTo);
                list.append(o);
            }
            const Member &m = member(r.userId);
            return DevReply::ok({{"cosmetics", list},
                                 {"selected", kind == QLatin1String("title") ? m.title : m.frame}});
        }));

    server.route(
        "PUT", "/api/profile/cosmetic", DevServer::signedIn([this](const DevRequest &r) {
            const QString kind = r.json.value("kind").toString();
            const QString key = r.json.value("key").toString();
            const bool isTitle = kind == QLatin1String("title");
            if (!isTitle && kind != QLatin1String("frame"))
                return DevReply::error(422, QStringLiteral("Unknown kind."));
            // An empty key takes the current title or frame off, so it skips the lookup and the
            // lock check. Banners have no such case: their route refuses an empty key as unknown.
            if (!key.isEmpty()) {
                if (!findCosmetic(kind, key))
                    return DevReply::error(404, isTitle ? QStringLiteral("Unknown title.")
                                                        : QStringLiteral("Unknown frame."));
                if (!cosmeticUnlocked(r.userId, {{"kind", kind}, {"key", key}}))
                    return DevReply::error(
                        403, isTitle ? QStringLiteral("You have not unlocked this title yet.")
                                     : QStringLiteral("You have not unlocked this frame yet."));
            }
            (isTitle ? member(r.userId).title : member(r.userId).frame) = key;
            return DevReply::ok({{"selected", key}});
        }));
}

// ---------------------------------------------------------------------------
// Inbox

QJsonObject CommunityArea::inboxOf(int userId) const
{
    // Built in layers: defaults, so that these fields are present even for a user without a
    // record, then the stored fields over them, and the comment count last.
    QJsonObject inbox{
        {"items", QJsonArray()},     {"support", 0},   {"staff", 0}, {"staffUrl", ""},
        {"forum", QJsonValue::Null}, {"forumUrl", ""},
    };
    const Member *m = memberIf(userId);
    if (m) {
        for (auto it = m->inbox.begin(); it != m->inbox.end(); ++it)
            inbox.insert(it.key(), it.value());
    }
    // Comes after the stored fields so that the live count always wins over anything they might
    // hold under the same name.
    inbox.insert("comments", m ? m->unseenComments : 0);
    return inbox;
}

void CommunityArea::setInbox(int userId, const QJsonObject &fields)
{
    // Merges instead of replacing: fields not given keep their earlier values, while a given
    // "items" array replaces the old one as a whole.
    Member &m = member(userId);
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        // Goes to the counter that the comment routes raise and clear. Stored among the other
        // fields, it would be overwritten in inboxOf.
        if (it.key() == QLatin1String("comments"))
            m.unseenComments = it.value().toInt();
        else
            m.inbox.insert(it.key(), it.value());
    }
    notifyInbox(userId);
}

// Carries no counts, just the type, so the order of change and notice matters: callers update the
// member first. Without a server the change is still kept and no notice is sent.
void CommunityArea::notifyInbox(int userId)
{
    if (m_server)
        m_server->hub().sendToUser(userId, {{"type", "inbox"}});
}

void CommunityArea::installInbox(DevServer &server)
{
    server.route("GET", "/api/inbox", DevServer::signedIn([this](const DevRequest &r) {
                     return DevReply::ok(inboxOf(r.userId));
                 }));
}
