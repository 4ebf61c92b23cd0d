// OpenSSL as the independent implementation the crypto tests compare with.
#include "tests/unit/connect/crypto/crypto_test.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace cryptotest {

// Computes reference digests, MACs and AES results with OpenSSL for the tests to compare against.
// The AES functions share ossl_cipher, which reports success through a flag; they expect it to be
// set, except ossl_key_unwrap, which hands it to the caller because a failed integrity check can
// be the wanted outcome.
Bytes ossl_sha1(const Bytes &data)
{
    Bytes md(EVP_MAX_MD_SIZE);
    unsigned int md_len = 0;
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), md.data(), &md_len, EVP_sha1(), nullptr), 1);
    md.resize(md_len);
    return md;
}

Bytes ossl_hmac_sha1(const Bytes &key, const Bytes &data)
{
    // The data pointer of an empty vector may be null; this gives HMAC a real address while the
    // length stays 0.
    static const uint8_t empty[1] = {0};
    Bytes md(EVP_MAX_MD_SIZE);
    unsigned int md_len = 0;
    EXPECT_NE(HMAC(EVP_sha1(), key.empty() ? empty : key.data(), static_cast<int>(key.size()),
                   data.data(), data.size(), md.data(), &md_len),
              nullptr);
    md.resize(md_len);
    return md;
}

// One cipher call over all of in; wrap modes need the explicit allow flag.
static Bytes ossl_cipher(const EVP_CIPHER *cipher, const Bytes &key, const Bytes &in,
                         bool encrypt, bool *ok, const uint8_t *iv = nullptr)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // The flag must be set before the init call, which otherwise rejects a wrap cipher.
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    // Wrapping yields 8 bytes more than its input, so 16 bytes of plain text need 24; the extra 16
    // leave room for that.
    Bytes out(in.size() + 16);
    int len = 0;
    *ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv, encrypt) == 1 &&
          EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
          EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())) == 1 &&
          len >= 0;
    EVP_CIPHER_CTX_free(ctx);
    // After a failure the result is empty, so no partial output can pass for a real one.
    out.resize(*ok ? static_cast<size_t>(len) : 0);
    return out;
}

Bytes ossl_aes_ecb(const Bytes &key, const Bytes &block, bool encrypt)
{
    bool ok = false;
    Bytes out = ossl_cipher(EVP_aes_128_ecb(), key, block, encrypt, &ok);
    EXPECT_TRUE(ok);
    return out;
}

Bytes ossl_key_wrap(const Bytes &kek, const Bytes &plain)
{
    bool ok = false;
    Bytes out = ossl_cipher(EVP_aes_128_wrap(), kek, plain, true, &ok);
    EXPECT_TRUE(ok);
    return out;
}

Bytes ossl_key_unwrap(const Bytes &kek, const Bytes &wrapped, bool *ok)
{
    return ossl_cipher(EVP_aes_128_wrap(), kek, wrapped, false, ok);
}

Bytes ossl_key_wrap_iv(const Bytes &kek, const Bytes &plain, const Bytes &iv)
{
    bool ok = false;
    // OpenSSL receives the initial value as a pointer without a length and reads 8 bytes from it.
    // The other wrap functions pass null, which selects the default A6...A6.
    EXPECT_EQ(iv.size(), 8u);
    Bytes out = ossl_cipher(EVP_aes_128_wrap(), kek, plain, true, &ok, iv.data());
    EXPECT_TRUE(ok);
    return out;
}

} // namespace cryptotest
