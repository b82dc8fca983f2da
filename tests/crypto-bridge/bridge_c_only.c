/* Links the crypto bridge alone, from plain C: two accounts exchange a
 * pre-key message and a reply, and a history blob round-trips. */
#include "crypto-bridge/e2ee.h"

#include <stdio.h>
#include <string.h>

/* Returns 1, so that main() can report and end with a failing exit code in one statement. */
static int fail(const char *what)
{
    fprintf(stderr, "bridge_c_only: %s\n", what);
    return 1;
}

int main(void)
{
    e2ee_account *alice = e2ee_account_new();
    e2ee_account *bob = e2ee_account_new();
    if (!alice || !bob)
        return fail("no accounts");
    e2ee_account_generate_one_time_keys(bob, 1);
    char *keys = e2ee_account_one_time_keys(bob);
    /* {"<11-character id>":"<43-character key>"} */
    if (!keys || strlen(keys) != 2 + 13 + 1 + 45)
        return fail("key list");
    /* The key starts at 16: one brace, 13 characters of quoted id, a colon and the opening quote.
       Its 43 characters and the terminator fill the array. */
    char otk[44];
    memcpy(otk, keys + 16, 43);
    otk[43] = '\0';
    char *bob_curve = e2ee_account_curve25519_key(bob);
    char *alice_curve = e2ee_account_curve25519_key(alice);
    char *error = NULL;
    e2ee_session *out = e2ee_session_create_outbound(alice, bob_curve, otk, &error);
    if (!out)
        return fail(error);
    const char text[] = "hello from C";
    /* Neither of the two message types, so the check below also proves that encrypting wrote the
       type: 0 for a pre-key message. */
    uint32_t type = 7;
    char *body = e2ee_session_encrypt(out, (const uint8_t *)text, strlen(text), &type, &error);
    if (!body || type != 0)
        return fail("encrypt");
    uint8_t *plain = NULL;
    size_t plain_length = 0;
    /* Creating the inbound session also decrypts the message it starts from, so no separate
       decrypt call follows. */
    e2ee_session *in =
        e2ee_session_create_inbound(bob, alice_curve, body, &plain, &plain_length, &error);
    if (!in || plain_length != strlen(text) || memcmp(plain, text, plain_length) != 0)
        return fail("inbound");
    /* Both pointers are used again below, so each result is released before the next one
       overwrites it. */
    e2ee_bytes_free(plain, plain_length);
    e2ee_string_free(body);

    body = e2ee_session_encrypt(in, (const uint8_t *)"ok", 2, &type, &error);
    /* The chain stops at the first failure, so `plain` is read only after a successful decrypt. */
    if (!body || type != 1 ||
        e2ee_session_decrypt(out, type, body, &plain, &plain_length, &error) != 0 ||
        plain_length != 2 || memcmp(plain, "ok", 2) != 0)
        return fail("reply");
    e2ee_bytes_free(plain, plain_length);
    e2ee_string_free(body);

    uint8_t key[32];
    uint8_t *blob = NULL;
    size_t blob_length = 0;
    /* The order matters: the key is filled before it seals, and the blob exists before it is
       opened. */
    if (e2ee_random_bytes(key, sizeof key) != 0 ||
        e2ee_history_seal(key, (const uint8_t *)text, strlen(text), &blob, &blob_length) != 0 ||
        e2ee_history_open(key, blob, blob_length, &plain, &plain_length) != 0 ||
        plain_length != strlen(text))
        return fail("history");
    e2ee_bytes_free(plain, plain_length);
    e2ee_bytes_free(blob, blob_length);

    e2ee_string_free(keys);
    e2ee_string_free(bob_curve);
    e2ee_string_free(alice_curve);
    e2ee_session_free(in);
    e2ee_session_free(out);
    e2ee_account_free(alice);
    e2ee_account_free(bob);
    printf("%s\n", e2ee_version());
    return 0;
}
