/*
 * Olm accounts: identity keys, one-time and fallback keys, signing and
 * pickles.
 */
#include "e2ee_internal.h"

#include <olm/olm.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "e2ee_account.h"

/* libolm keeps 100 one-time keys and drops the oldest beyond that. */
#define LIBOLM_KEY_LIMIT 100
/* What the launcher publishes at most; see SECURITY.md for why it is less. */
#define PUBLISHED_KEY_LIMIT 50

/* Makes a handle whose libolm object is initialised but holds no keys yet; e2ee_account_new or
   e2ee_account_unpickle fills it. Returns NULL, with nothing left allocated, when memory runs out. */
e2ee_account *e2ee_account_alloc(void)
{
    e2ee_account *account = calloc(1, sizeof *account);
    if (!account)
        return NULL;
    account->size = olm_account_size();
    account->memory = malloc(account->size);
    if (!account->memory) {
        free(account);
        return NULL;
    }
    /* libolm builds its object inside the memory it is given, so olm points into that block and
       must never be freed by itself. */
    account->olm = olm_account(account->memory);
    return account;
}

/* The order matters: libolm clears its object while the block still exists, then the block is
   wiped and freed, and the handle that holds its address and size goes last. NULL is accepted,
   which lets failure paths call this without a check. */
void e2ee_account_free(e2ee_account *account)
{
    if (!account)
        return;
    olm_clear_account(account->olm);
    e2ee_wipe_free(account->memory, account->size);
    free(account);
}

/* Creates an account with fresh identity keys. A failed allocation, missing randomness and a
   libolm error all end in NULL, never in a half-made account. */
e2ee_account *e2ee_account_new(void)
{
    e2ee_account *account = e2ee_account_alloc();
    if (!account)
        return NULL;
    const size_t random_length = olm_create_account_random_length(account->olm);
    /* At least one byte is requested because malloc(0) may return NULL, which would look like a
       lack of memory. */
    uint8_t *random = malloc(random_length ? random_length : 1);
    /* Starting from the error value lets a failed allocation or fill skip key creation and still
       reach the shared wipe and check below. */
    size_t result = olm_error();
    if (random && e2ee_fill_random(random, random_length) == 0)
        result = olm_create_account(account->olm, random, random_length);
    e2ee_wipe_free(random, random_length);
    if (result == olm_error()) {
        e2ee_account_free(account);
        return NULL;
    }
    return account;
}

/* The value of "name":"value" in libolm's identity key JSON. */
static char *identity_key(e2ee_account *account, const char *name)
{
    if (!account)
        return NULL;
    const size_t size = olm_account_identity_keys_length(account->olm);
    char *json = malloc(size + 1);
    if (!json)
        return NULL;
    char *result = NULL;
    const size_t written = olm_account_identity_keys(account->olm, json, size);
    if (written != olm_error()) {
        json[written] = '\0';
        /* The pattern includes the quotes and the colon, so for ed25519 it is the 11 characters
           "ed25519":" and the value starts right behind it. The longer name, curve25519, needs 14
           characters and a NUL, well within 32. */
        char pattern[32];
        snprintf(pattern, sizeof pattern, "\"%s\":\"", name);
        const char *start = strstr(json, pattern);
        if (start) {
            start += strlen(pattern);
            const char *end = strchr(start, '"');
            if (end)
                result = e2ee_text_copy(start, (size_t)(end - start));
        }
    }
    free(json);
    return result;
}

char *e2ee_account_curve25519_key(e2ee_account *account)
{
    return identity_key(account, "curve25519");
}

char *e2ee_account_ed25519_key(e2ee_account *account)
{
    return identity_key(account, "ed25519");
}

/* One parsed key. Both texts are NUL-terminated, as strcmp and sprintf below require. */
typedef struct {
    char id[12]; /* 8 big-endian bytes in base64: 11 characters */
    char key[E2EE_KEY_BASE64 + 1];
} key_entry;

static int compare_entries(const void *a, const void *b)
{
    const key_entry *x = a;
    const key_entry *y = b;
    /* qsort promises no order for equal elements, so the key breaks ties and the same set of keys
       gives the same text each time. */
    const int by_id = strcmp(x->id, y->id);
    return by_id ? by_id : strcmp(x->key, y->key);
}

/* libolm writes its 32-bit key id as 4 big-endian bytes in base64 ("AAAAAQ");
 * the bridge writes the same number as 8 big-endian bytes. */
