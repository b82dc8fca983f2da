#pragma once

#include <QSslConfiguration>
#include <QString>

// A certificate authority made at test time with the openssl program, and a
// server certificate for 127.0.0.1 signed by it, so a loopback server can
// speak TLS that a client verifies against that authority only.
namespace TestTls {

struct Authority {
    QString caFile;           // PEM of the authority, for the client's trust
    QSslConfiguration server; // certificate and key for the server
    bool valid = false;
};

// Writes the files into dir (which must exist). Empty on failure, with the
// reason in a warning.
Authority make(const QString &dir);

} // namespace TestTls
