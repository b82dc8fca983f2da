/*
 * Encrypts small byte strings into blobs and opens them again. Both directions call deriveKey,
 * which loads the per-user secret, creating it on first use, and hashes it with length-prefixed
 * context fields into the cipher key. A blob is laid out as magic, version, nonce, then ciphertext
 * with its tag. Nothing is cached between calls: the secret file is read anew each time, and the
 * buffers holding keys and secrets are wiped on return. Changing the layout, the field order or a
 * hashed constant makes existing blobs unopenable.
 */
#include "platform/DataProtection.h"

#include "platform/MachineId.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kMagic[4] = {'Q', 'D', 'P', 'B'};
constexpr unsigned char kVersion = 1;
// The magic has no terminating zero, so the header is 4 + 1 = 5 bytes.
constexpr std::size_t kHeaderSize = sizeof(kMagic) + 1;
constexpr std::size_t kSecretSize = 32;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

// Wipes a key or secret however the function it lives in is left.
template <typename Buffer>
struct Wipe {
    // Holds a reference, so a Wipe must be declared after its buffer: locals are destroyed in
    // reverse order, and the wipe then runs while the buffer still exists.
    Buffer &buffer;
    ~Wipe() { sodium_memzero(buffer.data(), buffer.size()); }
};

bool readAll(int fd, unsigned char *out, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before size bytes arrived, which counts as failure just like
        // an error.
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool writeAll(int fd, const unsigned char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        // A write may take fewer bytes than offered, so the loop continues from where the last one
        // stopped.
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// Only a regular file of ours, of the right size, that nobody else may read
// counts as the secret.
bool readSecret(const QByteArray &path, std::array<unsigned char, kSecretSize> &secret,
                bool *missing)
{
    *missing = false;
    // A symbolic link as the last path component fails to open with ELOOP, not ENOENT, so it is
    // not reported as missing and no new secret is made for it.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return false;
    }
    struct stat st {};
    // The checks use the open descriptor, so they describe the very file that is read even if the
    // path is replaced meanwhile. The mask 077 covers group and others: 0600 & 077 is 0 and
    // passes, 0640 & 077 is 040 and is refused.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & 077) == 0 && st.st_size == off_t(kSecretSize) &&
              readAll(fd, secret.data(), secret.size());
    ::close(fd);
    return ok;
}

// Writes a fresh secret beside the final name and links it into place, so
// no reader ever sees a half-written file and two launchers starting at the
// same moment agree on one secret.
bool createSecret(const QByteArray &path)
{
    QByteArray temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data()); // mode 0600
    if (fd < 0)
        return false;
    std::array<unsigned char, kSecretSize> fresh{};
    Wipe<decltype(fresh)> wipe{fresh};
    randombytes_buf(fresh.data(), fresh.size());
    // The bytes are synced before the file gets its final name, so a name that exists stands for
    // complete content.
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                         writeAll(fd, fresh.data(), fresh.size()) && ::fsync(fd) == 0;
    ::close(fd);
    bool placed = false;
    // link refuses to overwrite, where rename would replace a secret that another process has
    // already used. EEXIST therefore counts as success: a secret is in place, though not this one.
    if (written)
        placed = ::link(temp.constData(), path.constData()) == 0 || errno == EEXIST;
    ::unlink(temp.constData());
    return placed;
}

bool loadSecret(std::array<unsigned char, kSecretSize> &secret)
{
    const QString file = DataProtection::secretFilePath();
    if (file.isEmpty())
        return false;
    const QByteArray path = QFile::encodeName(file);
    bool missing = false;
    if (readSecret(path, secret, &missing))
        return true;
    // A secret that exists but fails the checks is left alone. Replacing it would make the blobs
    // protected under it unopenable for good.
    if (!missing)
        return false;
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // The secret is read back from the file instead of taken from createSecret, because another
    // process may have placed its own first.
    return createSecret(path) && readSecret(path, secret, &missing);
}

// Appends the length as four big-endian bytes, then the bytes themselves. The prefix keeps field
// borders distinct: "ab" then "c" starts 00 00 00 02, "a" then "bc" starts 00 00 00 01, although
// both join to "abc".
void appendField(std::vector<unsigned char> &out, const QByteArray &field)
{
    const quint32 size = quint32(field.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>((size >> shift) & 0xff));
    out.insert(out.end(), field.begin(), field.end());
}

bool deriveKey(const QByteArray &purpose, Key &key, bool *secretUnreadable = nullptr)
{
    if (sodium_init() < 0)
        return false;
    std::array<unsigned char, kSecretSize> secret{};
    Wipe<decltype(secret)> wipe{secret};
    // This also creates a missing secret. When the old file was deleted, key derivation therefore
    // succeeds with a new secret, and older blobs fail later at the tag check.
    if (!loadSecret(secret)) {
        if (secretUnreadable)
            *secretUnreadable = true;
        return false;
    }
    std::vector<unsigned char> input;
    // The secret is the hash key and these fields are the message, so a change in one of them
    // yields an unrelated cipher key.
    appendField(input, QByteArrayLiteral("quarns-data-protection-v1"));
    appendField(input, machineIdGuid());
    appendField(input, QByteArray::number(qulonglong(::geteuid())));
    appendField(input, purpose);
    return crypto_generichash(key.data(), key.size(), input.data(), input.size(), secret.data(),
                              secret.size()) == 0;
}

