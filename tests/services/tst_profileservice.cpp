/*
 * Drives the profile client against a development server whose community area the tests fill
 * directly with users, comments and friendships. A test builds its own fixture and service, puts
 * spies on the signals before it makes a call, and then compares the signal arguments with the
 * request the server recorded or the state it holds. Replies come in through the event loop, so a
 * result is read only after a wait. The tests for outdated replies count the server's answers
 * instead, because there the right outcome is that no signal comes.
 */
#include "CommunityFixture.h"
#include "TestEnvironment.h"

#include "platform/PeerText.h"
#include "services/ProfileService.h"

// Profiles and comment walls: paging, writing, hiding, deleting, reporting,
// the failure texts, and replies that come too late to be shown.
class TestProfileService : public QObject {
    Q_OBJECT

    static QStringList bodies(const QVariantList &comments)
    {
        // The result keeps the order and length of the input: a comment without a body adds an
        // empty string, so a missing text shows up in a comparison.
        QStringList out;
        for (const QVariant &c : comments)
            out << c.toMap().value("body").toString();
        return out;
    }

private Q_SLOTS:
    void profileAndCommentPages()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        // Pages hold ten comments, newest first, so 23 of them make three pages: 23 to 14, 13 to
        // 4, and 3 to 1. Only the last page reports that nothing more follows.
        for (int i = 1; i <= 23; ++i)
            f.area.addComment(f.me.id, pal, QStringLiteral("Comment %1").arg(i));
        ProfileService service;

        QSignalSpy profile(&service, &ProfileService::profileLoaded);
        service.loadProfile(f.me.id);
        QVERIFY(profile.wait());
        QCOMPARE(profile[0].at(0).toInt(), f.me.id);
        const QVariantMap record = profile[0].at(1).toMap();
        QCOMPARE(record.value("username").toString(), "Me");
        QCOMPARE(record.value("relation").toString(), "self");
        QVERIFY(record.value("banner").toMap().contains("color_from"));

        QSignalSpy loaded(&service, &ProfileService::commentsLoaded);
        service.loadComments(f.me.id);
        QVERIFY(loaded.wait());
        // Taking the entry out empties the spy, so the result of the next wait is again the first
        // one.
        QList<QVariant> page = loaded.takeFirst();
        QCOMPARE(page.at(0).toInt(), f.me.id);
        QStringList expected;
        for (int i = 23; i > 13; --i)
            expected << QStringLiteral("Comment %1").arg(i);
        QCOMPARE(bodies(page.at(1).toList()), expected);
        QCOMPARE(page.at(2).toBool(), true);                     // more
        QCOMPARE(page.at(3).toMap().value("ok").toBool(), true); // can_write
        QCOMPARE(page.at(4).toString(), "members");              // own wall
        QCOMPARE(page.at(5).toBool(), false);                    // append
        // The first page is asked for by leaving the parameter out, not by sending a zero.
        QVERIFY(!f.dev->requestsTo("GET", QString("/api/users/%1/comments").arg(f.me.id))
                     .last()
                     .query.hasQueryItem("before"));

        // The cursor is the id of the oldest comment on the page just received, and the server
        // answers with older ones only. Here that is "Comment 14", so the next page starts at
        // "Comment 13" with no overlap.
        int before = page.at(1).toList().last().toMap().value("id").toInt();
        service.loadComments(f.me.id, before);
        QVERIFY(loaded.wait());
        page = loaded.takeFirst();
        QCOMPARE(f.dev->requestsTo("GET", QString("/api/users/%1/comments").arg(f.me.id))
                     .last()
                     .query.queryItemValue("before"),
                 QString::number(before));
        QCOMPARE(bodies(page.at(1).toList()).first(), "Comment 13");
        QCOMPARE(page.at(2).toBool(), true);
        // A page fetched with a cursor is marked as an addition to the list; one without is not,
        // and stands for the list from its start.
        QCOMPARE(page.at(5).toBool(), true);

        before = page.at(1).toList().last().toMap().value("id").toInt();
        service.loadComments(f.me.id, before);
        QVERIFY(loaded.wait());
        page = loaded.takeFirst();
        QCOMPARE(bodies(page.at(1).toList()), (QStringList{"Comment 3", "Comment 2", "Comment 1"}));
        QCOMPARE(page.at(2).toBool(), false);

        // A negative id asks for the first page.
        service.loadComments(f.me.id, -4);
        QVERIFY(loaded.wait());
        QCOMPARE(loaded.takeFirst().at(5).toBool(), false);

