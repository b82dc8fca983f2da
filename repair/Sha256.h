#pragma once

// SHA-256 digests for the installer check: incrementally while the download
// streams to disk, and over a whole file right before the installer starts.
// A digest is always 64 lower-case hexadecimal characters; the empty text
// stands for "no digest" and never equals a real one.

#include <cstddef>
#include <string>

struct evp_md_ctx_st;

namespace repair {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    // Does nothing once a step has failed.
    void update(const void *data, std::size_t length);
    // One digest per hasher; empty when any step failed.
    std::string hexDigest();

private:
    evp_md_ctx_st *m_ctx = nullptr;
    bool m_ok = false;
};

// Digest of the file, read in 1 MiB pieces under a shared lock, so a file
// that a download still holds for writing gives no digest. Empty when the
// file is missing, a folder, locked or unreadable.
std::string sha256OfFile(const std::string &path);

// Digest of an open file from its start, under a shared lock on it; the
// descriptor stays open and locked for the caller.
std::string sha256OfOpenFile(int fd);

// 64 hexadecimal digits in either case.
bool isSha256Hex(const std::string &text);

} // namespace repair
