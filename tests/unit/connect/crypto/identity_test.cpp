// Identity material: name-based UUIDs, random UUIDs and device keys (the
// exports DEZedarurUUIDGen, fv_uuid_gen and DEZedarurKeygen hand these on).
#include "tests/unit/connect/crypto/crypto_test.h"

#include "platform/system/system.h"

#include <regex>
#include <set>
#include <string.h>

using namespace cryptotest;

namespace {

// Checks the generators of identity texts: uuid_name_text is recomputed from OpenSSL's SHA-1,
// while the random UUIDs and keys can only be checked for form, length and absence of repeats. The
// generators return allocated text, which take_text copies and frees; a null result is recorded as
// a failure and replaced by a marker so that the test can go on.
std::string take_text(char *text)
{
    EXPECT_NE(text, nullptr);
    if (!text)
        return "<none>";
    std::string s(text);
    fv_free(text);
    return s;
}

// The first 16 digest bytes in 8-4-4-4-12 groups, exactly as they are.
std::string expected_name_uuid(const Bytes &ns, const Bytes &name)
{
    // The digest runs over the namespace bytes followed directly by the name.
    Bytes msg = ns;
    msg.insert(msg.end(), name.begin(), name.end());
    // 16 of the 20 digest bytes give 32 hex digits. The temporary digest lives until the end of
    // this statement, so its pointer stays valid for the call.
    std::string h = fvtest::hex(ossl_sha1(msg).data(), 16);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
           "-" + h.substr(20, 12);
}

std::string name_uuid(const Bytes &ns, const Bytes &name)
{
    // The length is passed explicitly, so a zero byte inside a name, as in the 'a', 0, 'b' case,
    // counts as part of it.
    return take_text(uuid_name_text(ns.data(), name.data(), static_cast<int>(name.size())));
}

TEST(NameUuid, FirstDigestBytesAsTheyStand)
{
    Bytes dns = unhex("6ba7b8109dad11d180b400c04fd430c8");
    Rng rng(4122);
    std::vector<std::pair<Bytes, Bytes>> cases = {
        {dns, bytes("www.example.com")},
        {dns, {}},
        {Bytes(16, 0), bytes("device")},
        {dns, Bytes{'a', 0, 'b'}},
    };
    for (int i = 0; i < 20; i++)
        cases.emplace_back(random_bytes(rng, 16), random_bytes(rng, random_size(rng, 1, 100)));

    // Collects the first digit of the third group, at index 8 + 1 + 4 + 1 = 14. A generator that
    // forced a version digit would leave a single element here.
    std::set<char> version_digits;
    for (const auto &[ns, name] : cases) {
        std::string got = name_uuid(ns, name);
        EXPECT_EQ(got, expected_name_uuid(ns, name)) << fvtest::hex(name);
        // A second call with equal input must not depend on anything left over from the first.
        EXPECT_EQ(got, name_uuid(ns, name)) << "same input, same text";
        version_digits.insert(got[14]);
    }
    // Not RFC 4122's version 5: that digit is whatever the digest holds.
    EXPECT_GT(version_digits.size(), 3u);
}

TEST(NameUuid, BadArgumentsGiveNone)
{
    Bytes ns(16, 1);
    EXPECT_EQ(uuid_name_text(nullptr, ns.data(), 1), nullptr);
    EXPECT_EQ(uuid_name_text(ns.data(), ns.data(), -1), nullptr);
    EXPECT_EQ(uuid_name_text(ns.data(), nullptr, 3), nullptr);
    // A null name is refused only with a nonzero length; with length 0 it is the empty name.
    EXPECT_EQ(take_text(uuid_name_text(ns.data(), nullptr, 0)), expected_name_uuid(ns, {}));
}

TEST(RandomUuid, VersionFourText)
{
    // The fixed 4 is the version, and 8, 9, a or b are the digits whose top two bits are 10, the
    // RFC 4122 variant.
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 50; i++) {
        std::string u = take_text(uuid_random_text());
        EXPECT_EQ(u.size(), 36u);
        EXPECT_TRUE(std::regex_match(u, form)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(DeviceKey, ThirtyTwoRandomBytesInBase64)
{
    std::set<std::string> seen;
    for (int i = 0; i < 20; i++) {
        std::string key = take_text(key_random_text());
        // 32 bytes make 11 groups of four, 44 characters, which fit on one line; the line feed is
        // the 45th.
        ASSERT_EQ(key.size(), 45u) << key;
        EXPECT_EQ(key.back(), '\n');
        EXPECT_EQ(key.find('\n'), 44u);
        size_t len = 0;
        uint8_t *raw = b64_decode(key.data(), key.size(), &len);
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(len, 32u);
        fv_free(raw);
        // A repeated key would not enlarge the set, so the final size shows that all 20 differ.
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(RandomFill, FillsTheBuffer)
{
    // Two draws of 64 bytes agree with a chance of 2^-512.
    uint8_t a[64], b[64];
    ASSERT_EQ(random_fill(a, sizeof(a)), 0);
    ASSERT_EQ(random_fill(b, sizeof(b)), 0);
    EXPECT_FALSE(same_bytes(a, sizeof(a), b, sizeof(b)));
    // A request for no bytes must report success too.
    EXPECT_EQ(random_fill(a, 0), 0);
}

} // namespace
