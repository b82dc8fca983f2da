/*
 * Runs the service against a local server with seeded users and checks three things: the requests
 * it sends, the state it keeps, and the signals it emits. A test sets up the server through the
 * fixture, calls a fetch or choose method, then waits for a signal or for a number of replies
 * before it reads the getters. Overrides replace or delay the server's answers, so failures, late
 * replies and odd texts can be produced at will. The error spy is emptied with takeFirst after an
 * expected error, so that a later count of 0 means no further error came.
 */
#include "CommunityFixture.h"
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "core/Config.h"
#include "services/ProgressService.h"

#include <QJsonArray>
#include <QSignalSpy>

// Level, achievements, banners, titles and frames against the devserver.
class TestProgressService : public QObject {
    Q_OBJECT

    static QStringList keys(const QVariantList &records)
    {
        // The order of the records is kept, so comparing the result with a list also checks the
        // order in which the service offers them. A record without a key gives an empty string.
        QStringList out;
        for (const QVariant &r : records)
            out << r.toMap().value("key").toString();
        return out;
    }

private Q_SLOTS:
    // The configuration is one object for the whole process, so a language set in one test would
    // reach the next. Without this reset, the check for "en" in titlesAndFrames could see the "de"
    // set by progressInTheInterfaceLanguage.
    void cleanup() { Config::instance().setLanguage("en"); }

    void progressInTheInterfaceLanguage()
    {
        CommunityFixture f;
        // With 250 XP the values below fit together as follows: level 2 starts at 100 XP, so 250 -
        // 100 = 150 XP are into the level, and with 200 needed for the next one the progress is
        // 150 / 200 = 0.75.
        f.area.setXp(f.me.id, 250);
        Config::instance().setLanguage("de");
        ProgressService service;
        QSignalSpy changed(&service, &ProgressService::progressChanged);
        service.fetchProgress();
        QVERIFY(changed.wait());
        QCOMPARE(
            f.dev->requestsTo("GET", "/api/profile/progress").last().query.queryItemValue("lang"),
            "de");
        const QVariantMap progress = service.progress();
        QCOMPARE(progress.value("level").toInt(), 2);
        QCOMPARE(progress.value("xp").toInt(), 250);
        QCOMPARE(progress.value("xpIntoLevel").toInt(), 150);
        QCOMPARE(progress.value("xpForNext").toInt(), 200);
        QCOMPARE(progress.value("progress").toDouble(), 0.75);
        QCOMPARE(progress.value("achievementsTotal").toInt(), 8);
        QCOMPARE(progress.value("achievementsUnlocked").toInt(), 0);

        // The highest level names no next level.
        f.dev->setOverride("GET", "/api/profile/progress",
                           DevOverride{200, {{"progress", QJsonObject{{"level", 50}}}}});
        service.fetchProgress();
        QVERIFY(changed.wait());
        // The answer above holds only the level. The missing xpForNext reads as 0, and the 200 of
        // the earlier answer must not linger.
        QCOMPARE(service.progress().value("xpForNext").toInt(), 0);
        QCOMPARE(service.progress().value("level").toInt(), 50);

        // A failure only logs and keeps the values.
        LogCapture log;
        // This takes the place of the override for the same method and path set above, so the next
        // fetch fails while level 50 is still the value held.
        f.dev->setOverride("GET", "/api/profile/progress", DevOverride{500, {}});
        service.fetchProgress();
        // The number is the total of replies since the fixture was made, not of new ones: two
        // successful fetches and this failed one make 3. The three fetches further down bring it
        // to 6.
        QVERIFY(f.waitForReplies(3));
        QVERIFY(log.contains("Progress could not be loaded"));
        QCOMPARE(service.progress().value("level").toInt(), 50);

        // Every request of the service carries the language.
        service.fetchAchievements(f.me.id);
        service.fetchBanners();
        service.fetchCosmetics("frame");
        QVERIFY(f.waitForReplies(6));
        // The loop covers the progress requests from the start of the test as well, including the
        // one that was answered with a failure.
        for (const DevRequest &r : f.dev->requests())
            QCOMPARE(r.query.queryItemValue("lang"), "de");
    }

