#pragma once

#include <QObject>
#include <QString>

class DevServer;

// What the library's QML tests may ask of the in-process devserver and of
// the games folder, exposed as the context property `dev`: held answers,
// the file host's pace, category changes made by another client, damaged
// game files and what the server and the install marker say.
class LibraryTestControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(int userId READ userId CONSTANT)

public:
    LibraryTestControl(DevServer &server, int userId, QObject *parent = nullptr);

    int userId() const { return m_userId; }

    // The next request to path waits until releaseHeld() with its path.
    Q_INVOKABLE void holdNext(const QString &method, const QString &path);
    Q_INVOKABLE int releaseHeld(const QString &pathPrefix = {});
    Q_INVOKABLE int heldCount() const;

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
    // The install marker's version, or "<none>" without a valid marker.
    Q_INVOKABLE QString markerVersion(int gameId) const;
    // What the server stored for the game's installation ("" = nothing).
    Q_INVOKABLE QString serverInstalledVersion(int gameId) const;
    Q_INVOKABLE int requestCount(const QString &method, const QString &pathPrefix) const;

private:
    DevServer &m_server;
    int m_userId;
};
