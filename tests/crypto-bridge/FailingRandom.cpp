/*
 * Fills buffers from libsodium, unless the atomic flag behind setFailing() makes each request
 * return -1 with the buffer untouched.
 */
#include "FailingRandom.h"

#include <sodium.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace {
std::atomic_bool failing{false};
}

void FailingRandom::setFailing(bool value)
{
    failing = value;
}

extern "C" int e2ee_fill_random(std::uint8_t *buffer, std::size_t length)
{
    // Repeated sodium_init() calls return 1, so only a negative result counts as failure.
    if (failing || sodium_init() < 0)
        return -1;
    randombytes_buf(buffer, length);
    return 0;
}
