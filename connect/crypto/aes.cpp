// AES-128 (FIPS-197): key schedules and one-block encryption and
// decryption. Portable code uses 32-bit tables built at compile time; on
// x86 processors with AES-NI the block functions use the AES instructions,
// chosen once at run time. Both read the same schedule words.
#include "connect/crypto/crypto.h"

#include "platform/system/system.h"

#include <atomic>
#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define AES_HAVE_NI_PATH 1
#endif

namespace {

constexpr uint8_t xtime(uint8_t x)
{
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1b : 0x00));
}

constexpr uint8_t gf_mul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t rotl8(uint8_t x, int n)
{
    return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr uint32_t ror32(uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

struct aes_tables {
    uint8_t sbox[256];
    uint8_t inv_sbox[256];
    uint32_t te[4][256]; // SubBytes and MixColumns of one byte, per row
    uint32_t td[4][256]; // InvSubBytes and InvMixColumns of one byte, per row
};

constexpr aes_tables make_tables()
{
    aes_tables t{};
    // Walk the multiplicative group with generator 3: p runs over 3^k and
    // q over its inverse 3^-k, so the affine map of q is S(p).
    uint8_t p = 1, q = 1;
    do {
        p = static_cast<uint8_t>(p ^ xtime(p));
        q ^= static_cast<uint8_t>(q << 1);
        q ^= static_cast<uint8_t>(q << 2);
        q ^= static_cast<uint8_t>(q << 4);
        if (q & 0x80)
            q ^= 0x09;
        uint8_t s = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4));
        t.sbox[p] = static_cast<uint8_t>(s ^ 0x63);
    } while (p != 1);
    t.sbox[0] = 0x63;
    for (int i = 0; i < 256; i++)
        t.inv_sbox[t.sbox[i]] = static_cast<uint8_t>(i);

    for (int i = 0; i < 256; i++) {
        uint8_t s = t.sbox[i];
        uint32_t e = static_cast<uint32_t>(gf_mul(s, 2)) << 24 | static_cast<uint32_t>(s) << 16 |
                     static_cast<uint32_t>(s) << 8 | gf_mul(s, 3);
        uint8_t v = t.inv_sbox[i];
        uint32_t d = static_cast<uint32_t>(gf_mul(v, 14)) << 24 |
                     static_cast<uint32_t>(gf_mul(v, 9)) << 16 |
                     static_cast<uint32_t>(gf_mul(v, 13)) << 8 | gf_mul(v, 11);
        for (int r = 0; r < 4; r++) {
            t.te[r][i] = r ? ror32(e, 8 * r) : e;
            t.td[r][i] = r ? ror32(d, 8 * r) : d;
        }
    }
    return t;
}

constexpr aes_tables T = make_tables();

static_assert(T.sbox[0x00] == 0x63 && T.sbox[0x53] == 0xed && T.sbox[0xff] == 0x16,
              "S-box of FIPS-197");

// A word whose byte k (most significant first) is box[] of byte k of the
// k-th argument: the shifted rows of a last round, or SubWord.
inline uint32_t sub_bytes(const uint8_t *box, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return static_cast<uint32_t>(box[a >> 24]) << 24 |
           static_cast<uint32_t>(box[(b >> 16) & 0xff]) << 16 |
           static_cast<uint32_t>(box[(c >> 8) & 0xff]) << 8 | box[d & 0xff];
}

inline uint32_t sub_word(uint32_t w)
{
    return sub_bytes(T.sbox, w, w, w, w);
}

// InvMixColumns of one round-key word: undo the S-box the td tables apply.
inline uint32_t inv_mix_word(uint32_t w)
{
    return T.td[0][T.sbox[w >> 24]] ^ T.td[1][T.sbox[(w >> 16) & 0xff]] ^
           T.td[2][T.sbox[(w >> 8) & 0xff]] ^ T.td[3][T.sbox[w & 0xff]];
}

void expand_key(const uint8_t *key, uint32_t w[44])
{
    static const uint8_t rcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};
    for (int i = 0; i < 4; i++)
        w[i] = load_be32(key + 4 * i);
    for (int i = 4; i < 44; i++) {
        uint32_t temp = w[i - 1];
        if (i % 4 == 0)
            temp = sub_word((temp << 8) | (temp >> 24)) ^ static_cast<uint32_t>(rcon[i / 4 - 1]) << 24;
        w[i] = w[i - 4] ^ temp;
    }
}

