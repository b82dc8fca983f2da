/*
 * The bridge's random source, in a file of its own: a test program that
 * defines e2ee_fill_random itself takes precedence over this weak default
 * and can make randomness fail.
 */
#include "e2ee_internal.h"

#include <sodium.h>

__attribute__((weak)) int e2ee_fill_random(uint8_t *buffer, size_t length)
{
    /* sodium_init is idempotent and thread-safe: it initialises once and
     * returns 1 on every later call. */
    if (sodium_init() < 0)
        return -1;
    randombytes_buf(buffer, length);
    return 0;
}
