/*
 * Encrypts history blobs under a fresh random nonce and opens them again, with one fixed label
 * authenticated on both sides. The nonce leads the blob, so opening needs only the key and the
 * blob.
 */
#include "messenger/HistorySeal.h"

#include <sodium.h>

namespace {
// Not stored in the blob, but mixed into its tag: after a change here, existing blobs no longer
// open.
const unsigned char kLabel[] = "quarns-hist-v1"; // 14 characters, associated data
constexpr size_t kLabelSize = sizeof(kLabel) - 1;
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;
} // namespace

// An empty result means failure, since even empty plaintext seals to 40 bytes.
QByteArray sealHistoryBlob(const QByteArray &key, const QByteArray &plaintext)
{
    if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES || sodium_init() < 0)
        return {};
    // 100 bytes of plaintext need 24 + 100 + 16 = 140.
    QByteArray blob(qsizetype(kNonce + size_t(plaintext.size()) + kTag), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    randombytes_buf(out, kNonce);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            out + kNonce, &written, reinterpret_cast<const unsigned char *>(plaintext.constData()),
            size_t(plaintext.size()), kLabel, kLabelSize, nullptr, out,
            reinterpret_cast<const unsigned char *>(key.constData())) != 0)
        return {};
    return blob;
}

bool openHistoryBlob(const QByteArray &key, const QByteArray &blob, QByteArray *plaintext)
{
    // The length check comes before the subtraction below, which would wrap for a blob under 40
    // bytes.
    if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES || sodium_init() < 0 ||
        size_t(blob.size()) < kNonce + kTag)
        return false;
    const auto *in = reinterpret_cast<const unsigned char *>(blob.constData());
    QByteArray plain(qsizetype(size_t(blob.size()) - kNonce - kTag), Qt::Uninitialized);
    unsigned long long size = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(plain.data()), &size, nullptr, in + kNonce,
            size_t(blob.size()) - kNonce, kLabel, kLabelSize, in,
            reinterpret_cast<const unsigned char *>(key.constData())) != 0) {
        sodium_memzero(plain.data(), size_t(plain.size()));
        return false;
    }
    if (plaintext)
        *plaintext = plain;
    return true;
}
