/*
 * Memory, texts, strict base64, signatures, the sealed history blobs,
 * random bytes and the version text.
 */
#include "e2ee_internal.h"

#include <sodium.h>

#include <stdlib.h>
#include <string.h>

/* A sealed blob is the nonce, the ciphertext and the tag in that order. With 24 and 16 bytes for
   the two ends, a 10-byte plaintext gives a blob of 50 bytes. */
#define NONCE_BYTES crypto_aead_xchacha20poly1305_ietf_NPUBBYTES
#define TAG_BYTES crypto_aead_xchacha20poly1305_ietf_ABYTES

/* Only its address matters: it stands for a result of zero bytes where NULL would look like a
   failure. */
static uint8_t empty_placeholder;

/* The returned pointer does not come from malloc and must never reach free(); e2ee_bytes_free
   recognises it and leaves it alone. */
uint8_t *e2ee_empty_bytes(void)
{
    return &empty_placeholder;
}

/* The length must not exceed the allocation, because that many bytes are overwritten before the
   memory is released. NULL is accepted, so error paths can pass whatever they hold. */
void e2ee_wipe_free(void *memory, size_t length)
{
    if (!memory)
        return;
    if (length > 0)
        sodium_memzero(memory, length);
    free(memory);
}

/* Refuses text with a NUL inside, which a C string would silently cut short. NULL therefore means
   either such text or no memory; otherwise the caller owns the copy. */
char *e2ee_text_copy(const char *text, size_t length)
{
    if (memchr(text, '\0', length))
        return NULL;
    char *copy = malloc(length + 1);
    if (!copy)
        return NULL;
    memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

/* Overwrites the pointer without freeing an earlier message, and stores NULL if the copy cannot be
   allocated. */
void e2ee_set_error(char **error, const char *text)
{
    if (error)
        *error = e2ee_text_copy(text, strlen(text));
}

/* Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
 * above U+10FFFF. */
static int valid_utf8(const unsigned char *s)
{
    while (*s) {
        const unsigned char c = *s;
        size_t n;
        unsigned int cp;
        if (c < 0x80) {
            ++s;
            /* C0 and C1 are missing from the lead bytes because they could only start overlong
               forms; this is why two-byte sequences need no range check further down. */
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return 0;
        }
        /* The terminating NUL is not a continuation byte, so a sequence cut off at the end fails
           here before anything past the string is read. */
        for (size_t i = 1; i <= n; ++i) {
            if ((s[i] & 0xC0) != 0x80)
                return 0;
            cp = (cp << 6) | (s[i] & 0x3F);
        }
        /* E2 82 AC builds up 0x02, 0x82, 0x20AC and passes, while E0 80 80 comes out as 0 and is
           refused as overlong. */
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return 0;
        s += n + 1;
    }
    return 1;
}

/* An empty string counts as present; only NULL and malformed UTF-8 give 0. */
int e2ee_text_present(const char *text)
{
    return text && valid_utf8((const unsigned char *)text);
}

uint8_t *e2ee_base64_decode(const char *text, size_t *length)
{
    size_t size = strlen(text);
    /* Padding is checked and stripped here: libsodium's unpadded variant
     * then refuses every character outside the alphabet (no end pointer, so
     * it cannot stop early and report success for a prefix). */
    const char *pad = memchr(text, '=', size);
    if (pad) {
        const size_t kept = (size_t)(pad - text);
        const size_t pads = size - kept;
        /* "QQ==" has 2 characters kept and 2 pads, and "QUI=" has 3 and 1, so both pass. "A=BC"
           gives 3 pads and "QQ=A" has a letter after the first pad, so both are refused. */
        if (size % 4 != 0 || pads > 2 || (pads == 2 && text[kept + 1] != '=') ||
            (kept % 4) != 4 - pads)
            return NULL;
        size = kept;
    }
    /* libsodium 1.0.18 maps some bytes above 0x7f to alphabet characters
     * (it reads them as negative numbers), so the alphabet is checked here. */
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '+' || c == '/'))
            return NULL;
    }
    /* Whole groups of four give three bytes each, and the extra 3 cover a shorter last group and
       keep the size above zero. 43 characters reserve 33 bytes and decode to 32. */
    const size_t capacity = size / 4 * 3 + 3;
    uint8_t *out = malloc(capacity);
    if (!out)
        return NULL;
    size_t decoded = 0;
    if (sodium_base642bin(out, capacity, text, size, NULL, &decoded, NULL,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
        e2ee_wipe_free(out, capacity);
        return NULL;
    }
    /* The caller wipes what it got; the tail beyond it is wiped now. */
    sodium_memzero(out + decoded, capacity - decoded);
    *length = decoded;
    return out;
}

