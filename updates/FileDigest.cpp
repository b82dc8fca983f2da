/*
 * Computes SHA-256 digests of devices, files and bytes that come in pieces, and checks a file
 * against an expected digest. One table of libcrypto functions, filled on first use and shared by
 * the whole process, decides the path: with it the bytes go through an EVP context, without it
 * through QCryptographicHash. Both paths end in the same hex conversion, so callers cannot tell
 * them apart. A failure comes back as an empty string, which has to be told from a digest before
 * anything is compared.
 */
#include "updates/FileDigest.h"

#include "core/Log.h"

#include <QCryptographicHash>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <dlfcn.h>

#include <memory>
#include <vector>

namespace {
constexpr qint64 kReadBlock = 1024 * 1024;

// OpenSSL hashes with the CPU's SHA instructions, several times faster than
// Qt's own SHA-256. It is opened on the first digest rather than linked:
// loading and relocating it cost the window's first frame a few
// milliseconds and about 1.5 MiB before any file needed a hash.
struct Evp {
    // The types come from OpenSSL's own declarations; decltype does not evaluate its operand, so
    // naming the functions here creates no link dependency on the library.
    decltype(&EVP_MD_CTX_new) ctxNew = nullptr;
    decltype(&EVP_MD_CTX_free) ctxFree = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;

    bool usable() const { return ctxNew && ctxFree && sha256 && init && update && final; }
};

// The soname of the OpenSSL this program was built against.
constexpr char kLibcrypto[] = "libcrypto.so." QT_STRINGIFY(OPENSSL_VERSION_MAJOR);

template <typename F>
void resolve(void *library, const char *name, F &function)
{
    // A missing symbol leaves the pointer null, which usable() catches once all six have been
    // looked up.
    function = reinterpret_cast<F>(dlsym(library, name));
}

// Null when the library or one of its functions is missing; the digest then
// falls back to Qt's implementation, slower but with the same result.
const Evp *evp()
{
    // A local static is initialised once, and threads arriving meanwhile wait for it. A failed
    // load is remembered too: it is not tried again, and its warning appears once.
    static const Evp *const loaded = []() -> const Evp * {
        // RTLD_NOW makes an unresolvable symbol fail here rather than in the middle of a digest;
        // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
        void *library = dlopen(kLibcrypto, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            logWarning(
                QStringLiteral("SHA-256: %1 could not be loaded (%2); hashing without it")
                    .arg(QString::fromLatin1(kLibcrypto), QString::fromLocal8Bit(dlerror())));
            return nullptr;
        }
        // Kept for the whole run: the functions stay in use on any thread.
        static Evp functions;
        resolve(library, "EVP_MD_CTX_new", functions.ctxNew);
        resolve(library, "EVP_MD_CTX_free", functions.ctxFree);
        resolve(library, "EVP_sha256", functions.sha256);
        resolve(library, "EVP_DigestInit_ex", functions.init);
        resolve(library, "EVP_DigestUpdate", functions.update);
        resolve(library, "EVP_DigestFinal_ex", functions.final);
        if (!functions.usable()) {
            logWarning(QStringLiteral("SHA-256: %1 lacks the digest functions; hashing without it")
                           .arg(QString::fromLatin1(kLibcrypto)));
            return nullptr;
        }
        return &functions;
    }();
    return loaded;
}

// Reads the device to its end in blocks; false when a read fails.
template <typename Feed>
bool readAll(QIODevice &device, Feed feed)
{
    std::vector<char> block(kReadBlock);
    for (;;) {
        // A read may return less than a block, so only its n bytes are fed. 2.5 MiB read in full
        // blocks arrives as 1, 1 and 0.5 MiB, then a read of 0 ends the loop.
        const qint64 n = device.read(block.data(), kReadBlock);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!feed(block.data(), n))
            return false;
    }
}

