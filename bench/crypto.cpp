// Crypto primitives and encodings beside OpenSSL's equivalents, with the
// sizes the library works on: a 36-byte UUID text signed with a 16-byte
// key, a 24-byte key wrapped into 32, and 4 KiB through Base64.
//
// Each peer is set up as a careful user of OpenSSL 3 would: nothing looked
// up by name on every call (SHA1(), HMAC() and EVP_sha1() fetch the
// algorithm for each message). Where OpenSSL offers several such ways, all
// run and the goal is checked against the fastest.
//
// The low-level SHA-1 and HMAC calls are deprecated in OpenSSL 3 but still
// its fastest path for one small message.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "bench/ratio_report.h"

#include "connect/crypto/crypto.h"
#include "platform/system/system.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <stdlib.h>
#include <string.h>

namespace {

const char uuid_text[] = "6f1c3a52-7d0e-4b8a-9c21-5e4d3b2a1f00"; // 36 bytes
const uint8_t key16[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                           0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const uint8_t plain24[24] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                             13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};

const uint8_t *msg()
{
    return reinterpret_cast<const uint8_t *>(uuid_text);
}

// ---- SHA-1 of 36 bytes ----

void sha1_ours(benchmark::State &state)
{
    const uint8_t *addr[1] = {msg()};
    size_t len[1] = {36};
    uint8_t md[20];
    for (auto _ : state) {
        sha1_digest_parts(1, addr, len, md);
        benchmark::DoNotOptimize(md);
        benchmark::ClobberMemory();
    }
}

void sha1_ours_portable(benchmark::State &state)
{
    int was = sha1_set_portable(1);
    sha1_ours(state);
    sha1_set_portable(was);
}

// The low-level calls on a context of the caller's.
void sha1_peer_lowlevel(benchmark::State &state)
{
    uint8_t md[20];
    SHA_CTX ctx;
    for (auto _ : state) {
        SHA1_Init(&ctx);
        SHA1_Update(&ctx, msg(), 36);
        SHA1_Final(md, &ctx);
        benchmark::DoNotOptimize(md);
        benchmark::ClobberMemory();
    }
}

// EVP with the digest fetched once and one context reused.
void sha1_peer_evp(benchmark::State &state)
{
    EVP_MD *sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!sha1 || !ctx) {
        state.SkipWithError("no SHA-1 in OpenSSL");
    } else {
        uint8_t md[20];
        unsigned int md_len = 0;
        for (auto _ : state) {
            EVP_DigestInit_ex2(ctx, sha1, nullptr);
            EVP_DigestUpdate(ctx, msg(), 36);
            EVP_DigestFinal_ex(ctx, md, &md_len);
            benchmark::DoNotOptimize(md);
            benchmark::ClobberMemory();
        }
    }
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(sha1);
}

// ---- HMAC-SHA1 of 36 bytes under a 16-byte key ----

void hmac_ours(benchmark::State &state)
{
    uint8_t md[20];
    for (auto _ : state) {
        hmac_sha1_buffer(key16, 16, msg(), 36, md);
        benchmark::DoNotOptimize(md);
        benchmark::ClobberMemory();
    }
}

void hmac_ours_portable(benchmark::State &state)
{
    int was = sha1_set_portable(1);
    hmac_ours(state);
    sha1_set_portable(was);
}

