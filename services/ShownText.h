#pragma once

#include <QJsonObject>
#include <QString>

// What other players wrote, as the views show it (PeerText): their names,
// and the community's records that carry names and texts of players.
namespace ShownText {

// A player's name as one line; a name that leaves nothing visible (only
// blanks or invisible characters) reads as such.
QString name(const QString &raw);

// A record of the community (a profile, a profile card, a comment, a
// cosmetic) with the players' and the service's texts in it made fit to
// show, in nested records too: names ("username") as name(), friend IDs,
// titles, achievement and game names as lines, a comment's "body" as a
// message. Everything else stays as it came.
QJsonObject record(const QJsonObject &raw);

// A game server of the server list with the texts its tile, row, details
// and the invite menu show made fit to show: its name, map, category,
// version and mod pack as lines, its description as a text (lines kept).
// Everything else (its id, addresses, numbers) stays as it came.
QJsonObject server(const QJsonObject &raw);

} // namespace ShownText
