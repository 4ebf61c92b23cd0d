// HMAC-SHA1: the RFC 2202 cases, fragment lists, and agreement with OpenSSL
// for keys of every length from 0 to 200 bytes.
#include "tests/unit/connect/crypto/crypto_test.h"

#include <string.h>

using namespace cryptotest;

namespace {

// Checks hmac_sha1_buffer, which takes the message in one piece, and hmac_sha1_parts, which takes
// it as address and length arrays, against published results and OpenSSL. The BothPaths base runs
// each test with the native and the portable SHA-1 code and restores the earlier setting
// afterwards.
class HmacSha1 : public BothPaths {};

Bytes hmac(const Bytes &key, const Bytes &data)
{
    // The call writes through a bare pointer, so the vector must already have the 20 bytes of a
    // SHA-1 digest.
    Bytes out(20);
    hmac_sha1_buffer(key.data(), key.size(), data.data(), data.size(), out.data());
    return out;
}

TEST_P(HmacSha1, Rfc2202)
{
    // The MACs are compared at their full 20 bytes, also in the case whose text speaks of
    // truncation.
    struct {
        Bytes key;
        Bytes data;
        const char *mac;
    } cases[] = {
        {Bytes(20, 0x0b), bytes("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {bytes("Jefe"), bytes("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {unhex("0102030405060708090a0b0c0d0e0f10111213141516171819"), Bytes(50, 0xcd),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Bytes(20, 0x0c), bytes("Test With Truncation"),
         "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        // Keys longer than a block are hashed first.
        {Bytes(80, 0xaa), bytes("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Bytes(80, 0xaa),
         bytes("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    int number = 1;
    for (const auto &c : cases)
        EXPECT_TRUE(same_bytes(unhex(c.mac), hmac(c.key, c.data))) << "test case " << number++;
}

TEST_P(HmacSha1, AgreesWithOpenSslForKeysUpTo200Bytes)
{
    Rng rng(2104);
    // The range crosses the 64-byte block: shorter keys are filled up with zeros, 64 bytes are
    // used as they are, and from 65 on the key is hashed first.
    for (size_t key_len = 0; key_len <= 200; key_len++) {
        for (int round = 0; round < 4; round++) {
            Bytes key = random_bytes(rng, key_len);
            Bytes data = random_bytes(rng, random_size(rng, 0, 300));
            ASSERT_TRUE(same_bytes(ossl_hmac_sha1(key, data), hmac(key, data)))
                << "key " << key_len << " bytes, data " << data.size();
        }
    }
}

TEST_P(HmacSha1, UpToFiveFragments)
{
    Bytes key = bytes("Jefe");
    Bytes msg = bytes("what do ya want for nothing?");
    // This is the MAC of the second RFC 2202 case above, so cutting the message must not change
    // the result.
    Bytes want = unhex("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
    // The message cut into 1 to 5 fragments, one of them empty.
    for (size_t count = 1; count <= 5; count++) {
        const uint8_t *addr[5];
        size_t len[5];
        size_t at = 0;
        for (size_t i = 0; i < count; i++) {
            // The last fragment takes whatever is left, the second is empty unless it is the last,
            // and the others take 5 bytes. The 28 bytes in five fragments are 5, 0, 5, 5, 13; in
            // two they are 5 and 23, so an empty one appears only from three on.
            size_t n = i + 1 == count ? msg.size() - at : (i == 1 ? 0 : 5);
            addr[i] = msg.data() + at;
            len[i] = n;
            at += n;
        }
        uint8_t out[20];
        hmac_sha1_parts(key.data(), key.size(), count, addr, len, out);
        EXPECT_TRUE(same_bytes(want, out, 20)) << count << " fragments";
    }
}

TEST_P(HmacSha1, MoreThanFiveFragmentsLeaveTheOutputAlone)
{
    Bytes key = bytes("Jefe");
    const uint8_t *addr[6];
    size_t len[6];
    // Every entry is a valid fragment, so the count of six is the only thing to refuse.
    for (int i = 0; i < 6; i++) {
        addr[i] = key.data();
        len[i] = key.size();
    }
    uint8_t out[20];
    // The test judges the refusal by the output alone, so the buffer gets a known pattern that
    // must survive.
    memset(out, 0x5a, sizeof(out));
    hmac_sha1_parts(key.data(), key.size(), 6, addr, len, out);
    EXPECT_TRUE(same_bytes(Bytes(20, 0x5a), out, 20));
}

// The TEST_P bodies run only through this instantiation, once for each path.
INSTANTIATE_BOTH_PATHS(HmacSha1);

} // namespace
