// The session record: creation, destruction, the registration switch, the
// key update. The records it embeds carry their own operations.
#include "connect/core/session.h"

#include "base/constants.h"
#include "connect/crypto/crypto.h"
#include "connect/diag/diag.h"
#include "connect/http/http.h"
#include "connect/log/log.h"
#include "platform/system/system.h"

#include <string.h>

// The anonymous identity's UUID: which text is in use is told by its
// address, so it has one.
static const char anonymous_uuid[] = FV_ANONYMOUS_UUID;

// open_transport - a transport whose agent carries identity, and the page
// that every fetch of the session reuses. 0, or -1 (logged) with neither.
static int open_transport(const char *platform_name, const char *identity,
                          struct http_handle **http, struct http_page **page)
{
    *http = http_init(platform_name, identity);
    if (!*http) {
        eprintf("Failed to initialize http\n");
        return -1;
    }
    *page = http_page_new(FV_PAGE_CAPACITY);
    if (!*page) {
        eprintf("Failed to allocate buffer for page\n");
        http_close(*http);
        *http = nullptr;
        return -1;
    }
    return 0;
}

int registration_switch(struct fv_session *s, int state)
{
    struct fv_service *svc = &s->service;
    uint8_t anonymous[FV_KEY_SIZE];
    char *signature = nullptr;
    struct http_handle *http = nullptr;
    struct http_page *page = nullptr;
    const char *uuid = s->device.device_uuid;
    const uint8_t *key = s->device.device_key;
    int changed, ret = -1;

    if (state == s->registration_state)
        return 0;
    if (state == REG_UNREGISTERED) {
        if (service_anonymous_key(anonymous) != 0)
            goto out;
        uuid = anonymous_uuid;
        key = s->anonymous_key;
    }
    // The two identities count as different even when the texts are equal:
    // the comparison is of which text is in use, not of its characters.
    changed = uuid != svc->active_uuid;

    // Everything the new identity needs is made before anything of the
    // old one is let go: a failure leaves the session as it was.
    if (changed && uuid && key) {
        signature = compute_signature(uuid, state == REG_UNREGISTERED ? anonymous : key);
        if (!signature)
            goto out;
    }
    if (changed && svc->http && svc->page &&
        open_transport(s->platform_name, uuid, &http, &page) != 0) {
        eprintf("Failed to re-init http library\n");
        goto out;
    }

    if (state == REG_UNREGISTERED)
        memcpy(s->anonymous_key, anonymous, sizeof(anonymous));
    svc->active_uuid = uuid;
    svc->active_key = key;
    if (signature) {
        fv_free(svc->signature);
        svc->signature = signature;
        signature = nullptr;
    }
    if (http) {
        http_page_free(svc->page);
        http_close(svc->http);
        svc->http = http;
        svc->page = page;
        http = nullptr;
        page = nullptr;
    }
    s->registration_state = state;
    ret = 0;
out:
    fv_free(signature);
    http_page_free(page);
    http_close(http);
    explicit_bzero(anonymous, sizeof(anonymous));
    return ret;
}

int key_update(struct fv_session *s, const char *key_base64)
{
    struct fv_service *svc = &s->service;
    size_t len = 0;
    char *signature = nullptr;
    uint8_t *key = key_base64 ? b64_decode(key_base64, strlen(key_base64), &len) : nullptr;

    if (!key || len != FV_KEY_SIZE) {
        if (key)
            fv_clear_free(key, len);
        eprintf("Invalid key\n");
        return -1;
    }
    // The anonymous key stays in use until the device identity is again.
    int in_use = s->registration_state != REG_UNREGISTERED;
    if (in_use && svc->active_uuid && !(signature = compute_signature(svc->active_uuid, key))) {
        fv_clear_free(key, len);
        return -1;
    }
    fv_clear_free(s->device.device_key, FV_KEY_SIZE);
    s->device.device_key = key;
    if (!in_use)
        return 0;
    svc->active_key = key;
    if (signature) {
        fv_free(svc->signature);
        svc->signature = signature;
    }
    return 0;
}

// session_free - releases everything the session owns, the session too.
static void session_free(struct fv_session *s)
{
    service_cleanup(&s->service);
    device_cleanup(&s->device);
    login_state_cleanup(&s->login);
    fv_free(s->platform_name);
    fv_clear_free(s, sizeof(*s)); // the anonymous key is in it
}

struct fv_session *fv_connect_init(const char *platform_name, const char *uuid_text,
                                   const char *key_base64, const uint8_t *device_type,
                                   const char *config, int config_length)
{
    struct fv_session *s = nullptr;

    // The configuration comes first: even a creation that fails below has
    // switched the core log as the service asked.
    config_update(config, config_length);

    if (!platform_name || !uuid_text || !key_base64 || !device_type) {
        eprintf("Invalid parameter(s) passed to fv_connect_init\n");
        return nullptr;
    }
    size_t name_len = strlen(platform_name);
    if (name_len == 0 || name_len > FV_PLATFORM_NAME_MAX) {
        eprintf("Invalid platform name string\n");
        return nullptr;
    }
    eprintf("Platform name: %s (%s)\n", platform_name, FV_VERSION_TEXT);

    s = static_cast<struct fv_session *>(fv_calloc(1, sizeof(*s)));
    if (!s) {
        eprintf("Failed to allocated memory for session structure\n");
        return nullptr;
    }
    if (!(s->platform_name = fv_strdup(platform_name))) {
        eprintf("Allocation error (name)\n");
        goto fail;
    }
    if (!(s->device.device_uuid = fv_strdup(uuid_text))) {
        eprintf("Allocation error (uuid)\n");
        goto fail;
    }
    // No transport or key yet: this only selects the device identity.
    registration_switch(s, REG_PENDING);
    if (key_update(s, key_base64) != 0) {
        eprintf("error (key)\n");
        goto fail;
    }
    memcpy(s->device.device_type, device_type, sizeof(s->device.device_type));
    if (open_transport(s->platform_name, s->service.active_uuid, &s->service.http,
                       &s->service.page) != 0)
        goto fail;
    return s;

fail:
    session_free(s);
    return nullptr;
}

void fv_connect_deinit(struct fv_session *s)
{
    if (!s)
        return;
    session_free(s);
    corelog_session_end();
}

void session_set_cb_status(struct fv_session *s, uint32_t value)
{
    s->cb_status = value;
}
