/*
 * crypto_test.h - helpers of the crypto tests: byte comparisons that print
 * both sides in hex, seeded random inputs, and OpenSSL as the independent
 * peer that our results are checked against.
 */
#ifndef FV_CRYPTO_TEST_H
#define FV_CRYPTO_TEST_H

#include "connect/crypto/crypto.h"

#include "tests/support/testutil.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace cryptotest {

using Bytes = std::vector<uint8_t>;

inline Bytes bytes(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

inline Bytes unhex(const char *text)
{
    return fvtest::unhex(text);
}

/* same_bytes - success when both buffers hold the same bytes; otherwise a
 * message with both in hex and the first differing offset. */
inline ::testing::AssertionResult same_bytes(const void *expected, size_t expected_len,
                                             const void *actual, size_t actual_len)
{
    const uint8_t *e = static_cast<const uint8_t *>(expected);
    const uint8_t *a = static_cast<const uint8_t *>(actual);
    size_t first = 0;
    while (first < expected_len && first < actual_len && e[first] == a[first])
        first++;
    if (first == expected_len && first == actual_len)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "bytes differ at offset " << first << "\n  expected (" << expected_len
           << "): " << fvtest::hex(e, expected_len) << "\n  actual   (" << actual_len
           << "): " << fvtest::hex(a, actual_len);
}

inline ::testing::AssertionResult same_bytes(const Bytes &expected, const Bytes &actual)
{
    return same_bytes(expected.data(), expected.size(), actual.data(), actual.size());
}

inline ::testing::AssertionResult same_bytes(const Bytes &expected, const void *actual,
                                             size_t actual_len)
{
    return same_bytes(expected.data(), expected.size(), actual, actual_len);
}

/* Seeded, so that a failure repeats; every test starts its own. */
using Rng = std::mt19937_64;

inline Bytes random_bytes(Rng &rng, size_t n)
{
    Bytes b(n);
    for (auto &x : b)
        x = static_cast<uint8_t>(rng());
    return b;
}

inline size_t random_size(Rng &rng, size_t lo, size_t hi)
{
    return std::uniform_int_distribution<size_t>(lo, hi)(rng);
}

/* OpenSSL peers. */
Bytes ossl_sha1(const Bytes &data);
Bytes ossl_hmac_sha1(const Bytes &key, const Bytes &data);
Bytes ossl_aes_ecb(const Bytes &key, const Bytes &block, bool encrypt);
/* ossl_key_wrap - RFC 3394 with the full 64-bit counter. */
Bytes ossl_key_wrap(const Bytes &kek, const Bytes &plain);
Bytes ossl_key_unwrap(const Bytes &kek, const Bytes &wrapped, bool *ok);
/* ossl_key_wrap_iv - the same wrap with another 8-byte initial value. */
Bytes ossl_key_wrap_iv(const Bytes &kek, const Bytes &plain, const Bytes &iv);

/* AllocFail - resets the allocation failure injection after each test,
 * also when an assertion left a loop early. */
class AllocFail : public ::testing::Test {
protected:
    void SetUp() override { fv_alloc_fail_after(0); }
    void TearDown() override { fv_alloc_fail_after(0); }
};

/* BothPaths - runs a test with the AES and SHA-1 code that uses the
 * processor's instructions (where it has them), and with the portable code. */
class BothPaths : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        aes_was_ = aes_set_portable(GetParam());
        sha1_was_ = sha1_set_portable(GetParam());
    }
    void TearDown() override
    {
        aes_set_portable(aes_was_);
        sha1_set_portable(sha1_was_);
    }

private:
    int aes_was_ = 0;
    int sha1_was_ = 0;
};

inline std::string path_name(const ::testing::TestParamInfo<bool> &info)
{
    return info.param ? "portable" : "native";
}

#define INSTANTIATE_BOTH_PATHS(suite) \
    INSTANTIATE_TEST_SUITE_P(Paths, suite, ::testing::Bool(), ::cryptotest::path_name)

} // namespace cryptotest

#endif /* FV_CRYPTO_TEST_H */
