#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>

// The launcher's news: the general feed and the latest news of one game
// server. Nothing is kept; every answer goes to the views in a signal.
class NewsService : public QObject {
    Q_OBJECT

public:
    explicit NewsService(QObject *parent = nullptr);
    ~NewsService() override;

    Q_INVOKABLE void fetchNews();
    // serverKey is the server's "id" in the server list.
    Q_INVOKABLE void fetchServerNews(const QString &serverKey);

Q_SIGNALS:
    void newsLoaded(const QJsonArray &news);
    void serverNewsLoaded(const QString &serverKey, const QJsonArray &news);
    void error(const QString &message);
};
