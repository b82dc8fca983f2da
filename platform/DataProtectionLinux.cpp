#include "platform/DataProtection.h"

#include "platform/FileIdentity.h"
#include "platform/MachineId.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kMagic[4] = {'Q', 'D', 'P', 'B'};
constexpr unsigned char kVersion = 1;
constexpr std::size_t kHeaderSize = sizeof(kMagic) + 1;
constexpr std::size_t kSecretSize = 32;
constexpr std::size_t kNonceSize = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

using Key = std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

// Wipes a key or secret however the function it lives in is left.
template <typename Buffer>
struct Wipe {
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
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

DataProtection::NoticeSink g_noticeSink = nullptr;

void notice(const QString &text)
{
    if (g_noticeSink)
        g_noticeSink(text);
}

enum class SecretState { Read, Missing, WrongSize, Unavailable };

// Only a regular file of ours, of the right size, that nobody else may read
// counts as the secret. Anything else but a missing file or one of the
// wrong size is left alone: it may be readable again later.
SecretState readSecret(const QByteArray &path, std::array<unsigned char, kSecretSize> &secret)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return SecretState::Missing;
        notice(QStringLiteral("Data protection: the secret %1 cannot be read (%2)")
                   .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
        return SecretState::Unavailable;
    }
    struct stat st {};
    SecretState state = SecretState::Unavailable;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        notice(QStringLiteral("Data protection: the secret %1 is not a private file of this "
                              "user - not used")
                   .arg(QFile::decodeName(path)));
    } else if (st.st_size != off_t(kSecretSize)) {
        state = SecretState::WrongSize;
    } else if (readAll(fd, secret.data(), secret.size())) {
        state = SecretState::Read;
    } else {
        notice(QStringLiteral("Data protection: the secret %1 cannot be read (%2)")
                   .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
    }
    ::close(fd);
    return state;
}

