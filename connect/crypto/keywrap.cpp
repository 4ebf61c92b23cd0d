// AES key wrap (RFC 3394, default initial value) under a 128-bit key.
//
// The step counter t = n * j + i enters A only through its low 8 bits, in
// A's last byte. That equals RFC 3394 while 6 * n < 256 (n up to 42); longer
// data is wrapped and unwrapped with the 8-bit counter, and stored data
// depends on it, so it must stay this way.
#include "connect/crypto/crypto.h"

#include "platform/system/system.h"

#include <string.h>

static const uint8_t default_iv[8] = {0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6};

int key_wrap(const uint8_t kek[16], size_t n, const uint8_t *plain, uint8_t *out)
{
    // out is A followed by R[1..n]; plain may already sit at out + 8.
    memmove(out + 8, plain, n * 8);
    struct aes_schedule *ks = aes_enc_schedule(kek, 16);
    if (!ks)
        return -1;

    uint8_t b[16]; // A | R[i], encrypted in place
    memcpy(b, default_iv, 8);
    for (size_t j = 0; j < 6; j++) {
        for (size_t i = 1; i <= n; i++) {
            uint8_t *r = out + 8 * i;
            memcpy(b + 8, r, 8);
            aes_block_encrypt(ks, b, b);
            b[7] ^= static_cast<uint8_t>(n * j + i);
            memcpy(r, b + 8, 8);
        }
    }
    memcpy(out, b, 8);

    explicit_bzero(b, sizeof(b));
    aes_schedule_free(ks);
    return 0;
}

int key_unwrap(const uint8_t kek[16], size_t n, const uint8_t *wrapped, uint8_t *out)
{
    uint8_t b[16]; // A | R[i], decrypted in place
    memcpy(b, wrapped, 8);
    memmove(out, wrapped + 8, n * 8);
    struct aes_schedule *ks = aes_dec_schedule(kek, 16);
    if (!ks) {
        explicit_bzero(b, sizeof(b));
        return -1;
    }

    for (size_t j = 6; j-- > 0;) {
        for (size_t i = n; i >= 1; i--) {
            uint8_t *r = out + 8 * (i - 1);
            b[7] ^= static_cast<uint8_t>(n * j + i);
            memcpy(b + 8, r, 8);
            aes_block_decrypt(ks, b, b);
            memcpy(r, b + 8, 8);
        }
    }
    aes_schedule_free(ks);

    // Compare without an early exit, so the time does not tell where A
    // first differs.
    uint8_t diff = 0;
    for (int k = 0; k < 8; k++)
        diff |= static_cast<uint8_t>(b[k] ^ default_iv[k]);
    explicit_bzero(b, sizeof(b));
    // A failed check leaves the unverified bytes in out; callers drop them.
    return diff ? -1 : 0;
}
