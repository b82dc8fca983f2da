#include "repair/Sha256.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace repair {

Sha256::Sha256()
    : m_ctx(EVP_MD_CTX_new())
{
    m_ok = m_ctx && EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr) == 1;
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_ctx);
}

void Sha256::update(const void *data, std::size_t length)
{
    if (m_ok)
        m_ok = EVP_DigestUpdate(m_ctx, data, length) == 1;
}

std::string Sha256::hexDigest()
{
    if (!m_ok)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    m_ok = false; // no more data after the digest
    if (EVP_DigestFinal_ex(m_ctx, digest, &length) != 1 || length != 32)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

std::string sha256OfOpenFile(int fd)
{
    // Writers hold an exclusive lock while they write; a file being written
    // has no digest yet.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0)
        return {};
    if (lseek(fd, 0, SEEK_SET) != 0)
        return {};
    Sha256 hasher;
    std::vector<unsigned char> buffer(1 << 20);
    while (true) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return {};
        }
        if (n == 0)
            break;
        hasher.update(buffer.data(), std::size_t(n));
    }
    return hasher.hexDigest();
}

std::string sha256OfFile(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    std::string digest = sha256OfOpenFile(fd);
    close(fd);
    return digest;
}

bool isSha256Hex(const std::string &text)
{
    if (text.size() != 64)
        return false;
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex)
            return false;
    }
    return true;
}

} // namespace repair
