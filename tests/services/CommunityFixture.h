#pragma once

#include "DevServerFixture.h"

#include "devserver/CommunityArea.h"
#include "network/ApiClient.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

// An empty devserver with one signed-in player ("me") and the community
// area's controls, for the friends, inbox, profile and progress tests.
struct CommunityFixture {
    DevServerFixture dev;
    CommunityArea &area;
    DevUser me;
    // Every API reply handled while the fixture lives.
    QSignalSpy replies{&ApiClient::instance(), &ApiClient::requestFinished};

    CommunityFixture()
        : area(*dev->area<CommunityArea>())
        , me(dev.signInNewUser(QStringLiteral("Me"), QStringLiteral("ME#0001")))
    {
    }

    int addUser(const QString &name, const QString &friendId = {})
    {
        return dev->accounts()
            .addUser(name.toLower() + QStringLiteral("@example.test"), QStringLiteral("pw"), name,
                     friendId.isEmpty() ? name.toUpper() + QStringLiteral("#1000") : friendId)
            .id;
    }

    // Waits until `total` replies have reached their callbacks since the
    // fixture was made.
    bool waitForReplies(int total, int timeoutMs = 5000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (replies.count() < total && !deadline.hasExpired())
            replies.wait(int(std::max<qint64>(1, deadline.remainingTime())));
        return replies.count() >= total;
    }

    // A request of another computer (or player) with its own access
    // token, beside the launcher under test; the answer with its "_status".
    QJsonObject callAs(const QString &token, const QByteArray &method, const QString &path,
                       const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl(dev->apiUrl() + path));
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply *reply = m_nam.sendCustomRequest(
            request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            finished.wait();
        QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        answer.insert("_status",
                      reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        reply->deleteLater();
        return answer;
    }

    // Requests received for the path with the given query item.
    int requestsWith(const QByteArray &method, const QString &path, const QString &key,
                     const QString &value)
    {
        int n = 0;
        for (const DevRequest &r : dev->requestsTo(method, path)) {
            if (r.query.queryItemValue(key) == value)
                ++n;
        }
        return n;
    }

private:
    QNetworkAccessManager m_nam;
};
