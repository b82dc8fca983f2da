#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The rules for the web API's answer to a game's manifest request, before any
// file of the install folder is looked at. Free of any job, so they can be
// checked case by case; the install job logs and reports what they find.

// True when candidate is a newer version than current by version number; an
// empty text, or one that does not begin with a version number, is the
// lowest.
bool isNewerGameVersion(const QString &candidate, const QString &current);

// What a manifest answer holds, read in the order the rules apply.
struct GameManifestAnswer {
    enum class Verdict {
        Usable,     // compare the folder with files
        NotNewer,   // not newer than the installed version: nothing to fetch
        NoFileList, // no "files" array (also a web page, an array, broken text)
        BadVersion, // the "version" text may not name a marker or a file
        BadBaseUrl, // "base_url" breaks the download address rule
    };
    Verdict verdict = Verdict::Usable;
    QString version;
    QString baseUrl;
    bool isDelta = false;
    QJsonArray files;
};

// Reads an answer that arrived. An empty currentVersion (first installation,
// "Verify files") compares every file, whatever the manifest's version says;
// otherwise a version not newer than it is NotNewer. base_url is checked only
// for an answer that is newer.
GameManifestAnswer readGameManifestAnswer(const QJsonObject &manifest,
                                          const QString &currentVersion);

// The text for the player when an answer was refused (any verdict but Usable
// and NotNewer).
QString manifestAnswerFailureText(GameManifestAnswer::Verdict verdict);

// The text for the player when the manifest request failed: no files on the
// server (404), an answer too large or too slow, else the server's message or
// the status.
QString manifestFailureText(const QJsonObject &failure);

// The texts for the player when the manifest's file list was refused: an
// entry that is not safe (its path, cut to 80 characters, is named), or a
// list without any entry.
QString badFileEntryText(const QString &badPath);
QString emptyFileListText();
