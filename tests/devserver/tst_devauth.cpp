/*
 * Drives the development server over real HTTP and compares its answers with the state set
 * directly on its auth area. Every test, and every data row, gets a new server with one user,
 * Alice, and an access token that goes with each request. Requests are asynchronous: a test sends
 * one, waits for it to finish, then reads status or body and releases the reply. Settings such as
 * the waiting period or the hold must be in place before the request they are meant to affect.
 */
#include "TestEnvironment.h"

#include "devserver/AuthArea.h"
#include "devserver/DevServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

// The stand-in's display-name rules: the server's name rule, the waiting
// period reported in the profile, and the hold on the profile's answers that
// lets a test see a view while the name-change state is still on its way.
class TestDevAuth : public QObject {
    Q_OBJECT

    DevServer *server = nullptr;
    // Outlives the single servers; each request takes its address from the server current at that
    // moment.
    QNetworkAccessManager nam;
    QString access;

    // Returns at once with the request still under way; the caller waits with finish() and later
    // releases the reply. Without a body argument an empty JSON object is sent, also for GET.
    QNetworkReply *send(const QByteArray &verb, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl(server->apiUrl() + path));
        request.setRawHeader("Authorization", "Bearer " + access.toLatin1());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return nam.sendCustomRequest(request, verb, QJsonDocument(body).toJson());
    }
    // A reply that has already finished won't emit the signal again, so the state is checked
    // before waiting. The result is false when the time runs out.
    static bool finish(QNetworkReply *reply, int timeoutMs = 5000)
    {
        QSignalSpy done(reply, &QNetworkReply::finished);
        return reply->isFinished() || done.wait(timeoutMs);
    }
    // Reading consumes the body, so call this once per reply and keep the object if several fields
    // are needed.
    static QJsonObject json(QNetworkReply *reply)
    {
        return QJsonDocument::fromJson(reply->readAll()).object();
    }
    // Gives 0 when no HTTP response arrived, which matches none of the expected codes.
    static int status(QNetworkReply *reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private Q_SLOTS:
    // Runs before each data row too, so a name change in one row can't start a waiting period for
    // the next.
    void init()
    {
        server = new DevServer(DevServer::Options{false});
        // The server has to be started before any request is sent to its address.
        QVERIFY(server->start() != 0);
        const DevUser &user = server->accounts().addUser("a@b.c", "pw", "Alice");
        access = server->accounts().issueTokens(user.id).access;
    }
    void cleanup()
    {
        delete server;
        server = nullptr;
    }

    void nameRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("three letters") << "Abc" << true;
        QTest::newRow("letters, digits, blank, _ and -") << "Ab_c-d 9" << true;
        // With the rows for two, three and thirty-one characters, this pins both ends of the
        // range: 3 and 30 pass, 2 and 31 fail.
        QTest::newRow("thirty characters") << QString("A").repeated(30) << true;
        QTest::newRow("two characters") << "Ab" << false;
        QTest::newRow("thirty-one characters") << QString("A").repeated(31) << false;
        QTest::newRow("digit first") << "1abc" << false;
        QTest::newRow("blank first") << " Abc" << false;
        QTest::newRow("two blanks in a row") << "Ab  cd" << false;
        QTest::newRow("markup") << "Ab<b>" << false;
        QTest::newRow("non-ASCII letter") << QString::fromUtf8("Äbc") << false;
    }

    void nameRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        // Each name is checked twice, by the rule itself and then through the endpoint, so the two
        // can't drift apart unnoticed.
        QCOMPARE(AuthArea::isValidDisplayName(name), valid);
        QNetworkReply *reply = send("PUT", "/api/user/nickname", {{"nickname", name}});
        QVERIFY(finish(reply));
        // A refused name gives 422, and its message must state the length limits whichever part of
        // the rule was broken.
        QCOMPARE(status(reply), valid ? 200 : 422);
        if (!valid)
            QVERIFY(json(reply).value("message").toString().contains("3 to 30 characters"));
        reply->deleteLater();
    }

    void waitingPeriodAfterAChange()
    {
        server->area<AuthArea>()->setNameChangeCooldownHours(5);
        QNetworkReply *first = send("GET", "/api/user/profile");
        QVERIFY(finish(first));
        // Setting a period of five hours blocks nothing by itself: until a name has been changed,
        // the profile reports it as available with 0 hours left.
        QCOMPARE(
            json(first).value("name_change").toObject(),
            (QJsonObject{{"display_name_available", true}, {"display_name_hours_remaining", 0}}));
        first->deleteLater();

        QNetworkReply *change = send("PUT", "/api/user/nickname", {{"nickname", "Alice Two"}});
        QVERIFY(finish(change));
        QCOMPARE(json(change).value("username").toString(), QString("Alice Two"));
        change->deleteLater();

        QNetworkReply *after = send("GET", "/api/user/profile");
        QVERIFY(finish(after));
        // Read straight after the change, the remaining time is still the full 5 hours.
        QCOMPARE(
            json(after).value("name_change").toObject(),
            (QJsonObject{{"display_name_available", false}, {"display_name_hours_remaining", 5}}));
        after->deleteLater();

        QNetworkReply *again = send("PUT", "/api/user/nickname", {{"nickname", "Alice Three"}});
        QVERIFY(finish(again));
        // "Alice Three" is a valid name, so the refusal comes from the waiting period: 429, not
        // the 422 of a bad name.
        QCOMPARE(status(again), 429);
        again->deleteLater();
    }

    void heldProfileAnswersComeOnRelease()
    {
        AuthArea *area = server->area<AuthArea>();
        area->setHoldProfileAnswers(true);
        QNetworkReply *reply = send("GET", "/api/user/profile");
        QSignalSpy done(reply, &QNetworkReply::finished);
        // The request reaches the server some time after send() returns, so the count is polled
        // until it shows 1.
        QTRY_COMPARE(area->heldProfileAnswers(), 1);
        // The wait is expected to time out: 200 ms without the finished signal shows that the
        // answer is really being held.
        QVERIFY(!done.wait(200));
        // The answer carries the state of the moment it is released.
        area->setNameChangeCooldownHours(2);
        // Only profile answers are held, so this change completes while the earlier GET is still
        // waiting.
        QNetworkReply *change = send("PUT", "/api/user/nickname", {{"nickname", "Alice Held"}});
        QVERIFY(finish(change));
        change->deleteLater();
        // Ending the hold releases the waiting answers within the call, so the count is 0 on the
        // very next line.
        area->setHoldProfileAnswers(false);
        QCOMPARE(area->heldProfileAnswers(), 0);
        QVERIFY(finish(reply));
        const QJsonObject body = json(reply);
        // The GET was sent while the name was still "Alice". Seeing "Alice Held" and 2 hours shows
        // that the body was built on release, not on arrival.
        QCOMPARE(body.value("user").toObject().value("username").toString(), QString("Alice Held"));
        QCOMPARE(body.value("name_change").toObject().value("display_name_hours_remaining").toInt(),
                 2);
        reply->deleteLater();
    }
};

QUARNS_TEST_MAIN(TestDevAuth)

#include "tst_devauth.moc"
