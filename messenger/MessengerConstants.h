#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// Constants of the messenger's text filter and local files. They never change:
// the purposes and the history magic are part of files already on disk.

// Top-level domains recognised in bare domain names, in the order the link
// pattern tries them.
extern const QString linkTopLevelDomains;

// Finds e-mail addresses, web addresses with a scheme, "www." addresses and
// bare domain names; exactly one of the groups "ehost", "uhost", "whost",
// "bhost" takes part in a match.
extern const QRegularExpression linkPattern;

// Characters removed from the end of a found link and of its host.
extern const QString linkTrailingPunctuation;

// Endings accepted after a short blocked term ("" is the term itself).
extern const QStringList blockedTermEndings;

// Protection purposes of the messenger's device file and chat files.
extern const QByteArray messengerDevicePurpose;
extern const QByteArray messengerChatPurpose;

// First bytes of every chat history file.
extern const QByteArray historyMagic;

// What the device file's mark of the server's registration is made from
// (with the history key of that registration).
extern const QByteArray registrationLabel;
