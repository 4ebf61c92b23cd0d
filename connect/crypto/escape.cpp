// Escaping a text byte by byte into a buffer that grows by doubling.
#include "connect/crypto/crypto.h"

#include "platform/system/system.h"

#include <stdint.h>
#include <string.h>

char *escape_text(const char *text, escape_piece_fn piece)
{
    char *ret = nullptr, *buf;
    size_t cap, o = 0;

    if (!text)
        return nullptr;
    cap = strlen(text) + 1;
    buf = static_cast<char *>(fv_malloc(cap));
    if (!buf)
        goto out;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        char piece_buf[8];
        size_t n = piece(*p, piece_buf);
        if (o + n + 1 > cap) {
            // Doubled as often as needed for this piece and the NUL.
            size_t new_cap = cap;
            while (o + n + 1 > new_cap) {
                if (new_cap > SIZE_MAX / 2)
                    goto out;
                new_cap *= 2;
            }
            char *grown = static_cast<char *>(fv_realloc(buf, new_cap));
            if (!grown)
                goto out;
            buf = grown;
            cap = new_cap;
        }
        memcpy(buf + o, piece_buf, n);
        o += n;
    }
    buf[o] = '\0';
    ret = buf;
    buf = nullptr;
out:
    fv_free(buf);
    return ret;
}