void encrypt_portable(const uint32_t *rk, const uint8_t in[16], uint8_t out[16])
{
    uint32_t s0 = load_be32(in) ^ rk[0];
    uint32_t s1 = load_be32(in + 4) ^ rk[1];
    uint32_t s2 = load_be32(in + 8) ^ rk[2];
    uint32_t s3 = load_be32(in + 12) ^ rk[3];
    for (int round = 1; round < 10; round++) {
        rk += 4;
        uint32_t t0 = T.te[0][s0 >> 24] ^ T.te[1][(s1 >> 16) & 0xff] ^ T.te[2][(s2 >> 8) & 0xff] ^
                      T.te[3][s3 & 0xff] ^ rk[0];
        uint32_t t1 = T.te[0][s1 >> 24] ^ T.te[1][(s2 >> 16) & 0xff] ^ T.te[2][(s3 >> 8) & 0xff] ^
                      T.te[3][s0 & 0xff] ^ rk[1];
        uint32_t t2 = T.te[0][s2 >> 24] ^ T.te[1][(s3 >> 16) & 0xff] ^ T.te[2][(s0 >> 8) & 0xff] ^
                      T.te[3][s1 & 0xff] ^ rk[2];
        uint32_t t3 = T.te[0][s3 >> 24] ^ T.te[1][(s0 >> 16) & 0xff] ^ T.te[2][(s1 >> 8) & 0xff] ^
                      T.te[3][s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns: plain S-box bytes.
    store_be32(out, sub_bytes(T.sbox, s0, s1, s2, s3) ^ rk[0]);
    store_be32(out + 4, sub_bytes(T.sbox, s1, s2, s3, s0) ^ rk[1]);
    store_be32(out + 8, sub_bytes(T.sbox, s2, s3, s0, s1) ^ rk[2]);
    store_be32(out + 12, sub_bytes(T.sbox, s3, s0, s1, s2) ^ rk[3]);
}

void decrypt_portable(const uint32_t *rk, const uint8_t in[16], uint8_t out[16])
{
    uint32_t s0 = load_be32(in) ^ rk[0];
    uint32_t s1 = load_be32(in + 4) ^ rk[1];
    uint32_t s2 = load_be32(in + 8) ^ rk[2];
    uint32_t s3 = load_be32(in + 12) ^ rk[3];
    for (int round = 1; round < 10; round++) {
        rk += 4;
        uint32_t t0 = T.td[0][s0 >> 24] ^ T.td[1][(s3 >> 16) & 0xff] ^ T.td[2][(s2 >> 8) & 0xff] ^
                      T.td[3][s1 & 0xff] ^ rk[0];
        uint32_t t1 = T.td[0][s1 >> 24] ^ T.td[1][(s0 >> 16) & 0xff] ^ T.td[2][(s3 >> 8) & 0xff] ^
                      T.td[3][s2 & 0xff] ^ rk[1];
        uint32_t t2 = T.td[0][s2 >> 24] ^ T.td[1][(s1 >> 16) & 0xff] ^ T.td[2][(s0 >> 8) & 0xff] ^
                      T.td[3][s3 & 0xff] ^ rk[2];
        uint32_t t3 = T.td[0][s3 >> 24] ^ T.td[1][(s2 >> 16) & 0xff] ^ T.td[2][(s1 >> 8) & 0xff] ^
                      T.td[3][s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    store_be32(out, sub_bytes(T.inv_sbox, s0, s3, s2, s1) ^ rk[0]);
    store_be32(out + 4, sub_bytes(T.inv_sbox, s1, s0, s3, s2) ^ rk[1]);
    store_be32(out + 8, sub_bytes(T.inv_sbox, s2, s1, s0, s3) ^ rk[2]);
    store_be32(out + 12, sub_bytes(T.inv_sbox, s3, s2, s1, s0) ^ rk[3]);
}

#ifdef AES_HAVE_NI_PATH

// The schedule holds words most significant byte first; the instructions
// want each round key as the 16 bytes in order, so swap within each word.
__attribute__((target("aes,sse4.1"))) inline __m128i round_key(const uint32_t *rk)
{
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(rk)), swap);
}

__attribute__((target("aes,sse4.1"))) void encrypt_ni(const uint32_t *rk, const uint8_t in[16],
                                                       uint8_t out[16])
{
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    s = _mm_xor_si128(s, round_key(rk));
    for (int round = 1; round < 10; round++)
        s = _mm_aesenc_si128(s, round_key(rk + 4 * round));
    s = _mm_aesenclast_si128(s, round_key(rk + 40));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), s);
}

