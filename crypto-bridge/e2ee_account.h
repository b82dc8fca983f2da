/* The account handle, shared by the account and session sources. */
#ifndef QUARNS_E2EE_ACCOUNT_H
#define QUARNS_E2EE_ACCOUNT_H

#include <olm/olm.h>
#include <stddef.h>

struct e2ee_account {
    OlmAccount *olm;
    void *memory;
    size_t size;
};

struct e2ee_session {
    OlmSession *olm;
    void *memory;
    size_t size;
};

struct e2ee_account *e2ee_account_alloc(void);
struct e2ee_session *e2ee_session_alloc(void);

#endif
