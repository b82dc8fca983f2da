#pragma once

#include "devserver/DevServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <memory>

// The download side of the service: game manifests, launcher manifests per
// release channel, the release notes file and a host that serves file bytes
// under "/files/". Files are streamed from memory or from disk, so a host
// file may be far larger than the memory of the process. Tests make a file
// misbehave to see how the launcher copes with broken or hostile hosts.
class FilesArea : public DevArea {
public:
    // How the host answers requests for one file.
    enum class Mode {
        Normal,      // 200, or 206 with Content-Range for a Range request
        IgnoreRange, // 200 with the whole file even for a Range request
        WrongOffset, // a Range request gets a 206 that starts elsewhere
        OkWithSlice, // a Range request gets a 200 that holds only the slice
        DropMidFile, // the connection is cut after half of the body
        WrongBytes,  // the body differs from the file in one byte
        // A Range request gets rangeStatus (204, 304) without a body.
        NoBodyToRange,
        // A Range request gets a 206 without Content-Length whose body ends
        // as the connection closes: after rangeBytes bytes when >= 0, else
        // after the rest of the file.
        UnsizedRange,
        // A Range request gets a 206 whose Content-Range names a whole file
        // 1,000 bytes larger than this one.
        OtherTotal,
        // A Range request gets rangeStatus (200, 203) with "Content-Length:
        // 0" and no body: the whole file, said to be empty.
        EmptyWholeToRange,
        // A Range request gets rangeStatus (200, 203) with the file from its
        // start, without Content-Length, whose body ends as the connection
        // closes: after rangeBytes bytes when >= 0, else after the file.
        UnsizedWholeToRange,
    };
    struct Behaviour {
        Mode mode = Mode::Normal;
        // >= 0: a request without Range stops sending after this many body
        // bytes and keeps the connection open (a stalled host).
        qint64 stallAfter = -1;
        // The status of NoBodyToRange, EmptyWholeToRange and
        // UnsizedWholeToRange.
        int rangeStatus = 204;
        qint64 rangeBytes = -1;
        // A request without Range gets an answer without Content-Length,
        // whose body ends as the connection closes.
        bool noLength = false;
    };

    void install(DevServer &server) override;
    void seedDemo(DevServer &server) override;

    // Hosts bytes or a file on disk at "/files/" + path.
    void addFile(const QString &path, const QByteArray &bytes);
    void addDiskFile(const QString &path, const QString &diskPath);
    void removeFile(const QString &path);
    // Full address of a hosted file (the path is used as given).
    QString fileUrl(const QString &path) const;
    // Address prefix of the host, ending in "/files/".
    QString filesBaseUrl() const;

    // The pace of the whole host, for every transfer, running ones too.
    struct Pace {
        qint64 bytesPerSecond = 0; // 0: as fast as the connection goes
        bool stalled = false;      // no body bytes at all; connections stay open
    };
    void setRateLimit(qint64 bytesPerSecond) { m_pace->bytesPerSecond = bytesPerSecond; }
    void setStalled(bool stalled) { m_pace->stalled = stalled; }

    void setBehaviour(const QString &path, const Behaviour &behaviour);
    void clearBehaviours() { m_behaviours.clear(); }
    // Number of body bytes the host has sent so far, over all requests.
    qint64 bytesServed() const { return m_bytesServed; }

    // Answers of "/api/games/<id>/manifest" (signed-in users only); unknown
    // games get 404. A "base_url" that starts with "/" names this host.
    void setGameManifest(int gameId, const QJsonObject &manifest);
    void removeGameManifest(int gameId);
    // Answer of "/api/launcher/manifest?channel=<channel>"; unknown channels
    // get 404. A "file_url" that starts with "/" names this host.
    void setLauncherManifest(const QString &channel, const QJsonObject &manifest);
    // Answer of "/api/launcher/manifest?version=<version>": the manifest of
    // a published version; unpublished versions get 404.
    void setLauncherVersionManifest(const QString &version, const QJsonObject &manifest);
    // Body of "/launcher/changelog.json" (sent as given; empty: 404).
    void setReleaseNotes(const QByteArray &json);
    QString releaseNotesUrl() const;

    // Builds the manifest of a game from files that the host already holds
    // under "games/<id>/<path>": digests and sizes are taken from the bytes.
    QJsonObject manifestForHostedGame(int gameId, const QString &version,
                                      const QStringList &paths) const;

    static QString sha256Hex(const QByteArray &bytes);

private:
    struct Hosted {
        QByteArray bytes;
        QString diskPath; // used when not empty
    };
    void serve(const DevRequest &request, QHttpServerResponder &&responder);
    // A value that starts with "/" is completed with the host's address,
    // which is known only once the server listens.
    QJsonObject withHostAddress(QJsonObject manifest, const QString &key) const;

    DevServer *m_server = nullptr;
    QHash<QString, Hosted> m_files;
    QHash<QString, Behaviour> m_behaviours;
    QHash<int, QJsonObject> m_gameManifests;
    QHash<QString, QJsonObject> m_launcherManifests;
    QHash<QString, QJsonObject> m_launcherVersionManifests;
    QByteArray m_releaseNotes;
    qint64 m_bytesServed = 0;
    std::shared_ptr<Pace> m_pace = std::make_shared<Pace>();
};
