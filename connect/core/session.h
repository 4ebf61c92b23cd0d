/*
 * session.h - the session record behind the host's handle, and its
 * lifecycle: creation, the registration switch, the key update and the
 * small setters of the host.
 *
 * The session is a frame around three records that the floors below read
 * (fv_service and fv_device of connect/service, login_state of
 * connect/login): no folder below connect/core knows fv_session.
 */
#ifndef FV_CORE_SESSION_H
#define FV_CORE_SESSION_H

#include "connect/core/dezedarur.h"
#include "connect/login/login.h"
#include "connect/service/service.h"

#include <stddef.h>
#include <stdint.h>

#define FV_PLATFORM_NAME_MAX 32

struct fv_session {
    char *platform_name;           /* 1 to 32 characters, in the agent string */
    struct fv_service service;     /* transport, page, identity in use, network */
    struct fv_device device;       /* the device's identity and registration data */
    struct login_state login;      /* what one login leaves for the next */
    uint8_t anonymous_key[FV_KEY_SIZE]; /* decoded while the anonymous identity is in use */
    int32_t registration_state;    /* REG_OK to REG_UNREGISTERED */
    uint32_t cb_status;            /* the host's status word, kept for it */
};

/* fv_connect_init - creates a session (DEZedarurInit): applies the log
 * configuration (config_length bytes; a negative length counts as 0),
 * checks the arguments, takes the device identity and opens the transport
 * and page. None on failure (logged), with nothing left allocated. */
struct fv_session *fv_connect_init(const char *platform_name, const char *uuid_text,
                                   const char *key_base64, const uint8_t *device_type,
                                   const char *config, int config_length);

/* fv_connect_deinit - releases the session and everything it owns, then
 * the core log buffers 1 and 0 (DEZedarurDeinit); none is ignored. */
void fv_connect_deinit(struct fv_session *session);

/* registration_switch - the registration state (DEZedarurSetRegistration).
 * A change of the identity in use renews the signature and opens a new
 * transport and page before the old ones are closed: 0, or -1 (logged)
 * when either cannot be made, the session then as it was. */
int registration_switch(struct fv_session *session, int state);

/* key_update - replaces the device key with Base64 of 32 bytes
 * (DEZedarurUpdateKey); in use at once unless the anonymous identity is.
 * 0, or -1 ("Invalid key\n") with the session untouched. */
int key_update(struct fv_session *session, const char *key_base64);

/* session_set_cb_status - keeps the host's status word (DEZedarurCBStatus). */
void session_set_cb_status(struct fv_session *session, uint32_t value);

#endif /* FV_CORE_SESSION_H */
