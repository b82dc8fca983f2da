#pragma once

#include <QString>

#include <memory>

class QIODevice;

// SHA-256 through OpenSSL's EVP interface, which uses the CPU's SHA
// instructions where there are any; the library is opened on the first
// digest, and without it Qt's own SHA-256 gives the same digests more slowly.
// Safe to call on any thread.

// The digest of everything left to read in the device, as 64 lower-case hex
// digits; empty when reading failed.
QString sha256Hex(QIODevice &device);
// The same with Qt's SHA-256: what sha256Hex falls back to.
QString sha256HexWithoutOpenSsl(QIODevice &device);
// The digest of a file; empty when it cannot be opened or read.
QString sha256OfFile(const QString &path);
// Exactly 64 hexadecimal digits, either case.
bool isSha256Hex(const QString &text);
// False for a digest of the wrong form and for a file that cannot be read;
// otherwise whether the file's digest equals it, without regard to case.
bool fileMatchesSha256(const QString &path, const QString &expected);

// SHA-256 of bytes that come in pieces (a download as it arrives). One
// thread at a time.
class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher &) = delete;
    Sha256Hasher &operator=(const Sha256Hasher &) = delete;

    // False when the digest could not take the bytes; the hasher is then
    // unusable until reset().
    bool add(const char *data, qint64 size);
    // Starts again from no bytes.
    void reset();
    // The digest of everything added since the start or the last reset, as
    // 64 lower-case hex digits; empty after a failure. The hasher starts
    // again afterwards.
    QString finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};
