/*
 * Keeps a table from user to device id to device, and works out what a fetched list changes before
 * that list takes the old one's place. Loading goes through restore() instead, which merges one
 * device at a time and reports no change.
 */
#include "messenger/PeerDevices.h"

std::optional<PeerDevices::Device> PeerDevices::find(int userId, const QString &deviceId) const
{
    const auto user = m_users.constFind(userId);
    if (user == m_users.cend())
        return std::nullopt;
    const auto found = user->constFind(deviceId);
    if (found == user->cend())
        return std::nullopt;
    return *found;
}

PeerDevices::Change PeerDevices::replace(int userId, const QList<Device> &devices)
{
    Change change;
    // For a user not known yet this is empty, so every device counts as added.
    const QHash<QString, Device> old = m_users.value(userId);
    QHash<QString, Device> fresh;
    for (const Device &device : devices) {
        fresh.insert(device.deviceId, device);
        const auto known = old.constFind(device.deviceId);
        if (known == old.cend()) {
            change.added.append(device.deviceId);
        } else if (known->curve != device.curve || known->ed != device.ed) {
            // New keys under a known id count as an addition, not a removal. The old curve key
            // goes stale even if only `ed` differs.
            change.added.append(device.deviceId);
            change.staleKeys.append(known->curve);
        }
    }
    for (const Device &device : old) {
        if (!fresh.contains(device.deviceId)) {
            change.removed.append(device.deviceId);
            change.staleKeys.append(device.curve);
        }
    }
    m_users.insert(userId, fresh);
    return change;
}

void PeerDevices::restore(const Device &device)
{
    if (device.userId > 0 && !device.deviceId.isEmpty())
        m_users[device.userId].insert(device.deviceId, device);
}