static int widen_key_id(const char *olm_id, size_t length, char out[12])
{
    char text[16];
    /* The id arrives as a slice of the JSON without a NUL, so it is copied to be terminated for
       the decoder. Up to 15 characters fit; longer ids are refused, not cut. */
    if (length == 0 || length >= sizeof text)
        return -1;
    memcpy(text, olm_id, length);
    text[length] = '\0';
    size_t size = 0;
    uint8_t *bytes = e2ee_base64_decode(text, &size);
    if (!bytes || size == 0 || size > 8) {
        e2ee_wipe_free(bytes, size);
        return -1;
    }
    uint8_t wide[8] = {0};
    /* Right-aligning the bytes keeps the big-endian number unchanged. "AAAAAQ" decodes to 00 00 00
       01, becomes seven zero bytes and 01, and is written as "AAAAAAAAAAE". */
    memcpy(wide + 8 - size, bytes, size);
    e2ee_wipe_free(bytes, size);
    char *encoded = e2ee_base64_encode(wide, sizeof wide);
    if (!encoded)
        return -1;
    /* Eight bytes always encode to 11 characters, so 12 bytes take the text with its NUL. */
    memcpy(out, encoded, 12);
    free(encoded);
    return 0;
}

/* Turns {"curve25519":{"<id>":"<key>",...}} into the bridge's key list. */
static char *key_list(const char *json)
{
    const char *p = strstr(json, "\"curve25519\":{");
    if (!p)
        return NULL;
    p += strlen("\"curve25519\":{");
    size_t count = 0;
    size_t capacity = 8;
    key_entry *entries = malloc(capacity * sizeof *entries);
    if (!entries)
        return NULL;
    int ok = 1;
    /* Parses exactly the compact form without spaces. An empty object ends the loop at once and
       yields "{}"; any deviation, including a text that stops early, clears ok and makes the whole
       result NULL instead of a partial list. */
    while (ok && *p != '}') {
        if (count > 0) {
            ok = *p == ',';
            ++p;
        }
        const char *id = p + 1;
        /* Each pointer is derived only if the one before it was found, so a malformed entry falls
           through as NULL to the single check below. */
        const char *id_end = ok && *p == '"' ? strchr(id, '"') : NULL;
        const char *key = id_end && id_end[1] == ':' && id_end[2] == '"' ? id_end + 3 : NULL;
        const char *key_end = key ? strchr(key, '"') : NULL;
        /* The exact length of 43 is what makes the fixed-size copy into the entry fit. */
        if (!key_end || key_end - key != E2EE_KEY_BASE64) {
            ok = 0;
            break;
        }
        if (count == capacity) {
            /* The result goes to a separate pointer because a failed realloc leaves the old block
               allocated, and it still has to be freed below. */
            key_entry *grown = realloc(entries, 2 * capacity * sizeof *entries);
            if (!grown) {
                ok = 0;
                break;
            }
            entries = grown;
            capacity *= 2;
        }
        if (widen_key_id(id, (size_t)(id_end - id), entries[count].id) != 0) {
            ok = 0;
            break;
        }
        memcpy(entries[count].key, key, E2EE_KEY_BASE64);
        entries[count].key[E2EE_KEY_BASE64] = '\0';
        ++count;
        p = key_end + 1;
    }
    char *out = NULL;
    if (ok) {
        qsort(entries, count, sizeof *entries, compare_entries);
        /* This comes to 60 bytes per entry with its comma. Two keys reserve 2 + 120 + 1 = 123
           bytes and use 122, as the last entry has no comma. A change to the output format must
           change this sum too. */
        const size_t entry_size = 1 + 11 + 3 + E2EE_KEY_BASE64 + 1 + 1; /* "id":"key", */
        out = malloc(2 + count * entry_size + 1);
        if (out) {
            char *w = out;
            *w++ = '{';
            for (size_t i = 0; i < count; ++i) {
                if (i > 0)
                    *w++ = ',';
                w += sprintf(w, "\"%s\":\"%s\"", entries[i].id, entries[i].key);
            }
            *w++ = '}';
            *w = '\0';
        }
    }
    free(entries);
    return out;
}

/* libolm lists only the keys not yet marked as published, so after
   e2ee_account_mark_keys_published the result is "{}" until new ones are generated. */
char *e2ee_account_one_time_keys(e2ee_account *account)
{
    if (!account)
        return NULL;
    const size_t size = olm_account_one_time_keys_length(account->olm);
    char *json = malloc(size + 1);
    if (!json)
        return NULL;
    char *result = NULL;
    const size_t written = olm_account_one_time_keys(account->olm, json, size);
    if (written != olm_error()) {
        json[written] = '\0';
        result = key_list(json);
    }
    free(json);
    return result;
}

/* Covers the unpublished fallback key alone, in the same list format with at most one entry. */
char *e2ee_account_fallback_key(e2ee_account *account)
{
    if (!account)
        return NULL;
    const size_t size = olm_account_unpublished_fallback_key_length(account->olm);
    char *json = malloc(size + 1);
    if (!json)
        return NULL;
    char *result = NULL;
    const size_t written = olm_account_unpublished_fallback_key(account->olm, json, size);
    if (written != olm_error()) {
        json[written] = '\0';
        result = key_list(json);
    }
    free(json);
    return result;
}

