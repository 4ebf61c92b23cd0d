// The session record: creation, destruction, the registration switch, the
// key update and the small setters and getters of the host.
#include "connect/core/session.h"

#include "connect/core/settings.h"
#include "connect/crypto/crypto.h"
#include "connect/diag/diag.h"
#include "connect/http/http.h"
#include "connect/service/service.h"
#include "connect/wispr/wispr.h"
#include "platform/system/system.h"

#include <string.h>

const uint8_t *anonymous_key(void)
{
    return settings()->anonymous_key;
}

int session_set_text(char **field, const char *text)
{
    char *copy = nullptr;
    if (text && !(copy = fv_strdup(text)))
        return -1;
    fv_free(*field);
    *field = copy;
    return 0;
}

// replace_signature - the signature of the identity in use; none when it
// cannot be computed, until the next change of identity or key.
static void replace_signature(struct fv_session *s)
{
    fv_free(s->signature);
    s->signature = compute_signature(s->active_uuid, s->active_key);
}

// open_transport - a transport whose agent carries the identity in use, and
// the page that every fetch of the session reuses.
static int open_transport(struct fv_session *s)
{
    s->http = http_init(s->platform_name, s->active_uuid);
    if (!s->http) {
        eprintf("Failed to initialize http\n");
        return -1;
    }
    s->page = http_page_new(FV_PAGE_CAPACITY);
    if (!s->page) {
        eprintf("Failed to allocate buffer for page\n");
        http_close(s->http);
        s->http = nullptr;
        return -1;
    }
    return 0;
}

static int registration_switch(struct fv_session *s, int state)
{
    if (state == s->registration_state)
        return 0;

    const char *uuid;
    const uint8_t *key;
    if (state == REG_UNREGISTERED) {
        uuid = FV_ANONYMOUS_UUID;
        key = anonymous_key();
    } else {
        uuid = s->device_uuid;
        key = s->device_key;
    }
    // The two identities count as different even when the texts are equal:
    // the comparison is of which text is in use, not of its characters.
    int changed = uuid != s->active_uuid;
    s->active_key = key;
    s->active_uuid = uuid;

    if (changed) {
        if (s->active_key && s->active_uuid)
            replace_signature(s);
        if (s->http && s->page) {
            http_page_free(s->page);
            s->page = nullptr;
            http_close(s->http);
            s->http = nullptr;
            if (open_transport(s) != 0) {
                eprintf("Failed to re-init http library\n");
                return -1;
            }
        }
    }
    s->registration_state = state;
    return 0;
}

static int key_update(struct fv_session *s, const char *key_base64)
{
    size_t len = 0;
    uint8_t *key = key_base64 ? b64_decode(key_base64, strlen(key_base64), &len) : nullptr;
    if (!key || len != FV_KEY_SIZE) {
        if (key)
            fv_clear_free(key, len);
        eprintf("Invalid key\n");
        return -1;
    }
    fv_clear_free(s->device_key, FV_KEY_SIZE);
    s->device_key = key;
    if (s->registration_state == REG_UNREGISTERED)
        return 0; // the anonymous key stays in use
    s->active_key = s->device_key;
    if (s->active_uuid)
        replace_signature(s);
    return 0;
}

static void free_elements(struct element_node *node)
{
    while (node) {
        struct element_node *next = node->next;
        fv_free(node->name);
        fv_free(node->value);
        fv_free(node);
        node = next;
    }
}

// session_free - releases everything the session owns, the session too.
static void session_free(struct fv_session *s)
{
    if (s->page)
        http_page_free(s->page);
    if (s->http)
        http_close(s->http);
    fv_free(s->platform_name);
    fv_free(s->device_uuid);
    fv_clear_free(s->device_key, FV_KEY_SIZE);
    fv_free(s->ssid);
    fv_free(s->bssid);
    fv_free(s->logout_url);
    fv_free(s->location_name);
    fv_free(s->access_location);
    fv_free(s->hotspot_message);
    free_elements(s->properties);
    free_elements(s->elements);
    fv_str_clear_free(s->cred_user);
    fv_str_clear_free(s->cred_password);
    fv_free(s->pending_template);
    fv_free(s->signature);
    fv_free(s);
}

