/*
 * The messenger's crypto bridge: Olm v1 accounts and sessions, Ed25519
 * signature checks, the sealed blobs of the local chat history and random
 * bytes, behind a plain C interface. Nothing here needs Qt or C++, so any C
 * program can link the bridge alone.
 *
 * Ownership: every text handed out is released with e2ee_string_free, every
 * byte buffer with e2ee_bytes_free, every handle with its own free function;
 * all of them overwrite the memory with zeros first. e2ee_version's text is
 * static. Error texts go to the last argument (char **) where a function has
 * one, only on failure and only when it is not NULL.
 *
 * Base64 is the standard alphabet; output never carries padding, input may
 * carry correct "=" padding or none. The bridge keeps no global state; a
 * handle must not be used by two threads at once.
 */
#ifndef QUARNS_E2EE_H
#define QUARNS_E2EE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Associated data of every sealed history blob (14 ASCII characters). Blobs
 * sealed under one label open only under the same label: never change it. */
#define E2EE_HISTORY_LABEL "quarns-hist-v1"

typedef struct e2ee_account e2ee_account;
typedef struct e2ee_session e2ee_session;

/* Accounts. A NULL account makes every function do nothing and return
 * NULL or 0. */
e2ee_account *e2ee_account_new(void);
void e2ee_account_free(e2ee_account *account);
char *e2ee_account_curve25519_key(e2ee_account *account);
char *e2ee_account_ed25519_key(e2ee_account *account);
/* Key lists: {"<key id>":"<key>",...}, sorted by key id text, "{}" when empty. */
char *e2ee_account_one_time_keys(e2ee_account *account);
char *e2ee_account_fallback_key(e2ee_account *account);
void e2ee_account_generate_one_time_keys(e2ee_account *account, size_t count);
void e2ee_account_generate_fallback_key(e2ee_account *account);
void e2ee_account_mark_keys_published(e2ee_account *account);
size_t e2ee_account_max_one_time_keys(e2ee_account *account);
char *e2ee_account_sign(e2ee_account *account, const uint8_t *message, size_t message_length);
char *e2ee_account_pickle(e2ee_account *account, const uint8_t *pickle_key);
e2ee_account *e2ee_account_unpickle(const char *pickle, const uint8_t *pickle_key, char **error);

/* Sessions. */
e2ee_session *e2ee_session_create_outbound(e2ee_account *account, const char *their_identity_key,
                                           const char *their_one_time_key, char **error);
e2ee_session *e2ee_session_create_inbound(e2ee_account *account, const char *their_identity_key,
                                          const char *prekey_message, uint8_t **plaintext,
                                          size_t *plaintext_length, char **error);
int e2ee_session_matches_prekey(e2ee_session *session, const char *prekey_message);
char *e2ee_session_encrypt(e2ee_session *session, const uint8_t *plaintext, size_t plaintext_length,
                           uint32_t *message_type, char **error);
int e2ee_session_decrypt(e2ee_session *session, uint32_t message_type, const char *message,
                         uint8_t **plaintext, size_t *plaintext_length, char **error);
char *e2ee_session_pickle(e2ee_session *session, const uint8_t *pickle_key);
e2ee_session *e2ee_session_unpickle(const char *pickle, const uint8_t *pickle_key, char **error);
void e2ee_session_free(e2ee_session *session);

/* Everything else. */
int e2ee_ed25519_verify(const char *public_key, const uint8_t *message, size_t message_length,
                        const char *signature);
int e2ee_history_seal(const uint8_t *key, const uint8_t *plaintext, size_t plaintext_length,
                      uint8_t **blob, size_t *blob_length);
int e2ee_history_open(const uint8_t *key, const uint8_t *blob, size_t blob_length,
                      uint8_t **plaintext, size_t *plaintext_length);
int e2ee_random_bytes(uint8_t *buffer, size_t length);
void e2ee_bytes_free(uint8_t *bytes, size_t length);
void e2ee_string_free(char *text);
const char *e2ee_version(void);

#ifdef __cplusplus
}
#endif

#endif
