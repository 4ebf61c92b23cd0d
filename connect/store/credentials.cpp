// The credential store: one registry value per credential id, the password
// wrapped under the key-encryption key of "key" and kept as Base64 text.
#include "connect/store/store.h"

#include "connect/log/log.h"
#include "connect/crypto/crypto.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <stdio.h>
#include <string.h>

#define UNIT_SEPARATOR 0x0001 /* between the user name and the password */

void credential_value_name(int32_t cred_id, char out[16])
{
    snprintf(out, 16, "%08d", cred_id);
}

uint8_t *read_key(size_t *len)
{
    uint8_t buf[STORE_KEY_MAX];
    uint32_t size = sizeof(buf);
    uint8_t *ret = nullptr;
    reg_key *key = nullptr;

    *len = 0;
    if (reg_open_key(STORE_HOTSPOT_KEY, &key) != REGISTRY_ERROR_SUCCESS) {
        eprintf("Failed to open key registry\n");
        return nullptr;
    }
    if (reg_query_value(key, STORE_KEY_VALUE, nullptr, buf, &size) != REGISTRY_ERROR_SUCCESS) {
        eprintf("RegQueryValueEx error! \n");
        goto out;
    }
    // A shorter key would leave part of the AES key undefined.
    if (size < STORE_KEK_SIZE) {
        eprintf("%s : key too short, max_len = %d (%d bytes needed)\n", "read_key",
                static_cast<int>(size), STORE_KEK_SIZE);
        goto out;
    }
    ret = static_cast<uint8_t *>(fv_memdup(buf, size));
    if (!ret) {
        eprintf("%s : out of memory\n", "read_key");
        goto out;
    }
    *len = size;
    eprintf("%s : good key, max_len = %d\n", "read_key", static_cast<int>(size));
out:
    reg_close_key(key);
    explicit_bzero(buf, sizeof(buf));
    return ret;
}

char *encrypt_password(const char *password)
{
    char *ret = nullptr;
    uint8_t *kek = nullptr, *plain = nullptr, *wrapped = nullptr;
    size_t kek_len = 0, len, padded = 0;

    kek = read_key(&kek_len);
    if (!kek || !password)
        goto out;
    // The smallest multiple of 8 above the length: one zero byte at least
    // ends the password inside the wrap.
    len = strlen(password);
    if (len > SIZE_MAX - 16)
        goto out;
    padded = (len + 8) & ~static_cast<size_t>(7);
    plain = static_cast<uint8_t *>(fv_calloc(padded, 1));
    wrapped = static_cast<uint8_t *>(fv_calloc(padded + 8, 1));
    if (!plain || !wrapped) {
        eprintf("%s : out of memory\n", "encrypt_password");
        goto out;
    }
    memcpy(plain, password, len);
    if (key_wrap(kek, padded / 8, plain, wrapped) != 0)
        goto out;
    ret = b64_encode(wrapped, padded + 8, nullptr);
out:
    fv_clear_free(plain, padded);
    fv_free(wrapped);
    fv_clear_free(kek, kek_len);
    return ret;
}

char *decrypt_password(const char *text)
{
    char *ret = nullptr;
    uint8_t *wrapped = nullptr, *plain = nullptr, *kek = nullptr;
    size_t n = 0, kek_len = 0;

    if (!text)
        return nullptr;
    wrapped = b64_decode(text, strlen(text), &n);
    if (!wrapped || n % 8 != 0 || n < 16)
        goto out;
    // One byte more than the wrap gives, so the text always ends.
    plain = static_cast<uint8_t *>(fv_calloc(n - 8 + 1, 1));
    if (!plain) {
        eprintf("%s : out of memory\n", "decrypt_password");
        goto out;
    }
    kek = read_key(&kek_len);
    if (!kek)
        goto out;
    if (key_unwrap(kek, (n - 8) / 8, wrapped, plain) != 0)
        goto out;
    ret = fv_strdup(reinterpret_cast<char *>(plain));
out:
    fv_clear_free(plain, n - 8 + 1);
    fv_clear_free(kek, kek_len);
    fv_free(wrapped);
    return ret;
}

