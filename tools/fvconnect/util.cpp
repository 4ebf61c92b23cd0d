// What fvconnect and its probe program share: the command line's common
// option, its errors and numbers, and reading registry values.
#include "fvconnect.h"

#include "base/hex.h"
#include "platform/registry/registry.h"

#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int fvc_anonymous;

int fvc_strip_anonymous(int argc, char **argv)
{
    // --anonymous applies to every command: the session acts as the
    // anonymous device (registration state 153).
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--anonymous") == 0)
            fvc_anonymous = 1;
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    return kept;
}

int fvc_usage_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("fvconnect: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    return 2;
}

int fvc_parse_hex(const char *text, uint8_t **out, size_t *out_len)
{
    size_t n = strlen(text);
    uint8_t *buf = static_cast<uint8_t *>(malloc(n / 2 + 1));
    if (!buf)
        return -1;
    if (hex_decode(text, n, buf) != 0) {
        free(buf);
        return -1;
    }
    *out = buf;
    *out_len = n / 2;
    return 0;
}

int fvc_parse_u32(const char *text, uint32_t *out)
{
    char *end = nullptr;
    if (!*text || *text == '-' || *text == '+' || *text == ' ')
        return -1;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 0);
    if (errno || *end || v > UINT32_MAX)
        return -1;
    *out = static_cast<uint32_t>(v);
    return 0;
}

long fvc_reg_read(reg_key *key, const char *name, uint32_t *type, uint8_t **data, uint32_t *len)
{
    *data = nullptr;
    for (;;) {
        uint32_t size = 0;
        long err = reg_query_value(key, name, type, nullptr, &size);
        if (err)
            return err;
        uint8_t *buf = static_cast<uint8_t *>(malloc(size ? size : 1));
        if (!buf)
            return REGISTRY_ERROR_NOT_ENOUGH_MEMORY;
        err = reg_query_value(key, name, type, buf, &size);
        if (err == REGISTRY_ERROR_MORE_DATA) { // changed in between: again
            free(buf);
            continue;
        }
        if (err) {
            free(buf);
            return err;
        }
        *data = buf;
        *len = size;
        return 0;
    }
}

const char *fvc_reg_error_text(long err)
{
    switch (err) {
    case REGISTRY_ERROR_FILE_NOT_FOUND:
        return "not found";
    case REGISTRY_ERROR_ACCESS_DENIED:
        return "access denied (the registry file cannot be read or written)";
    case REGISTRY_ERROR_NOT_ENOUGH_MEMORY:
        return "out of memory";
    case REGISTRY_ERROR_INVALID_PARAMETER:
        return "invalid parameter";
    case REGISTRY_ERROR_REGISTRY_CORRUPT:
        return "the registry file is not a registry database";
    case REGISTRY_ERROR_BADDB:
        return "the registry database cannot be used";
    case REGISTRY_ERROR_KEY_DELETED:
        return "the key was deleted";
    default:
        return "error";
    }
}

int fvc_read_document(const char *path, char **out, size_t *out_len)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return -1;
    char *buf = nullptr;
    size_t len = 0, cap = 0;
    for (;;) {
        if (len == cap) {
            // A login-cache document is handed over with an int length.
            if (cap >= static_cast<size_t>(INT_MAX) / 2) {
                errno = EFBIG;
                break;
            }
            cap = cap ? cap * 2 : 65536;
            char *grown = static_cast<char *>(realloc(buf, cap));
            if (!grown)
                break;
            buf = grown;
        }
        size_t n = fread(buf + len, 1, cap - len, f);
        len += n;
        if (n == 0) {
            if (ferror(f))
                break;
            fclose(f);
            *out = buf;
            *out_len = len;
            return 0;
        }
    }
    int saved = errno;
    fclose(f);
    free(buf);
    errno = saved;
    return -1;
}
