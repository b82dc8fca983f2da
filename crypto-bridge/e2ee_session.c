/*
 * Olm sessions: outbound and inbound creation, pre-key matching,
 * encryption, decryption and pickles.
 *
 * libolm destroys the buffer it decodes (olm_decrypt, its length query,
 * inbound creation, matching, unpickling), so each call gets its own copy
 * of the input, and copies are wiped. Every check of the caller's arguments
 * runs before the first call that changes a session or the account, so a
 * caller error never spends a one-time key or moves a ratchet.
 */
#include "e2ee_internal.h"

#include "e2ee_account.h"

#include <olm/olm.h>
#include <sodium.h>

#include <stdlib.h>
#include <string.h>

/* Gives an initialised but empty session, to be filled by outbound creation, inbound creation or
   unpickling. As with accounts, olm points into memory and the two share one lifetime. */
struct e2ee_session *e2ee_session_alloc(void)
{
    e2ee_session *session = calloc(1, sizeof *session);
    if (!session)
        return NULL;
    session->size = olm_session_size();
    session->memory = malloc(session->size);
    if (!session->memory) {
        free(session);
        return NULL;
    }
    session->olm = olm_session(session->memory);
    return session;
}

/* Clears through libolm first, while the block is still valid, then wipes and frees the block and
   finally the handle. NULL is allowed. */
void e2ee_session_free(e2ee_session *session)
{
    if (!session)
        return;
    olm_clear_session(session->olm);
    e2ee_wipe_free(session->memory, session->size);
    free(session);
}

/* The decoded message in canonical unpadded base64, for libolm. */
typedef struct {
    /* Owned by this struct and released with message_free. */
    char *text;
    /* Characters without the NUL, which is why the wipes of the text and its copies add one. */
    size_t length;
} message_text;

static void message_free(message_text *m)
{
    e2ee_wipe_free(m->text, m->length + 1);
    m->text = NULL;
}

/* A copy that a destroying libolm call may use up. */
static char *message_copy(const message_text *m)
{
    return e2ee_text_copy(m->text, m->length);
}

/* Reads a little-endian base-128 number, seven bits per byte, with the top bit set while more
   bytes follow. AC 02 gives 0x2C + (2 << 7) = 300. At most ten bytes are taken; input that ends
   early or runs on longer returns -1. The position moves even on failure, so callers must give up
   then. */