    void achievementsOfTheProfileAskedFor()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        f.area.unlockAchievement(pal, "night_owl");
        ProgressService service;
        QSignalSpy changed(&service, &ProgressService::achievementsChanged);
        QSignalSpy error(&service, &ProgressService::error);

        // Ids of zero or below name no profile, so the service drops the call before any request
        // goes out.
        service.fetchAchievements(0);
        service.fetchAchievements(-3);
        QCOMPARE(f.dev->requests().size(), 0);

        service.fetchAchievements(pal);
        QVERIFY(changed.wait());
        const QVariantList list = service.achievements();
        QCOMPARE(list.size(), 8);
        QVariantMap owl;
        for (const QVariant &a : list) {
            if (a.toMap().value("key") == "night_owl")
                owl = a.toMap();
        }
        // The achievement is a secret one, yet its title is readable here, where the profile asked
        // for has unlocked it.
        QCOMPARE(owl.value("secret").toBool(), true);
        QCOMPARE(owl.value("unlocked").toBool(), true);
        QCOMPARE(owl.value("title").toString(), "Night owl");

        LogCapture log;
        // The server sends a message with this failure, but the error signal carries the service's
        // own text. A refused banner or title differs: there the server's message is shown when it
        // has one.
        f.dev->setOverride("GET", QString("/api/users/%1/achievements").arg(pal),
                           DevOverride{500, {{"message", "ignored"}}});
        service.fetchAchievements(pal);
        QVERIFY(error.wait());
        QCOMPARE(error.takeFirst().at(0).toString(), "Achievements could not be loaded.");
        QVERIFY(log.contains("Achievements could not be loaded"));
        // A failed fetch leaves the list that was loaded before in place.
        QCOMPARE(service.achievements(), list);

