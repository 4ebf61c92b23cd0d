/*
 * session.h - the session record behind the host's handle, and its
 * lifecycle: creation, the registration switch, the key update.
 */
#ifndef FV_CORE_SESSION_H
#define FV_CORE_SESSION_H

#include "connect/core/dezedarur.h"

#include <stddef.h>
#include <stdint.h>

struct http_handle;
struct http_page;

#define FV_VERSION_TEXT "2.0.999"
#define FV_ANONYMOUS_UUID "00000000-0000-0000-0000-000000000000"
#define FV_KEY_SIZE 32
#define FV_PAGE_CAPACITY 131072
#define FV_PLATFORM_NAME_MAX 32

/* One registration element: a name and its XML-escaped value. */
struct element_node {
    struct element_node *next;
    char *name;
    char *value;
};

struct fv_session {
    char *platform_name;
    const char *active_uuid;   /* device_uuid or the anonymous UUID; not owned */
    char *device_uuid;
    const uint8_t *active_key; /* device_key or the anonymous key; not owned */
    uint8_t *device_key;       /* FV_KEY_SIZE bytes */
    struct http_handle *http;
    struct http_page *page;
    uint32_t attempt_stamp;
    int32_t alive_stage;
    uint8_t *ssid;
    uint32_t ssid_len;
    char ssid_hex[65];
    char *bssid;
    char *logout_url;
    uint32_t device_type[4];
    struct element_node *elements;
    struct element_node *properties;
    int32_t login_result;
    uint32_t cb_status;
    char *location_name;
    char *access_location;
    char *hotspot_message;
    int32_t wispr_result;
    int32_t registration_state;
    char *pending_template;
    char *cred_user;
    char *cred_password;
    uint32_t cred_upload;
    char notice_bssid[18];
    uint32_t notice_seen;
    char *signature;
};

/* anonymous_key - the built-in key of the anonymous identity (a setting),
 * FV_KEY_SIZE bytes. */
const uint8_t *anonymous_key(void);

/* fv_connect_init - creates a session (DEZedarurInit). */
struct fv_session *fv_connect_init(const char *platform_name, const char *uuid_text,
                                   const char *key_base64, const uint8_t *device_type,
                                   const char *config, size_t config_length);

/* element_set - sets name to the XML-escaped value in a list: replaced in
 * place when the name is there, else a new node in front. 0 or -1. */
int element_set(struct element_node **list, const char *name, const char *value);
/* element_find - the node of name in a list, or none. */
struct element_node *element_find(struct element_node *list, const char *name);

/* session_set_text - replaces an owned text field with a copy of text
 * (none clears it). 0, or -1 when the copy cannot be made (the field then
 * keeps its old text). */
int session_set_text(char **field, const char *text);

#endif /* FV_CORE_SESSION_H */
