// Base64 (RFC 4648 alphabet): an encoder that writes lines of 72
// characters, each ended by a line feed, and a tolerant decoder that skips
// every byte outside the alphabet.
#include "connect/crypto/crypto.h"

#include "platform/system/system.h"

#include <stdint.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Twelve input bits give two output characters with one lookup.
struct pair_table {
    char c[4096][2];
};

constexpr pair_table make_pairs()
{
    pair_table t{};
    for (int v = 0; v < 4096; v++) {
        t.c[v][0] = alphabet[v >> 6];
        t.c[v][1] = alphabet[v & 63];
    }
    return t;
}

constexpr pair_table pairs = make_pairs();

// Decoding tables, one per position in a group of four, holding the
// 6-bit value already shifted into place. "=" reads as 0; every other
// byte outside the alphabet carries the BAD bit.
constexpr uint32_t BAD = 0x01000000u;

struct decode_table {
    uint32_t d[4][256];
};

constexpr decode_table make_decode()
{
    decode_table t{};
    for (int pos = 0; pos < 4; pos++)
        for (int c = 0; c < 256; c++)
            t.d[pos][c] = BAD;
    for (int v = 0; v < 64; v++)
        for (int pos = 0; pos < 4; pos++)
            t.d[pos][static_cast<uint8_t>(alphabet[v])] = static_cast<uint32_t>(v) << (18 - 6 * pos);
    for (int pos = 0; pos < 4; pos++)
        t.d[pos][static_cast<uint8_t>('=')] = 0;
    return t;
}

constexpr decode_table dec = make_decode();

inline bool is_valid(uint8_t c)
{
    return !(dec.d[3][c] & BAD);
}

inline char *encode_group(char *o, const uint8_t *p)
{
    uint32_t v = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    memcpy(o, pairs.c[v >> 12], 2);
    memcpy(o + 2, pairs.c[v & 0xfff], 2);
    return o + 4;
}

// The number of alphabet characters and "=" in the text.
size_t count_valid(const uint8_t *p, size_t len)
{
    size_t n = 0, i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: letters (folded to lower case), digits, and
    // the three single characters. Unsigned range tests become signed
    // compares after moving the range to the bottom of the signed bytes.
    const __m128i zero = _mm_setzero_si128();
    const __m128i fold = _mm_set1_epi8(0x20);
    const __m128i to_a = _mm_set1_epi8(static_cast<char>(128 - 'a'));
    const __m128i to_0 = _mm_set1_epi8(static_cast<char>(128 - '0'));
    const __m128i letters = _mm_set1_epi8(static_cast<char>(26 - 128));
    const __m128i digits = _mm_set1_epi8(static_cast<char>(10 - 128));
    const __m128i plus = _mm_set1_epi8('+');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i pad = _mm_set1_epi8('=');
    while (len - i >= 16) {
        // Byte counters overflow after 255 rounds: sum them up before.
        size_t rounds = (len - i) / 16;
        if (rounds > 255)
            rounds = 255;
        __m128i acc = zero;
        for (size_t r = 0; r < rounds; r++, i += 16) {
            __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            __m128i m = _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(x, fold), to_a), letters);
            m = _mm_or_si128(m, _mm_cmplt_epi8(_mm_add_epi8(x, to_0), digits));
            m = _mm_or_si128(m, _mm_cmpeq_epi8(x, plus));
            m = _mm_or_si128(m, _mm_cmpeq_epi8(x, slash));
            m = _mm_or_si128(m, _mm_cmpeq_epi8(x, pad));
            acc = _mm_sub_epi8(acc, m); // a match is -1
        }
        __m128i sum = _mm_sad_epu8(acc, zero);
        n += static_cast<size_t>(_mm_cvtsi128_si32(sum)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
    }
#endif
    for (; i < len; i++)
        n += is_valid(p[i]);
    return n;
}

} // namespace

char *b64_encode(const uint8_t *data, size_t count, size_t *out_len)
{
    if (count > (SIZE_MAX - 8) / 4)
        return nullptr;
    // Four characters per three bytes with room for the last group, one
    // line feed per line and the NUL.
    size_t base = count * 4 / 3 + 4;
    char *out = static_cast<char *>(fv_malloc(base + base / 72 + 1));
    if (!out)
        return nullptr;

    char *o = out;
    const uint8_t *p = data;
    size_t left = count;
    // Whole lines: 18 groups, 54 bytes, 72 characters.
    while (left >= 54) {
        for (int g = 0; g < 18; g++, p += 3)
            o = encode_group(o, p);
        *o++ = '\n';
        left -= 54;
    }
    if (left) {
        for (; left >= 3; left -= 3, p += 3)
            o = encode_group(o, p);
        if (left) {
            uint32_t v = static_cast<uint32_t>(p[0]) << 16;
            if (left == 2)
                v |= static_cast<uint32_t>(p[1]) << 8;
            *o++ = alphabet[v >> 18];
            *o++ = alphabet[(v >> 12) & 63];
            *o++ = left == 2 ? alphabet[(v >> 6) & 63] : '=';
            *o++ = '=';
        }
        *o++ = '\n';
    }
    *o = '\0';
    if (out_len)
        *out_len = static_cast<size_t>(o - out);
    return out;
}

uint8_t *b64_decode(const char *text, size_t len, size_t *out_len)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(text);
    const uint8_t *end = p + len;
    size_t valid = count_valid(p, len);
    if (valid % 4) {
        if (out_len)
            *out_len = 0;
        return nullptr;
    }
    size_t total = valid / 4 * 3;
    // Zero-filled and at least one byte, so that a text without any
    // alphabet character still gives a buffer (of length 0).
    uint8_t *out = static_cast<uint8_t *>(fv_calloc(total ? total : 1, 1));
    if (!out) {
        if (out_len)
            *out_len = 0;
        return nullptr;
    }

    uint8_t *o = out;
    uint8_t *o_end = out + total;
    while (o < o_end) {
        // Most groups are four alphabet characters in a row.
        if (end - p >= 4) {
            uint32_t v = dec.d[0][p[0]] | dec.d[1][p[1]] | dec.d[2][p[2]] | dec.d[3][p[3]];
            if (!(v & BAD)) {
                o[0] = static_cast<uint8_t>(v >> 16);
                o[1] = static_cast<uint8_t>(v >> 8);
                o[2] = static_cast<uint8_t>(v);
                o += 3;
                p += 4;
                continue;
            }
        }
        // Otherwise gather the next four valid characters one by one,
        // skipping line feeds and anything else outside the alphabet.
        uint32_t v = 0;
        int k = 0;
        while (k < 4 && p < end) {
            uint32_t x = dec.d[3][*p++];
            if (x & BAD)
                continue;
            v = v << 6 | x;
            k++;
        }
        o[0] = static_cast<uint8_t>(v >> 16);
        o[1] = static_cast<uint8_t>(v >> 8);
        o[2] = static_cast<uint8_t>(v);
        o += 3;
    }

    // Padding counts only in the last group, whose third and fourth
    // characters are the last two valid characters of the text. An "="
    // elsewhere was read as 0.
    size_t result = total;
    if (total) {
        const uint8_t *q = reinterpret_cast<const uint8_t *>(text) + len;
        uint8_t last[2] = {0, 0}; // fourth, then third character
        for (int found = 0; found < 2;) {
            --q;
            if (is_valid(*q))
                last[found++] = *q;
        }
        if (last[1] == '=')
            result -= 2;
        else if (last[0] == '=')
            result -= 1;
    }
    if (out_len)
        *out_len = result;
    return out;
}