// A secret of the wrong size can never open anything, and would block every
// later protection: it is kept under another name for inspection.
bool setSecretAside(const QByteArray &path)
{
    const QByteArray aside =
        path + ".bad-" + QByteArray::number(QDateTime::currentSecsSinceEpoch());
    if (::rename(path.constData(), aside.constData()) != 0) {
        notice(QStringLiteral("Data protection: the secret %1 has the wrong size and cannot be "
                              "set aside (%2)")
                   .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    notice(QStringLiteral("Data protection: the secret had the wrong size - kept as %1, a new "
                          "one is made")
               .arg(QFile::decodeName(aside)));
    return true;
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
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                         writeAll(fd, fresh.data(), fresh.size()) && ::fsync(fd) == 0;
    ::close(fd);
    bool placed = false;
    if (written)
        placed = ::link(temp.constData(), path.constData()) == 0 || errno == EEXIST;
    ::unlink(temp.constData());
    return placed;
}

// Reads the secret, making it first when there is none.
SecretState loadSecret(std::array<unsigned char, kSecretSize> &secret)
{
    const QString file = DataProtection::secretFilePath();
    if (file.isEmpty())
        return SecretState::Unavailable;
    const QByteArray path = QFile::encodeName(file);
    const SecretState state = readSecret(path, secret);
    if (state == SecretState::Read || state == SecretState::Unavailable)
        return state;
    if (state == SecretState::WrongSize && !setSecretAside(path))
        return SecretState::Unavailable;
    const QString folder = QFileInfo(file).absolutePath();
    if (!makeOwnerOnlyPath(folder) || !createSecret(path))
        return SecretState::Unavailable;
    return readSecret(path, secret) == SecretState::Read ? SecretState::Read
                                                         : SecretState::Unavailable;
}

void appendField(std::vector<unsigned char> &out, const QByteArray &field)
{
    const quint32 size = quint32(field.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>((size >> shift) & 0xff));
    out.insert(out.end(), field.begin(), field.end());
}

bool deriveKey(const QByteArray &purpose, Key &key)
{
    if (sodium_init() < 0)
        return false;
    std::array<unsigned char, kSecretSize> secret{};
    Wipe<decltype(secret)> wipe{secret};
    if (loadSecret(secret) != SecretState::Read)
        return false;
    std::vector<unsigned char> input;
    appendField(input, QByteArrayLiteral("quarns-data-protection-v1"));
    appendField(input, machineIdGuid());
    appendField(input, QByteArray::number(qulonglong(::geteuid())));
    appendField(input, purpose);
    return crypto_generichash(key.data(), key.size(), input.data(), input.size(), secret.data(),
                              secret.size()) == 0;
}

std::vector<unsigned char> additionalData(const QByteArray &associatedData)
{
    std::vector<unsigned char> ad(kMagic, kMagic + sizeof(kMagic));
    ad.push_back(kVersion);
    ad.insert(ad.end(), associatedData.begin(), associatedData.end());
    return ad;
}

} // namespace

namespace DataProtection {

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
    QByteArray blob(qsizetype(kHeaderSize + kNonceSize + plaintext.size() + kTagSize),
                    Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(blob.data());
    std::copy(std::begin(kMagic), std::end(kMagic), out);
    out[sizeof(kMagic)] = kVersion;
    unsigned char *nonce = out + kHeaderSize;
    randombytes_buf(nonce, kNonceSize);
    unsigned long long written = 0;
    if (crypto_aead_xchacha20poly1305_ietf_encrypt(
            nonce + kNonceSize, &written,
            reinterpret_cast<const unsigned char *>(plaintext.constData()),
            qulonglong(plaintext.size()), ad.data(), ad.size(), nullptr, nonce, key.data()) != 0)
        return {};
    return blob;
}

void setNoticeSink(NoticeSink sink)
{
    g_noticeSink = sink;
}

QByteArray unprotect(const QByteArray &blob, const QByteArray &purpose,
                     const QByteArray &associatedData, bool *ok)
{
    UnprotectResult result = UnprotectResult::DoesNotOpen;
    QByteArray plaintext = unprotect(blob, purpose, associatedData, &result);
    if (ok)
        *ok = result == UnprotectResult::Opened;
    return plaintext;
}

QByteArray unprotect(const QByteArray &blob, const QByteArray &purpose,
                     const QByteArray &associatedData, UnprotectResult *result)
{
    *result = UnprotectResult::DoesNotOpen;
    if (std::size_t(blob.size()) < kHeaderSize + kNonceSize + kTagSize ||
        !std::equal(std::begin(kMagic), std::end(kMagic), blob.constData()) ||
        static_cast<unsigned char>(blob.at(sizeof(kMagic))) != kVersion)
        return {};
    Key key{};
    Wipe<Key> wipe{key};
    if (!deriveKey(purpose, key)) {
        *result = UnprotectResult::SecretUnavailable;
        return {};
    }
    const std::vector<unsigned char> ad = additionalData(associatedData);
    const auto *nonce = reinterpret_cast<const unsigned char *>(blob.constData()) + kHeaderSize;
    const std::size_t cipherSize = std::size_t(blob.size()) - kHeaderSize - kNonceSize;
    std::vector<unsigned char> plain(cipherSize - kTagSize);
    unsigned long long plainSize = 0;
    const bool opened = crypto_aead_xchacha20poly1305_ietf_decrypt(
                            plain.data(), &plainSize, nullptr, nonce + kNonceSize, cipherSize,
                            ad.data(), ad.size(), nonce, key.data()) == 0;
    QByteArray plaintext;
    if (opened)
        plaintext = QByteArray(reinterpret_cast<const char *>(plain.data()), qsizetype(plainSize));
    sodium_memzero(plain.data(), plain.size());
    *result = opened ? UnprotectResult::Opened : UnprotectResult::DoesNotOpen;
    return plaintext;
}

} // namespace DataProtection
