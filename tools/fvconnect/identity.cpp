// The session of this device: the identity is made once and kept in the
// registry, as the host program on the handset kept it, and handed to the
// library through its exports. Both fvconnect (on libDEZedarur.so) and its
// probe program make their sessions here.
//
// A stored value is used as it stands: the library judges an identity (a
// UUID text over 63 characters simply finds nothing in the directory). One
// of the wrong type or form is reported and left alone; replacing it would
// throw away the device's registration with the service.
#include "fvconnect.h"

#include "base/settings.h"
#include "dezedarur.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define PLATFORM_NAME "Linux"
#define DEVICE_KEY_SIZE 32
#define KEY_TEXT_SIZE 45 /* Base64 of 32 bytes and the NUL */

static const char b64_digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// key_to_text - the 32 key bytes as the Base64 text DEZedarurInit takes.
static void key_to_text(const uint8_t key[DEVICE_KEY_SIZE], char out[KEY_TEXT_SIZE])
{
    char *o = out;
    for (size_t i = 0; i < DEVICE_KEY_SIZE; i += 3) {
        uint32_t v = static_cast<uint32_t>(key[i]) << 16;
        if (i + 1 < DEVICE_KEY_SIZE)
            v |= static_cast<uint32_t>(key[i + 1]) << 8;
        if (i + 2 < DEVICE_KEY_SIZE)
            v |= key[i + 2];
        *o++ = b64_digits[v >> 18];
        *o++ = b64_digits[(v >> 12) & 63];
        *o++ = i + 1 < DEVICE_KEY_SIZE ? b64_digits[(v >> 6) & 63] : '=';
        *o++ = i + 2 < DEVICE_KEY_SIZE ? b64_digits[v & 63] : '=';
    }
    *o = '\0';
}

// text_to_key - the key bytes of the Base64 text that DEZedarurKeygen gives
// (44 characters, a line feed may follow). 0, or -1 for any other text.
static int text_to_key(const char *text, uint8_t key[DEVICE_KEY_SIZE])
{
    size_t n = strcspn(text, "\n");
    if (n != KEY_TEXT_SIZE - 1 || text[n - 1] != '=' || text[n - 2] == '=')
        return -1;
    uint32_t v = 0;
    size_t o = 0;
    for (size_t i = 0; i < n - 1; i++) {
        const char *d = strchr(b64_digits, text[i]);
        if (!text[i] || !d)
            return -1;
        v = v << 6 | static_cast<uint32_t>(d - b64_digits);
        if (i % 4 == 3) {
            key[o++] = static_cast<uint8_t>(v >> 16);
            key[o++] = static_cast<uint8_t>(v >> 8);
            key[o++] = static_cast<uint8_t>(v);
            v = 0;
        }
    }
    // The last group: three digits and "=", two bytes.
    v <<= 6;
    key[o++] = static_cast<uint8_t>(v >> 16);
    key[o++] = static_cast<uint8_t>(v >> 8);
    return o == DEVICE_KEY_SIZE ? 0 : -1;
}

// One stored value, read whole; data is none when the value is absent.
struct stored {
    uint32_t type;
    uint8_t *data;
    uint32_t len;
};

static void stored_free(struct stored *v)
{
    if (v->data)
        explicit_bzero(v->data, v->len);
    free(v->data);
    v->data = nullptr;
}

// read_stored - 0 with the value or with none when it is absent, -1 when the
// registry fails (reported).
static int read_stored(reg_key *key, const char *name, struct stored *v)
{
    long err = fvc_reg_read(key, name, &v->type, &v->data, &v->len);
    if (err == REGISTRY_ERROR_FILE_NOT_FOUND)
        return 0;
    if (err) {
        char what[128];
        snprintf(what, sizeof(what), "cannot read %s in %s", name, FVC_IDENTITY_KEY);
        fvc_reg_report(what, err);
        return -1;
    }
    return 0;
}

static int wrong_value(const char *name, const char *what)
{
    fprintf(stderr, "fvconnect: %s in %s is not %s: fix or delete it\n", name, FVC_IDENTITY_KEY,
            what);
    return -1;
}

// stored_fail - a failed write of the identity, reported.
static int stored_fail(const char *name, long err)
{
    char what[128];
    snprintf(what, sizeof(what), "cannot store %s in %s", name, FVC_IDENTITY_KEY);
    fvc_reg_report(what, err);
    return -1;
}