        // Another player's wall carries no permission; a reply without "more"
        // reads as false.
        f.dev->setOverride("GET", QString("/api/users/%1/comments").arg(pal),
                           DevOverride{200, {{"comments", QJsonArray()}}});
        service.loadComments(pal);
        QVERIFY(loaded.wait());
        page = loaded.takeFirst();
        QCOMPARE(page.at(2).toBool(), false);
        QVERIFY(page.at(3).toMap().isEmpty());
        QCOMPARE(page.at(4).toString(), QString());
    }

    // Other players' names and comments reach the profile page as it shows
    // them: nothing that would reorder or hide part of them, and a name
    // that leaves nothing visible reads as such.
    void playersTextAsShown()
    {
        CommunityFixture f;
        // U+202E makes the text after it display from right to left, so this name would look like
        // "invoiceexe.jpg". With the character removed it reads "invoicegpj.exe", which is what
        // the test expects below.
        const int disguised = f.addUser(QString("invoice") + QChar(0x202e) + "gpj.exe", "DIS#1");
        // Two zero-width spaces and a U+FEFF: the string is not empty, yet nothing of it can be
        // seen, so a plain check for emptiness would let it through.
        const int invisible = f.addUser(QString(2, QChar(0x200b)) + QChar(0xfeff), "INV#1");
        f.area.addComment(f.me.id, disguised,
                          QString("pay ") + QChar(0x202e) + "001" + QChar(0x202c) + " now\n" +
                              QChar(0x200f) + "!");
        f.area.addComment(f.me.id, invisible, "hi");
        ProfileService service;

        QSignalSpy profile(&service, &ProfileService::profileLoaded);
        service.loadProfile(invisible);
        QVERIFY(profile.wait());
        QCOMPARE(profile[0].at(1).toMap().value("username").toString(), "(no visible name)");

        // The cosmetic title a profile carries (a record inside the record)
        // is one plain line too: no override, isolate or line break.
        const QString title = QString("Vet") + QChar(0x202e) + "eran" + QChar(0x2067) + "\n" +
                              "[INFO] forged" + QChar(0x2069) + QChar(0xfff9);
        // The reply is replaced as a whole to put a nested title record into it, so that cleaning
        // only the top-level fields would not be enough to pass.
        f.dev->setOverride(
            "GET", QString("/api/users/%1/profile").arg(disguised),
            DevOverride::answer(
                200, {{"profile", QJsonObject{{"user_id", disguised},
                                              {"username", "Dis"},
                                              {"title", QJsonObject{{"key", "veteran"},
                                                                    {"title", title}}}}}}));
        service.loadProfile(disguised);
        QVERIFY(profile.wait());
        const QVariantMap shownTitle = profile[1].at(1).toMap().value("title").toMap();
        // The override, the isolate pair and U+FFF9 disappear without a trace, while the line
        // break turns into one space. Otherwise the forged part could start a line of its own.
        QCOMPARE(shownTitle.value("title").toString(), "Veteran [INFO] forged");
        QCOMPARE(shownTitle.value("key").toString(), "veteran");

        QSignalSpy loaded(&service, &ProfileService::commentsLoaded);
        service.loadComments(f.me.id);
        QVERIFY(loaded.wait());
        const QVariantList comments = loaded.takeFirst().at(1).toList();
        // Newest first again: "hi" was added last and is at index 0, the "pay" comment at index 1.
        QCOMPARE(comments.size(), 2);
        const QVariantMap hi = comments.at(0).toMap();
        QCOMPARE(hi.value("author").toMap().value("username").toString(), "(no visible name)");
        const QVariantMap pay = comments.at(1).toMap();
        QCOMPARE(pay.value("author").toMap().value("username").toString(), "invoicegpj.exe");
        // Bodies follow looser rules than names and titles. The override and its closing U+202C
        // are removed, but the line break stays, and so does the right-to-left mark U+200F.
        QCOMPARE(pay.value("body").toString(), QString("pay 001 now\n") + QChar(0x200f) + "!");
    }

    void writingHidingDeletingReporting()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        f.area.setCommentPermission(pal, "friends");
        // The three comments cover the different rights: one by Pal on the signed-in user's wall,
        // one by Pal on Pal's own wall, and one on Pal's wall that starts out hidden.
        const int onMine = f.area.addComment(f.me.id, pal, "Nice profile");
        const int onHis = f.area.addComment(pal, pal, "My own words");
        const int hiddenOnHis = f.area.addComment(pal, f.addUser("Troll"), "rude", {}, true);
        ProfileService service;
        QSignalSpy failed(&service, &ProfileService::actionFailed);

        // Friends only: the wall says so, and a post is refused with its text.
        QSignalSpy loaded(&service, &ProfileService::commentsLoaded);
        service.loadComments(pal);
        QVERIFY(loaded.wait());
        const QVariantMap canWrite = loaded[0].at(3).toMap();
        QCOMPARE(canWrite.value("ok").toBool(), false);
        QCOMPARE(canWrite.value("message").toString(), "Only friends of Pal can comment here.");
        // A hidden comment's text is not for visitors.
        for (const QVariant &c : loaded[0].at(1).toList()) {
            const QVariantMap comment = c.toMap();
            if (comment.value("id").toInt() == hiddenOnHis) {
                QVERIFY(comment.value("hidden").toBool());
                // The key itself has to be absent; a record with an empty body would not pass.
                QVERIFY(!comment.contains("body"));
            }
        }
        service.addComment(pal, "Hi");
        QVERIFY(failed.wait());
        QCOMPARE(failed.takeFirst().at(0).toString(), "Only friends of Pal can comment here.");

        // The wall's setting stays at "friends"; the friendship alone turns the refusal above into
        // an accepted post.
        f.area.addFriendship(pal, f.me.id, true);
        QSignalSpy added(&service, &ProfileService::commentAdded);
        // Outer spaces, markup, the ampersand and the final line break must survive in both
        // directions, in the JSON sent and in the record emitted. Trimming or escaping anywhere on
        // the way would break one of the two comparisons.
        const QString text = "  Hello <b>Pal</b> & co\n";
        service.addComment(pal, text);
        QVERIFY(added.wait());
        QCOMPARE(added[0].at(0).toInt(), pal);
        QCOMPARE(added[0].at(1).toMap().value("body").toString(), text);
        QCOMPARE(f.dev->requestsTo("POST", QString("/api/users/%1/comments").arg(pal)).last().json,
                 (QJsonObject{{"body", text}}));

        QSignalSpy hidden(&service, &ProfileService::commentHiddenChanged);
        service.setCommentHidden(onMine, true);
        QVERIFY(hidden.wait());
        // The signal carries the comment's id and its new state, so one signal serves both hiding
        // and showing.
        QCOMPARE(hidden.takeFirst(), (QVariantList{onMine, true}));
        QVERIFY(f.area.commentHidden(onMine));
        service.setCommentHidden(onMine, false);
        QVERIFY(hidden.wait());
        QCOMPARE(hidden.takeFirst(), (QVariantList{onMine, false}));
        QVERIFY(!f.area.commentHidden(onMine));
        // Only the wall's owner hides.
        service.setCommentHidden(onHis, true);
        QVERIFY(failed.wait());
        QCOMPARE(failed.takeFirst().at(0).toString(), "Only the profile owner can hide comments.");

        QSignalSpy reported(&service, &ProfileService::commentReported);
        service.reportComment(onHis, QString());
        QVERIFY(reported.wait());
        QCOMPARE(reported.takeFirst(),
                 (QVariantList{onHis, "Thanks! Our team will review this comment."}));
        QCOMPARE(f.area.reports().last(), (QPair<int, QString>{onHis, QString()}));
        // An empty reason is still sent as an empty string; the key is not left out.
        QCOMPARE(
            f.dev->requestsTo("POST", QString("/api/comments/%1/report").arg(onHis)).last().json,
            (QJsonObject{{"reason", ""}}));
        // This success has no message in it, so the service supplies its own thanks. The report
        // before it passed on the server's wording.
        f.dev->setOverride("POST", QString("/api/comments/%1/report").arg(onHis),
                           DevOverride{200, {}});
        service.reportComment(onHis, "spam");
        QVERIFY(reported.wait());
        QCOMPARE(reported.takeFirst(), (QVariantList{onHis, "Thanks! The team will take a look."}));

        QSignalSpy deleted(&service, &ProfileService::commentDeleted);
        // Pal wrote this comment, but it is on the signed-in user's wall, and that is enough to
        // delete it. The one on Pal's wall, also written by Pal, is refused.
        service.deleteComment(onMine);
        QVERIFY(deleted.wait());
        QCOMPARE(deleted.takeFirst().at(0).toInt(), onMine);
        QVERIFY(!f.area.commentExists(onMine));
        service.deleteComment(onHis);
        QVERIFY(failed.wait());
        QCOMPARE(failed.takeFirst().at(0).toString(), "You cannot delete this comment.");

        QSignalSpy saved(&service, &ProfileService::permissionSaved);
        service.setPermission("off");
        QVERIFY(saved.wait());
        QCOMPARE(saved.takeFirst().at(0).toString(), "off");
        // A value that is not accepted ends in the general failure signal, and no saved signal is
        // expected for it.
        service.setPermission("everyone");
        QVERIFY(failed.wait());
        QCOMPARE(failed.takeFirst().at(0).toString(), "Unknown setting.");
    }

    void failureTexts_data()
    {
        QTest::addColumn<QString>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("fallback");

        // Each row ties a call to the method and path it must request. If the service used another
        // route, the override would not apply and the expected text would not come.
        QTest::newRow("profile") << "profile" << QByteArray("GET") << "/api/users/5/profile"
                                 << "This profile is not available.";
        QTest::newRow("comments") << "comments" << QByteArray("GET") << "/api/users/5/comments"
                                  << "Comments could not be loaded.";
        QTest::newRow("add") << "add" << QByteArray("POST") << "/api/users/5/comments"
                             << "The comment could not be posted.";
        QTest::newRow("delete") << "delete" << QByteArray("DELETE") << "/api/comments/5"
                                << "The comment could not be deleted.";
        // Hiding and showing share method and path and differ only in the value sent, so the
        // fallback text has to be chosen from that value.
        QTest::newRow("hide") << "hide" << QByteArray("PUT") << "/api/comments/5/hidden"
                              << "The comment could not be hidden.";
        QTest::newRow("show") << "show" << QByteArray("PUT") << "/api/comments/5/hidden"
                              << "The comment could not be shown again.";
        QTest::newRow("report") << "report" << QByteArray("POST") << "/api/comments/5/report"
                                << "The comment could not be reported.";
        QTest::newRow("permission")
            << "permission" << QByteArray("PUT") << "/api/user/comment-permission"
            << "The setting could not be saved.";
    }
    void failureTexts()
    {
        QFETCH(QString, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, fallback);
        CommunityFixture f;
        ProfileService service;
        // All three failure signals feed one list, so a row need not know which of them its call
        // uses. The id that the profile and comment failures carry first is dropped.
        QStringList texts;
        const auto record = [&texts](int, const QString &message) { texts << message; };
        connect(&service, &ProfileService::profileFailed, this, record);
        connect(&service, &ProfileService::commentsFailed, this, record);
        connect(&service, &ProfileService::actionFailed, this,
                [&texts](const QString &message) { texts << message; });
        // The names match the "call" column; whatever is not listed, which is only "permission",
        // falls to the last branch.
        auto run = [&] {
            if (call == "profile")
                service.loadProfile(5);
            else if (call == "comments")
                service.loadComments(5);
            else if (call == "add")
                service.addComment(5, "x");
            else if (call == "delete")
                service.deleteComment(5);
            else if (call == "hide")
                service.setCommentHidden(5, true);
            else if (call == "show")
                service.setCommentHidden(5, false);
            else if (call == "report")
                service.reportComment(5, "x");
            else
                service.setPermission("friends");
        };
        // With the connection dropped there is no reply to take a message from. The text for this
        // is the same for every call and is not the row's own fallback.
        DevOverride dropped;
        dropped.dropConnection = true;
        // The server's message wins if something visible is left after cleaning; a missing, empty
        // or invisible one gives the row's fallback. "No", U+202E, " way" and a bell character
        // become "No way". The 900000 letters are cut to kTextChars characters in total, the last
        // of which is the ellipsis, hence the minus one.
        const QList<QPair<DevOverride, QString>> cases{
            {dropped, "The server is not reachable right now."},
            {DevOverride{403, {{"message", "Not yours"}}}, "Not yours"},
            {DevOverride{403, {{"message", ""}}}, fallback},
            {DevOverride{500, {}}, fallback},
            // The server's words are shown as one plain, bounded text.
            {DevOverride{403, {{"message", QString::fromUtf8("\u202e\u200b")}}}, fallback},
            {DevOverride{403, {{"message", QString::fromUtf8("No\u202e way\u0007")}}}, "No way"},
            {DevOverride{403, {{"message", QString(900000, QLatin1Char('x'))}}},
             QString(PeerText::kTextChars - 1, QLatin1Char('x')) + QChar(0x2026)},
        };
        for (const auto &[control, expected] : cases) {
            f.dev->setOverride(method, path, control);
            run();
            // One call must give exactly one text. Taking it out returns the list to empty, so a
            // late duplicate would spoil the next case.
            QTRY_COMPARE(texts.size(), 1);
            QCOMPARE(texts.takeFirst(), expected);
        }
    }

    void openProfileSendsNothing()
    {
        CommunityFixture f;
        ProfileService service;
        QSignalSpy open(&service, &ProfileService::openRequested);
        // The id is passed on as it is, zero included. The signals are counted without a wait
        // because they are emitted inside the call.
        service.openProfile(0);
        service.openProfile(f.me.id);
        QCOMPARE(open.count(), 2);
        QCOMPARE(open[0].at(0).toInt(), 0);
        QCOMPARE(open[1].at(0).toInt(), f.me.id);
        QCOMPARE(f.dev->requests().size(), 0);
    }

    void repliesAfterSignOutAreDropped()
    {
        CommunityFixture f;
        const int pal = f.addUser("Pal");
        const int comment = f.area.addComment(f.me.id, pal, "x");
        ProfileService service;
        QSignalSpy any(&service, &ProfileService::profileLoaded);
        QSignalSpy comments(&service, &ProfileService::commentsLoaded);
        QSignalSpy deleted(&service, &ProfileService::commentDeleted);
        QSignalSpy failed(&service, &ProfileService::actionFailed);
        // The delay keeps all four replies outstanding until the requests have been invalidated;
        // without it one could be delivered first.
        DevOverride slow;
        slow.delayMs = 200;
        f.dev->setOverride("*", "/api/*", slow);
        service.loadProfile(pal);
        service.loadComments(pal);
        service.deleteComment(comment);
        // No user with this id was added, so this request stands for a reply that would end in a
        // failure signal. Those must be dropped as well as successes.
        service.addComment(99999, "lost");
        service.invalidateRequests();
        // Waiting for the server to have answered all four is what gives the zero below its
        // meaning: the replies did come and were ignored.
        QVERIFY(f.waitForReplies(4));
        // The server having answered does not mean that the client has handled it yet, so pending
        // events are run before the signals are counted.
        QCoreApplication::processEvents();
        QCOMPARE(any.count() + comments.count() + deleted.count() + failed.count(), 0);

        // The next session's requests deliver as usual.
        f.dev->clearOverrides();
        // Invalidating affects only requests made before it; the same service object goes on
        // working.
        service.loadProfile(pal);
        QVERIFY(any.wait());
    }

    // A profile, wall or page that answers after another player's profile
    // was asked for is not shown under it.
    void repliesForAnotherProfileAreDropped()
    {
        CommunityFixture f;
        const int first = f.addUser("First"), second = f.addUser("Second");
        ProfileService service;
        QSignalSpy profiles(&service, &ProfileService::profileLoaded);
        QSignalSpy profileFailures(&service, &ProfileService::profileFailed);
        QSignalSpy comments(&service, &ProfileService::commentsLoaded);
        QSignalSpy commentFailures(&service, &ProfileService::commentsFailed);

        DevOverride slow;
        slow.delayMs = 250;
        // The pattern covers both the profile and the comments of the first player. Their replies
        // are held back 250 ms, so they arrive after the second player has been asked for.
        f.dev->setOverride("GET", QString("/api/users/%1/*").arg(first), slow);
        service.loadProfile(first);
        service.loadComments(first);
        service.loadProfile(second);
        service.loadComments(second);
        QVERIFY(f.waitForReplies(4));
        QCoreApplication::processEvents();
        // Four replies came in, but only the second player's profile and comments are delivered.
        QCOMPARE(profiles.count(), 1);
        QCOMPARE(profiles[0].at(0).toInt(), second);
        QCOMPARE(comments.count(), 1);
        QCOMPARE(comments[0].at(0).toInt(), second);

        // Failures of the superseded profile are not shown either.
        DevOverride slowFailure{404, {{"message", "gone"}}};
        slowFailure.delayMs = 250;
        f.dev->setOverride("GET", QString("/api/users/%1/*").arg(first), slowFailure);
        service.loadProfile(first);
        service.loadComments(first);
        service.loadProfile(second);
        service.loadComments(second);
        // The number counts replies since the fixture was made, not since the last wait: four from
        // the first round and four from this one. The two loads further down bring it to ten.
        QVERIFY(f.waitForReplies(8));
        QCoreApplication::processEvents();
        QCOMPARE(profileFailures.count(), 0);
        QCOMPARE(commentFailures.count(), 0);
        // One delivery for the second player from each round; the spy has not been cleared in
        // between.
        QCOMPARE(profiles.count(), 2);

        // Two loads of the same profile both deliver.
        f.dev->clearOverrides();
        service.loadProfile(second);
        service.loadProfile(second);
        QVERIFY(f.waitForReplies(10));
        QCoreApplication::processEvents();
        // Two more than before. A reply is judged by the player it belongs to, not by whether it
        // answers the latest request, so an earlier load of the same profile is still delivered.
        QCOMPARE(profiles.count(), 4);
    }
};

QUARNS_TEST_MAIN(TestProfileService)
#include "tst_profileservice.moc"