// Builds what the tag covers besides the ciphertext. The caller's data needs no length prefix,
// since what precedes it has a fixed size of five bytes. protect and unprotect must both build it
// here, or the tags would not match.
std::vector<unsigned char> additionalData(const QByteArray &associatedData)
{
    std::vector<unsigned char> ad(kMagic, kMagic + sizeof(kMagic));
    ad.push_back(kVersion);
    ad.insert(ad.end(), associatedData.begin(), associatedData.end());
    return ad;
}

} // namespace

namespace DataProtection {

// Qt builds this folder from the organization and application names, so changing either one makes
// the launcher look for its secret elsewhere. An empty result makes loadSecret fail.
QString secretFilePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/protection.key");
}

QByteArray protect(const QByteArray &plaintext, const QByteArray &purpose,
                   const QByteArray &associatedData)
{
    Key key{};
    Wipe<Key> wipe{key};
    if (!deriveKey(purpose, key))
        return {};
    const std::vector<unsigned char> ad = additionalData(associatedData);
    // The overhead is 5 + 24 + 16 = 45 bytes, so 10 bytes of plaintext give a blob of 55. Even an
    // empty plaintext gives 45, which keeps an empty return value unambiguous as failure.
    QByteArray blob(qsizetype(kHeaderSize + kNonceSize + plaintext.size() + kTagSize),
                    Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    std::copy(std::begin(kMagic), std::end(kMagic), out);
    out[sizeof(kMagic)] = kVersion;
    unsigned char *nonce = out + kHeaderSize;
    // A nonce must not repeat under one key, and the same purpose yields the same key each time.
    // At 24 bytes, random nonces make a repeat negligible without keeping a counter.
    randombytes_buf(nonce, kNonceSize);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            nonce + kNonceSize, &written,
            reinterpret_cast<const unsigned char *>(plaintext.constData()),
            qulonglong(plaintext.size()), ad.data(), ad.size(), nullptr, nonce, key.data()) != 0)
        return {};
    return blob;
}

QByteArray unprotect(const QByteArray &blob, const QByteArray &purpose,
                     const QByteArray &associatedData, Outcome *outcome)
{
    // Set first, so that the early returns below report it without doing anything themselves.
    if (outcome)
        *outcome = Outcome::DoesNotOpen;
    // The size test must come first: it lets the next two tests read the header and keeps the
    // subtractions below from wrapping around.
    if (std::size_t(blob.size()) < kHeaderSize + kNonceSize + kTagSize ||
        !std::equal(std::begin(kMagic), std::end(kMagic), blob.constData()) ||
        static_cast<unsigned char>(blob.at(sizeof(kMagic))) != kVersion)
        return {};
    Key key{};
    Wipe<Key> wipe{key};
    bool secretUnreadable = false;
    if (!deriveKey(purpose, key, &secretUnreadable)) {
        if (outcome && secretUnreadable)
            *outcome = Outcome::SecretUnreadable;
        return {};
    }
    const std::vector<unsigned char> ad = additionalData(associatedData);
    const auto *nonce = reinterpret_cast<const unsigned char *>(blob.constData()) + kHeaderSize;
    // Covers ciphertext and tag: a blob of 55 bytes leaves 55 - 5 - 24 = 26, of which 10 are
    // plaintext.
    const std::size_t cipherSize = std::size_t(blob.size()) - kHeaderSize - kNonceSize;
    std::vector<unsigned char> plain(cipherSize - kTagSize);
    unsigned long long plainSize = 0;
    const bool opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
                            plain.data(), &plainSize, nullptr, nonce + kNonceSize, cipherSize,
                            ad.data(), ad.size(), nonce, key.data()) == 0;
    QByteArray result;
    if (opened)
        result = QByteArray(reinterpret_cast<const char *>(plain.data()), qsizetype(plainSize));
    // The working copy is wiped whether or not the blob opened; the returned array is the caller's
    // to protect.
    sodium_memzero(plain.data(), plain.size());
    if (outcome && opened)
        *outcome = Outcome::Opened;
    return result;
}

QByteArray unprotect(const QByteArray &blob, const QByteArray &purpose,
                     const QByteArray &associatedData, bool *ok)
{
    // Passing an Outcome pointer selects the other overload. SecretUnreadable collapses into false
    // here, so callers that must tell it apart need that overload.
    Outcome outcome = Outcome::DoesNotOpen;
    QByteArray plaintext = unprotect(blob, purpose, associatedData, &outcome);
    if (ok)
        *ok = outcome == Outcome::Opened;
    return plaintext;
}

} // namespace DataProtection
