#pragma once

#include <QString>

// The maker's web pages beside its API: "https://<subDomain>.<API host
// without api./admin./www.>", or empty when the API address has no host.
QString siteAddress(const QString &apiUrl, const QString &subDomain);
// The shop site for an API address; empty when its host is an IP address or
// a local name, below which no shop site can exist.
QString shopAddress(const QString &apiUrl);
