// Fuzz target: the login-cache document, any bytes, as the host hands it
// over (its length, no terminator). The credential lookup answers from a
// fixed table at the seam; the registry is a private file. Whatever the
// document, every stored template is whole (the first ones and the last
// read back by the lookup), and every stored credential is one of the
// table's.
#include "fuzz/fuzz_util.h"
#include "base/settings.h"
#include "connect/store/store.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const struct {
    int32_t id;
    const char *user, *password;
} table[] = {
    {0, "default", "pw0"}, {5, "guest", "guest-pass"}, {12, "", ""}, {-3, "neg", "p\x7f"},
    {2147483647, "max", "pm"}, {99999999, "eight", "p8"},
};
static const size_t table_len = sizeof(table) / sizeof(table[0]);

static int table_index(int32_t id)
{
    for (size_t i = 0; i < table_len; i++)
        if (table[i].id == id)
            return static_cast<int>(i);
    return -1;
}

static int fixed_lookup(const char *, const uint8_t *, int32_t cred_id, char **username,
                        char **password)
{
    *username = nullptr;
    *password = nullptr;
    int i = table_index(cred_id);
    if (i < 0)
        return -1;
    *username = fv_strdup(table[i].user);
    *password = fv_strdup(table[i].password);
    check(*username && *password);
    return 0;
}

static char folder[] = "/tmp/fuzz-login-cache.XXXXXX";
static char registry_file[sizeof(folder) + 16];

static void remove_folder(void)
{
    reg_reset();
    unlink(registry_file);
    strcat(registry_file, "-journal");
    unlink(registry_file);
    rmdir(folder);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // tmpfs where there is one: every update is a few transactions.
    if (access("/dev/shm", W_OK) == 0)
        memcpy(folder, "/dev/shm", 8);
    if (!mkdtemp(folder))
        abort();
    snprintf(registry_file, sizeof(registry_file), "%s/reg.db", folder);
    setenv("FV_REGISTRY", registry_file, 1);
    setenv("FV_TEMP", folder, 1);
    settings_reload();
    reg_reset();
    atexit(remove_folder);

    static const uint8_t kek[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    reg_key *key = nullptr;
    if (reg_create_key(STORE_HOTSPOT_KEY, &key, nullptr) != 0 ||
        reg_set_value(key, STORE_KEY_VALUE, REGISTRY_BINARY, kek, sizeof(kek)) != 0)
        abort();
    reg_close_key(key);
    return 0;
}

// found_again - the lookup by a stored value's name gives its id and
// template: the exact pass finds the first value of a name, and names
// compare without regard to case in the registry, so it is this one.
static void found_again(const char *name, int32_t id, const char *script)
{
    char *found = nullptr;
    int32_t found_id = 0;
    check(local_script_lookup(name, &found, &found_id) == 0);
    check(found_id == id && strcmp(found, script) == 0);
    fv_free(found);
}

// The values looked up again by name: the first ones and the last. Each
// lookup walks the values, so all of them would make one input's checks
// cubic in its networks, and a document of a thousand networks would take
// minutes in place of milliseconds.
#define LOOKED_UP_FIRST 16

// check_templates - each stored value: a name the lookup has room for, data
// of a table id's eight characters and a template; the first ones and the
// last found again by their names.
static void check_templates(void)
{
    reg_key *key = nullptr;
    if (reg_open_key(STORE_SCRIPTS_KEY, &key) != 0)
        return;
    char last_name[512] = "";
    char *last_text = nullptr;
    int32_t last_id = 0;
    for (uint32_t i = 0;; i++) {
        char name[512];
        uint8_t data[4096];
        uint32_t name_len = sizeof(name), data_len = sizeof(data);
        long err = reg_enum_value(key, i, name, &name_len, nullptr, data, &data_len);
        if (err == REGISTRY_ERROR_NO_MORE_ITEMS)
            break;
        check(err == 0);
        check(name_len <= STORE_NETWORK_KEY_MAX);
        char *text = reg_narrow(data, data_len);
        check(text && strlen(text) >= STORE_CRED_ID_CHARS && strlen(text) <= STORE_SCRIPT_DATA_MAX);
        char id_text[STORE_CRED_ID_CHARS + 1] = {0};
        memcpy(id_text, text, STORE_CRED_ID_CHARS);
        int32_t id = static_cast<int32_t>(strtol(id_text, nullptr, 10));
        check(table_index(id) >= 0);
        if (i < LOOKED_UP_FIRST) {
            found_again(name, id, text + STORE_CRED_ID_CHARS);
            fv_free(text);
            continue;
        }
        fv_free(last_text);
        last_text = text;
        last_id = id;
        memcpy(last_name, name, name_len + 1);
    }
    if (last_text)
        found_again(last_name, last_id, last_text + STORE_CRED_ID_CHARS);
    fv_free(last_text);
    reg_close_key(key);
}

static void check_credentials(void)
{
    for (size_t i = 0; i < table_len; i++) {
        char *user = nullptr, *password = nullptr;
        if (read_credential(table[i].id, &user, &password) != 0)
            continue;
        check(user && password && strcmp(user, table[i].user) == 0 &&
              strcmp(password, table[i].password) == 0);
        fv_free(user);
        fv_str_clear_free(password);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65536)
        return 0;
    static const uint8_t identity_key[32] = {1};
    int r = update_login_cache("fuzz", identity_key, reinterpret_cast<const char *>(data),
                               static_cast<int>(size), fixed_lookup);
    check(r == 0 || r == -1);
    check_templates();
    check_credentials();
    return 0;
}