struct fv_session *fv_connect_init(const char *platform_name, const char *uuid_text,
                                   const char *key_base64, const uint8_t *device_type,
                                   const char *config, size_t config_length)
{
    struct fv_session *s = nullptr;

    // The configuration comes first: even a creation that fails below has
    // switched the core log as the service asked.
    config_apply(config, config_length);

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
    if (!(s->device_uuid = fv_strdup(uuid_text))) {
        eprintf("Allocation error (uuid)\n");
        goto fail;
    }
    // No transport or key yet: this only selects the device identity.
    registration_switch(s, REG_PENDING);
    if (key_update(s, key_base64) != 0) {
        eprintf("error (key)\n");
        goto fail;
    }
    memcpy(s->device_type, device_type, sizeof(s->device_type));
    if (open_transport(s) != 0)
        goto fail;
    return s;

fail:
    session_free(s);
    return nullptr;
}

struct element_node *element_find(struct element_node *list, const char *name)
{
    for (; list; list = list->next)
        if (strcmp(list->name, name) == 0)
            return list;
    return nullptr;
}

int element_set(struct element_node **list, const char *name, const char *value)
{
    if (!name || !value)
        return -1;
    char *escaped = xml_escape(value);
    if (!escaped)
        return -1;
    struct element_node *node = element_find(*list, name);
    if (node) {
        fv_free(node->value);
        node->value = escaped;
        return 0;
    }
    node = static_cast<struct element_node *>(fv_calloc(1, sizeof(*node)));
    if (!node || !(node->name = fv_strdup(name))) {
        fv_free(node);
        fv_free(escaped);
        return -1;
    }
    node->value = escaped;
    node->next = *list;
    *list = node;
    return 0;
}

// set_limited - an element or property of at most max characters.
static int set_limited(struct element_node **list, const char *name, const char *value,
                       size_t max, const char *invalid)
{
    if (!value || strlen(value) > max) {
        eprintf("%s", invalid);
        return -1;
    }
    return element_set(list, name, value);
}

extern "C" DEZ_EXPORT fv_session *DEZedarurInit(const char *platform_name, const char *uuid_text,
                                                const char *key_base64,
                                                const uint8_t *device_type, const char *config,
                                                int config_length)
{
    return fv_connect_init(platform_name, uuid_text, key_base64, device_type, config,
                           config_length > 0 ? static_cast<size_t>(config_length) : 0);
}

extern "C" DEZ_EXPORT void DEZedarurDeinit(fv_session *session)
{
    if (!session)
        return;
    session_free(session);
    corelog_session_end();
}

extern "C" DEZ_EXPORT int DEZedarurSetLocale(fv_session *session, const char *locale)
{
    return set_limited(&session->elements, "locale", locale, 16, "Invalid locale.\n");
}

extern "C" DEZ_EXPORT int DEZedarurSetDevicename(fv_session *session, const char *name)
{
    return set_limited(&session->elements, "devicename", name, 63, "Invalid devicename.\n");
}

extern "C" DEZ_EXPORT int DEZedarurSetModel(fv_session *session, const char *model)
{
    return set_limited(&session->properties, "model", model, 128, "Invalid model.\n");
}

extern "C" DEZ_EXPORT int DEZedarurSetRegistrationElement(fv_session *session, const char *name,
                                                          const char *value)
{
    return element_set(&session->elements, name, value);
}

extern "C" DEZ_EXPORT int DEZedarurSetRegistration(fv_session *session, int state)
{
    return registration_switch(session, state);
}

extern "C" DEZ_EXPORT int DEZedarurUpdateKey(fv_session *session, const char *key_base64)
{
    return key_update(session, key_base64);
}

extern "C" DEZ_EXPORT int DEZedarurSetCredential(fv_session *session, const char *user,
                                                 const char *password, int upload)
{
    fv_str_clear_free(session->cred_user);
    fv_str_clear_free(session->cred_password);
    session->cred_user = fv_strdup(user);
    session->cred_password = fv_strdup(password);
    session->cred_upload = upload ? 1 : 0;
    return 0;
}

extern "C" DEZ_EXPORT void DEZedarurCBStatus(fv_session *session, uint32_t value)
{
    session->cb_status = value;
}

extern "C" DEZ_EXPORT int DEZedarurCanLogOut(fv_session *session)
{
    return session->logout_url ? 1 : 0;
}

extern "C" DEZ_EXPORT char *DEZedarurHotspotMessage(fv_session *session)
{
    if (!session || !session->hotspot_message)
        return nullptr;
    return fv_strdup(session->hotspot_message);
}
