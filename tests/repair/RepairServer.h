#pragma once

// The devserver speaking TLS on loopback with a certificate of a test
// authority made for the run, and the HTTP options that trust exactly that
// authority. Raw manifest bodies can be served as given.

#include "RepairTestSupport.h"
#include "TestTls.h"

#include "devserver/DevServer.h"
#include "devserver/FilesArea.h"
#include "repair/HttpGet.h"

#include <QHttpServerResponder>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class RepairServer {
public:
    // Once per test executable.
    bool makeAuthority()
    {
        authority = TestTls::make(certDir.path());
        return authority.valid;
    }

    bool start()
    {
        server = std::make_unique<DevServer>(DevServer::Options{false});
        server->routeRaw("GET", QStringLiteral("/raw/(?<name>.+)"),
                         [this](const DevRequest &r, QHttpServerResponder &&responder) {
                             const QByteArray body = rawBodies.value(r.match.captured("name"));
                             if (body.isNull()) {
                                 responder.write(QHttpServerResponder::StatusCode::NotFound);
                                 return;
                             }
                             responder.write(body, "application/json");
                         });
        return server->startTls(authority.server) != 0;
    }
    void stop() { server.reset(); }

    FilesArea &files() { return *server->area<FilesArea>(); }
    std::string url(const QString &path) const { return (server->apiUrl() + path).toStdString(); }

    repair::HttpOptions trusting() const
    {
        repair::HttpOptions options;
        options.extraCaFile = authority.caFile.toStdString();
        options.stallTimeoutSeconds = 2;
        options.connectTimeoutSeconds = 5;
        return options;
    }

    // A manifest of an installer hosted at "/files/<name>".
    QJsonObject manifestFor(const QString &version, const QByteArray &installer,
                            const QString &name = QStringLiteral("RerideDudaRuvedidiSetup"))
    {
        files().addFile(name, installer);
        return QJsonObject{{"version", version},
                           {"file_url", QString::fromStdString(url("/files/" + name))},
                           {"file_hash", FilesArea::sha256Hex(installer)},
                           {"file_size", double(installer.size())}};
    }

    QTemporaryDir certDir;
    TestTls::Authority authority;
    std::unique_ptr<DevServer> server;
    QHash<QString, QByteArray> rawBodies;
};
