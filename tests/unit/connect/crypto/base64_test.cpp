// Base64: the line layout of the encoder, the tolerant decoder's counting
// and padding rules, and agreement with OpenSSL's encoder.
#include "tests/unit/connect/crypto/crypto_test.h"

#include "platform/system/system.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <string.h>

using namespace cryptotest;

namespace {

// Checks b64_encode, b64_decode and b32_encode against fixed tables, random round trips and
// OpenSSL. The Base64 tests mostly go through encode and decode, which copy the returned buffer
// into a C++ value and release it with fv_free, so a test handles no raw memory. Expected texts
// are compared with line feeds in place, or stripped first where the other side, EVP_EncodeBlock,
// writes one unbroken line.
std::string encode(const Bytes &data)
{
    // The odd start value makes a length that the encoder never writes show up in the comparison
    // below.
    size_t len = 12345;
    char *text = b64_encode(data.data(), data.size(), &len);
    EXPECT_NE(text, nullptr);
    if (!text)
        return "<none>";
    std::string s(text);
    // The string constructor stops at the terminator, so the reported length must count the line
    // feeds but not the terminator.
    EXPECT_EQ(len, s.size());
    fv_free(text);
    return s;
}

// Decoded bytes, or nothing when the decoder fails.
std::optional<Bytes> decode(const std::string &text)
{
    size_t len = 12345;
    uint8_t *out = b64_decode(text.data(), text.size(), &len);
    if (!out)
        return std::nullopt;
    // An empty result becomes an engaged optional holding no bytes, which the tests keep apart
    // from the failure value above.
    Bytes b(out, out + len);
    fv_free(out);
    return b;
}

std::string without_line_feeds(std::string s)
{
    s.erase(std::remove(s.begin(), s.end(), '\n'), s.end());
    return s;
}

std::string openssl_base64(const Bytes &data)
{
    // Four characters for each started group of three bytes, plus one for the terminator that
    // EVP_EncodeBlock writes: 55 bytes give 4 * 19 + 1 = 77.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), data.data(),
                            static_cast<int>(data.size()));
    // The returned count leaves out the terminator, so this cuts it off.
    out.resize(static_cast<size_t>(n));
    return out;
}

// Lines of 72 characters, each ended by a line feed, the last included.
TEST(Base64Encode, LineLayout)
{
    // 54 bytes fill one line exactly and must not open a second; 55 bytes make 76 characters, so
    // 72 and 4. Empty input has no line at all, not even a line feed.
    struct {
        size_t count;
        std::vector<size_t> lines; // characters per line
    } cases[] = {
        {0, {}},          {1, {4}},       {2, {4}},      {3, {4}},
        {20, {28}},       {32, {44}},     {53, {72}},    {54, {72}},
        {55, {72, 4}},    {108, {72, 72}}, {109, {72, 72, 4}}, {200, {72, 72, 72, 52}},
    };
    Rng rng(4648);
    for (const auto &c : cases) {
        std::string text = encode(random_bytes(rng, c.count));
        std::vector<size_t> lines;
        size_t start = 0;
        // After the loop start stands just past the last line feed, so it equals the text size
        // only if nothing follows. For 55 bytes the feeds are at 72 and 77, and start ends at 78.
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(nl - start);
        EXPECT_EQ(start, text.size()) << c.count << " bytes: text after the last line feed";
        EXPECT_EQ(lines, c.lines) << c.count << " bytes";
    }
}

TEST(Base64Encode, Padding)
{
    EXPECT_EQ(encode({}), "");
    EXPECT_EQ(encode(bytes("f")), "Zg==\n");
    EXPECT_EQ(encode(bytes("fo")), "Zm8=\n");
    EXPECT_EQ(encode(bytes("foo")), "Zm9v\n");
    EXPECT_EQ(encode(bytes("foobar")), "Zm9vYmFy\n");
    // The first 54 bytes become 72 slashes. The last byte leaves the bits 111111 and 11, the
    // latter filled up to 110000 = 48, which is "w".
    std::string t55 = encode(Bytes(55, 0xff));
    EXPECT_EQ(t55, std::string(72, '/') + "\n/w==\n");
}

TEST(Base64Encode, AgreesWithOpenSslWithoutLineFeeds)
{
    Rng rng(64);
    // Consecutive lengths cover every remainder modulo 3 on both sides of several line ends.
    for (size_t len = 0; len <= 600; len++) {
        Bytes data = random_bytes(rng, len);
        ASSERT_EQ(without_line_feeds(encode(data)), openssl_base64(data)) << len << " bytes";
    }
}

