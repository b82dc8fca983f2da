/*
 * Checks links against a list of schemes and a strict shape for each scheme, then hands those that
 * pass to the system. Web and connect links meet in open(), which runs isAllowedLink() itself, so
 * the check does not depend on the caller. A refusal shows in the return value and the log;
 * webLinkFailed is kept for links that passed the check or were reported through
 * reportOpenResult(). The system opener is one for the whole process, because open() is static.
 */
#include "core/SafeUrl.h"

#include "core/Log.h"
#include "platform/SchemeHandler.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {

// A host name, an IPv4 address or a bracketed IPv6 address, with an
// optional port.
const QString kHostPort = QStringLiteral(
    "(?<host>[A-Za-z0-9](?:[A-Za-z0-9.-]{0,251}[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]{2,45}\\])"
    "(?::(?<port>[0-9]{1,5}))?");

// The pattern only limits the port to five digits, so 0 or 70000 still match there and are refused
// here. No port at all passes.
bool validPort(const QRegularExpressionMatch &match)
{
    const QString port = match.captured(QStringLiteral("port"));
    if (port.isEmpty())
        return true;
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

// One key outside the list refuses the whole link: with only "password" allowed,
// "?password=x&foo=1" fails at foo. A link without "?" passes, while a bare "?" has a query
// without items and fails.
bool onlyKeys(const QUrl &url, const QStringList &allowed)
{
    if (!url.hasQuery())
        return true;
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyEncoded);
    if (items.isEmpty())
        return false;
    for (const auto &item : items) {
        if (!allowed.contains(item.first))
            return false;
    }
    return true;
}

// steam://connect/<host>[:port][/<password>] and
// fivem://connect/<host>[:port][?password=...]
bool isConnectPath(const QUrl &url, bool passwordInPath)
{
    if (url.host(QUrl::FullyDecoded) != QLatin1String("connect") || url.port() != -1)
        return false;
    // Anchored at both ends, so a valid address followed by anything else does not match. Only
    // this variant takes one further path segment, the password, which may not contain a slash
    // itself.
    static const QRegularExpression withPassword(QRegularExpression::anchoredPattern(
        QStringLiteral("/") + kHostPort + QStringLiteral("(?:/[^/]+)?/?")));
    static const QRegularExpression withoutPassword(QRegularExpression::anchoredPattern(
        QStringLiteral("/") + kHostPort + QStringLiteral("/?")));
    const QRegularExpressionMatch match =
        (passwordInPath ? withPassword : withoutPassword).match(url.path(QUrl::FullyEncoded));
    return match.hasMatch() && validPort(match);
}

// ts3server://<host>[:port][?port=...&password=...]
bool isTeamSpeakLink(const QUrl &url)
{
    static const QRegularExpression host(QRegularExpression::anchoredPattern(kHostPort));
    QString authority = url.host(QUrl::FullyEncoded);
    // QUrl returns an IPv6 host without its brackets, but kHostPort expects them. Host "::1" with
    // port 9987 becomes "[::1]:9987" before the match.
    if (authority.contains(QLatin1Char(':')))
        authority = QLatin1Char('[') + authority + QLatin1Char(']');
    if (url.port() != -1)
        authority += QLatin1Char(':') + QString::number(url.port());
    const QRegularExpressionMatch match = host.match(authority);
    if (!match.hasMatch() || !validPort(match))
        return false;
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.isEmpty() && path != QLatin1String("/"))
        return false;
    if (!onlyKeys(url, {QStringLiteral("port"), QStringLiteral("password")}))
        return false;
    static const QRegularExpression portValue(QStringLiteral("^[0-9]{1,5}$"));
    // This port is separate from the one in the authority, so it gets its own range check. A
    // missing or empty value passes.
    const QString port = QUrlQuery(url).queryItemValue(QStringLiteral("port"));
    return port.isEmpty() ||
           (portValue.match(port).hasMatch() && port.toInt() >= 1 && port.toInt() <= 65535);
}

