// AES-128: the FIPS-197 example, the key schedule's layout, and agreement
// with OpenSSL on random keys and blocks, for both block paths.
#include "tests/unit/connect/crypto/crypto_test.h"

#include <string.h>

using namespace cryptotest;

namespace {

struct Schedule {
    aes_schedule *s;
    explicit Schedule(aes_schedule *p) : s(p) {}
    ~Schedule() { aes_schedule_free(s); }
};

class Aes : public BothPaths {};

// FIPS-197, appendix C.1.
TEST_P(Aes, Fips197AppendixC1BothWays)
{
    Bytes key = unhex("000102030405060708090a0b0c0d0e0f");
    Bytes plain = unhex("00112233445566778899aabbccddeeff");
    Bytes cipher = unhex("69c4e0d86a7b0430d8cdb78070b4c55a");
    Schedule enc(aes_enc_schedule(key.data(), key.size()));
    Schedule dec(aes_dec_schedule(key.data(), key.size()));
    ASSERT_TRUE(enc.s && dec.s);

    uint8_t out[16];
    aes_block_encrypt(enc.s, plain.data(), out);
    EXPECT_TRUE(same_bytes(cipher, out, 16));
    aes_block_decrypt(dec.s, cipher.data(), out);
    EXPECT_TRUE(same_bytes(plain, out, 16));

    // In place, as the key wrap uses them.
    memcpy(out, plain.data(), 16);
    aes_block_encrypt(enc.s, out, out);
    EXPECT_TRUE(same_bytes(cipher, out, 16));
    aes_block_decrypt(dec.s, out, out);
    EXPECT_TRUE(same_bytes(plain, out, 16));
}

TEST_P(Aes, AgreesWithOpenSslOnRandomKeysAndBlocks)
{
    Rng rng(11);
    for (int round = 0; round < 500; round++) {
        Bytes key = random_bytes(rng, 16);
        Bytes block = random_bytes(rng, 16);
        Schedule enc(aes_enc_schedule(key.data(), 16));
        Schedule dec(aes_dec_schedule(key.data(), 16));
        ASSERT_TRUE(enc.s && dec.s);
        uint8_t out[16];
        aes_block_encrypt(enc.s, block.data(), out);
        ASSERT_TRUE(same_bytes(ossl_aes_ecb(key, block, true), out, 16)) << "round " << round;
        aes_block_decrypt(dec.s, block.data(), out);
        ASSERT_TRUE(same_bytes(ossl_aes_ecb(key, block, false), out, 16)) << "round " << round;
    }
}

INSTANTIATE_BOTH_PATHS(Aes);

// FIPS-197, appendix A.1: key words most significant byte first, the last
// round key w[40..43]; decryption starts with it and ends with the key.
TEST(AesSchedule, WordsAsFips197AppendixA1)
{
    Bytes key = unhex("2b7e151628aed2a6abf7158809cf4f3c");
    Schedule enc(aes_enc_schedule(key.data(), 16));
    Schedule dec(aes_dec_schedule(key.data(), 16));
    ASSERT_TRUE(enc.s && dec.s);
    const uint32_t first[4] = {0x2b7e1516, 0x28aed2a6, 0xabf71588, 0x09cf4f3c};
    const uint32_t last[4] = {0xd014f9a8, 0xc9ee2589, 0xe13f0cc8, 0xb6630ca6};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(enc.s->w[i], first[i]) << i;
        EXPECT_EQ(enc.s->w[40 + i], last[i]) << i;
        EXPECT_EQ(dec.s->w[i], last[i]) << i;
        EXPECT_EQ(dec.s->w[40 + i], first[i]) << i;
    }
}

TEST(AesSchedule, OnlySixteenByteKeys)
{
    uint8_t key[33] = {0};
    for (size_t len : {0, 1, 15, 17, 24, 32, 33}) {
        EXPECT_EQ(aes_enc_schedule(key, len), nullptr) << len;
        EXPECT_EQ(aes_dec_schedule(key, len), nullptr) << len;
    }
    aes_schedule_free(nullptr);
}

} // namespace
