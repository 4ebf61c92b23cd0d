// Formatting into a new buffer of exactly the text's size.
#include "connect/crypto/crypto.h"

#include "platform/system/system.h"

#include <limits.h>
#include <stdio.h>

int alloc_vprintf(char **out, const char *format, va_list args)
{
    int ret = -1;
    char *buf = nullptr;
    char *fitted = nullptr;
    size_t size = 128; // most texts fit the first buffer
    int len = -1;

    *out = nullptr;
    for (;;) {
        char *grown = static_cast<char *>(fv_realloc(buf, size));
        if (!grown)
            goto out;
        buf = grown;
        va_list copy;
        va_copy(copy, args);
        len = vsnprintf(buf, size, format, copy);
        va_end(copy);
        // C99 formatters report truncation by the full length; a negative
        // result is a format error (or a text beyond INT_MAX) that no
        // larger buffer cures.
        if (len < 0)
            goto out;
        if (static_cast<size_t>(len) < size)
            break;
        size = static_cast<size_t>(len) + 1;
    }

    fitted = static_cast<char *>(fv_realloc(buf, static_cast<size_t>(len) + 1));
    if (!fitted)
        goto out;
    buf = nullptr;
    *out = fitted;
    ret = len;
out:
    fv_free(buf);
    return ret;
}

int alloc_printf(char **out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = alloc_vprintf(out, format, args);
    va_end(args);
    return ret;
}
