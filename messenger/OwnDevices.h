#pragma once

#include <QJsonArray>
#include <QString>
#include <QVariantList>

// The user's chat devices as the settings list them (`OwnDevice` maps, in
// the server's order): "deviceId", "name", "createdAt", "lastSeenAt",
// "current" (this computer's device) and "shortId", the shortest start of
// the device id, at least kShortIdChars long, that no other listed device
// shares, so computers of one name can be told apart. Names and ids come
// from other computers: they are made one plain line (PeerText) for the
// screen.
namespace OwnDevices {

inline constexpr int kShortIdChars = 6;

QVariantList fromServerList(const QJsonArray &devices, const QString &currentDeviceId);

// The shortest start of `id`, at least kShortIdChars long (or the whole id
// when it is shorter), that starts none of `others`; the whole id when
// every start is shared.
QString shortId(const QString &id, const QStringList &others);

} // namespace OwnDevices
