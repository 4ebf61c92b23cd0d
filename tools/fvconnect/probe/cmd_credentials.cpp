// fvconnect credentials: the credentials stored on this device, read and
// decrypted as the login does, for whoever looks after the device. A probe:
// it reads the store's internals.
#include "tools/fvconnect/fvconnect.h"

#include "connect/store/store.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <string.h>

// stored_id - the credential id of a value name, when the name is the one
// that id is stored under ("%08d"); values of other names are no credential
// the library would read.
static int stored_id(const char *name, int32_t *id)
{
    char again[16];
    if (parse_cred_id(name, id) != 0)
        return -1;
    credential_value_name(*id, again);
    return strcmp(again, name) == 0 ? 0 : -1;
}

int cmd_credentials(int argc, char **argv)
{
    int reveal = 0;
    reg_key *key = nullptr;

    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--reveal") == 0)
            reveal = 1;
        else if (!fvc_option_anonymous(argv[i]))
            return fvc_usage_error("usage: credentials [--reveal]");
    }
    long err = reg_open_key(STORE_CREDENTIALS_KEY, &key);
    if (err == REGISTRY_ERROR_FILE_NOT_FOUND)
        return 0; // nothing stored yet
    if (err)
        return fvc_reg_report("cannot open the registry key " STORE_CREDENTIALS_KEY, err);
    for (uint32_t i = 0;; i++) {
        char name[STORE_NAME_ROOM];
        uint32_t name_len = sizeof(name);
        int32_t id = 0;
        err = reg_enum_value(key, i, name, &name_len, nullptr, nullptr, nullptr);
        if (err == REGISTRY_ERROR_NO_MORE_ITEMS) {
            err = 0;
            break;
        }
        if (err == REGISTRY_ERROR_MORE_DATA)
            continue; // a name no id is stored under
        if (err)
            break;
        char *user = nullptr, *password = nullptr;
        if (stored_id(name, &id) != 0 || read_credential(id, &user, &password) != 0)
            continue;
        printf("%d\t", id);
        fvc_print_escaped(stdout, user);
        putchar('\t');
        if (!password)
            fputs("(none)", stdout);
        else if (reveal)
            fvc_print_escaped(stdout, password);
        else
            fputs("****", stdout);
        putchar('\n');
        fv_free(user);
        fv_str_clear_free(password);
    }
    reg_close_key(key);
    if (err)
        return fvc_reg_report("cannot list " STORE_CREDENTIALS_KEY, err);
    return 0;
}
