#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>

// The signed-in user's own categories of library games, stored by the web
// API. The list shown is always the server's: every change is sent and then
// the whole list is fetched again.
class CategoriesService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)

public:
    explicit CategoriesService(QObject *parent = nullptr);
    ~CategoriesService() override;

    QVariantList categories() const { return m_categories; }

    Q_INVOKABLE void fetch();
    Q_INVOKABLE void create(const QString &name);
    Q_INVOKABLE void rename(int categoryId, const QString &name);
    Q_INVOKABLE void remove(int categoryId);
    Q_INVOKABLE void addGame(int categoryId, int gameId);
    Q_INVOKABLE void removeGame(int categoryId, int gameId);
    Q_INVOKABLE QVariantList categoriesOfGame(int gameId) const;

public Q_SLOTS:
    // At sign-out: forgets the list and every answer still on its way.
    void clear();

Q_SIGNALS:
    void changed();
    void error(const QString &message);

private:
    // The games a category should hold once the server has taken the
    // user's latest changes. One save per category is on its way at a time;
    // changes made meanwhile go out with the next one, so quick clicks build
    // on each other instead of overwriting each other.
    // An accepted save stays here until a list fetched after it arrives, so
    // a click in between builds on it rather than on the older list.
    struct PendingContent {
        QList<int> wanted;
        bool inFlight = false;
        bool resend = false;
        // The last list the server accepted, and the fetch that will show it.
        QList<int> accepted;
        int settledByFetch = 0;
    };

    QList<int> gameIdsOf(int categoryId) const;
    void sendContent(int categoryId, const QVariantList &gameIds);
    void putContent(int categoryId);
    void afterChange(const QString &fallback, bool success, const QJsonObject &reply);

    QVariantList m_categories;
    // Game id -> ids of the categories that hold it, in list order; built
    // with each list, so the views' per-game question costs no walk.
    QHash<int, QVariantList> m_categoriesOfGame;
    QHash<int, PendingContent> m_pending;
    int m_fetchSequence = 0;
    int m_appliedFetch = 0;
    int m_session = 0;
};
