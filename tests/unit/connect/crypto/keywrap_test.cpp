// AES key wrap: the RFC 3394 vector, integrity failures, agreement with
// OpenSSL while the counter fits in 8 bits, and the 8-bit counter beyond.
#include "tests/unit/connect/crypto/crypto_test.h"

#include <string.h>

using namespace cryptotest;

namespace {

Bytes wrap(const Bytes &kek, const Bytes &plain)
{
    Bytes out(plain.size() + 8);
    EXPECT_EQ(key_wrap(kek.data(), plain.size() / 8, plain.data(), out.data()), 0);
    return out;
}

int unwrap(const Bytes &kek, const Bytes &wrapped, Bytes *plain)
{
    plain->assign(wrapped.size() - 8, 0);
    return key_unwrap(kek.data(), plain->size() / 8, wrapped.data(), plain->data());
}

// The wrap as it is defined with the counter's low 8 bits XORed into the
// last byte of A, built on OpenSSL's AES: the model of data already stored.
Bytes wrap_8bit_model(const Bytes &kek, const Bytes &plain)
{
    size_t n = plain.size() / 8;
    Bytes a(8, 0xa6), r = plain;
    for (size_t j = 0; j < 6; j++) {
        for (size_t i = 1; i <= n; i++) {
            Bytes block(a);
            block.insert(block.end(), r.begin() + 8 * (i - 1), r.begin() + 8 * i);
            Bytes b = ossl_aes_ecb(kek, block, true);
            a.assign(b.begin(), b.begin() + 8);
            a[7] ^= static_cast<uint8_t>(n * j + i);
            memcpy(r.data() + 8 * (i - 1), b.data() + 8, 8);
        }
    }
    a.insert(a.end(), r.begin(), r.end());
    return a;
}

class KeyWrap : public BothPaths {};

// RFC 3394, section 4.1: 128 bits of key data under a 128-bit KEK. The
// other vectors of section 4 use 192- and 256-bit KEKs.
TEST_P(KeyWrap, Rfc3394Section41)
{
    Bytes kek = unhex("000102030405060708090a0b0c0d0e0f");
    Bytes plain = unhex("00112233445566778899aabbccddeeff");
    Bytes wrapped = unhex("1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
    EXPECT_TRUE(same_bytes(wrapped, wrap(kek, plain)));
    Bytes back;
    EXPECT_EQ(unwrap(kek, wrapped, &back), 0);
    EXPECT_TRUE(same_bytes(plain, back));
}

TEST_P(KeyWrap, AnyChangedByteFailsTheCheck)
{
    Bytes kek = unhex("000102030405060708090a0b0c0d0e0f");
    Bytes wrapped = unhex("1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
    for (size_t pos = 0; pos < wrapped.size(); pos++) {
        for (uint8_t flip : {0x01, 0x80}) {
            Bytes bad = wrapped, out;
            bad[pos] ^= flip;
            EXPECT_EQ(unwrap(kek, bad, &out), -1) << "byte " << pos << " ^ " << int(flip);
        }
    }
    Bytes other_kek = kek, out;
    other_kek[15] ^= 1;
    EXPECT_EQ(unwrap(other_kek, wrapped, &out), -1);
}

// Data wrapped whole under an initial value other than A6...A6: every
// step of the unwrap succeeds and only the final comparison of A can tell.
// Ciphertext changes scramble all of A and cannot show a comparison that
// skips a byte; this does, one byte of A at a time.
TEST_P(KeyWrap, InitialValueDifferingInOneByteFailsTheCheck)
{
    Rng rng(8);
    Bytes kek = random_bytes(rng, 16);
    Bytes plain = random_bytes(rng, 32);
    Bytes out;
    ASSERT_EQ(unwrap(kek, ossl_key_wrap_iv(kek, plain, Bytes(8, 0xa6)), &out), 0);
    ASSERT_TRUE(same_bytes(plain, out));
    for (size_t pos = 0; pos < 8; pos++) {
        for (uint8_t flip : {0x01, 0x80, 0xff}) {
            Bytes iv(8, 0xa6);
            iv[pos] ^= flip;
            Bytes wrapped = ossl_key_wrap_iv(kek, plain, iv);
            EXPECT_EQ(unwrap(kek, wrapped, &out), -1) << "A byte " << pos << " ^ " << int(flip);
        }
    }
}

// While 6 * n < 256 the 8-bit counter is RFC 3394's 64-bit one.
TEST_P(KeyWrap, EqualsOpenSslUpTo42Blocks)
{
    Rng rng(3394);
    for (size_t n = 2; n <= 42; n++) {
        Bytes kek = random_bytes(rng, 16);
        Bytes plain = random_bytes(rng, 8 * n);
        Bytes ours = wrap(kek, plain);
        ASSERT_TRUE(same_bytes(ossl_key_wrap(kek, plain), ours)) << "n = " << n;
        Bytes back;
        ASSERT_EQ(unwrap(kek, ours, &back), 0) << "n = " << n;
        ASSERT_TRUE(same_bytes(plain, back)) << "n = " << n;
    }
}

// From 43 blocks on the counter passes 255: the result is no longer RFC
// 3394's, but it is the 8-bit counter's, and it unwraps.
TEST_P(KeyWrap, EightBitCounterFrom43Blocks)
{
    Rng rng(43);
    for (size_t n : {43, 44, 64, 100, 300}) {
        Bytes kek = random_bytes(rng, 16);
        Bytes plain = random_bytes(rng, 8 * n);
        Bytes ours = wrap(kek, plain);
        Bytes theirs = ossl_key_wrap(kek, plain);
        ASSERT_EQ(theirs.size(), ours.size());
        EXPECT_FALSE(same_bytes(theirs, ours)) << "n = " << n;
        EXPECT_TRUE(same_bytes(wrap_8bit_model(kek, plain), ours)) << "n = " << n;
        Bytes back;
        EXPECT_EQ(unwrap(kek, ours, &back), 0) << "n = " << n;
        EXPECT_TRUE(same_bytes(plain, back)) << "n = " << n;
        bool ok = true;
        ossl_key_unwrap(kek, ours, &ok);
        EXPECT_FALSE(ok) << "n = " << n;
    }
}

INSTANTIATE_BOTH_PATHS(KeyWrap);

TEST(KeyWrapInPlace, PlainAlreadyAtOutPlusEight)
{
    Bytes kek = unhex("000102030405060708090a0b0c0d0e0f");
    Bytes buf = unhex("000000000000000000112233445566778899aabbccddeeff");
    ASSERT_EQ(key_wrap(kek.data(), 2, buf.data() + 8, buf.data()), 0);
    EXPECT_TRUE(same_bytes(unhex("1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"), buf));
}

class KeyWrapNoMemory : public AllocFail {};

// The schedule is the one allocation; without it both fail.
TEST_F(KeyWrapNoMemory, NoScheduleGivesMinusOne)
{
    Bytes kek(16, 7), plain(16, 1), wrapped(24), out(16);
    fv_alloc_fail_after(1);
    EXPECT_EQ(key_wrap(kek.data(), 2, plain.data(), wrapped.data()), -1);
    EXPECT_EQ(fv_alloc_fail_after(1), 1);
    EXPECT_EQ(key_unwrap(kek.data(), 2, wrapped.data(), out.data()), -1);
    EXPECT_EQ(fv_alloc_fail_after(0), 1);
}

} // namespace