        // The list of a profile left behind never replaces the newer one.
        DevOverride slow;
        // The delay turns the order of the replies around: the profile asked for first answers
        // about 250 ms later, after the one asked for second.
        slow.delayMs = 250;
        f.dev->setOverride("GET", QString("/api/users/%1/achievements").arg(pal), slow);
        service.fetchAchievements(pal);
        service.fetchAchievements(f.me.id);
        QVERIFY(changed.wait());
        // The signal above already comes with the quick reply. The late one has to arrive too
        // before the checks mean anything: replies 1 and 2 came from the fetches above, 3 and 4
        // from this pair.
        QVERIFY(f.waitForReplies(4));
        QCoreApplication::processEvents();
        // The spy still holds the signal of the first fetch, since wait() removes nothing. One
        // more came from the newer profile, so a third would mean that the late list was taken
        // over.
        QCOMPARE(changed.count(), 2);
        // Only the other profile was given an achievement, so a single unlocked entry here would
        // show that its list had replaced this one.
        for (const QVariant &a : service.achievements())
            QCOMPARE(a.toMap().value("unlocked").toBool(), false);
        // Nor does its failure show.
        DevOverride slowFailure{500, {}};
        slowFailure.delayMs = 250;
        f.dev->setOverride("GET", QString("/api/users/%1/achievements").arg(pal), slowFailure);
        service.fetchAchievements(pal);
        service.fetchAchievements(f.me.id);
        // Replies 5 and 6 are the delayed failure and the newer profile's list. Waiting for both
        // makes sure the failure has come in before the error count is read.
        QVERIFY(f.waitForReplies(6));
        QCoreApplication::processEvents();
        QCOMPARE(error.count(), 0);
    }

    void bannersAndTheirChoice()
    {
        CommunityFixture f;
        ProgressService service;
        QSignalSpy changed(&service, &ProgressService::bannersChanged);
        QSignalSpy error(&service, &ProgressService::error);
        service.fetchBanners();
        QVERIFY(changed.wait());
        QCOMPARE(keys(service.banners()),
                 (QStringList{"midnight", "sunrise", "forest", "ember", "aurora", "nebula"}));
        QCOMPARE(service.selectedBanner(), "midnight");
        // Index 3 relies on the order of keys compared just above.
        const QVariantMap ember = service.banners()[3].toMap();
        QCOMPARE(ember.value("unlocked").toBool(), false);
        QCOMPARE(ember.value("requirement").toMap().value("type").toString(), "achievement");
        QCOMPARE(ember.value("requirement").toMap().value("achievement").toString(),
                 "Better together");

        // An empty key is dropped without a request. For a frame an empty key is a real choice, as
        // titlesAndFrames shows.
        service.chooseBanner(QString());
        QCOMPARE(f.dev->requestsTo("PUT", "/api/profile/banner").size(), 0);

        // Locked: the server's text; an empty or missing text: the default.
        service.chooseBanner("sunrise");
        QVERIFY(error.wait());
        QCOMPARE(error.takeFirst().at(0).toString(), "This banner is still locked.");
        QCOMPARE(f.dev->requestsTo("PUT", "/api/profile/banner").last().json,
                 (QJsonObject{{"banner", "sunrise"}}));
        // Both bodies must lead to the same default text: a message that is present but empty
        // counts as no message.
        for (const QJsonObject &body : {QJsonObject{{"message", ""}}, QJsonObject{}}) {
            f.dev->setOverride("PUT", "/api/profile/banner", DevOverride{403, body});
            service.chooseBanner("sunrise");
            QVERIFY(error.wait());
            QCOMPARE(error.takeFirst().at(0).toString(), "The banner could not be saved.");
        }
        // The override would go on refusing the choice below, whatever the level.
        f.dev->clearOverrides();
        // The one signal is that of the first fetch. The three refused choices changed nothing, so
        // they announced nothing.
        QCOMPARE(changed.count(), 1);

        // Level n takes n * 100 XP to complete in this scheme, so level 5 starts at 100 + 200 +
        // 300 + 400 = 1000 XP. The choice refused before is accepted from here on.
        f.area.setXp(f.me.id, 1000); // level 5
        service.chooseBanner("sunrise");
        QVERIFY(changed.wait());
        QCOMPARE(service.selectedBanner(), "sunrise");
        // The first request is the fetch at the start, the second follows the accepted choice: the
        // service loads the banners again after a save, but not after a refusal.
        QCOMPARE(f.dev->requestsTo("GET", "/api/profile/banners").size(), 2);

        LogCapture log;
        f.dev->setOverride("GET", "/api/profile/banners", DevOverride{500, {}});
        service.fetchBanners();
        // One more than the replies so far, which spares counting the earlier requests of this
        // test. A failed load of banners is only logged, so there is no error signal to wait for.
        QVERIFY(f.waitForReplies(f.replies.count() + 1));
        QVERIFY(log.contains("Banners could not be loaded"));
        QCOMPARE(service.selectedBanner(), "sunrise");
        QCOMPARE(error.count(), 0);
    }

    void titlesAndFrames()
    {
        CommunityFixture f;
        f.area.grantCosmetic(f.me.id, "founder");
        ProgressService service;
        QSignalSpy changed(&service, &ProgressService::cosmeticsChanged);
        QSignalSpy error(&service, &ProgressService::error);

        // The kinds are matched with their case, so "Title" and "Frame" are unknown and neither
        // call reaches the server.
        service.fetchCosmetics("Title");
        service.chooseCosmetic("Frame", "bronze");
        QCOMPARE(f.dev->requests().size(), 0);

        service.fetchCosmetics("title");
        QVERIFY(changed.wait());
        const DevRequest request = f.dev->requestsTo("GET", "/api/profile/cosmetics").last();
        QCOMPARE(request.query.queryItemValue("kind"), "title");
        QCOMPARE(request.query.queryItemValue("lang"), "en");
        QCOMPARE(keys(service.titles()),
                 (QStringList{"rookie", "socialite", "veteran", "founder", "tester"}));
        // Titles and frames are held apart, and a fetch fills only the kind it asked for.
        QVERIFY(service.frames().isEmpty());
        QCOMPARE(service.selectedTitle(), QString());
        const QVariantMap founder = service.titles()[3].toMap();
        QCOMPARE(founder.value("retired").toBool(), true);
        QCOMPARE(founder.value("unlocked").toBool(), true);
        QCOMPARE(founder.value("requirement").toMap().value("game").toString(), "Quarns Survival");

        service.chooseCosmetic("title", "founder");
        QVERIFY(changed.wait());
        QCOMPARE(service.selectedTitle(), "founder");

        service.chooseCosmetic("title", "veteran");
        QVERIFY(error.wait());
        QCOMPARE(error.takeFirst().at(0).toString(), "You have not unlocked this title yet.");
        // The override stands for both kinds, as they share one path. With the message empty, the
        // title and then the frame must each fall back to a default text that names its own kind.
        f.dev->setOverride("PUT", "/api/profile/cosmetic", DevOverride{403, {{"message", ""}}});
        service.chooseCosmetic("title", "veteran");
        QVERIFY(error.wait());
        QCOMPARE(error.takeFirst().at(0).toString(), "The title could not be saved.");
        service.chooseCosmetic("frame", "gold");
        QVERIFY(error.wait());
        QCOMPARE(error.takeFirst().at(0).toString(), "The frame could not be saved.");
        f.dev->clearOverrides();

        // An empty key takes the frame away and reloads the frames.
        service.chooseCosmetic("frame", QString());
        QVERIFY(changed.wait());
        // The empty key is sent as such and not left out of the body.
        QCOMPARE(f.dev->requestsTo("PUT", "/api/profile/cosmetic").last().json,
                 (QJsonObject{{"kind", "frame"}, {"key", ""}}));
        QCOMPARE(keys(service.frames()),
                 (QStringList{"bronze", "silver", "gold", "moonlit", "legacy"}));
        QCOMPARE(service.selectedFrame(), QString());
        // Loading the frames again must not touch the title chosen earlier.
        QCOMPARE(service.selectedTitle(), "founder");

        LogCapture log;
        f.dev->setOverride("GET", "/api/profile/cosmetics", DevOverride{500, {}});
        service.fetchCosmetics("frame");
        QVERIFY(f.waitForReplies(f.replies.count() + 1));
        // The log names the kind, since both kinds are loaded from the same path.
        QVERIFY(log.contains("Cosmetics could not be loaded: frame"));
        QCOMPARE(error.count(), 0);
    }

    // The service's titles and names reach the pickers as names and titles
    // are shown everywhere: nothing that reverses or hides part of them.
    void cosmeticTextsAsShown()
    {
        CommunityFixture f;
        // U+202E makes the text after it run from right to left, so "UE anerA" would be displayed
        // as "Arena EU". The service has to drop the character and leave the letters in their
        // stored order.
        const QString reversed = QString("Quarns ") + QChar(0x202e) + "UE anerA";
        const QJsonObject title{{"key", "arena"},
                                {"title", reversed + QChar(0x200b)},
                                {"unlocked", false},
                                {"requirement", QJsonObject{{"type", "grant"},
                                                            {"game", reversed},
                                                            {"achievement", "\tFirst\nBlood"}}}};
        f.dev->setOverride("GET", "/api/profile/cosmetics",
                           DevOverride{200, {{"cosmetics", QJsonArray{title}}, {"selected", ""}}});
        ProgressService service;
        QSignalSpy changed(&service, &ProgressService::cosmeticsChanged);
        service.fetchCosmetics("title");
        QVERIFY(changed.wait());
        QCOMPARE(service.titles().size(), 1);
        const QVariantMap shown = service.titles().first().toMap();
        QCOMPARE(shown.value("key").toString(), "arena");
        QCOMPARE(shown.value("title").toString(), "Quarns UE anerA");
        QCOMPARE(shown.value("unlocked").toBool(), false);
        const QVariantMap requirement = shown.value("requirement").toMap();
        QCOMPARE(requirement.value("type").toString(), "grant");
        QCOMPARE(requirement.value("game").toString(), "Quarns UE anerA");
        // The leading tab is gone and the line break has become a space, which keeps the words
        // apart on one line.
        QCOMPARE(requirement.value("achievement").toString(), "First Blood");
    }

    void clearAtSignOut()
    {
        CommunityFixture f;
        ProgressService service;
        QStringList order;
        connect(&service, &ProgressService::progressChanged, this, [&] { order << "progress"; });
        connect(&service, &ProgressService::achievementsChanged, this,
                [&] { order << "achievements"; });
        connect(&service, &ProgressService::bannersChanged, this, [&] { order << "banners"; });
        connect(&service, &ProgressService::cosmeticsChanged, this, [&] { order << "cosmetics"; });

        // Nothing has been loaded yet, so there is nothing to forget and no signal is due.
        service.clear();
        QVERIFY(order.isEmpty());

        // Only a chosen banner is known: it is forgotten too.
        f.dev->setOverride("GET", "/api/profile/banners",
                           DevOverride{200, {{"banners", QJsonArray()}, {"selected", "ember"}}});
        service.fetchBanners();
        QTRY_COMPARE(service.selectedBanner(), "ember");
        // The fetch itself has added "banners" to the list, which would spoil the comparison of
        // what clear() emits.
        order.clear();
        service.clear();
        // One known value is enough for all four signals, and they come in this order whichever
        // part held something.
        QCOMPARE(order, (QStringList{"progress", "achievements", "banners", "cosmetics"}));
        QCOMPARE(service.selectedBanner(), QString());

        f.dev->clearOverrides();
        f.area.grantCosmetic(f.me.id, "tester");
        service.fetchProgress();
        service.fetchCosmetics("title");
        // The banners fetch above was reply 1, so 3 means that progress and titles are both in
        // before the title is chosen.
        QVERIFY(f.waitForReplies(3));
        service.chooseCosmetic("title", "tester");
        QTRY_COMPARE(service.selectedTitle(), "tester");
        order.clear();
        service.clear();
        QCOMPARE(order, (QStringList{"progress", "achievements", "banners", "cosmetics"}));
        QVERIFY(service.progress().isEmpty());
        QVERIFY(service.titles().isEmpty());
        QCOMPARE(service.selectedTitle(), QString());
        order.clear();
        // The first clear() left nothing behind, so a second one stays silent.
        service.clear();
        QVERIFY(order.isEmpty());
    }

    // Replies that arrive after the sign-out never refill the old account's
    // progress.
    void repliesAfterSignOutAreDropped()
    {
        CommunityFixture f;
        ProgressService service;
        QSignalSpy progress(&service, &ProgressService::progressChanged);
        QSignalSpy error(&service, &ProgressService::error);
        DevOverride slow;
        slow.delayMs = 200;
        // The delay applies to every method and every path under /api/, so all five requests below
        // are still open when clear() runs.
        f.dev->setOverride("*", "/api/*", slow);
        service.fetchProgress();
        service.fetchAchievements(f.me.id);
        service.fetchBanners();
        service.fetchCosmetics("title");
        // This reply would normally raise an error, so it checks that clear() also silences the
        // failures of requests still under way.
        service.chooseBanner("nebula"); // refused: locked
        service.clear();
        // Four fetches and one choice make five replies. They must all have arrived, or the empty
        // state below would prove nothing.
        QVERIFY(f.waitForReplies(5));
        QCoreApplication::processEvents();
        QCOMPARE(progress.count(), 0);
        QCOMPARE(error.count(), 0);
        QVERIFY(service.progress().isEmpty());
        QVERIFY(service.achievements().isEmpty());
        QVERIFY(service.banners().isEmpty());
        QVERIFY(service.titles().isEmpty());
        QVERIFY(service.selectedBanner().isEmpty());

        f.dev->clearOverrides();
        // Signing out drops only the requests made before it: the same service object must accept
        // the reply to a new one.
        service.fetchProgress();
        QVERIFY(progress.wait());
    }
};

// The moc include after this line is needed because the class with Q_OBJECT is defined in a source
// file, not in a header; it supplies the code for its slots.
QUARNS_TEST_MAIN(TestProgressService)
#include "tst_progressservice.moc"
