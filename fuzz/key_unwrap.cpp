// Fuzz target: key unwrap of arbitrary data. The first 16 bytes are the
// key-encryption key, the rest (cut to whole 64-bit blocks) the wrapped
// data. What unwraps must wrap back to exactly the input. Random data
// almost never passes the integrity check, so the same blocks are also
// taken as plain key data, which must wrap and unwrap back to itself.
#include "connect/crypto/crypto.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 16 + 16)
        return 0;
    const uint8_t *kek = data;
    const uint8_t *wrapped = data + 16;
    size_t blocks = (size - 16) / 8;
    size_t n = blocks - 1;

    // Exactly sized buffers, so that a write past either end shows.
    uint8_t *plain = static_cast<uint8_t *>(malloc(n * 8));
    uint8_t *rewrapped = static_cast<uint8_t *>(malloc(blocks * 8));
    if (!plain || !rewrapped)
        abort();
    if (key_unwrap(kek, n, wrapped, plain) == 0) {
        if (key_wrap(kek, n, plain, rewrapped) != 0)
            abort();
        if (memcmp(rewrapped, wrapped, blocks * 8) != 0)
            abort();
    }

    // The first n blocks as key data: wrap, then unwrap.
    if (key_wrap(kek, n, wrapped, rewrapped) != 0)
        abort();
    if (key_unwrap(kek, n, rewrapped, plain) != 0)
        abort();
    if (memcmp(plain, wrapped, n * 8) != 0)
        abort();

    free(rewrapped);
    free(plain);
    return 0;
}