// new_hmac_ctx - an EVP_MAC context for HMAC-SHA1, keyed when key is
// given; none when OpenSSL has none.
EVP_MAC_CTX *new_hmac_ctx(EVP_MAC *mac, const uint8_t *key)
{
    EVP_MAC_CTX *ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_end(),
    };
    if (!ctx || EVP_MAC_CTX_set_params(ctx, params) != 1 ||
        (key && EVP_MAC_init(ctx, key, 16, nullptr) != 1)) {
        EVP_MAC_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// EVP_MAC fetched once, one context given the key with every message, as
// ours takes it.
void hmac_peer_mac_rekey(benchmark::State &state)
{
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *ctx = new_hmac_ctx(mac, nullptr);
    if (!ctx) {
        state.SkipWithError("no HMAC-SHA1 in OpenSSL");
    } else {
        uint8_t md[20];
        size_t md_len = 0;
        for (auto _ : state) {
            EVP_MAC_init(ctx, key16, 16, nullptr);
            EVP_MAC_update(ctx, msg(), 36);
            EVP_MAC_final(ctx, md, &md_len, sizeof(md));
            benchmark::DoNotOptimize(md);
            benchmark::ClobberMemory();
        }
    }
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

// A context keyed once and duplicated for every message.
void hmac_peer_mac_dup(benchmark::State &state)
{
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *keyed = new_hmac_ctx(mac, key16);
    if (!keyed) {
        state.SkipWithError("no HMAC-SHA1 in OpenSSL");
    } else {
        uint8_t md[20];
        size_t md_len = 0;
        for (auto _ : state) {
            EVP_MAC_CTX *ctx = EVP_MAC_CTX_dup(keyed);
            EVP_MAC_update(ctx, msg(), 36);
            EVP_MAC_final(ctx, md, &md_len, sizeof(md));
            EVP_MAC_CTX_free(ctx);
            benchmark::DoNotOptimize(md);
            benchmark::ClobberMemory();
        }
    }
    EVP_MAC_CTX_free(keyed);
    EVP_MAC_free(mac);
}

// The low-level HMAC context, keyed once with a fetched digest and started
// again for every message with the key it holds.
void hmac_peer_lowlevel(benchmark::State &state)
{
    EVP_MD *sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    HMAC_CTX *ctx = HMAC_CTX_new();
    if (!sha1 || !ctx || HMAC_Init_ex(ctx, key16, 16, sha1, nullptr) != 1) {
        state.SkipWithError("no HMAC-SHA1 in OpenSSL");
    } else {
        uint8_t md[20];
        unsigned int md_len = 0;
        for (auto _ : state) {
            HMAC_Init_ex(ctx, nullptr, 0, nullptr, nullptr);
            HMAC_Update(ctx, msg(), 36);
            HMAC_Final(ctx, md, &md_len);
            benchmark::DoNotOptimize(md);
            benchmark::ClobberMemory();
        }
    }
    HMAC_CTX_free(ctx);
    EVP_MD_free(sha1);
}

// ---- Key wrap of 24 bytes (n = 3) and unwrap of 32 ----

void wrap_ours_run(benchmark::State &state, int portable)
{
    int was = aes_set_portable(portable);
    uint8_t out[32];
    for (auto _ : state) {
        key_wrap(key16, 3, plain24, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    aes_set_portable(was);
}

void unwrap_ours_run(benchmark::State &state, int portable)
{
    int was = aes_set_portable(portable);
    uint8_t wrapped[32], out[24];
    key_wrap(key16, 3, plain24, wrapped);
    for (auto _ : state) {
        if (key_unwrap(key16, 3, wrapped, out) != 0)
            state.SkipWithError("unwrap failed");
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    aes_set_portable(was);
}

void wrap_ours(benchmark::State &state)
{
    wrap_ours_run(state, 0);
}

void wrap_ours_portable(benchmark::State &state)
{
    wrap_ours_run(state, 1);
}

void unwrap_ours(benchmark::State &state)
{
    unwrap_ours_run(state, 0);
}

void unwrap_ours_portable(benchmark::State &state)
{
    unwrap_ours_run(state, 1);
}

// The peer takes the key on every call as ours does, on one context.
void wrap_peer_run(benchmark::State &state, int enc)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    EVP_CipherInit_ex(ctx, EVP_aes_128_wrap(), nullptr, nullptr, nullptr, enc);
    uint8_t wrapped[32], out[32];
    key_wrap(key16, 3, plain24, wrapped);
    const uint8_t *in = enc ? plain24 : wrapped;
    int in_len = enc ? 24 : 32;
    for (auto _ : state) {
        int len = 0;
        if (EVP_CipherInit_ex(ctx, nullptr, nullptr, key16, nullptr, enc) != 1 ||
            EVP_CipherUpdate(ctx, out, &len, in, in_len) != 1 || len != 56 - in_len)
            state.SkipWithError("OpenSSL wrap failed");
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
}

void wrap_peer(benchmark::State &state)
{
    wrap_peer_run(state, 1);
}

void unwrap_peer(benchmark::State &state)
{
    wrap_peer_run(state, 0);
}

// ---- Base64 of 4 KiB ----

struct Base64Data {
    uint8_t raw[4096];
    char *ours;   // with line feeds
    size_t ours_len;
    char plain[4 * 4096 / 3 + 8]; // without
    int plain_len;

    Base64Data()
    {
        for (size_t i = 0; i < sizeof(raw); i++)
            raw[i] = static_cast<uint8_t>(i * 131 + 7);
        ours = b64_encode(raw, sizeof(raw), &ours_len);
        plain_len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(plain), raw, sizeof(raw));
    }
    ~Base64Data() { fv_free(ours); }
};

Base64Data &b64()
{
    static Base64Data data;
    return data;
}

void b64_encode_ours(benchmark::State &state)
{
    const Base64Data &d = b64();
    for (auto _ : state) {
        char *text = b64_encode(d.raw, sizeof(d.raw), nullptr);
        benchmark::DoNotOptimize(text);
        fv_free(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

void b64_encode_peer(benchmark::State &state)
{
    const Base64Data &d = b64();
    static unsigned char out[4 * 4096 / 3 + 8];
    for (auto _ : state) {
        EVP_EncodeBlock(out, d.raw, sizeof(d.raw));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

void b64_decode_ours(benchmark::State &state)
{
    const Base64Data &d = b64();
    for (auto _ : state) {
        size_t len = 0;
        uint8_t *bytes = b64_decode(d.ours, d.ours_len, &len);
        benchmark::DoNotOptimize(bytes);
        if (len != 4096)
            state.SkipWithError("decode failed");
        fv_free(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

// The same text as ours (lines of 72 and their line feeds), each time
// into a buffer allocated for the call, as ours gives one; two ways.

// OpenSSL's decoder for such text.
void b64_decode_peer_update(benchmark::State &state)
{
    const Base64Data &d = b64();
    EVP_ENCODE_CTX *ctx = EVP_ENCODE_CTX_new();
    const int in_len = static_cast<int>(d.ours_len);
    for (auto _ : state) {
        unsigned char *out = static_cast<unsigned char *>(malloc(d.ours_len / 4 * 3 + 3));
        int len = 0, tail = 0;
        EVP_DecodeInit(ctx);
        if (!out ||
            EVP_DecodeUpdate(ctx, out, &len, reinterpret_cast<const unsigned char *>(d.ours),
                             in_len) < 0 ||
            EVP_DecodeFinal(ctx, out + len, &tail) != 1 || len + tail != 4096 ||
            memcmp(out, d.raw, 4096) != 0) {
            free(out);
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        free(out);
    }
    EVP_ENCODE_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

// EVP_DecodeBlock line by line, the padding of the last line taken off.
void b64_decode_peer_block_lines(benchmark::State &state)
{
    const Base64Data &d = b64();
    const char *end = d.ours + d.ours_len;
    for (auto _ : state) {
        unsigned char *out = static_cast<unsigned char *>(malloc(d.ours_len / 4 * 3 + 3));
        size_t len = 0;
        bool ok = out != nullptr;
        for (const char *line = d.ours; ok && line < end;) {
            const char *nl = static_cast<const char *>(memchr(line, '\n', end - line));
            const char *stop = nl ? nl : end;
            int n = EVP_DecodeBlock(out + len, reinterpret_cast<const unsigned char *>(line),
                                    static_cast<int>(stop - line));
            ok = n >= 0;
            len += static_cast<size_t>(n);
            for (const char *q = stop; ok && q > line && q[-1] == '='; q--)
                len--;
            line = stop + 1;
        }
        if (!ok || len != 4096 || memcmp(out, d.raw, 4096) != 0) {
            free(out);
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(out);
        free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}

} // namespace

BENCHMARK(sha1_ours)->Name("sha1_36B/ours");
BENCHMARK(sha1_ours_portable)->Name("sha1_36B/ours_portable");
BENCHMARK(sha1_peer_lowlevel)->Name("sha1_36B/peer_lowlevel");
BENCHMARK(sha1_peer_evp)->Name("sha1_36B/peer_evp_fetched");
BENCHMARK(hmac_ours)->Name("hmac_sha1_36B/ours");
BENCHMARK(hmac_ours_portable)->Name("hmac_sha1_36B/ours_portable");
BENCHMARK(hmac_peer_mac_rekey)->Name("hmac_sha1_36B/peer_mac_rekey");
BENCHMARK(hmac_peer_mac_dup)->Name("hmac_sha1_36B/peer_mac_dup");
BENCHMARK(hmac_peer_lowlevel)->Name("hmac_sha1_36B/peer_lowlevel");
BENCHMARK(wrap_ours)->Name("key_wrap_24B/ours");
BENCHMARK(wrap_ours_portable)->Name("key_wrap_24B/ours_portable");
BENCHMARK(wrap_peer)->Name("key_wrap_24B/peer");
BENCHMARK(unwrap_ours)->Name("key_unwrap_32B/ours");
BENCHMARK(unwrap_ours_portable)->Name("key_unwrap_32B/ours_portable");
BENCHMARK(unwrap_peer)->Name("key_unwrap_32B/peer");
BENCHMARK(b64_encode_ours)->Name("b64_encode_4KiB/ours");
BENCHMARK(b64_encode_peer)->Name("b64_encode_4KiB/peer");
BENCHMARK(b64_decode_ours)->Name("b64_decode_4KiB/ours");
BENCHMARK(b64_decode_peer_update)->Name("b64_decode_4KiB/peer_decode_update");
BENCHMARK(b64_decode_peer_block_lines)->Name("b64_decode_4KiB/peer_block_lines");

int main(int argc, char **argv)
{
    // Each case beside its fastest peer.
    const std::vector<fvbench::Goal> goals = {
        {fvbench::every_case,
         {"peer", "peer_lowlevel", "peer_evp_fetched", "peer_mac_rekey", "peer_mac_dup",
          "peer_decode_update", "peer_block_lines"},
         1.5,
         "every ratio at most 1.5x"},
    };
    return fvbench::run_with_ratios(argc, argv, goals);
}