/* Reports no failure: without memory or randomness the account simply gains no keys, which the
   caller can see in e2ee_account_one_time_keys. */
void e2ee_account_generate_one_time_keys(e2ee_account *account, size_t count)
{
    if (!account || count == 0)
        return;
    /* A request for 250 becomes 100, since libolm would drop the surplus again. */
    if (count > LIBOLM_KEY_LIMIT)
        count = LIBOLM_KEY_LIMIT;
    const size_t random_length =
        olm_account_generate_one_time_keys_random_length(account->olm, count);
    uint8_t *random = malloc(random_length ? random_length : 1);
    if (random && e2ee_fill_random(random, random_length) == 0)
        olm_account_generate_one_time_keys(account->olm, count, random, random_length);
    e2ee_wipe_free(random, random_length);
}

/* libolm keeps the previous fallback key beside the new one, so messages already made with it can
   still be opened. */
void e2ee_account_generate_fallback_key(e2ee_account *account)
{
    if (!account)
        return;
    const size_t random_length = olm_account_generate_fallback_key_random_length(account->olm);
    uint8_t *random = malloc(random_length ? random_length : 1);
    if (random && e2ee_fill_random(random, random_length) == 0)
        olm_account_generate_fallback_key(account->olm, random, random_length);
    e2ee_wipe_free(random, random_length);
}

/* Marks one-time and fallback keys together. Call it after the lists have been read and published,
   because it empties both. */
void e2ee_account_mark_keys_published(e2ee_account *account)
{
    if (account)
        olm_account_mark_keys_as_published(account->olm);
}

/* This is a publishing target and not a limit that generation enforces, which accepts up to
   LIBOLM_KEY_LIMIT. */
size_t e2ee_account_max_one_time_keys(e2ee_account *account)
{
    return account ? PUBLISHED_KEY_LIMIT : 0;
}

char *e2ee_account_sign(e2ee_account *account, const uint8_t *message, size_t message_length)
{
    if (!account)
        return NULL;
    static const uint8_t nothing = 0;
    /* A NULL message is signed as the empty message, whatever length came with it; libolm still
       gets a valid pointer. */
    if (!message || message_length == 0) {
        message = &nothing;
        message_length = 0;
    }
    /* libolm writes no terminator, hence the extra byte for the NUL. */
    const size_t size = olm_account_signature_length(account->olm);
    char *signature = malloc(size + 1);
    if (!signature)
        return NULL;
    const size_t written = olm_account_sign(account->olm, message, message_length, signature, size);
    if (written == olm_error()) {
        free(signature);
        return NULL;
    }
    signature[written] = '\0';
    return signature;
}

/* Returns the whole account as text encrypted under pickle_key, from which exactly E2EE_KEY_BYTES
   bytes are read. The same key is needed in e2ee_account_unpickle. */
char *e2ee_account_pickle(e2ee_account *account, const uint8_t *pickle_key)
{
    if (!account || !pickle_key)
        return NULL;
    const size_t size = olm_pickle_account_length(account->olm);
    char *pickle = malloc(size + 1);
    if (!pickle)
        return NULL;
    const size_t written =
        olm_pickle_account(account->olm, pickle_key, E2EE_KEY_BYTES, pickle, size);
    if (written == olm_error()) {
        e2ee_wipe_free(pickle, size + 1);
        return NULL;
    }
    pickle[written] = '\0';
    return pickle;
}

e2ee_account *e2ee_account_unpickle(const char *pickle, const uint8_t *pickle_key, char **error)
{
    if (!e2ee_text_present(pickle) || !pickle_key) {
        e2ee_set_error(error, "missing argument");
        return NULL;
    }
    e2ee_account *account = e2ee_account_alloc();
    const size_t size = strlen(pickle);
    /* One check of copy covers both a failed account and a failed copy. */
    char *copy = account ? e2ee_text_copy(pickle, size) : NULL; /* libolm destroys its input */
    if (!copy) {
        e2ee_account_free(account);
        e2ee_set_error(error, "out of memory");
        return NULL;
    }
    const size_t result =
        olm_unpickle_account(account->olm, pickle_key, E2EE_KEY_BYTES, copy, size);
    e2ee_wipe_free(copy, size + 1);
    if (result == olm_error()) {
        /* The error has to be read before the account is freed, because libolm keeps it in the
           account object. */
        e2ee_set_error(error, olm_account_last_error(account->olm));
        e2ee_account_free(account);
        return NULL;
    }
    return account;
}
