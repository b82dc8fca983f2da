#pragma once

#include <QAbstractListModel>
#include <QString>

class MessengerHistory;

// The open chat as a list for the chat view: one row per history entry of
// the shown peer, oldest first. It keeps no copy of the entries; rows are
// read from the history, whose signals insert, refresh and reset rows.
class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        KindRole,
        MineRole,
        BodyRole,
        AtRole,
        SendStateRole,
        ErrorRole,
        ReportableRole,
        ReportedRole,
        NoticeRole,
        NoticeArgRole,
        NewDayRole,
    };
    Q_ENUM(Role)

    ChatMessageModel(MessengerHistory *history, QObject *parent = nullptr);

    void setPeer(int peer);
    int peer() const { return m_peer; }
    // While set, every own message that failed reads as failed for this
    // reason, whatever the reason was when it failed: none of them can go
    // from this computer any more (its chat device was removed). Empty: each
    // says its own.
    void setUnsentReason(const QString &code);
    int count() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    void onAppended(int peer, int index);
    void onChanged(int peer, int index);
    void onMoved(int peer, int from, int to);
    // The rows whose "newDay" may change with rows first..last.
    void daysChanged(int first, int last);
    void onCleared();
    int chatSize() const;

    MessengerHistory *m_history;
    int m_peer = 0;
    int m_rows = 0;
    QString m_unsentReason;
};
