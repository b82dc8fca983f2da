#include "updates/FileDigest.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace {
constexpr qint64 kReadBlock = 1024 * 1024;

struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
} // namespace

QString sha256Hex(QIODevice &device)
{
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<char> block(kReadBlock);
    for (;;) {
        const qint64 n = device.read(block.data(), kReadBlock);
        if (n < 0)
            return {};
        if (n == 0)
            break;
        if (EVP_DigestUpdate(ctx.get(), block.data(), size_t(n)) != 1)
            return {};
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString sha256OfFile(const QString &path)
{
    QFile file(path);
    // Unbuffered: the blocks go straight from the kernel into the hash.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    return sha256Hex(file);
}

bool isSha256Hex(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

bool fileMatchesSha256(const QString &path, const QString &expected)
{
    if (!isSha256Hex(expected))
        return false;
    const QString actual = sha256OfFile(path);
    return !actual.isEmpty() && actual.compare(expected, Qt::CaseInsensitive) == 0;
}
