// HMAC-SHA1 (RFC 2104) over at most five fragments, without allocating.
#include "connect/crypto/crypto.h"

#include <string.h>

#define HMAC_MAX_PARTS 5

void hmac_sha1_parts(const uint8_t *key, size_t key_len, size_t count,
                     const uint8_t *const addr[], const size_t len[], uint8_t out[20])
{
    if (count > HMAC_MAX_PARTS)
        return;

    uint8_t key_digest[SHA1_DIGEST_SIZE];
    if (key_len > SHA1_BLOCK_SIZE) {
        sha1_digest_parts(1, &key, &key_len, key_digest);
        key = key_digest;
        key_len = SHA1_DIGEST_SIZE;
    }

    // The key zero-extended to one block, XORed with the inner pad.
    uint8_t pad[SHA1_BLOCK_SIZE];
    memset(pad, 0x36, sizeof(pad));
    for (size_t i = 0; i < key_len; i++)
        pad[i] ^= key[i];

    const uint8_t *parts[HMAC_MAX_PARTS + 1] = {pad};
    size_t lens[HMAC_MAX_PARTS + 1] = {sizeof(pad)};
    for (size_t i = 0; i < count; i++) {
        parts[i + 1] = addr[i];
        lens[i + 1] = len[i];
    }
    uint8_t inner[SHA1_DIGEST_SIZE];
    sha1_digest_parts(count + 1, parts, lens, inner);

    // From the inner pad to the outer one: 0x36 ^ 0x5c on every byte.
    for (size_t i = 0; i < sizeof(pad); i++)
        pad[i] ^= 0x36 ^ 0x5c;
    parts[1] = inner;
    lens[1] = sizeof(inner);
    sha1_digest_parts(2, parts, lens, out);

    explicit_bzero(pad, sizeof(pad));
    explicit_bzero(key_digest, sizeof(key_digest));
    explicit_bzero(inner, sizeof(inner));
}

void hmac_sha1_buffer(const uint8_t *key, size_t key_len, const uint8_t *data,
                      size_t data_len, uint8_t out[20])
{
    hmac_sha1_parts(key, key_len, 1, &data, &data_len, out);
}
