/*
 * Defines the fixed values behind link finding, blocked term matching and the files on disk.
 * linkPattern is built during static initialisation from the template and linkTopLevelDomains, so
 * the list must stay above it, and static initialisers in other translation units cannot count on
 * either being ready.
 */
#include "messenger/MessengerConstants.h"

// Defined in one translation unit so the domain list exists before the
// pattern that is built from it.
const QString linkTopLevelDomains = QStringLiteral(
    "com|net|org|info|biz|io|gg|tv|me|co|app|dev|xyz|top|site|online|club|shop|store|link|live|"
    "pro|fun|ly|to|cc|ws|su|moe|zip|mov|de|at|ch|eu|uk|nl|be|fr|it|es|pl|ru|cz|sk|se|dk|no|fi|"
    "pt|ua|tr|us|ca|au|br|cn|jp|kr|in|ro|hu|gr|lt|lv|ee|by|kz|ir|vn|id|ph|mx|ar|cl|nz|za");

namespace {
// The domain list replaces %1. The lookahead after it refuses a partial ending, so
// "example.community" is not found as "example.com".
const char kLinkTemplate[] =
    R"((?<![\w@.-]))"
    R"((?:)"
    R"([\w.+-]+@(?<ehost>(?:[a-z0-9-]+\.)+[a-z]{2,}))"
    R"(|(?:https?|ftp)://(?<uhost>[^\s/?#:<>"']+)[^\s<>"']*)"
    R"(|www\.(?<whost>[^\s/?#:<>"']+)[^\s<>"']*)"
    R"(|(?<bhost>(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?:%1))(?![\w-])(?:[/:?#][^\s<>"']*)?)"
    R"())";
} // namespace

const QRegularExpression linkPattern(QString::fromLatin1(kLinkTemplate).arg(linkTopLevelDomains),
                                     QRegularExpression::CaseInsensitiveOption);

const QString linkTrailingPunctuation = QStringLiteral(".,;:!?)]}'\"");

const QStringList blockedTermEndings{QString(), "s", "e", "n", "en", "er", "es"};

const QByteArray messengerDevicePurpose = QByteArrayLiteral("messenger-device-v1");
const QByteArray messengerChatPurpose = QByteArrayLiteral("messenger-chat-v1");

const QByteArray historyMagic = QByteArrayLiteral("ZARU2\n");

const QByteArray registrationLabel = QByteArrayLiteral("messenger-registration-v1");
