// Login templates stored on the device, one registry value per network key,
// and their lookup by the SSID's hexadecimal text.
#include "connect/store/store.h"

#include "connect/log/log.h"
#include "connect/crypto/crypto.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <stdlib.h>
#include <string.h>

// The ids that "%08d" writes in exactly eight characters.
#define CRED_ID_LOW (-9999999)
#define CRED_ID_HIGH 99999999

int save_script(const char *network_key, const char *script, int32_t cred_id)
{
    int ret = -1;
    reg_key *key = nullptr;
    char *data = nullptr;
    uint8_t *wide = nullptr;
    uint32_t wide_len = 0;
    int len;

    if (!network_key || !script)
        return -1;
    // Refused here rather than stored in a form that reads back wrong: the
    // lookup takes the id from exactly eight characters and has room for
    // names and data of these lengths only.
    if (strlen(network_key) > STORE_NETWORK_KEY_MAX) {
        eprintf("Network key too long, template not stored [cred_id = %d]\n", cred_id);
        return -1;
    }
    if (cred_id < CRED_ID_LOW || cred_id > CRED_ID_HIGH) {
        eprintf("Credential id too long, template not stored [cred_id = %d]\n", cred_id);
        return -1;
    }
    len = alloc_printf(&data, "%08d%s", cred_id, script);
    if (len < 0) {
        eprintf("%s : out of memory\n", "save_script");
        return -1;
    }
    if (len > STORE_SCRIPT_DATA_MAX) {
        eprintf("Template too long, not stored [cred_id = %d]\n", cred_id);
        goto out;
    }
    if (!(wide = reg_widen(data, &wide_len))) {
        eprintf("%s : out of memory\n", "save_script");
        goto out;
    }
    if (reg_open_key(STORE_SCRIPTS_KEY, &key) != REGISTRY_ERROR_SUCCESS &&
        reg_create_key(STORE_SCRIPTS_KEY, &key, nullptr) != REGISTRY_ERROR_SUCCESS) {
        eprintf("Could not create scripts SubKey\n");
        goto out;
    }
    reg_set_value(key, network_key, REGISTRY_SZ, wide, wide_len);
    ret = 0;
out:
    reg_close_key(key);
    fv_clear_free(wide, wide_len);
    fv_str_clear_free(data);
    return ret;
}

void clear_scripts(void)
{
    reg_delete_key(STORE_SCRIPTS_KEY);
}

// The two passes of the lookup.
#define PASS_EXACT 0
#define PASS_PATTERN 1

// lookup_pass - one walk over the stored values in the registry's order.
// 0 with the first match's template and id, or -1.
static int lookup_pass(int pass, const char *ssid_hex, char **script, int32_t *cred_id)
{
    int ret = -1;
    reg_key *key = nullptr;
    uint8_t data[STORE_SCRIPT_DATA];
    char name[STORE_NAME_ROOM];
    char *text = nullptr;

    if (reg_open_key(STORE_SCRIPTS_KEY, &key) != REGISTRY_ERROR_SUCCESS)
        return -1;
    for (uint32_t i = 0;; i++) {
        uint32_t name_len = sizeof(name), data_len = sizeof(data);
        long err = reg_enum_value(key, i, name, &name_len, nullptr, data, &data_len);
        if (err == REGISTRY_ERROR_NO_MORE_ITEMS)
            break;
        if (err != REGISTRY_ERROR_SUCCESS) {
            // The seam's result is the platform's last error as well.
            eprintf("RegEnumValue failed: %d %d\n", static_cast<int>(err), static_cast<int>(err));
            break;
        }
        if (pass == PASS_EXACT ? strcmp(name, ssid_hex) != 0 : !match_pattern(name, ssid_hex))
            continue;

        text = reg_narrow(data, data_len);
        if (!text) {
            eprintf("%s : out of memory\n", "local_script_lookup");
            break;
        }
        // Without its eight characters of id the value is no template; the
        // search goes on as if it were not there.
        if (strlen(text) < STORE_CRED_ID_CHARS) {
            eprintf("Local template without credential id skipped [%s]\n", name);
            fv_str_clear_free(text);
            text = nullptr;
            continue;
        }
        char id_text[STORE_CRED_ID_CHARS + 1];
        memcpy(id_text, text, STORE_CRED_ID_CHARS);
        id_text[STORE_CRED_ID_CHARS] = '\0';
        char *copy = fv_strdup(text + STORE_CRED_ID_CHARS);
        if (!copy) {
            eprintf("%s : out of memory\n", "local_script_lookup");
            break;
        }
        *script = copy;
        *cred_id = static_cast<int32_t>(strtol(id_text, nullptr, 10));
        ret = 0;
        break;
    }
    // A template may hold a literal password.
    fv_str_clear_free(text);
    explicit_bzero(data, sizeof(data));
    reg_close_key(key);
    return ret;
}

int local_script_lookup(const char *ssid_hex, char **script, int32_t *cred_id)
{
    if (!ssid_hex)
        return -1;
    if (lookup_pass(PASS_EXACT, ssid_hex, script, cred_id) == 0)
        return 0;
    return lookup_pass(PASS_PATTERN, ssid_hex, script, cred_id);
}
