// SHA-1: FIPS 180 examples, fragment lists, and agreement with OpenSSL on
// random messages cut at random places.
#include "tests/unit/connect/crypto/crypto_test.h"

#include <string.h>

using namespace cryptotest;

namespace {

class Sha1 : public BothPaths {};

Bytes digest(const std::vector<Bytes> &parts)
{
    std::vector<const uint8_t *> addr;
    std::vector<size_t> len;
    for (const auto &p : parts) {
        addr.push_back(p.data());
        len.push_back(p.size());
    }
    Bytes out(20);
    sha1_digest_parts(parts.size(), addr.data(), len.data(), out.data());
    return out;
}

TEST_P(Sha1, Fips180Examples)
{
    struct {
        std::string message;
        const char *digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 448 bits: the padding needs a second block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    };
    for (const auto &c : cases)
        EXPECT_TRUE(same_bytes(unhex(c.digest), digest({bytes(c.message)}))) << c.message;
}

TEST_P(Sha1, MillionAs)
{
    // Fed through one state in pieces that straddle the block edges.
    Bytes piece(999, 'a');
    sha1_state st;
    sha1_init(&st);
    size_t fed = 0;
    while (fed < 1000000) {
        size_t n = std::min(piece.size(), 1000000 - fed);
        sha1_feed(&st, piece.data(), n);
        fed += n;
    }
    uint8_t out[20];
    sha1_final(&st, out);
    EXPECT_TRUE(same_bytes(unhex("34aa973cd4c4daa4f61eeb2bdbad27316534016f"), out, 20));
}

TEST_P(Sha1, FragmentsEqualTheirConcatenation)
{
    EXPECT_TRUE(same_bytes(unhex("a9993e364706816aba3e25717850c26c9cd0d89d"),
                           digest({bytes("ab"), bytes("c")})));
    EXPECT_TRUE(same_bytes(digest({bytes("abc")}), digest({{}, bytes("a"), {}, bytes("bc"), {}})));
    // No fragments at all is the empty message.
    EXPECT_TRUE(same_bytes(unhex("da39a3ee5e6b4b0d3255bfef95601890afd80709"), digest({})));
}

// Lengths around the block and padding edges (55, 56, 63, 64, 119, ...) come
// up often among 0 to 300; the cuts make sha1_feed refill its buffer from
// every offset.
TEST_P(Sha1, AgreesWithOpenSslOnRandomFragmentations)
{
    Rng rng(180);
    for (int round = 0; round < 2000; round++) {
        size_t len = round < 300 ? static_cast<size_t>(round) : random_size(rng, 0, 5000);
        Bytes msg = random_bytes(rng, len);
        std::vector<Bytes> parts;
        for (size_t at = 0; at < len;) {
            size_t n = std::min(len - at, random_size(rng, 0, 150));
            parts.emplace_back(msg.begin() + at, msg.begin() + at + n);
            at += n;
        }
        ASSERT_TRUE(same_bytes(ossl_sha1(msg), digest(parts)))
            << "length " << len << " in " << parts.size() << " fragments";
    }
}

TEST_P(Sha1, BlockFunctionIsTheCompression)
{
    // One padded block of "abc" through sha1_block gives the digest words.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24;
    uint32_t h[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    sha1_block(h, block);
    const uint32_t want[5] = {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(h[i], want[i]) << i;
}

INSTANTIATE_BOTH_PATHS(Sha1);

} // namespace
