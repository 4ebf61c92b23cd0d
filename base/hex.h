/*
 * hex.h - bytes as hexadecimal text and back.
 */
#ifndef FV_BASE_HEX_H
#define FV_BASE_HEX_H

#include <stddef.h>
#include <stdint.h>

static const char hex_lower_digits[] = "0123456789abcdef";
static const char hex_upper_digits[] = "0123456789ABCDEF";

/* hex_encode - count bytes as 2 * count lower-case digits and a NUL into
 * out (2 * count + 1 bytes). Returns out. */
static inline char *hex_encode(const uint8_t *data, size_t count, char *out)
{
    for (size_t i = 0; i < count; i++) {
        out[2 * i] = hex_lower_digits[data[i] >> 4];
        out[2 * i + 1] = hex_lower_digits[data[i] & 15];
    }
    out[2 * count] = '\0';
    return out;
}

/* hex_digit_value - 0 to 15 for a digit of either case, else -1. */
static inline int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/* hex_decode - len digits (an even number, nothing else) into len / 2
 * bytes at out. Returns 0, or -1 (out then partly written). */
static inline int hex_decode(const char *text, size_t len, uint8_t *out)
{
    if (len % 2)
        return -1;
    for (size_t i = 0; i < len; i += 2) {
        int hi = hex_digit_value(text[i]), lo = hex_digit_value(text[i + 1]);
        if (hi < 0 || lo < 0)
            return -1;
        out[i / 2] = (uint8_t)(hi << 4 | lo);
    }
    return 0;
}

#endif /* FV_BASE_HEX_H */
