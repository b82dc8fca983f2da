/*
 * Turns the server list into rows a view can read by role, and keeps measured pings beside the
 * records rather than in them. setServers() swaps in a whole list as the smallest set of row
 * signals, then rebuilds the id index and the online count. setPing() uses that index to reach the
 * rows of one server between two lists. data() answers from the records and, for the ping, from
 * the separate ping table, so that table must be current before a dataChanged goes out.
 */
#include "services/ServerListModel.h"

#include <utility>

namespace {

// The record key behind each field role, as the server spells it.
const char *fieldKey(int role)
{
    // Roles without a plain field behind them give a null pointer, which data() turns into an
    // empty value.
    switch (role) {
    case ServerListModel::ServerIdRole:
        return "id";
    case ServerListModel::TitleRole:
        return "title";
    case ServerListModel::StatusRole:
        return "status";
    case ServerListModel::PlayersRole:
        return "players";
    case ServerListModel::MaxPlayersRole:
        return "maxPlayers";
    case ServerListModel::ConnectUrlRole:
        return "connectUrl";
    case ServerListModel::IpPortRole:
        return "ipPort";
    case ServerListModel::VersionRole:
        return "version";
    case ServerListModel::MapRole:
        return "map";
    case ServerListModel::CategoryRole:
        return "category";
    case ServerListModel::DescriptionRole:
        return "description";
    case ServerListModel::WipeAtRole:
        return "wipeAt";
    case ServerListModel::RequiresModPackRole:
        return "requiresModPack";
    case ServerListModel::ModPackNameRole:
        return "modPackName";
    case ServerListModel::ModPackVersionRole:
        return "modPackVersion";
    case ServerListModel::ModPackSizeRole:
        return "modPackSize";
    case ServerListModel::GameIdentifierRole:
        return "gameIdentifier";
    case ServerListModel::BannerUrlRole:
        return "bannerUrl";
    case ServerListModel::PosterUrlRole:
        return "posterUrl";
    default:
        return nullptr;
    }
}

} // namespace

ServerListModel::ServerListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

ServerListModel::~ServerListModel() = default;

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const QJsonObject &server = m_rows.at(index.row());
    switch (role) {
    case RecordRole:
        return server.toVariantMap();
    case HasPingTargetRole:
        // The record's own "ping" object only tells that there is something to measure; the
        // measured value comes from m_pings under PingRole.
        return server.value(QLatin1String("ping")).isObject();
    case PingRole:
        return pingOf(server.value(QLatin1String("id")).toString());
    default:
        break;
    }
    const char *key = fieldKey(role);
    if (!key)
        return {};
    const QJsonValue value = server.value(QLatin1String(key));
    // A missing field stays undefined for the view, as in the record.
    return value.isUndefined() ? QVariant() : value.toVariant();
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    QHash<int, QByteArray> names{
        {RecordRole, "record"},
        {ServerIdRole, "serverId"},
        {HasPingTargetRole, "hasPingTarget"},
        {PingRole, "ping"},
    };
    // Relies on the enum order: every role from TitleRole to PosterUrlRole needs a case in
    // fieldKey(), or it gets an empty name here. ServerIdRole stays outside the range because its
    // role name, "serverId", differs from its record key, "id".
    for (int role = TitleRole; role <= PosterUrlRole; ++role)
        names.insert(role, fieldKey(role));
    return names;
}

QVariantMap ServerListModel::get(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows.at(row).toVariantMap();
}

QVariantMap ServerListModel::recordOf(const QString &serverId) const
{
    if (serverId.isEmpty())
        return {};
    // The hash holds the rows of an id newest first.
    const auto found = m_rowsById.constFind(serverId);
    return found == m_rowsById.constEnd() ? QVariantMap() : m_rows.at(*found).toVariantMap();
}

QVariant ServerListModel::pingOf(const QString &serverId) const
{
    if (serverId.isEmpty())
        return {};
    const auto found = m_pings.constFind(serverId);
    return found == m_pings.constEnd() ? QVariant() : QVariant(*found);
}