static int read_varint(const uint8_t **p, const uint8_t *end, uint64_t *value)
{
    *value = 0;
    for (int shift = 0; *p < end && shift < 64; shift += 7) {
        const uint8_t byte = *(*p)++;
        *value |= (uint64_t)(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return 0;
    }
    return -1;
}

/* An Olm v1 pre-key message: version 3, then one-time key, base key and
 * identity key (32 bytes each) and the inner message. */
static int is_prekey_message(const uint8_t *bytes, size_t length)
{
    /* The version is one raw byte ahead of the tagged fields. */
    if (length < 1 || bytes[0] != 3)
        return 0;
    const uint8_t *p = bytes + 1;
    const uint8_t *end = bytes + length;
    unsigned int seen = 0;
    while (p < end) {
        uint64_t tag = 0;
        uint64_t size = 0;
        if (read_varint(&p, end, &tag) != 0)
            return 0;
        /* The low three bits of a tag are the wire type and the rest is the field number. Type 0
           holds a bare number, which is read only to step over it. */
        if ((tag & 7) == 0) {
            if (read_varint(&p, end, &size) != 0)
                return 0;
            continue;
        }
        /* Only length-prefixed fields remain acceptable. The size is compared with the bytes left
           before p moves, so a huge size cannot carry p past the end. */
        if ((tag & 7) != 2 || read_varint(&p, end, &size) != 0 || size > (uint64_t)(end - p))
            return 0;
        const uint64_t field = tag >> 3;
        /* Fields 1 to 3 are the keys and must be exactly 32 bytes. Tag 0x0A, for example, is field
           1 with wire type 2. */
        if (field >= 1 && field <= 3 && size != 32)
            return 0;
        if (field >= 1 && field <= 4)
            seen |= 1u << field;
        p += size;
    }
    /* 0x1E has bits 1 to 4 set, so all four fields must have occurred. Their order is free, and
       other field numbers are skipped without counting. */
    return seen == 0x1E;
}

/* Decodes a message body strictly. 0: fine; -1: not base64; -2: base64,
 * but not a pre-key message (only when want_prekey). */
static int read_message(const char *body, int want_prekey, message_text *out)
{
    /* The text is decoded and encoded again, so libolm sees one unpadded form whichever way the
       sender padded it. On success out owns a new text; on failure it owns nothing. */
    size_t length = 0;
    uint8_t *bytes = e2ee_base64_decode(body, &length);
    if (!bytes)
        return -1;
    int result = 0;
    if (want_prekey && !is_prekey_message(bytes, length))
        result = -2;
    if (result == 0) {
        out->text = e2ee_base64_encode(bytes, length);
        out->length = out->text ? strlen(out->text) : 0;
        if (!out->text)
            result = -1;
    }
    e2ee_wipe_free(bytes, length);
    return result;
}

/* Starts a session towards a peer from their two public keys. The account's own keys are only
   read. The caller owns the result, and on failure gets NULL with nothing left to free. */
e2ee_session *e2ee_session_create_outbound(e2ee_account *account, const char *their_identity_key,
                                           const char *their_one_time_key, char **error)
{
    if (!account || !e2ee_text_present(their_identity_key) ||
        !e2ee_text_present(their_one_time_key)) {
        e2ee_set_error(error, "missing argument");
        return NULL;
    }
    char identity[E2EE_KEY_BASE64 + 1];
    char one_time[E2EE_KEY_BASE64 + 1];
    /* Each key is checked and rewritten to exactly 43 characters, the length passed to libolm
       below. */
    if (e2ee_canonical_key(their_identity_key, identity) != 0 ||
        e2ee_canonical_key(their_one_time_key, one_time) != 0) {
        e2ee_set_error(error, "invalid key");
        return NULL;
    }
    e2ee_session *session = e2ee_session_alloc();
    if (!session) {
        e2ee_set_error(error, "out of memory");
        return NULL;
    }
    const size_t random_length = olm_create_outbound_session_random_length(session->olm);
    uint8_t *random = malloc(random_length ? random_length : 1);
    if (!random || e2ee_fill_random(random, random_length) != 0) {
        e2ee_wipe_free(random, random_length);
        e2ee_session_free(session);
        e2ee_set_error(error, "NOT_ENOUGH_RANDOM");
        return NULL;
    }
    const size_t result =
        olm_create_outbound_session(session->olm, account->olm, identity, E2EE_KEY_BASE64, one_time,
                                    E2EE_KEY_BASE64, random, random_length);
    e2ee_wipe_free(random, random_length);
    if (result == olm_error()) {
        /* Read before the free, since the error lives in the session. */
        e2ee_set_error(error, olm_session_last_error(session->olm));
        e2ee_session_free(session);
        return NULL;
    }
    return session;
}

/* Decrypts into a new buffer handed out through the two out-parameters
 * (checked by the caller). 0 on success; otherwise the error is set. */
static int decrypt_message(e2ee_session *session, size_t type, const message_text *message,
                           uint8_t **plaintext, size_t *plaintext_length, char **error)
{
    /* Two copies are needed in turn, because the length query below already destroys the first. */
    char *copy = message_copy(message);
    if (!copy) {
        e2ee_set_error(error, "out of memory");
        return -1;
    }
    /* This is an upper bound taken from the message; the true length is known only after
       decryption. */
    const size_t max = olm_decrypt_max_plaintext_length(session->olm, type, copy, message->length);
    e2ee_wipe_free(copy, message->length + 1);
    if (max == olm_error()) {
        e2ee_set_error(error, olm_session_last_error(session->olm));
        return -1;
    }
    copy = message_copy(message);
    uint8_t *out = malloc(max ? max : 1);
    if (!copy || !out) {
        e2ee_wipe_free(copy, message->length + 1);
        free(out);
        e2ee_set_error(error, "out of memory");
        return -1;
    }
    const size_t written = olm_decrypt(session->olm, type, copy, message->length, out, max);
    e2ee_wipe_free(copy, message->length + 1);
    if (written == olm_error()) {
        /* A failed decryption may leave partial plaintext behind, so the whole buffer is wiped and
           not just freed. */
        e2ee_wipe_free(out, max);
        e2ee_set_error(error, olm_session_last_error(session->olm));
        return -1;
    }
    /* libolm may have used the room beyond the plaintext. */
    if (max > written)
        sodium_memzero(out + written, max - written);
    /* An empty message is a success. The buffer is exchanged for the placeholder, so the caller
       receives a length of 0 together with the same kind of pointer as for other empty results. */
    if (written == 0) {
        e2ee_wipe_free(out, max);
        out = e2ee_empty_bytes();
    }
    *plaintext = out;
    *plaintext_length = written;
    return 0;
}

/* Builds a session from a peer's first message and opens that message in the same step. The
   account changes only in the last call, so any earlier failure leaves the one-time key in place
   and the same message can be tried again. The plaintext outputs are written only on success. */
e2ee_session *e2ee_session_create_inbound(e2ee_account *account, const char *their_identity_key,
                                          const char *prekey_message, uint8_t **plaintext,
                                          size_t *plaintext_length, char **error)
{
    if (!account || !e2ee_text_present(their_identity_key) || !e2ee_text_present(prekey_message)) {
        e2ee_set_error(error, "missing argument");
        return NULL;
    }
    char identity[E2EE_KEY_BASE64 + 1];
    /* libolm also compares this key with the one inside the message, so a message from another
       identity does not produce a session. */
    if (e2ee_canonical_key(their_identity_key, identity) != 0) {
        e2ee_set_error(error, "invalid identity key");
        return NULL;
    }
    message_text message = {NULL, 0};
    if (read_message(prekey_message, 1, &message) != 0) {
        e2ee_set_error(error, "invalid pre-key message");
        return NULL;
    }
    /* Checked here because decrypt_message writes through both pointers without testing them. */
    if (!plaintext || !plaintext_length) {
        message_free(&message);
        e2ee_set_error(error, "missing output");
        return NULL;
    }
    e2ee_session *session = e2ee_session_alloc();
    /* Creation uses up this copy, while the decoded message stays intact for the decryption that
       follows. */
    char *copy = session ? message_copy(&message) : NULL;
    if (!copy) {
        e2ee_session_free(session);
        message_free(&message);
        e2ee_set_error(error, "out of memory");
        return NULL;
    }
    const size_t created = olm_create_inbound_session_from(session->olm, account->olm, identity,
                                                           E2EE_KEY_BASE64, copy, message.length);
    e2ee_wipe_free(copy, message.length + 1);
    if (created == olm_error()) {
        e2ee_set_error(error, olm_session_last_error(session->olm));
        e2ee_session_free(session);
        message_free(&message);
        return NULL;
    }
    /* The one-time key is spent only once the message has opened. */
    if (decrypt_message(session, OLM_MESSAGE_TYPE_PRE_KEY, &message, plaintext, plaintext_length,
                        error) != 0) {
        e2ee_session_free(session);
        message_free(&message);
        return NULL;
    }
    message_free(&message);
    /* A session on the fallback key leaves that key in the account, and
     * libolm then reports that no one-time key matched: not a failure. */
    olm_remove_one_time_keys(account->olm, session->olm);
    return session;
}

/* Tells whether a pre-key message belongs to this existing session: 1 for yes, 0 for no, -1 for
   bad arguments, an invalid message or a libolm error. Testing the result for mere non-zero would
   take -1 as a match. */
int e2ee_session_matches_prekey(e2ee_session *session, const char *prekey_message)
{
    if (!session || !e2ee_text_present(prekey_message))
        return -1;
    message_text message = {NULL, 0};
    if (read_message(prekey_message, 1, &message) != 0)
        return -1;
    /* No copy is made, as the decoded text is not needed again. libolm may overwrite it, but its
       length stays valid for the wipe. */
    const size_t result = olm_matches_inbound_session(session->olm, message.text, message.length);
    message_free(&message);
    if (result == olm_error())
        return -1;
    return result == 1 ? 1 : 0;
}

/* Encrypts one message and returns its base64 body. The caller must send the type along with it,
   because e2ee_session_decrypt needs both. Each success advances the ratchet, so encrypting the
   same text twice gives different bodies. */
char *e2ee_session_encrypt(e2ee_session *session, const uint8_t *plaintext, size_t plaintext_length,
                           uint32_t *message_type, char **error)
{
    if (!session) {
        e2ee_set_error(error, "missing session");
        return NULL;
    }
    if (!message_type) {
        e2ee_set_error(error, "missing output");
        return NULL;
    }
    static const uint8_t nothing = 0;
    /* Missing plaintext is treated as an empty message, with a valid pointer for libolm. */
    if (!plaintext || plaintext_length == 0) {
        plaintext = &nothing;
        plaintext_length = 0;
    }
    /* Asked before anything is encrypted, so an error here leaves the ratchet where it was. A
       session sends pre-key messages, type 0, until it has decrypted a reply, and type 1 after
       that. */
    const size_t type = olm_encrypt_message_type(session->olm);
    if (type == olm_error()) {
        e2ee_set_error(error, olm_session_last_error(session->olm));
        return NULL;
    }
    const size_t random_length = olm_encrypt_random_length(session->olm);
    const size_t size = olm_encrypt_message_length(session->olm, plaintext_length);
    /* The random length can be 0, as libolm needs new randomness only when it starts a new sending
       chain. One byte is then allocated so that NULL still means a lack of memory. */
    uint8_t *random = malloc(random_length ? random_length : 1);
    char *body = malloc(size + 1);
    if (!random || !body || e2ee_fill_random(random, random_length) != 0) {
        e2ee_wipe_free(random, random_length);
        free(body);
        e2ee_set_error(error, random && body ? "NOT_ENOUGH_RANDOM" : "out of memory");
        return NULL;
    }
    const size_t written =
        olm_encrypt(session->olm, plaintext, plaintext_length, random, random_length, body, size);
    e2ee_wipe_free(random, random_length);
    if (written == olm_error()) {
        free(body);
        e2ee_set_error(error, olm_session_last_error(session->olm));
        return NULL;
    }
    body[written] = '\0';
    *message_type = (uint32_t)type;
    return body;
}

int e2ee_session_decrypt(e2ee_session *session, uint32_t message_type, const char *message,
                         uint8_t **plaintext, size_t *plaintext_length, char **error)
{
    if (!session || !e2ee_text_present(message)) {
        e2ee_set_error(error, "missing argument");
        return -1;
    }
    /* 0 is a pre-key message and 1 a normal one. */
    if (message_type > 1) {
        e2ee_set_error(error, "unknown message type");
        return -1;
    }
    message_text decoded = {NULL, 0};
    /* The pre-key layout is not checked here, even for type 0; such a message passes on its base64
       alone and libolm judges the rest. */
    if (read_message(message, 0, &decoded) != 0) {
        e2ee_set_error(error, "invalid base64");
        return -1;
    }
    /* Tested before decryption, because a decrypted message has moved the ratchet and could not be
       opened again to deliver its text. */
    if (!plaintext || !plaintext_length) {
        message_free(&decoded);
        e2ee_set_error(error, "missing output");
        return -1;
    }
    const int result =
        decrypt_message(session, message_type, &decoded, plaintext, plaintext_length, error);
    message_free(&decoded);
    return result;
}

/* Saves the current ratchet state, encrypted under the 32 bytes of pickle_key. Each encryption or
   decryption changes that state, so an older pickle no longer matches the session. */
char *e2ee_session_pickle(e2ee_session *session, const uint8_t *pickle_key)
{
    if (!session || !pickle_key)
        return NULL;
    const size_t size = olm_pickle_session_length(session->olm);
    char *pickle = malloc(size + 1);
    if (!pickle)
        return NULL;
    const size_t written =
        olm_pickle_session(session->olm, pickle_key, E2EE_KEY_BYTES, pickle, size);
    if (written == olm_error()) {
        /* Wiped over the full allocation, since a failed call does not tell how much was written. */
        e2ee_wipe_free(pickle, size + 1);
        return NULL;
    }
    pickle[written] = '\0';
    return pickle;
}

/* Restores a session from its pickle. A wrong key or damaged text returns NULL with libolm's own
   error text, and the caller's pickle is left unchanged because only a copy is used up. */
e2ee_session *e2ee_session_unpickle(const char *pickle, const uint8_t *pickle_key, char **error)
{
    if (!e2ee_text_present(pickle) || !pickle_key) {
        e2ee_set_error(error, "missing argument");
        return NULL;
    }
    e2ee_session *session = e2ee_session_alloc();
    const size_t size = strlen(pickle);
    char *copy = session ? e2ee_text_copy(pickle, size) : NULL;
    /* copy is NULL too when the session could not be allocated, so this one branch handles both. */
    if (!copy) {
        e2ee_session_free(session);
        e2ee_set_error(error, "out of memory");
        return NULL;
    }
    const size_t result =
        olm_unpickle_session(session->olm, pickle_key, E2EE_KEY_BYTES, copy, size);
    /* The size was taken from the caller's text beforehand, as libolm's work on the copy makes its
       content unfit for measuring. */
    e2ee_wipe_free(copy, size + 1);
    if (result == olm_error()) {
        e2ee_set_error(error, olm_session_last_error(session->olm));
        e2ee_session_free(session);
        return NULL;
    }
    return session;
}