// open_credentials - the Credentials key, created when missing.
static long open_credentials(reg_key **key)
{
    long err = reg_open_key(STORE_CREDENTIALS_KEY, key);
    if (err == REGISTRY_ERROR_FILE_NOT_FOUND)
        err = reg_create_key(STORE_CREDENTIALS_KEY, key, nullptr);
    return err;
}

int save_credential(int32_t cred_id, const char *user, const char *password)
{
    int ret = -1;
    reg_key *key = nullptr;
    char *encrypted = nullptr, *text = nullptr;
    uint8_t *wide = nullptr;
    uint32_t wide_len = 0;
    char name[16];
    long err;

    if (!user)
        user = "";
    if (open_credentials(&key) != REGISTRY_ERROR_SUCCESS) {
        eprintf("Could not create credential_id SubKey\n");
        return -1;
    }
    encrypted = encrypt_password(password);
    if (!encrypted) {
        eprintf("Failed to encrypt password.\n");
        goto out;
    }
    // A separator in the name would move the password's start on reading.
    if (strchr(user, UNIT_SEPARATOR)) {
        eprintf("User name holds the separator, not stored [cred_id = %d]\n", cred_id);
        goto out;
    }
    if (alloc_printf(&text, "%s\x01%s", user, encrypted) < 0 ||
        !(wide = reg_widen(text, &wide_len))) {
        eprintf("%s : out of memory\n", "save_credential");
        goto out;
    }
    // What reading could not take whole is not written.
    if (wide_len > STORE_CREDENTIAL_DATA) {
        eprintf("Credential too long, not stored [cred_id = %d]\n", cred_id);
        goto out;
    }
    credential_value_name(cred_id, name);
    err = reg_set_value(key, name, REGISTRY_SZ, wide, wide_len);
    if (err != REGISTRY_ERROR_SUCCESS)
        eprintf("Failed to write to registry, error code %d\n", static_cast<int>(err));
    ret = 0;
out:
    reg_close_key(key);
    fv_free(wide);
    fv_free(text);
    fv_free(encrypted);
    return ret;
}

int read_credential(int32_t cred_id, char **user, char **password)
{
    int ret = -1;
    reg_key *key = nullptr;
    uint8_t buf[STORE_CREDENTIAL_DATA];
    uint32_t size = sizeof(buf), units, sep, end;
    char name[16];
    char *u = nullptr, *encrypted = nullptr;

    if (reg_open_key(STORE_CREDENTIALS_KEY, &key) != REGISTRY_ERROR_SUCCESS) {
        eprintf("Failed to open corvend credential_id registry\n");
        return -1;
    }
    credential_value_name(cred_id, name);
    if (reg_query_value(key, name, nullptr, buf, &size) != REGISTRY_ERROR_SUCCESS)
        goto out;

    // Split at the first U+0001 before narrowing: a unit such as U+0101
    // narrows to the same byte and must stay text.
    units = size / 2;
    for (end = 0; end < units && (buf[end * 2] | buf[end * 2 + 1]); end++)
        ;
    for (sep = 0; sep < end && !(buf[sep * 2] == UNIT_SEPARATOR && buf[sep * 2 + 1] == 0); sep++)
        ;
    u = reg_narrow(buf, sep * 2);
    encrypted = sep < end ? reg_narrow(buf + (sep + 1) * 2, (end - sep - 1) * 2) : fv_strdup("");
    if (!u || !encrypted) {
        eprintf("%s : out of memory\n", "read_credential");
        fv_free(u);
        goto out;
    }
    *user = u;
    *password = decrypt_password(encrypted);
    ret = 0;
out:
    reg_close_key(key);
    fv_free(encrypted);
    explicit_bzero(buf, sizeof(buf));
    return ret;
}