TEST(Base64Decode, Cases)
{
    // The text is a std::string because one case holds a zero byte. In "QQ=A" the "=" in third
    // place drops two bytes although a letter follows, leaving 41; "====" still yields one byte,
    // so no more than two are dropped.
    struct {
        std::string text;
        const char *hex; // none: the decoder fails
    } cases[] = {
        // Counting: the alphabet characters and "=" must come in fours.
        {"", ""},
        {"\n\r\t *", ""},
        {"QQ", nullptr},
        {"QQ=", nullptr},
        {"QUJDR", nullptr},
        {"QQ==", "41"},
        {"QUI=", "4142"},
        {"QUJD", "414243"},
        // Bytes outside the alphabet are skipped wherever they stand.
        {"Q\nQ = =\n", "41"},
        {"QU\x80JD\xff", "414243"},
        {std::string("QU\0JD", 5), "414243"},
        // Only the last group's padding drops bytes; "=" elsewhere is 0.
        {"QQ==QUJD", "410000414243"},
        {"QQ=A", "41"},
        {"QUJD QQ=\n=\n", "41424341"},
        {"====", "00"},
        {"A===", "00"},
        {"AA==", "00"},
    };
    for (const auto &c : cases) {
        auto got = decode(c.text);
        // A null hex demands failure, while an empty hex string demands success with zero bytes.
        if (!c.hex)
            EXPECT_FALSE(got.has_value()) << '"' << c.text << '"';
        else if (!got)
            ADD_FAILURE() << '"' << c.text << "\" failed to decode";
        else
            EXPECT_TRUE(same_bytes(unhex(c.hex), *got)) << '"' << c.text << '"';
    }
}

TEST(Base64Decode, EmptyResultStillAllocates)
{
    // Null is the decoder's failure signal, so an empty result needs a real buffer, and the 99
    // shows that the length is written even then.
    size_t len = 99;
    uint8_t *out = b64_decode("", 0, &len);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(len, 0u);
    fv_free(out);
}

TEST(Base64Decode, LineBreaksAndNoiseChangeNothing)
{
    Rng rng(72);
    // No entry may be an alphabet character or "=", since either would change the count of fours.
    // The array holds a zero byte itself, so its size comes from sizeof, less the literal's
    // terminator, and not from strlen.
    const char noise[] = "\n\r\t -.!*~\x00\x7f\x80\xc3\xff";
    for (int round = 0; round < 400; round++) {
        Bytes data = random_bytes(rng, random_size(rng, 0, 700));
        std::string text = encode(data);
        auto plain = decode(without_line_feeds(text));
        ASSERT_TRUE(plain && same_bytes(data, *plain)) << data.size() << " bytes";
        auto lined = decode(text);
        ASSERT_TRUE(lined && same_bytes(data, *lined)) << data.size() << " bytes, lines";
        // Runs of noise anywhere, also inside groups and after the padding.
        std::string noisy;
        for (char ch : text) {
            while (rng() % 5 == 0)
                noisy += noise[rng() % (sizeof(noise) - 1)];
            noisy += ch;
        }
        // The loop above puts noise only before a character; this one adds it after the final line
        // feed.
        while (rng() % 3 == 0)
            noisy += noise[rng() % (sizeof(noise) - 1)];
        auto got = decode(noisy);
        ASSERT_TRUE(got && same_bytes(data, *got)) << data.size() << " bytes, noisy";
    }
}

TEST(Base32Encode, Rfc4648WithoutPadding)
{
    // "f" is 01100110: 01100 is 12, "M", and 110 filled with zeros is 11000 = 24, "Y". The "="
    // signs that RFC 4648 would append are not expected.
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},          {"f", "MY"},          {"fo", "MZXQ"},       {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
    };
    for (const auto &c : cases) {
        char *text = b32_encode(reinterpret_cast<const uint8_t *>(c.in), strlen(c.in));
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.out);
        fv_free(text);
    }
}

TEST(Base32Encode, Lengths)
{
    Rng rng(32);
    // ceil(8 * count / 5) characters of the alphabet, nothing else.
    for (size_t count : {1, 2, 3, 4, 5, 6, 20, 32, 33}) {
        Bytes data = random_bytes(rng, count);
        char *text = b32_encode(data.data(), data.size());
        ASSERT_NE(text, nullptr);
        // Adding 4 before the division rounds up: 33 bytes are 264 bits, and 268 / 5 gives 53.
        EXPECT_EQ(strlen(text), (8 * count + 4) / 5) << count;
        EXPECT_EQ(strspn(text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), strlen(text)) << text;
        fv_free(text);
    }
    // The one bit left after 51 full characters is filled up to 10000 = 16, hence the closing "Q".
    uint8_t ones[32];
    memset(ones, 0xff, sizeof(ones));
    char *text = b32_encode(ones, 32);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(51, '7') + "Q"); // 256 bits: 51 * 5 + 1
    fv_free(text);
}

} // namespace
