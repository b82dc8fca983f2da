#include "platform/SchemeHandler.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// xdg-mime is a short shell script; a hung one must not hold the click
// that asked for it.
constexpr int kQueryTimeoutMs = 3000;

} // namespace

bool hasSchemeHandler(const QString &scheme)
{
    // The scheme becomes part of an argument; only the characters a scheme
    // may have pass.
    static const QRegularExpression schemeShape(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]{0,63}$"));
    if (!schemeShape.match(scheme).hasMatch())
        return false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (program.isEmpty())
        return false;
    QProcess query;
    query.setProcessChannelMode(QProcess::SeparateChannels);
    query.start(program, {QStringLiteral("query"), QStringLiteral("default"),
                          QStringLiteral("x-scheme-handler/") + scheme.toLower()});
    if (!query.waitForStarted(kQueryTimeoutMs))
        return false;
    query.closeWriteChannel();
    if (!query.waitForFinished(kQueryTimeoutMs)) {
        query.kill();
        query.waitForFinished(kQueryTimeoutMs);
        return false;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    return !QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed().isEmpty();
}