char *e2ee_base64_encode(const uint8_t *bytes, size_t length)
{
    /* The macro's length includes the terminating NUL: 32 bytes need 43 characters, so 44 are
       allocated. */
    const size_t size =
        sodium_base64_ENCODED_LEN(length, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    char *out = malloc(size);
    if (!out)
        return NULL;
    sodium_bin2base64(out, size, bytes, length, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    return out;
}

/* Decoding and encoding again gives padded and unpadded spellings of one key the same text. The
   output is written only when the key has exactly E2EE_KEY_BYTES bytes. */
int e2ee_canonical_key(const char *text, char out[E2EE_KEY_BASE64 + 1])
{
    size_t length = 0;
    uint8_t *key = e2ee_text_present(text) ? e2ee_base64_decode(text, &length) : NULL;
    if (!key)
        return -1;
    const int ok = length == E2EE_KEY_BYTES;
    if (ok)
        sodium_bin2base64(out, E2EE_KEY_BASE64 + 1, key, E2EE_KEY_BYTES,
                          sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
    e2ee_wipe_free(key, length);
    return ok ? 0 : -1;
}

int e2ee_ed25519_verify(const char *public_key, const uint8_t *message, size_t message_length,
                        const char *signature)
{
    if (!e2ee_text_present(public_key) || !e2ee_text_present(signature) || sodium_init() < 0)
        return 0;
    size_t key_length = 0;
    size_t signature_length = 0;
    uint8_t *key = e2ee_base64_decode(public_key, &key_length);
    uint8_t *sig = e2ee_base64_decode(signature, &signature_length);
    int valid = 0;
    /* libsodium takes no lengths for the key and the signature and reads fixed sizes, so both must
       match before the call. */
    if (key && sig && key_length == crypto_sign_PUBLICKEYBYTES &&
        signature_length == crypto_sign_BYTES) {
        static const uint8_t nothing = 0;
        if (!message)
            message_length = 0;
        /* Refuses non-canonical signatures and small-order keys, which
         * libolm's own check accepts. */
        valid = crypto_sign_verify_detached(sig, message_length ? message : &nothing,
                                            message_length, key) == 0;
    }
    e2ee_wipe_free(key, key_length);
    e2ee_wipe_free(sig, signature_length);
    return valid;
}

/* Each call draws a new nonce, so sealing the same plaintext twice gives different blobs. The
   outputs are set only on success, and the caller then owns the blob. */
int e2ee_history_seal(const uint8_t *key, const uint8_t *plaintext, size_t plaintext_length,
                      uint8_t **blob, size_t *blob_length)
{
    if (!key || sodium_init() < 0)
        return -1;
    if (!plaintext)
        plaintext_length = 0;
    const size_t size = NONCE_BYTES + plaintext_length + TAG_BYTES;
    uint8_t *out = malloc(size);
    if (!out)
        return -1;
    if (e2ee_fill_random(out, NONCE_BYTES) != 0) {
        e2ee_wipe_free(out, size);
        return -1;
    }
    static const uint8_t nothing = 0;
    unsigned long long written = 0;
    /* The label is authenticated but not stored in the blob, so opening works only with the same
       label. The nonce is read from the start of the output buffer. */
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + NONCE_BYTES, &written, plaintext_length ? plaintext : &nothing, plaintext_length,
        (const uint8_t *)E2EE_HISTORY_LABEL, sizeof(E2EE_HISTORY_LABEL) - 1, NULL, out, key);
    if (!blob || !blob_length) {
        e2ee_wipe_free(out, size);
        return -1;
    }
    *blob = out;
    *blob_length = size;
    return 0;
}

int e2ee_history_open(const uint8_t *key, const uint8_t *blob, size_t blob_length,
                      uint8_t **plaintext, size_t *plaintext_length)
{
    if (!key || sodium_init() < 0)
        return -1;
    if (!blob)
        blob_length = 0;
    /* Without this check the subtraction below would wrap around to a huge size for short input. */
    if (blob_length < NONCE_BYTES + TAG_BYTES)
        return -1;
    const size_t size = blob_length - NONCE_BYTES - TAG_BYTES;
    /* malloc(0) may return NULL, which would look like a lack of memory, so an empty plaintext
       still asks for one byte. */
    uint8_t *out = malloc(size ? size : 1);
    if (!out)
        return -1;
    unsigned long long opened = 0;
    /* Decryption checks the tag first: a wrong key, another label or a changed byte ends in -1
       with no plaintext handed out. */
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            out, &opened, NULL, blob + NONCE_BYTES, blob_length - NONCE_BYTES,
            (const uint8_t *)E2EE_HISTORY_LABEL, sizeof(E2EE_HISTORY_LABEL) - 1, blob, key) != 0) {
        e2ee_wipe_free(out, size);
        return -1;
    }
    if (!plaintext || !plaintext_length) {
        e2ee_wipe_free(out, size);
        return -1;
    }
    /* e2ee_bytes_free skips zero lengths, so a real allocation returned here would never be
       released. */
    if (size == 0) {
        free(out);
        out = e2ee_empty_bytes();
    }
    *plaintext = out;
    *plaintext_length = size;
    return 0;
}

int e2ee_random_bytes(uint8_t *buffer, size_t length)
{
    /* Tested before the pointer, so NULL with length 0 is a success. */
    if (length == 0)
        return 0;
    if (!buffer)
        return -1;
    return e2ee_fill_random(buffer, length) == 0 ? 0 : -1;
}

/* Needs the length that came with the buffer, since it decides both the wipe and whether anything
   is freed. */
void e2ee_bytes_free(uint8_t *bytes, size_t length)
{
    if (!bytes || length == 0 || bytes == e2ee_empty_bytes())
        return;
    e2ee_wipe_free(bytes, length);
}

void e2ee_string_free(char *text)
{
    if (text)
        e2ee_wipe_free(text, strlen(text) + 1);
}

/* Points to a string literal, so it must not be passed to e2ee_string_free. */
const char *e2ee_version(void)
{
    return "libolm " E2EE_OLM_VERSION " (Olm v1)";
}
