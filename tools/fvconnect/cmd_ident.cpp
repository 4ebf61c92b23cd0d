// fvconnect keygen, uuid and identity: identity material for devices and
// tests, and this device's own identity.
#include "fvconnect.h"

#include "dezedarur.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int cmd_keygen(int argc, char **)
{
    if (argc != 0)
        return fvc_usage_error("usage: keygen");
    char *key = DEZedarurKeygen();
    if (!key) {
        fprintf(stderr, "fvconnect: no random bytes for a key\n");
        return 1;
    }
    fputs(key, stdout); // ends in its line feed
    // The text came from DEZedarurKeygen, so it is released with the library's Free and not with
    // free().
    Free(key);
    return 0;
}

// Makes one UUID: from the namespace bytes and the name when both options are given, from
// fv_uuid_gen when neither is. An option that comes last without its value fails the i + 1 test
// and ends in the usage error; a repeated option keeps its last value.
int cmd_uuid(int argc, char **argv)
{
    const char *ns_hex = nullptr, *name = nullptr;
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--namespace") == 0 && i + 1 < argc)
            ns_hex = argv[++i];
        else if (strcmp(argv[i], "--name") == 0 && i + 1 < argc)
            name = argv[++i];
        else
            return fvc_usage_error("usage: uuid [--namespace HEX32 --name TEXT]");
    }
    // True when exactly one of the two is set. Past this check a set ns_hex means that name is set
    // too, which the strlen(name) below relies on.
    if (!ns_hex != !name)
        return fvc_usage_error("uuid: --namespace and --name go together");

    char *text;
    if (ns_hex) {
        uint8_t *ns = nullptr;
        size_t ns_len = 0;
        // Hex of another length can parse as well, so the byte count is checked: 32 digits make 16
        // bytes.
        if (fvc_parse_hex(ns_hex, &ns, &ns_len) != 0 || ns_len != 16) {
            free(ns);
            return fvc_usage_error("uuid: --namespace needs 32 hex digits");
        }
        text = DEZedarurUUIDGen(ns, reinterpret_cast<const uint8_t *>(name),
                                static_cast<int>(strlen(name)));
        free(ns);
    } else {
        text = fv_uuid_gen();
    }
    if (!text) {
        fprintf(stderr, "fvconnect: could not make a UUID\n");
        return 1;
    }
    printf("%s\n", text);
    Free(text);
    return 0;
}

int cmd_identity(int argc, char **argv)
{
    for (int i = 0; i < argc; i++)
        if (!fvc_option_anonymous(argv[i]))
            return fvc_usage_error("usage: identity [--anonymous]");
    fv_session *s = fvc_session_open(fvc_anonymous);
    if (!s)
        return 1;
    DEZedarurDeinit(s);

    // The session took what the registry holds (or made it): show that.
    reg_key *key = nullptr;
    uint8_t *data = nullptr;
    uint32_t type = 0, len = 0, state = REG_PENDING;
    int ret = 1;
    if (reg_open_key(FVC_IDENTITY_KEY, &key) == 0 &&
        fvc_reg_read(key, "DeviceUUID", &type, &data, &len) == 0) {
        char *uuid = reg_narrow(data, len);
        free(data);
        // The next read reuses data. Without the reset, a read that stores nothing would leave the
        // freed pointer for the free() at the end.
        data = nullptr;
        // A Registration that cannot be read or is not four bytes long is no failure: state keeps
        // REG_PENDING. Only the UUID decides the exit status.
        if (fvc_reg_read(key, "Registration", &type, &data, &len) == 0 && len == 4)
            memcpy(&state, data, 4);
        if (uuid) {
            printf("uuid %s\nregistration %u\n", uuid, fvc_anonymous ? REG_UNREGISTERED : state);
            ret = 0;
        }
        fv_free(uuid);
    }
    free(data);
    reg_close_key(key);
    if (ret)
        fprintf(stderr, "fvconnect: cannot read the identity back from %s\n", FVC_IDENTITY_KEY);
    return ret;
}
