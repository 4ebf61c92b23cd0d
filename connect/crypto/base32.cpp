// Base32 (RFC 4648, section 6), upper case, without padding or line breaks.
#include "connect/crypto/crypto.h"

#include "platform/system/system.h"

#include <stdint.h>

char *b32_encode(const uint8_t *data, size_t count)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    if (count > (SIZE_MAX - 5) / 8)
        return nullptr;
    size_t chars = (count * 8 + 4) / 5;
    char *out = static_cast<char *>(fv_malloc(chars + 1));
    if (!out)
        return nullptr;

    char *o = out;
    // Bits waiting to be written, most significant first.
    uint32_t bits = 0;
    int num_bits = 0;
    for (size_t i = 0; i < count; i++) {
        bits = (bits << 8 | data[i]) & 0xfff; // never more than 12 bits are kept
        num_bits += 8;
        while (num_bits >= 5) {
            num_bits -= 5;
            *o++ = alphabet[(bits >> num_bits) & 31];
        }
    }
    // The last character takes the leftover bits, padded with zero bits.
    if (num_bits > 0)
        *o++ = alphabet[(bits << (5 - num_bits)) & 31];
    *o = '\0';
    return out;
}
