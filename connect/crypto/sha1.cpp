// SHA-1 (FIPS 180-4) over a list of fragments. The compression runs in
// portable unrolled code, or on x86 processors with the SHA extensions in
// their instructions, chosen once at run time.
#include "connect/crypto/crypto.h"

#include <atomic>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define SHA1_HAVE_NI_PATH 1
#endif

namespace {

inline uint32_t rol(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

// Message schedule word i (16 to 79) in a ring of 16.
#define SHA1_W(i) \
    (w[(i) & 15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))

// One round; the caller rotates the roles of a..e instead of moving values.
#define SHA1_R(a, b, c, d, e, f, k, wi) \
    do { \
        e += rol(a, 5) + (f) + (k) + (wi); \
        b = rol(b, 30); \
    } while (0)

#define F1(b, c, d) ((((c) ^ (d)) & (b)) ^ (d))
#define F2(b, c, d) ((b) ^ (c) ^ (d))
#define F3(b, c, d) (((b) & (c)) | (((b) | (c)) & (d)))

#define R0(a, b, c, d, e, i) \
    SHA1_R(a, b, c, d, e, F1(b, c, d), 0x5a827999u, w[i] = load_be32(p + 4 * (i)))
#define R1(a, b, c, d, e, i) SHA1_R(a, b, c, d, e, F1(b, c, d), 0x5a827999u, SHA1_W(i))
#define R2(a, b, c, d, e, i) SHA1_R(a, b, c, d, e, F2(b, c, d), 0x6ed9eba1u, SHA1_W(i))
#define R3(a, b, c, d, e, i) SHA1_R(a, b, c, d, e, F3(b, c, d), 0x8f1bbcdcu, SHA1_W(i))
#define R4(a, b, c, d, e, i) SHA1_R(a, b, c, d, e, F2(b, c, d), 0xca62c1d6u, SHA1_W(i))

// Five rounds: after them a..e hold their roles again.
#define FIVE(R, i) \
    R(a, b, c, d, e, (i)); \
    R(e, a, b, c, d, (i) + 1); \
    R(d, e, a, b, c, (i) + 2); \
    R(c, d, e, a, b, (i) + 3); \
    R(b, c, d, e, a, (i) + 4)

void sha1_blocks_portable(uint32_t h[5], const uint8_t *p, size_t num_blocks)
{
    uint32_t w[16];
    for (; num_blocks > 0; num_blocks--, p += 64) {
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        FIVE(R0, 0);
        FIVE(R0, 5);
        FIVE(R0, 10);
        R0(a, b, c, d, e, 15);
        R1(e, a, b, c, d, 16);
        R1(d, e, a, b, c, 17);
        R1(c, d, e, a, b, 18);
        R1(b, c, d, e, a, 19);
        FIVE(R2, 20);
        FIVE(R2, 25);
        FIVE(R2, 30);
        FIVE(R2, 35);
        FIVE(R3, 40);
        FIVE(R3, 45);
        FIVE(R3, 50);
        FIVE(R3, 55);
        FIVE(R4, 60);
        FIVE(R4, 65);
        FIVE(R4, 70);
        FIVE(R4, 75);
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
}

#ifdef SHA1_HAVE_NI_PATH

// The instructions work on four rounds at a time. Vectors hold words with
// the first in the top lane: abcd = (a, b, c, d), the message quarter
// W_i = (w[4i], ..., w[4i + 3]), e in the top lane of its own vector.

// W_i from W_{i-4} (replaced), W_{i-3}, W_{i-2}, W_{i-1}.
#define NI_SCHEDULE(w0, w1, w2, w3) \
    w0 = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w0, w1), w2), w3)

// Four rounds of function f: e comes from the a of four rounds before.
#define NI_QUAD(f, wi) \
    do { \
        e = _mm_sha1nexte_epu32(prev, wi); \
        prev = abcd; \
        abcd = _mm_sha1rnds4_epu32(abcd, e, f); \
    } while (0)

#define NI_NEXT(f, w0, w1, w2, w3) \
    NI_SCHEDULE(w0, w1, w2, w3); \
    NI_QUAD(f, w0)

__attribute__((target("sha,sse4.1"))) void sha1_blocks_ni(uint32_t h[5], const uint8_t *p,
                                                           size_t num_blocks)
{
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(h)), 0x1b);
    __m128i e_start = _mm_set_epi32(static_cast<int>(h[4]), 0, 0, 0);

    for (; num_blocks > 0; num_blocks--, p += 64) {
        const __m128i abcd_start = abcd;
        const __m128i *q = reinterpret_cast<const __m128i *>(p);
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(q), reverse);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(q + 1), reverse);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(q + 2), reverse);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(q + 3), reverse);

        // Rounds 0 to 3 add e itself; later ones take it from nexte.
        __m128i e = _mm_add_epi32(e_start, m0);
        __m128i prev = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
        NI_QUAD(0, m1);
        NI_QUAD(0, m2);
        NI_QUAD(0, m3);
        NI_NEXT(0, m0, m1, m2, m3); // rounds 16 to 19
        NI_NEXT(1, m1, m2, m3, m0);
        NI_NEXT(1, m2, m3, m0, m1);
        NI_NEXT(1, m3, m0, m1, m2);
        NI_NEXT(1, m0, m1, m2, m3);
        NI_NEXT(1, m1, m2, m3, m0); // rounds 36 to 39
        NI_NEXT(2, m2, m3, m0, m1);
        NI_NEXT(2, m3, m0, m1, m2);
        NI_NEXT(2, m0, m1, m2, m3);
        NI_NEXT(2, m1, m2, m3, m0);
        NI_NEXT(2, m2, m3, m0, m1); // rounds 56 to 59
        NI_NEXT(3, m3, m0, m1, m2);
        NI_NEXT(3, m0, m1, m2, m3);
        NI_NEXT(3, m1, m2, m3, m0);
        NI_NEXT(3, m2, m3, m0, m1);
        NI_NEXT(3, m3, m0, m1, m2); // rounds 76 to 79

        // e gains rol(a as it entered the last four rounds, 30); a to d
        // add up directly.
        e_start = _mm_sha1nexte_epu32(prev, e_start);
        abcd = _mm_add_epi32(abcd, abcd_start);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(h), _mm_shuffle_epi32(abcd, 0x1b));
    h[4] = static_cast<uint32_t>(_mm_extract_epi32(e_start, 3));
}