// The decryption schedule is already in the equivalent-inverse form that
// AESDEC expects (InvMixColumns applied to round keys 1 to 9).
__attribute__((target("aes,sse4.1"))) void decrypt_ni(const uint32_t *rk, const uint8_t in[16],
                                                       uint8_t out[16])
{
    __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    s = _mm_xor_si128(s, round_key(rk));
    for (int round = 1; round < 10; round++)
        s = _mm_aesdec_si128(s, round_key(rk + 4 * round));
    s = _mm_aesdeclast_si128(s, round_key(rk + 40));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), s);
}

#endif

// Which block code runs: decided on first use; the table code serves
// processors without the instructions and tests that ask for it.
enum { PATH_UNDECIDED, PATH_TABLES, PATH_AES_NI };
std::atomic<int> block_path{PATH_UNDECIDED};

int decide_path()
{
    int path = PATH_TABLES;
#ifdef AES_HAVE_NI_PATH
    __builtin_cpu_init();
    if (__builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1"))
        path = PATH_AES_NI;
#endif
    block_path.store(path, std::memory_order_relaxed);
    return path;
}

inline int current_path()
{
    int path = block_path.load(std::memory_order_relaxed);
    return path != PATH_UNDECIDED ? path : decide_path();
}

} // namespace

struct aes_schedule *aes_enc_schedule(const uint8_t *key, size_t key_len)
{
    if (!key || key_len != 16)
        return nullptr;
    struct aes_schedule *s = static_cast<struct aes_schedule *>(fv_malloc(sizeof(*s)));
    if (!s)
        return nullptr;
    expand_key(key, s->w);
    return s;
}

struct aes_schedule *aes_dec_schedule(const uint8_t *key, size_t key_len)
{
    if (!key || key_len != 16)
        return nullptr;
    struct aes_schedule *s = static_cast<struct aes_schedule *>(fv_malloc(sizeof(*s)));
    if (!s)
        return nullptr;
    uint32_t enc[44];
    expand_key(key, enc);
    // Round keys in reverse order; the inner nine through InvMixColumns.
    for (int round = 0; round <= 10; round++) {
        const uint32_t *from = enc + 4 * (10 - round);
        for (int i = 0; i < 4; i++)
            s->w[4 * round + i] = (round == 0 || round == 10) ? from[i] : inv_mix_word(from[i]);
    }
    explicit_bzero(enc, sizeof(enc));
    return s;
}

int aes_set_portable(int on)
{
    int was = current_path() == PATH_TABLES;
    if (on)
        block_path.store(PATH_TABLES, std::memory_order_relaxed);
    else
        decide_path();
    return was;
}

void aes_schedule_free(struct aes_schedule *schedule)
{
    fv_clear_free(schedule, sizeof(*schedule));
}

void aes_block_encrypt(const struct aes_schedule *schedule, const uint8_t in[16], uint8_t out[16])
{
#ifdef AES_HAVE_NI_PATH
    if (current_path() == PATH_AES_NI) {
        encrypt_ni(schedule->w, in, out);
        return;
    }
#endif
    encrypt_portable(schedule->w, in, out);
}

void aes_block_decrypt(const struct aes_schedule *schedule, const uint8_t in[16], uint8_t out[16])
{
#ifdef AES_HAVE_NI_PATH
    if (current_path() == PATH_AES_NI) {
        decrypt_ni(schedule->w, in, out);
        return;
    }
#endif
    decrypt_portable(schedule->w, in, out);
}
