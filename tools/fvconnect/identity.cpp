// The session that every fvconnect command makes: the device identity is
// made once and kept in the registry, as the host program on the handset
// kept it.
#include "tools/fvconnect/fvconnect.h"

#include "connect/core/dezedarur.h"
#include "connect/core/settings.h"
#include "connect/crypto/crypto.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define IDENTITY_KEY "Software\\Ferravel\\fvconnect"
#define PLATFORM_NAME "Linux"

// read_uuid - the stored DeviceUUID, or a new one stored now.
static char *read_uuid(reg_key *key)
{
    uint8_t data[128];
    uint32_t len = sizeof(data), type = 0;
    if (reg_query_value(key, "DeviceUUID", &type, data, &len) == 0 && type == REG_SZ) {
        char *uuid = reg_narrow(data, len);
        if (uuid && strlen(uuid) == 36)
            return uuid;
        fv_free(uuid);
    }
    char *uuid = fv_uuid_gen();
    uint32_t wide_len = 0;
    uint8_t *wide = uuid ? reg_widen(uuid, &wide_len) : nullptr;
    if (!wide || reg_set_value(key, "DeviceUUID", REG_SZ, wide, wide_len) != 0) {
        fv_free(uuid);
        uuid = nullptr;
    }
    fv_free(wide);
    return uuid;
}

// read_key - the stored DeviceKey as Base64 text, or a new key stored now.
static char *read_key(reg_key *key)
{
    uint8_t data[32];
    uint32_t len = sizeof(data), type = 0;
    if (reg_query_value(key, "DeviceKey", &type, data, &len) == 0 && type == REG_BINARY &&
        len == sizeof(data)) {
        char *text = b64_encode(data, sizeof(data), nullptr);
        explicit_bzero(data, sizeof(data));
        return text;
    }
    char *text = DEZedarurKeygen();
    size_t n = 0;
    uint8_t *raw = text ? b64_decode(text, strlen(text), &n) : nullptr;
    if (!raw || n != 32 || reg_set_value(key, "DeviceKey", REG_BINARY, raw, 32) != 0) {
        fv_str_clear_free(text);
        text = nullptr;
    }
    if (raw)
        fv_clear_free(raw, n);
    return text;
}

fv_session *fvc_session_open(int anonymous)
{
    static const uint8_t device_type[16] = {0};
    reg_key *key = nullptr;
    char *uuid = nullptr, *key_text = nullptr;
    fv_session *s = nullptr;
    uint32_t state = REG_PENDING, len = sizeof(state);

    if (*settings()->invalid) {
        fprintf(stderr, "fvconnect: %s\n", settings()->invalid);
        return nullptr;
    }
    long err = reg_create_key(IDENTITY_KEY, &key, nullptr);
    if (err) {
        fprintf(stderr, "fvconnect: cannot open the registry key %s (%ld)\n", IDENTITY_KEY, err);
        return nullptr;
    }
    uuid = read_uuid(key);
    key_text = read_key(key);
    if (reg_query_value(key, "Registration", nullptr, &state, &len) != 0 || len != 4)
        state = REG_PENDING;
    reg_close_key(key);
    if (!uuid || !key_text) {
        fprintf(stderr, "fvconnect: cannot make or store the device identity\n");
        goto out;
    }
    s = DEZedarurInit(PLATFORM_NAME, uuid, key_text, device_type, nullptr, 0);
    if (!s) {
        fprintf(stderr, "fvconnect: the session could not be made (see the debug log)\n");
        goto out;
    }
    if (DEZedarurSetRegistration(s, anonymous ? REG_UNREGISTERED : static_cast<int>(state)) != 0) {
        fprintf(stderr, "fvconnect: the session could not switch its identity\n");
        DEZedarurDeinit(s);
        s = nullptr;
    }
out:
    fv_free(uuid);
    fv_str_clear_free(key_text);
    return s;
}
