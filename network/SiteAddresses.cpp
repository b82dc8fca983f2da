#include "network/SiteAddresses.h"

#include <QHostAddress>
#include <QUrl>

QString siteAddress(const QString &apiUrl, const QString &subDomain)
{
    QString host = QUrl(apiUrl, QUrl::TolerantMode).host(QUrl::FullyDecoded);
    if (host.isEmpty())
        return {};
    for (const QLatin1String prefix :
         {QLatin1String("api."), QLatin1String("admin."), QLatin1String("www.")}) {
        if (host.startsWith(prefix, Qt::CaseInsensitive)) {
            host = host.mid(prefix.size());
            break;
        }
    }
    return QStringLiteral("https://") + subDomain + QLatin1Char('.') + host;
}

QString shopAddress(const QString &apiUrl)
{
    // A shop below an address or a local name ("shop.127.0.0.1",
    // "shop.localhost") cannot exist; such an API host has no shop.
    const QString host = QUrl(apiUrl, QUrl::TolerantMode).host(QUrl::FullyDecoded).toLower();
    if (!QHostAddress(host).isNull() || host == QLatin1String("localhost") ||
        host.endsWith(QLatin1String(".localhost")))
        return {};
    return siteAddress(apiUrl, QStringLiteral("shop"));
}