// Each scheme carries its password in its own place: in the path for "steam", which therefore
// takes no query, and in the query for the other two. A scheme without a branch here is refused,
// so adding one to connectSchemes() is not enough to let its links through.
bool hasConnectShape(const QUrl &url, const QString &scheme)
{
    if (!url.userInfo().isEmpty() || url.hasFragment())
        return false;
    if (scheme == QLatin1String("steam"))
        return !url.hasQuery() && isConnectPath(url, true);
    if (scheme == QLatin1String("fivem"))
        return onlyKeys(url, {QStringLiteral("password")}) && isConnectPath(url, false);
    if (scheme == QLatin1String("ts3server"))
        return isTeamSpeakLink(url);
    return false;
}

} // namespace

SafeUrl::SafeUrl(QObject *parent)
    : QObject(parent)
{
}

const QStringList &SafeUrl::webSchemes()
{
    static const QStringList schemes{QStringLiteral("https")};
    return schemes;
}

const QStringList &SafeUrl::connectSchemes()
{
    static const QStringList schemes{QStringLiteral("https"), QStringLiteral("steam"),
                                     QStringLiteral("ts3server"), QStringLiteral("fivem")};
    return schemes;
}

bool SafeUrl::isAllowedLink(const QString &link, const QStringList &schemes)
{
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxLength)
        return false;
    // Trimming cleans only the ends. Blanks and control characters inside the text are refused
    // here, before QUrl parses it.
    for (const QChar c : trimmed) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f)
            return false;
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (!schemes.contains(scheme))
        return false;
    // For web links only the host and the absence of user info count; path, query, port and
    // fragment are free.
    if (scheme == QLatin1String("https"))
        return !url.host(QUrl::FullyDecoded).isEmpty() && url.userInfo().isEmpty();
    return hasConnectShape(url, scheme);
}

bool SafeUrl::isWebLink(const QString &link) const
{
    return isAllowedLink(link, webSchemes());
}

bool SafeUrl::isConnectLink(const QString &link) const
{
    return isAllowedLink(link, connectSchemes());
}

namespace {

// A static inside the function is built on first use, so it does not depend on the order in which
// other static objects are set up.
SafeUrl::SystemOpener &systemOpener()
{
    static SafeUrl::SystemOpener opener;
    return opener;
}

} // namespace

void SafeUrl::setSystemOpener(SystemOpener opener)
{
    systemOpener() = std::move(opener);
}

bool SafeUrl::open(const QString &link, const QStringList &schemes, bool needsHandler)
{
    if (!isAllowedLink(link, schemes)) {
        // The excerpt keeps a refused link of any length from filling the log; line breaks in it
        // are escaped by logMessage().
        logWarning(QStringLiteral("Blocked external link: ") + link.left(kLogExcerpt));
        return false;
    }
    const QUrl url(link.trimmed(), QUrl::StrictMode);
    // xdg-open answers success for a scheme no program is registered for,
    // and the link would then go nowhere while the caller reports it open.
    // Web addresses always have the browser.
    if (needsHandler && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 &&
        !hasSchemeHandler(url.scheme())) {
        logWarning(QStringLiteral("No program registered for links of the scheme ") +
                   url.scheme().toLower());
        return false;
    }
    if (const SystemOpener &opener = systemOpener())
        return opener(url);
    return QDesktopServices::openUrl(url);
}

bool SafeUrl::openWebLink(const QString &link)
{
    // A link that fails the check goes to open() only for its "Blocked" log line. It returns
    // before the signal below, so the window is not told to offer a refused address for copying.
    if (!isWebLink(link))
        return open(link, webSchemes(), false);
    if (open(link, webSchemes(), false))
        return true;
    logWarning(QStringLiteral("The system could not open the link: ") +
               link.trimmed().left(kLogExcerpt));
    emit webLinkFailed(link.trimmed());
    return false;
}

bool SafeUrl::openConnectLink(const QString &link) const
{
    return open(link, connectSchemes(), true);
}

void SafeUrl::reportOpenResult(const QUrl &url, bool opened)
{
    if (opened)
        return;
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        // A path that no longer exists is not a directory either, so it is reported as a file.
        const bool isFolder = QFileInfo(path).isDir();
        logWarning((isFolder ? QStringLiteral("No program opened the folder: ")
                             : QStringLiteral("No program opened the file: ")) +
                   path);
        emit pathOpenFailed(path, isFolder);
        return;
    }
    const QString link = url.toString();
    logWarning(QStringLiteral("The system could not open the link: ") + link.left(kLogExcerpt));
    emit webLinkFailed(link);
}