QString hexOf(const unsigned char *digest, unsigned int length)
{
    // The length is passed along because a digest may contain zero bytes. SHA-256's 32 bytes
    // become 64 digits, 0x0a as "0a".
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

QString sha256WithOpenSsl(const Evp &f, QIODevice &device)
{
    const auto free = [&f](EVP_MD_CTX *ctx) { f.ctxFree(ctx); };
    // Frees the context on every return below. The deleter refers to f, which must therefore
    // outlive it.
    std::unique_ptr<EVP_MD_CTX, decltype(free)> ctx(f.ctxNew(), free);
    if (!ctx || f.init(ctx.get(), f.sha256(), nullptr) != 1)
        return {};
    const bool read = readAll(device, [&](const char *data, qint64 n) {
        return f.update(ctx.get(), data, size_t(n)) == 1;
    });
    if (!read)
        return {};
    // Room for the largest digest EVP knows; final sets length to the bytes really written, 32
    // here.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (f.final(ctx.get(), digest, &length) != 1)
        return {};
    return hexOf(digest, length);
}

} // namespace

QString sha256HexWithoutOpenSsl(QIODevice &device)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool read = readAll(device, [&](const char *data, qint64 n) {
        // addData reports no failure, so on this path only a failed read gives an empty result.
        hash.addData(QByteArrayView(data, n));
        return true;
    });
    if (!read)
        return {};
    const QByteArray digest = hash.result();
    return hexOf(reinterpret_cast<const unsigned char *>(digest.constData()),
                 unsigned(digest.size()));
}

QString sha256Hex(QIODevice &device)
{
    if (const Evp *f = evp())
        return sha256WithOpenSsl(*f, device);
    return sha256HexWithoutOpenSsl(device);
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
    // Tested before the file is opened: a malformed digest costs no reading.
    if (!isSha256Hex(expected))
        return false;
    const QString actual = sha256OfFile(path);
    return !actual.isEmpty() && actual.compare(expected, Qt::CaseInsensitive) == 0;
}

// The implementation is picked once per hasher: a null evp means qt does the work and ctx stays
// null.
struct Sha256Hasher::State {
    // The qualified name is needed because the member hides the function.
    const Evp *evp = ::evp();
    EVP_MD_CTX *ctx = nullptr;
    QCryptographicHash qt{QCryptographicHash::Sha256};
    bool failed = false;

    ~State()
    {
        if (ctx)
            evp->ctxFree(ctx);
    }
    void start()
    {
        failed = false;
        if (!evp) {
            qt.reset();
            return;
        }
        // The context is kept across restarts, as init makes it ready for a new digest; one that
        // could not be created is tried for again.
        if (!ctx)
            ctx = evp->ctxNew();
        failed = !ctx || evp->init(ctx, evp->sha256(), nullptr) != 1;
    }
};

Sha256Hasher::Sha256Hasher()
    : m_state(std::make_unique<State>())
{
    m_state->start();
}

Sha256Hasher::~Sha256Hasher() = default;

bool Sha256Hasher::add(const char *data, qint64 size)
{
    State &s = *m_state;
    // After one failed piece the rest are refused, so no digest is ever given for bytes with a gap
    // in them.
    if (s.failed)
        return false;
    if (!s.evp)
        s.qt.addData(QByteArrayView(data, size));
    else if (s.evp->update(s.ctx, data, size_t(size)) != 1)
        s.failed = true;
    return !s.failed;
}

void Sha256Hasher::reset()
{
    m_state->start();
}

QString Sha256Hasher::finish()
{
    State &s = *m_state;
    QString hex;
    if (!s.failed && !s.evp) {
        const QByteArray digest = s.qt.result();
        hex = hexOf(reinterpret_cast<const unsigned char *>(digest.constData()),
                    unsigned(digest.size()));
    } else if (!s.failed) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (s.evp->final(s.ctx, digest, &length) == 1)
            hex = hexOf(digest, length);
    }
    // Restarts after a failure as well, which clears it unless the new start fails too; then the
    // next add() returns false.
    s.start();
    return hex;
}
