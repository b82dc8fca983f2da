/*
 * Serves one peer's history entries to Qt views, reading each entry from MessengerHistory at the
 * moment a view asks for it. Held here are the shown peer, the row count last announced to views
 * and a reason that overrides those of failed messages. History signals reach the handlers
 * connected in the constructor, which ignore other peers, announce the change between Qt's begin
 * and end calls and refresh the day flags that depend on a neighbouring row. The handlers for
 * added and cleared entries read the new size, so the history must have changed before it signals.
 */
#include "messenger/ChatMessageModel.h"

#include "messenger/MessengerHistory.h"

#include "platform/PeerText.h"

#include <QDateTime>

#include <algorithm>

ChatMessageModel::ChatMessageModel(MessengerHistory *history, QObject *parent)
    : QAbstractListModel(parent)
    , m_history(history)
{
    connect(history, &MessengerHistory::appended, this, &ChatMessageModel::onAppended);
    connect(history, &MessengerHistory::changed, this, &ChatMessageModel::onChanged);
    connect(history, &MessengerHistory::moved, this, &ChatMessageModel::onMoved);
    connect(history, &MessengerHistory::cleared, this, &ChatMessageModel::onCleared);
}

// No peer and a closed history both count as empty. onAppended does not use this: it asks the
// history for the size directly.
int ChatMessageModel::chatSize() const
{
    if (m_peer <= 0 || !m_history->isOpen())
        return 0;
    return int(m_history->chat(m_peer).size());
}

void ChatMessageModel::setPeer(int peer)
{
    if (peer == m_peer)
        return;
    beginResetModel();
    m_peer = peer;
    // The count changes between the begin and end calls, so views never see it disagree with what
    // was announced.
    m_rows = chatSize();
    endResetModel();
    Q_EMIT countChanged();
}

void ChatMessageModel::setUnsentReason(const QString &code)
{
    if (code == m_unsentReason)
        return;
    // Only ErrorRole depends on the reason, so the rows stay and just that role is refreshed.
    m_unsentReason = code;
    if (m_rows > 0)
        Q_EMIT dataChanged(createIndex(0, 0), createIndex(m_rows - 1, 0), {ErrorRole});
}

int ChatMessageModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row of this flat list, and rows have no children.
    return parent.isValid() ? 0 : m_rows;
}

QVariant ChatMessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows || m_peer <= 0)
        return {};
    // m_rows is the count last announced, so the list itself is checked again: it may be absent or
    // shorter.
    const QList<ChatEntry> *chat = m_history->cached(m_peer);
    if (!chat || index.row() >= chat->size() || role < MessageIdRole || role > NewDayRole)
        return {};
    const ChatEntry &e = chat->at(index.row());
    switch (role) {
    case MessageIdRole:
        return e.id;
    case KindRole:
        return e.kind;
    case MineRole:
        return e.mine;
    case BodyRole:
        // Kept as written (and as franked); shown without what would
        // reorder or hide part of it.
        return PeerText::message(e.body);
    case AtRole:
        return QDateTime::fromMSecsSinceEpoch(e.at).toLocalTime();
    case SendStateRole:
        return e.state;
    case ErrorRole:
        if (!m_unsentReason.isEmpty() && e.mine && e.state == QLatin1String("failed"))
            return m_unsentReason;
        return e.error;
    case ReportableRole:
        return !e.mine && e.kind == QLatin1String("text") && !e.reported && !e.fk.isEmpty();
    case ReportedRole:
        return e.reported;
    case NoticeRole:
        return e.notice;
    case NoticeArgRole:
        return e.arg;
    case NewDayRole: {
        // The first row opens a day; a later one does when its local date differs from that of the
        // row above, as with 23:59 followed by 00:01.
        if (index.row() == 0)
            return true;
        const QDate day = QDateTime::fromMSecsSinceEpoch(e.at).toLocalTime().date();
        const QDate before =
            QDateTime::fromMSecsSinceEpoch(chat->at(index.row() - 1).at).toLocalTime().date();
        return day != before;
    }
    }
    return {};
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"},
        {KindRole, "kind"},
        {MineRole, "mine"},
        {BodyRole, "body"},
        {AtRole, "at"},
        {SendStateRole, "sendState"},
        {ErrorRole, "error"},
        {ReportableRole, "reportable"},
        {ReportedRole, "reported"},
        {NoticeRole, "notice"},
        {NoticeArgRole, "noticeArg"},
        {NewDayRole, "newDay"},
    };
}

void ChatMessageModel::onAppended(int peer, int index)
{
    if (peer != m_peer || peer <= 0)
        return;
    // A single insert is right only if the history grew by one. With 5 rows shown, size 6 and an
    // index from 0 to 5 insert; size 8 resets.
    const int size = int(m_history->chat(peer).size());
    if (index < 0 || index > m_rows || size != m_rows + 1) {
        // Rows the model never showed (a closed history keeps its chats in
        // memory only): start over rather than insert out of place.
        beginResetModel();
        m_rows = size;
        endResetModel();
    } else {
        beginInsertRows(QModelIndex(), index, index);
        m_rows = size;
        endInsertRows();
        // A message placed by its time may land before other rows.
        daysChanged(index + 1, index + 1);
    }
    Q_EMIT countChanged();
}

void ChatMessageModel::onMoved(int peer, int from, int to)
{
    if (peer != m_peer || from < 0 || from >= m_rows || to < 0 || to >= m_rows || from == to)
        return;
    // Qt names the row the moved one goes before, counted before the move.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
    endMoveRows();
    // The rows between both places, and the one after them, have a new row above. A move from 2 to
    // 5 or from 5 to 2 refreshes rows 2 to 6.
    daysChanged(std::min(from, to), std::max(from, to) + 1);
}

void ChatMessageModel::daysChanged(int first, int last)
{
    // A message added at the end has no row below it: with 6 rows now, first is 6 and last becomes
    // 5, so nothing is sent.
    last = std::min(last, m_rows - 1);
    if (first < 0 || first > last)
        return;
    Q_EMIT dataChanged(createIndex(first, 0), createIndex(last, 0), {NewDayRole});
}

void ChatMessageModel::onChanged(int peer, int index)
{
    if (peer != m_peer || index < 0 || index >= m_rows)
        return;
    const QModelIndex i = createIndex(index, 0);
    // An empty role list tells views that any role may have changed.
    Q_EMIT dataChanged(i, i, {});
}

void ChatMessageModel::onCleared()
{
    beginResetModel();
    m_rows = chatSize();
    endResetModel();
    Q_EMIT countChanged();
}