// make_uuid - a new DeviceUUID, stored; its text into uuid.
static int make_uuid(reg_key *key, char **uuid)
{
    char *made = fv_uuid_gen();
    uint32_t wide_len = 0;
    uint8_t *wide = made ? reg_widen(made, &wide_len) : nullptr;
    long err = wide ? reg_set_value(key, "DeviceUUID", REGISTRY_SZ, wide, wide_len) : -1;
    if (!err)
        *uuid = strdup(made);
    else if (err > 0)
        stored_fail("DeviceUUID", err);
    fv_free(wide);
    Free(made);
    return !err && *uuid ? 0 : -1;
}

// make_key - a new DeviceKey, stored; its Base64 text into text.
static int make_key(reg_key *key, char text[KEY_TEXT_SIZE])
{
    uint8_t raw[DEVICE_KEY_SIZE];
    char *made = DEZedarurKeygen();
    int ret = -1;
    long err = 0;
    if (made && text_to_key(made, raw) == 0 &&
        (err = reg_set_value(key, "DeviceKey", REGISTRY_BINARY, raw, sizeof(raw))) == 0) {
        key_to_text(raw, text);
        ret = 0;
    } else if (err) {
        stored_fail("DeviceKey", err);
    }
    explicit_bzero(raw, sizeof(raw));
    if (made)
        explicit_bzero(made, strlen(made));
    Free(made);
    return ret;
}

fv_session *fvc_session_open(int anonymous)
{
    static const uint8_t device_type[16] = {0};
    reg_key *key = nullptr;
    struct stored uuid_value = {}, key_value = {}, state_value = {}, config_value = {};
    char *uuid = nullptr;
    char key_text[KEY_TEXT_SIZE] = "";
    uint32_t state = REG_PENDING;
    fv_session *s = nullptr;

    if (*settings()->invalid) {
        fprintf(stderr, "fvconnect: %s\n", settings()->invalid);
        return nullptr;
    }
    long err = reg_create_key(FVC_IDENTITY_KEY, &key, nullptr);
    if (err) {
        fvc_reg_report("cannot open the registry key " FVC_IDENTITY_KEY, err);
        return nullptr;
    }
    // Every stored value is checked before anything is made, so that a
    // wrong one stops the command with nothing written.
    if (read_stored(key, "DeviceUUID", &uuid_value) != 0 ||
        read_stored(key, "DeviceKey", &key_value) != 0 ||
        read_stored(key, "Registration", &state_value) != 0 ||
        read_stored(key, FVC_CONFIG_VALUE, &config_value) != 0)
        goto out;
    if (uuid_value.data && uuid_value.type != REGISTRY_SZ) {
        wrong_value("DeviceUUID", "a text");
        goto out;
    }
    if (key_value.data && (key_value.type != REGISTRY_BINARY || key_value.len != DEVICE_KEY_SIZE)) {
        wrong_value("DeviceKey", "32 bytes of binary data");
        goto out;
    }
    if (state_value.data && (state_value.type != REGISTRY_DWORD || state_value.len != 4)) {
        wrong_value("Registration", "a DWORD");
        goto out;
    }
    if (config_value.data && (config_value.type != REGISTRY_BINARY || config_value.len > INT_MAX)) {
        wrong_value(FVC_CONFIG_VALUE, "binary data (a configuration document)");
        goto out;
    }

    if (uuid_value.data) {
        char *text = reg_narrow(uuid_value.data, uuid_value.len);
        uuid = text ? strdup(text) : nullptr;
        fv_free(text);
    } else if (make_uuid(key, &uuid) != 0) {
        uuid = nullptr;
    }
    if (key_value.data)
        key_to_text(key_value.data, key_text);
    else if (make_key(key, key_text) != 0)
        key_text[0] = '\0';
    if (state_value.data)
        memcpy(&state, state_value.data, sizeof(state));
    if (!uuid || !key_text[0]) {
        fprintf(stderr, "fvconnect: cannot make or store the device identity\n");
        goto out;
    }

    // The service's log configuration that fvconnect config kept, as the
    // handset's host hands it to every session it makes.
    s = DEZedarurInit(PLATFORM_NAME, uuid, key_text, device_type,
                      reinterpret_cast<const char *>(config_value.data),
                      static_cast<int>(config_value.len));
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
    reg_close_key(key);
    stored_free(&uuid_value);
    stored_free(&key_value);
    stored_free(&state_value);
    stored_free(&config_value);
    free(uuid);
    explicit_bzero(key_text, sizeof(key_text));
    return s;
}
