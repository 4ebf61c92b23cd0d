// Shared by the directory's unit tests: OpenSSL as the independent peer
// that makes tokens and wrapped answers, and a fixture with the debug log
// switched on.
#ifndef FV_DIRECTORY_TEST_H
#define FV_DIRECTORY_TEST_H

#include "tests/support/testutil.h"

#include "connect/directory/directory.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>

#include <string>
#include <vector>

namespace dirtest {

using Bytes = std::vector<uint8_t>;

inline Bytes key32(uint8_t first)
{
    Bytes k(32);
    for (size_t i = 0; i < k.size(); i++)
        k[i] = static_cast<uint8_t>(first + i * 7);
    return k;
}

inline std::string to_hex(const Bytes &b)
{
    return fvtest::hex(b.data(), b.size());
}

// ossl_wrap - RFC 3394 wrap (default IV) under key bytes 0-15.
inline Bytes ossl_wrap(const Bytes &key, const Bytes &plain)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    EVP_EncryptInit_ex(ctx, EVP_aes_128_wrap(), nullptr, key.data(), nullptr);
    Bytes out(plain.size() + 16);
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

inline std::string ossl_base64(const Bytes &b)
{
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

inline std::string base32(const Bytes &b)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (uint8_t c : b) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 5) {
            count -= 5;
            out += alphabet[(bits >> count) & 31];
        }
    }
    if (count)
        out += alphabet[(bits << (5 - count)) & 31];
    return out;
}

// ossl_token - the token the directory expects for a nonce and signed text.
inline std::string ossl_token(const Bytes &key, const Bytes &nonce, const std::string &signed_text)
{
    unsigned char mac[20];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data() + 16, 16, reinterpret_cast<const unsigned char *>(signed_text.data()),
         signed_text.size(), mac, &len);
    Bytes plain(nonce);
    plain.insert(plain.end(), mac, mac + 16);
    return base32(ossl_wrap(key, plain));
}

// answer_text - an answer record zero-filled to whole blocks (one zero at
// least), wrapped and in Base64, as the directory sends it.
inline std::string answer_text(const Bytes &key, const std::string &record)
{
    Bytes plain(record.begin(), record.end());
    plain.resize((plain.size() / 8 + 1) * 8, 0);
    return ossl_base64(ossl_wrap(key, plain));
}

// Logged - the debug log switched on in a private world.
class Logged : public fvtest::World {
protected:
    void SetUp() override
    {
        World::SetUp();
        enable_debug_log();
    }
    // log - the debug log's lines without their stamps, joined.
    std::string log()
    {
        std::string out;
        for (const std::string &line : debug_log_lines())
            out += line;
        return out;
    }
    void clear_log() { std::remove((temp_root + "/Ferravel/fvdebug.txt").c_str()); }
};

} // namespace dirtest

#endif