bool cpu_has_sha_ni()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3))
        return false;
    if (__get_cpuid_max(0, nullptr) < 7)
        return false;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & (1u << 29)) != 0; // SHA extensions
}

#endif

// Which compression runs: decided on first use; the portable code serves
// processors without the instructions and tests that ask for it.
enum { PATH_UNDECIDED, PATH_PORTABLE, PATH_SHA_NI };
std::atomic<int> block_path{PATH_UNDECIDED};

int decide_path()
{
    int path = PATH_PORTABLE;
#ifdef SHA1_HAVE_NI_PATH
    if (cpu_has_sha_ni())
        path = PATH_SHA_NI;
#endif
    block_path.store(path, std::memory_order_relaxed);
    return path;
}

inline void sha1_blocks(uint32_t h[5], const uint8_t *p, size_t num_blocks)
{
    int path = block_path.load(std::memory_order_relaxed);
    if (path == PATH_UNDECIDED)
        path = decide_path();
#ifdef SHA1_HAVE_NI_PATH
    if (path == PATH_SHA_NI) {
        sha1_blocks_ni(h, p, num_blocks);
        return;
    }
#endif
    sha1_blocks_portable(h, p, num_blocks);
}

} // namespace

int sha1_set_portable(int on)
{
    int path = block_path.load(std::memory_order_relaxed);
    int was = (path == PATH_UNDECIDED ? decide_path() : path) == PATH_PORTABLE;
    if (on)
        block_path.store(PATH_PORTABLE, std::memory_order_relaxed);
    else
        decide_path();
    return was;
}

void sha1_block(uint32_t h[5], const uint8_t block[64])
{
    sha1_blocks(h, block, 1);
}

void sha1_init(struct sha1_state *state)
{
    state->h[0] = 0x67452301u;
    state->h[1] = 0xefcdab89u;
    state->h[2] = 0x98badcfeu;
    state->h[3] = 0x10325476u;
    state->h[4] = 0xc3d2e1f0u;
    state->len_lo = 0;
    state->len_hi = 0;
}

void sha1_feed(struct sha1_state *state, const uint8_t *data, size_t count)
{
    if (count == 0)
        return;
    size_t used = (state->len_lo >> 3) & 63;
    uint64_t bits = (static_cast<uint64_t>(state->len_hi) << 32 | state->len_lo) +
                    (static_cast<uint64_t>(count) << 3);
    state->len_lo = static_cast<uint32_t>(bits);
    state->len_hi = static_cast<uint32_t>(bits >> 32);

    if (used) {
        size_t take = 64 - used;
        if (count < take) {
            memcpy(state->buf + used, data, count);
            return;
        }
        memcpy(state->buf + used, data, take);
        sha1_blocks(state->h, state->buf, 1);
        data += take;
        count -= take;
    }
    // Whole blocks straight from the caller's bytes.
    if (count >= 64) {
        sha1_blocks(state->h, data, count / 64);
        data += count & ~static_cast<size_t>(63);
        count &= 63;
    }
    if (count)
        memcpy(state->buf, data, count);
}

void sha1_final(struct sha1_state *state, uint8_t out[20])
{
    size_t used = (state->len_lo >> 3) & 63;
    state->buf[used++] = 0x80;
    if (used > 56) {
        memset(state->buf + used, 0, 64 - used);
        sha1_blocks(state->h, state->buf, 1);
        used = 0;
    }
    memset(state->buf + used, 0, 56 - used);
    store_be32(state->buf + 56, state->len_hi);
    store_be32(state->buf + 60, state->len_lo);
    sha1_blocks(state->h, state->buf, 1);
    for (int i = 0; i < 5; i++)
        store_be32(out + 4 * i, state->h[i]);
}

void sha1_digest_parts(size_t count, const uint8_t *const addr[], const size_t len[],
                       uint8_t out[20])
{
    struct sha1_state state;
    sha1_init(&state);
    for (size_t i = 0; i < count; i++)
        sha1_feed(&state, addr[i], len[i]);
    sha1_final(&state, out);
    // The fragments may be key material (HMAC's key blocks).
    explicit_bzero(&state, sizeof(state));
}
