/*
 * Makes a certificate authority and a server certificate with the openssl program, then loads the
 * server's pair into a QSslConfiguration. The programs run in the caller's folder and hand their
 * results on as files there. The result's valid flag is set only at the very end, so each early
 * return hands back an Authority marked as not valid.
 */
#include "TestTls.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QtDebug>

namespace TestTls {
namespace {

bool openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // A program that cannot be started also makes waitForFinished return false, so a missing
    // openssl ends here like a run over 30 seconds or a nonzero exit code.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "openssl" << args << "failed:" << p.readAll();
        return false;
    }
    return true;
}

} // namespace

Authority make(const QString &dir)
{
    Authority out;
    // The -nodes option leaves the keys unencrypted, so openssl asks for no passphrase and the key
    // can be loaded without one.
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"),
                         QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                         QStringLiteral("-nodes")};
    QFile ext(QDir(dir).filePath(QStringLiteral("server.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return out;
    // Clients compare the address they connect to with subjectAltName, hence the IP entry for the
    // loopback address.
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n"
              "extendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature\n");
    ext.close();
    // The order matters: the last command signs server.csr from the second with ca.pem and ca.key
    // from the first. The && chain stops at the first failure.
    const bool ok = openssl(dir, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                                     QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days",
                                                 "2", "-subj", "/CN=Quarns Test CA", "-addext",
                                                 "basicConstraints=critical,CA:TRUE", "-addext",
                                                 "keyUsage=critical,keyCertSign,cRLSign"}) &&
                    openssl(dir, QStringList{QStringLiteral("req")} + ec +
                                     QStringList{"-keyout", "server.key", "-out", "server.csr",
                                                 "-subj", "/CN=127.0.0.1"}) &&
                    openssl(dir, QStringList{"x509", "-req", "-in", "server.csr", "-CA", "ca.pem",
                                             "-CAkey", "ca.key", "-CAcreateserial", "-out",
                                             "server.pem", "-days", "2", "-extfile", "server.ext"});
    if (!ok)
        return out;
    QFile keyFile(QDir(dir).filePath(QStringLiteral("server.key")));
    if (!keyFile.open(QIODevice::ReadOnly))
        return out;
    // QSslKey does not detect the algorithm; it must be named as EC to match the key made above.
    const QSslKey key(keyFile.readAll(), QSsl::Ec);
    const QList<QSslCertificate> certs =
        QSslCertificate::fromPath(QDir(dir).filePath(QStringLiteral("server.pem")));
    if (key.isNull() || certs.isEmpty())
        return out;
    out.server = QSslConfiguration::defaultConfiguration();
    out.server.setLocalCertificate(certs.first());
    out.server.setPrivateKey(key);
    // The server asks its clients for no certificate; checking is left to the client, using
    // caFile.
    out.server.setPeerVerifyMode(QSslSocket::VerifyNone);
    out.caFile = QDir(dir).filePath(QStringLiteral("ca.pem"));
    out.valid = true;
    return out;
}

} // namespace TestTls
