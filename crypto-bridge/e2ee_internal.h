/*
 * Helpers shared by the bridge's source files; not part of its interface.
 */
#ifndef QUARNS_E2EE_INTERNAL_H
#define QUARNS_E2EE_INTERNAL_H

#include "e2ee.h"

#include <stddef.h>
#include <stdint.h>

#define E2EE_KEY_BYTES 32
#define E2EE_KEY_BASE64 43

/* The one source of random bytes (libsodium's randombytes_buf after
 * sodium_init). 0 on success, -1 when no randomness can be had. Tests
 * replace it to reach the failure paths; see e2ee_random.c. */
int e2ee_fill_random(uint8_t *buffer, size_t length);

/* Stores a copy of text in *error when error is not NULL. */
void e2ee_set_error(char **error, const char *text);
/* A NUL-terminated copy of length bytes of text; NULL when it would hold a
 * NUL byte or memory runs out. */
char *e2ee_text_copy(const char *text, size_t length);
/* NULL or not UTF-8 counts as missing. */
int e2ee_text_present(const char *text);
/* Overwrites and frees a buffer of the bridge's own. */
void e2ee_wipe_free(void *memory, size_t length);
/* The placeholder of an empty byte result; never read. */
uint8_t *e2ee_empty_bytes(void);

/* Strict base64 decoding: correct "=" padding or none, no foreign
 * character, no left-over bits. Returns a newly allocated buffer (wiped and
 * freed with e2ee_wipe_free) and its length, or NULL. A non-NULL result for
 * empty input points to at least one byte. */
uint8_t *e2ee_base64_decode(const char *text, size_t *length);
/* Unpadded base64 as a new text. */
char *e2ee_base64_encode(const uint8_t *bytes, size_t length);
/* A 32-byte key in strict base64, re-encoded in the canonical 43-character
 * form that libolm's lenient decoder gets to see. 0 on success. */
int e2ee_canonical_key(const char *text, char out[E2EE_KEY_BASE64 + 1]);

#endif
