/*
 * Declares a QObject that holds a news record in plain members, read through inline getters and
 * written through setters that share one change signal.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// One news item as named properties. The news service hands news to the views
// as JSON records; this type exists for code that wants an object instead.
class NewsItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString content READ content WRITE setContent NOTIFY changed)
    Q_PROPERTY(QString imageUrl READ imageUrl WRITE setImageUrl NOTIFY changed)
    Q_PROPERTY(QString author READ author WRITE setAuthor NOTIFY changed)
    Q_PROPERTY(QDateTime publishedAt READ publishedAt WRITE setPublishedAt NOTIFY changed)
    Q_PROPERTY(int gameId READ gameId WRITE setGameId NOTIFY changed)

public:
    // Q_INVOKABLE on the constructor lets QMetaObject::newInstance create an item at run time.
    Q_INVOKABLE explicit NewsItem(QObject *parent = nullptr);
    ~NewsItem() override;

    int id() const { return m_id; }
    QString title() const { return m_title; }
    QString content() const { return m_content; }
    QString imageUrl() const { return m_imageUrl; }
    QString author() const { return m_author; }
    QDateTime publishedAt() const { return m_publishedAt; }
    int gameId() const { return m_gameId; }

    void setId(int value);
    void setTitle(const QString &value);
    void setContent(const QString &value);
    void setImageUrl(const QString &value);
    void setAuthor(const QString &value);
    void setPublishedAt(const QDateTime &value);
    void setGameId(int value);

Q_SIGNALS:
    // The NOTIFY signal of every property above, without saying which one changed: a new title
    // also makes bindings on author re-evaluate, and filling an item field by field can emit it
    // once per setter call.
    void changed();

private:
    // Both ids start at 0, the strings empty and the date invalid until set.
    int m_id = 0;
    QString m_title;
    QString m_content;
    QString m_imageUrl;
    QString m_author;
    QDateTime m_publishedAt;
    int m_gameId = 0;
};
