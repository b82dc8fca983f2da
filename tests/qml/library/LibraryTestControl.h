#pragma once

#include "tests/qml/DevServerTestControl.h"

#include <QString>

// The library views' control of the devserver and of the games folder,
// `dev`: besides the common controls, the file host's pace, category changes
// made by another client, damaged game files and what the server and the
// install marker say, all for the one signed-in user.
class LibraryTestControl : public DevServerTestControl {
    Q_OBJECT
    Q_PROPERTY(int userId READ userId CONSTANT)

public:
    LibraryTestControl(DevServerFixture &fixture, int userId, QObject *parent = nullptr);

    int userId() const { return m_userId; }

    Q_INVOKABLE void setRateLimit(double bytesPerSecond);
    Q_INVOKABLE void setStalled(bool stalled);
    Q_INVOKABLE void failCategoryCreations(int count);
    // A category of the signed-in user made on another computer; the
    // launcher learns of it only with its next reload.
    Q_INVOKABLE int addCategoryElsewhere(const QString &name);

    // Overwrites a file of the installed game with other bytes.
    Q_INVOKABLE bool damageFile(int gameId, const QString &path);
    // Publishes a new version of a demo game whose readme changed.
    Q_INVOKABLE void publishUpdate(int gameId, const QString &version);
    // Deletes the game's folder with everything in it, as a user may do in
    // a file manager.
    Q_INVOKABLE bool removeGameFolder(int gameId);
    // The install marker's version, or "<none>" without a valid marker.
    Q_INVOKABLE QString markerVersion(int gameId) const;
    // What the server stored for the game's installation ("" = nothing).
    Q_INVOKABLE QString serverInstalledVersion(int gameId) const;

private:
    int m_userId;
};
