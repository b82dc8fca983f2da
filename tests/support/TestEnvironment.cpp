/*
 * Builds a temporary root with a home and XDG folders and points the process environment at them.
 * One static pointer holds the root: setUp() fills it, root() reads it and an exit handler deletes
 * it. writeSettings() writes wherever Config says the user's file is, so setUp() has to come
 * first.
 */
#include "TestEnvironment.h"

#include "core/Config.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdlib>

namespace {
QTemporaryDir *&rootDir()
{
    static QTemporaryDir *dir = nullptr;
    return dir;
}

void removeRoot()
{
    // Deleting the QTemporaryDir removes the folder from disk; the null pointer makes root()
    // return an empty string afterwards.
    delete rootDir();
    rootDir() = nullptr;
}
} // namespace

namespace TestEnvironment {

void setUp()
{
    // A second call keeps the first root and does not register the exit handler again.
    if (rootDir())
        return;
    rootDir() = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/quarns-test-XXXXXX"));
    const QString base = rootDir()->path();
    const struct {
        const char *name;
        const char *sub;
    } folders[] = {
        {"HOME", "/home"},
        {"XDG_CONFIG_HOME", "/home/.config"},
        {"XDG_DATA_HOME", "/home/.local/share"},
        {"XDG_CACHE_HOME", "/home/.cache"},
        {"XDG_STATE_HOME", "/home/.local/state"},
        {"XDG_RUNTIME_DIR", "/run"},
    };
    for (const auto &f : folders) {
        const QString path = base + QLatin1String(f.sub);
        QDir().mkpath(path);
        // The XDG rules want the runtime folder open to its owner alone (0700); the others get the
        // same mode.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(f.name, QFile::encodeName(path));
    }
    // Values inherited from the developer's shell would otherwise reach the tests.
    qunsetenv("QUARNS_CONFIG");
    qunsetenv("QUARNS_API_URL");
    qunsetenv("QUARNS_WS_URL");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::atexit(removeRoot);
}

QString root()
{
    return rootDir() ? rootDir()->path() : QString();
}

void setApplicationNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("RerideDudaRuvedidi"));
    QCoreApplication::setOrganizationName(QStringLiteral("VazazaDadud"));
}

QString builtProgram(const QString &relativePath)
{
    const QString buildDir = qEnvironmentVariable("QUARNS_BUILD_DIR");
    return QDir(buildDir.isEmpty() ? QStringLiteral(".") : buildDir).filePath(relativePath);
}

void writeSettings(const QJsonObject &settings)
{
    QDir().mkpath(QFileInfo(Config::configFilePath()).absolutePath());
    QFile file(Config::configFilePath());
    // On failure QVERIFY returns from this function only: the configuration is not reloaded, and
    // the caller runs on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(settings).toJson());
    file.close();
    Config::instance().load(QStringLiteral(":/config/launcher_config.json"));
}

} // namespace TestEnvironment
