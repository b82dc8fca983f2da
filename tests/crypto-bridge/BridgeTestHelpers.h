#pragma once

#include "crypto-bridge/e2ee.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

// Small owners and converters for tests that call the C interface directly.
namespace BridgeTest {

struct AccountFree {
    void operator()(e2ee_account *a) const { e2ee_account_free(a); }
};
struct SessionFree {
    void operator()(e2ee_session *s) const { e2ee_session_free(s); }
};
using Account = std::unique_ptr<e2ee_account, AccountFree>;
using Session = std::unique_ptr<e2ee_session, SessionFree>;

inline QString take(char *text)
{
    if (!text)
        return {};
    const QString result = QString::fromUtf8(text);
    e2ee_string_free(text);
    return result;
}

inline QByteArray takeBytes(uint8_t *bytes, size_t size)
{
    const QByteArray result(reinterpret_cast<const char *>(bytes), qsizetype(size));
    e2ee_bytes_free(bytes, size);
    return result;
}

inline const uint8_t *u8(const QByteArray &bytes)
{
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}

// Key ids of a key list in the order the text lists them.
inline QStringList keyIds(const QString &list)
{
    // QJsonObject sorts its keys, so read the text itself.
    QStringList ids;
    const QStringList entries = list.mid(1, list.size() - 2).split(',', Qt::SkipEmptyParts);
    for (const QString &entry : entries)
        ids.append(entry.section(':', 0, 0).remove('"'));
    return ids;
}

inline QString firstKey(const QString &list)
{
    const QJsonObject keys = QJsonDocument::fromJson(list.toUtf8()).object();
    return keys.isEmpty() ? QString() : keys.begin().value().toString();
}

} // namespace BridgeTest
