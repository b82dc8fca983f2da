#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QVariantMap>

// The game servers of the last server list as rows for the server page:
// one role per record field the page reads, the whole record, and the
// measured ping. A new list changes the rows in place (dataChanged for the
// rows that differ, rows added or removed at the end), so a reload keeps the
// view where it was; a ping result changes only the rows of that server
// (dataChanged on the ping role), so a ping burst never rebuilds a row.
// The page follows a delivered list here rather than through the list
// itself, which the script engine would turn into objects whole.
class ServerListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int onlineCount READ onlineCount NOTIFY onlineCountChanged)

public:
    enum ServerRoles {
        RecordRole = Qt::UserRole + 1,
        ServerIdRole,
        TitleRole,
        StatusRole,
        PlayersRole,
        MaxPlayersRole,
        ConnectUrlRole,
        IpPortRole,
        VersionRole,
        MapRole,
        CategoryRole,
        DescriptionRole,
        WipeAtRole,
        RequiresModPackRole,
        ModPackNameRole,
        ModPackVersionRole,
        ModPackSizeRole,
        GameIdentifierRole,
        BannerUrlRole,
        PosterUrlRole,
        HasPingTargetRole,
        PingRole,
    };
    Q_ENUM(ServerRoles)

    explicit ServerListModel(QObject *parent = nullptr);
    ~ServerListModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    // The servers whose status is "online".
    int onlineCount() const { return m_onlineCount; }

    // The record of a row as the server sent it; empty outside the rows.
    Q_INVOKABLE QVariantMap get(int row) const;
    // The record of the last row with that id; empty when no row has it
    // (records without an id are never found).
    Q_INVOKABLE QVariantMap recordOf(const QString &serverId) const;
    // The measured round trip of a server in whole milliseconds (-1: no
    // reply); undefined while it has never been measured.
    Q_INVOKABLE QVariant pingOf(const QString &serverId) const;

    // Makes the rows those of `servers`, row n showing its n-th record;
    // pings holds what is known so far, by server id. Ends with delivered(),
    // also when nothing changed.
    void setServers(const QJsonArray &servers, const QVariantMap &pings);
    // A new measurement of one server; every row with that id changes.
    void setPing(const QString &serverId, int milliseconds);

Q_SIGNALS:
    void countChanged();
    void onlineCountChanged();
    // A list arrived and the rows show it.
    void delivered();

private:
    QList<QJsonObject> m_rows;
    // Rows by server id; records without an id are never measured.
    QMultiHash<QString, int> m_rowsById;
    QHash<QString, int> m_pings;
    int m_onlineCount = 0;
};
