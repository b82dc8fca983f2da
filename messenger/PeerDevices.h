#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The chat devices of other users (and this user's other devices) whose
// signatures were checked, per user. A user whose list was fetched stays
// known when the list is empty: they have no device to write to.
class PeerDevices {
public:
    struct Device {
        int userId = 0;
        QString deviceId;
        QString curve; // Curve25519 identity key, base64, 43 characters
        QString ed;    // Ed25519 identity key, base64, 43 characters
        bool operator==(const Device &) const = default;
    };

    // What a fresh list changed: devices new or with new keys, devices
    // gone, and the identity keys whose sessions no longer belong to a
    // listed device.
    struct Change {
        QStringList added;
        QStringList removed;
        QStringList staleKeys;
    };

    bool knows(int userId) const { return m_users.contains(userId); }
    std::optional<Device> find(int userId, const QString &deviceId) const;
    QList<Device> of(int userId) const { return m_users.value(userId).values(); }

    // Makes the checked list the user's devices; of two entries with one id
    // the later counts.
    Change replace(int userId, const QList<Device> &devices);
    // A device as the device file lists it; one without a user or an id is
    // left out.
    void restore(const Device &device);
    // A user the device file lists as known.
    void restoreUser(int userId) { m_users[userId]; }
    void clear() { m_users.clear(); }

    // Per user, for writing the device file.
    const QHash<int, QHash<QString, Device>> &byUser() const { return m_users; }

private:
    QHash<int, QHash<QString, Device>> m_users;
};