void ServerListModel::setServers(const QJsonArray &servers, const QVariantMap &pings)
{
    QList<QJsonObject> rows;
    rows.reserve(servers.size());
    // An element that is no object becomes an empty record instead of being skipped, so row n
    // still matches the n-th element.
    for (const QJsonValue &value : servers)
        rows.append(value.toObject());
    QHash<QString, int> newPings;
    for (auto it = pings.constBegin(); it != pings.constEnd(); ++it)
        newPings.insert(it.key(), it.value().toInt());

    // Row by row rather than a reset: a view keeps its scroll position and
    // its items, and a list that did not change costs nothing to show.
    const int before = int(m_rows.size());
    const int after = int(rows.size());
    // Surplus rows go first, so the comparison below runs only over rows both lists have. With 5
    // rows before and 3 after, rows 3 to 4 are removed and kept is 3.
    if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows.resize(after);
        endRemoveRows();
    }
    const int kept = int(m_rows.size());
    // The new pings are in place before any dataChanged, since a view may call data() from within
    // that signal. An id missing from the new table counts as unmeasured again.
    const QHash<QString, int> oldPings = std::exchange(m_pings, newPings);
    // -2 stands for "never measured" (-1 is a measurement without reply).
    const auto pingChanged = [&](const QJsonObject &server) {
        const QString id = server.value(QLatin1String("id")).toString();
        return !id.isEmpty() && oldPings.value(id, -2) != m_pings.value(id, -2);
    };
    int firstChanged = -1;
    // Joins neighbouring changed rows into one signal. The loop runs one step past the last kept
    // row, where changed is false, to close a run that reaches the end: with kept 5 and rows 1, 2
    // and 4 changed, it emits 1 to 2 at row 3 and 4 to 4 at row 5.
    for (int row = 0; row <= kept; ++row) {
        const bool changed =
            row < kept && (m_rows.at(row) != rows.at(row) || pingChanged(m_rows.at(row)) ||
                           pingChanged(rows.at(row)));
        if (changed) {
            m_rows[row] = rows.at(row);
            if (firstChanged < 0)
                firstChanged = row;
        } else if (firstChanged >= 0) {
            Q_EMIT dataChanged(index(firstChanged), index(row - 1));
            firstChanged = -1;
        }
    }
    if (after > kept) {
        beginInsertRows({}, kept, after - 1);
        m_rows.append(rows.mid(kept));
        endInsertRows();
    }

    // Filled in ascending row order because a multi-hash finds the newest entry of a key first: an
    // id at rows 2 and 7 makes recordOf() return row 7.
    m_rowsById.clear();
    int online = 0;
    for (int row = 0; row < after; ++row) {
        const QJsonObject &server = m_rows.at(row);
        const QString id = server.value(QLatin1String("id")).toString();
        if (!id.isEmpty())
            m_rowsById.insert(id, row);
        if (server.value(QLatin1String("status")).toString() == QLatin1String("online"))
            ++online;
    }
    // The count signals wait until rows, index and online count agree, so a handler reads finished
    // values.
    const bool onlineChanged = std::exchange(m_onlineCount, online) != online;
    if (before != after)
        Q_EMIT countChanged();
    if (onlineChanged)
        Q_EMIT onlineCountChanged();
    Q_EMIT delivered();
}

void ServerListModel::setPing(const QString &serverId, int milliseconds)
{
    if (serverId.isEmpty())
        return;
    const auto known = m_pings.constFind(serverId);
    // A first measurement counts as a change even when it is -1, because the row goes from
    // undefined to "no reply".
    const bool changed = known == m_pings.constEnd() || *known != milliseconds;
    m_pings.insert(serverId, milliseconds);
    if (!changed)
        return;
    // Entries with the same key lie next to each other in the hash, so the walk ends at the first
    // other key.
    for (auto it = m_rowsById.constFind(serverId);
         it != m_rowsById.constEnd() && it.key() == serverId; ++it) {
        const QModelIndex at = index(it.value());
        Q_EMIT dataChanged(at, at, {PingRole});
    }
}
