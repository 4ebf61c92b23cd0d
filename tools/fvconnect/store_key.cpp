// The key-encryption key of the credential store, kept by the host: the
// library only reads it.
#include "fvconnect.h"

#include "platform/registry/registry.h"

#include <string.h>
#include <sys/random.h>

#define STORE_KEY_PATH "Software\\Ferravel\\Hotspot"
#define STORE_KEY_NAME "key"
#define STORE_KEY_BYTES 16

int fvc_store_key_ensure(void)
{
    reg_key *key = nullptr;
    uint8_t bytes[STORE_KEY_BYTES];
    uint32_t size = 0;
    int ret = -1;

    long err = reg_create_key(STORE_KEY_PATH, &key, nullptr);
    if (err) {
        fvc_reg_report("cannot open the registry key " STORE_KEY_PATH, err);
        return -1;
    }
    // A key that is there stays, whatever it holds: credentials stored
    // under it would not read any more.
    err = reg_query_value(key, STORE_KEY_NAME, nullptr, nullptr, &size);
    if (err == REGISTRY_ERROR_SUCCESS) {
        ret = 0;
    } else if (err != REGISTRY_ERROR_FILE_NOT_FOUND) {
        fvc_reg_report("cannot read " STORE_KEY_PATH " " STORE_KEY_NAME, err);
    } else if (getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) {
        fprintf(stderr, "fvconnect: no random bytes for the store key\n");
    } else if ((err = reg_set_value(key, STORE_KEY_NAME, REGISTRY_BINARY, bytes, sizeof(bytes)))) {
        fvc_reg_report("cannot store " STORE_KEY_PATH " " STORE_KEY_NAME, err);
    } else {
        ret = 0;
    }
    explicit_bzero(bytes, sizeof(bytes));
    reg_close_key(key);
    return ret;
}
