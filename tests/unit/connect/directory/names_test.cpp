// Query names, lookup tokens and answer records, from tables; tokens and
// wrapped answers are made by OpenSSL as the directory would.
#include "directory_test.h"

#include "platform/system/system.h"

#include <string.h>

using dirtest::Bytes;

namespace {

const Bytes kNonce = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
// The lower-case hex of kNonce, two digits a byte. lookup_name is given the bytes while the signed
// text and the answer records hold this text, so the two constants have to be changed together.
const std::string kNonceText = "0123456789abcdef";
// 36 characters long; the length sums in RefusedNames count on that.
const char *kId = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";

// One row of the name table. The whole expected name is head, the token, a dot and signed_rest, so
// a row spells out everything but the token, which OpenSSL computes.
struct NameCase {
    const char *what;
    const char *kind_zone;
    std::string identity;
    // A std::string and not a C string, because an SSID may hold zero bytes: the raw bytes row has
    // one in front, and the size is passed along with the data.
    std::string ssid;
    const char *bssid;
    uint32_t stamp;
    // Null when no credential id is given, which differs from an id of 0.
    const int32_t *credid;
    std::string head;   // the labels before the token
    std::string signed_rest; // the signed text after the nonce text and its dot
};

// Calls lookup_name with the fixed nonce and returns the name as a string, or "(failed)" for a
// result other than 0, which no expected name equals. The text is copied before the name is
// released.
std::string name_of(const NameCase &c, const Bytes &key)
{
    char *name = nullptr;
    int r = lookup_name(c.kind_zone, c.identity.c_str(), reinterpret_cast<const uint8_t *>(c.ssid.data()),
                        c.ssid.size(), c.bssid, c.stamp, c.credid, key.data(), kNonce.data(), &name);
    std::string out = r == 0 ? std::string(name) : "(failed)";
    fv_free(name);
    return out;
}

TEST(DirectoryNames, LabelsSignedTextAndToken)
{
    // All 32 bytes are needed: ossl_token wraps with bytes 0-15 and computes the HMAC with bytes
    // 16-31.
    const Bytes key = dirtest::key32(3);
    const int32_t five = 5, c300 = 300, minus = -1;
    const std::string id63(63, 'a'), ssid32 = "0123456789abcdef0123456789ABCDEF";
    std::string hex31;
    // 31 bytes give 62 hex digits. A DNS label holds 63 characters at most, so the 64 digits of a
    // 32-byte SSID would not fit in one.
    for (int i = 0; i < 31; i++)
        hex31 += dirtest::to_hex(Bytes{static_cast<uint8_t>(ssid32[i])});
    const NameCase cases[] = {
        // The network kinds: BSSID, stamp, SSID.
        {"script", "v1.dir.test", kId, "Cafe", "001122334455", 0, nullptr, "001122334455.",
         std::string(kId) + ".43616665.v1.dir.test"},
        {"no BSSID, largest stamp", "v1.dir.test", kId, "Cafe", nullptr, 4294967295u, nullptr,
         "ffffffffffff.4294967295.", std::string(kId) + ".43616665.v1.dir.test"},
        {"BSSID cut to 12", "p1.dir.test", kId, "Cafe", "00:11:22:33:44:55", 1, nullptr, "00:11:22:33:.1.",
         std::string(kId) + ".43616665.p1.dir.test"},
        {"32-byte SSID: 31 bytes", "v1.dir.test", kId, ssid32, "001122334455", 0, nullptr, "001122334455.",
         std::string(kId) + "." + hex31 + ".v1.dir.test"},
        {"raw SSID bytes", "v1.dir.test", kId, std::string("\x00\xff\x01", 3), "b", 0, nullptr, "b.",
         std::string(kId) + ".00ff01.v1.dir.test"},
        // The credential id: two digits at least, lower case, 32 bits.
        {"template 05", "t1.dir.test", kId, "Cafe", "001122334455", 42, &five, "001122334455.42.05.",
         std::string(kId) + ".43616665.t1.dir.test"},
        {"template 12c", "t1.dir.test", kId, "Cafe", nullptr, 0, &c300, "ffffffffffff.12c.",
         std::string(kId) + ".43616665.t1.dir.test"},
        {"template -1", "t1.dir.test", kId, "Cafe", nullptr, 0, &minus, "ffffffffffff.ffffffff.",
         std::string(kId) + ".43616665.t1.dir.test"},
        // A credential name has no BSSID, stamp or SSID, whatever is passed.
        {"credential", "c1.dir.test", kId, "Cafe", "001122334455", 9, &c300, "12c.",
         std::string(kId) + ".c1.dir.test"},
        // Only A-Z are lowered; every other byte stays.
        {"upper-case identity", "v1.dir.test", "6F1E2D3C-AbZ_\xc3\x84", "C", "x", 0, nullptr, "x.",
         "6f1e2d3c-abz_\xc3\x84.43.v1.dir.test"},
        {"identity of 63", "c1.dir.test", id63, "", nullptr, 0, &five, "05.", id63 + ".c1.dir.test"},
    };
    // Each row is built twice, by OpenSSL from the signed text and by lookup_name from the
    // separate arguments, and the results must agree to the byte.
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The signed text of the first row is "0123456789abcdef.", the identity,
        // ".43616665.v1.dir.test", where 43616665 is "Cafe" in hex. The labels in head (BSSID,
        // stamp, credential id) are not part of it.
        const std::string token = dirtest::ossl_token(key, kNonce, kNonceText + "." + c.signed_rest);
        // 8 nonce bytes and 16 of the HMAC make 24, and the wrap adds 8. These 32 bytes are 256
        // bits: 51 characters of 5 bits and one more for the last bit, so 52.
        ASSERT_EQ(token.size(), 52u);
        EXPECT_EQ(name_of(c, key), c.head + token + "." + c.signed_rest);
    }
}

TEST(DirectoryNames, RefusedNames)
{
    const Bytes key = dirtest::key32(3);
    const int32_t five = 5;
    // name = 13 + 52 + 1 + identity + 1 + SSID digits + 1 + kind and zone.
    const std::string zone_for_255 = "v1." + std::string(188 - 36 - 1 - 8 - 3, 'z');
    // With 36 characters of identity and 8 SSID digits, everything before the kind and zone comes
    // to 13 + 52 + 1 + 36 + 1 + 8 + 1 = 112. zone_for_255 is 3 + 140 = 143 long, which gives 255;
    // the extra z tips the name over the limit.
    const std::string zone_for_256 = zone_for_255 + "z";
    // The rows stand on both sides of each limit. In the one with 250 z the signed text alone is
    // 16 + 1 + 36 + 1 + 8 + 1 + 253 = 316 characters.
    struct Case {
        const char *what;
        std::string kind_zone, identity;
        const int32_t *credid;
        bool ok;
    } cases[] = {
        {"name of 255", zone_for_255, kId, nullptr, true},
        {"name of 256", zone_for_256, kId, nullptr, false},
        {"signed text over 255", "v1." + std::string(250, 'z'), kId, nullptr, false},
        {"identity of 64", "v1.dir.test", std::string(64, 'a'), nullptr, false},
        {"template without credential id", "t1.dir.test", kId, nullptr, false},
        {"credential without credential id", "c1.dir.test", kId, nullptr, false},
        {"template with it", "t1.dir.test", kId, &five, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Set to null for each row, so that a name found after a refused call can only have come
        // from that call.
        char *name = nullptr;
        int r = lookup_name(c.kind_zone.c_str(), c.identity.c_str(), reinterpret_cast<const uint8_t *>("Cafe"), 4,
                            "001122334455", 0, c.credid, key.data(), kNonce.data(), &name);
        EXPECT_EQ(r, c.ok ? 0 : -1);
        EXPECT_EQ(name != nullptr, c.ok);
        // what is a plain pointer; the std::string on the right makes this compare the text and
        // not the addresses.
        if (name && c.what == std::string("name of 255")) {
            EXPECT_EQ(strlen(name), 255u);
        }
        fv_free(name);
    }
}

TEST(DirectoryNames, KindAndZoneIsCutTo255)
{
    char out[DIR_NAME_MAX + 1];
    lookup_kind_zone("t1", "dir.ferravel.net", out);
    EXPECT_STREQ(out, "t1.dir.ferravel.net");
    // "c1." and 300 characters would be 303. The cut keeps the first 255, the prefix and 252 of
    // the zone, and the result is still terminated.
    const std::string zone(300, 'z');
    lookup_kind_zone("c1", zone.c_str(), out);
    EXPECT_EQ(std::string(out), "c1." + std::string(252, 'z'));
}

// ---- Answer records ----

TEST(DirectoryAnswers, RecordFields)
{
    // The start shared by the accepted records: keyword, nonce text and the separator byte 1. In
    // the rows below, literals are split after \x01 where the next letter is a hex digit, as in
    // "credid" or "date", since the escape would otherwise swallow it.
    const std::string n = "nonce=" + kNonceText + "\x01";
    // The optional fields are read in a fixed order, date and then credid, and the payload starts
    // where reading stops. So in "credid=5zX" the number is 5, the z is taken as its separator and
    // X is left, while a date after a credid is payload. 123456789 is read as hex, which exceeds
    // 32 bits.
    struct Case {
        const char *what;
        std::string record;
        int ok;
        const char *payload;
        int has_date;
        int32_t date;
        int has_credid;
        int32_t credid;
    } cases[] = {
        {"payload only", n + "X", 1, "X", 0, 0, 0, 0},
        {"ends after the separator", n, 1, "", 0, 0, 0, 0},
        {"date and credid", n + "date=4b1d\x01" "credid=1f\x01X", 1, "X", 1, 0x4b1d, 1, 31},
        {"credid 1f", n + "credid=1f\x01X", 1, "X", 0, 0, 1, 31},
        // Read as strtol with base 16 reads: space, sign, 0x.
        {"0x prefix", n + "credid=0x1F\x01X", 1, "X", 0, 0, 1, 31},
        {"space and sign", n + "credid= -a\x01X", 1, "X", 0, 0, 1, -10},
        {"saturates as 32 bits", n + "credid=123456789\x01X", 1, "X", 0, 0, 1, INT32_MAX},
        {"saturates below", n + "credid=-123456789\x01X", 1, "X", 0, 0, 1, INT32_MIN},
        // The number and exactly one byte after it, whatever it is.
        {"any separator", n + "credid=5zX", 1, "X", 0, 0, 1, 5},
        {"number at the end", n + "credid=5", 1, "", 0, 0, 1, 5},
        // A keyword without digits stays in the payload.
        {"keyword without digits", n + "credid=\x01X", 1, "credid=\x01X", 0, 0, 0, 0},
        {"credid before date", n + "credid=2\x01" "date=3\x01X", 1, "date=3\x01X", 0, 0, 1, 2},
        {"date only", n + "date=ff\x01" "credid=\x01X", 1, "credid=\x01X", 1, 255, 0, 0},
        // The nonce is compared exactly.
        {"upper-case nonce", "nonce=0123456789ABCDEF\x01X", 0, nullptr, 0, 0, 0, 0},
        {"other nonce", "nonce=0123456789abcdee\x01X", 0, nullptr, 0, 0, 0, 0},
        {"no separator", "nonce=" + kNonceText + "X", 0, nullptr, 0, 0, 0, 0},
        {"ends in the nonce", "nonce=0123", 0, nullptr, 0, 0, 0, 0},
        {"ends after the nonce", "nonce=" + kNonceText, 0, nullptr, 0, 0, 0, 0},
        {"other keyword", "Nonce=" + kNonceText + "\x01X", 0, nullptr, 0, 0, 0, 0},
        {"empty", "", 0, nullptr, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        answer_record rec;
        const int r = answer_read(c.record.c_str(), kNonceText.c_str(), &rec);
        // An assertion, because the fields of rec are looked at below only after a read that
        // succeeded as expected.
        ASSERT_EQ(r, c.ok ? 0 : -1);
        if (!c.ok)
            continue;
        EXPECT_STREQ(rec.payload, c.payload);
        EXPECT_EQ(rec.has_date, c.has_date);
        // The number is compared only when the flag says it was there; without the flag its value
        // is left open.
        if (c.has_date) {
            EXPECT_EQ(rec.date, c.date);
        }
        EXPECT_EQ(rec.has_credid, c.has_credid);
        if (c.has_credid) {
            EXPECT_EQ(rec.credid, c.credid);
        }
    }
}

TEST(DirectoryAnswers, CredentialPayload)
{
    // Fields are split by byte 1 and may come in either order. A value runs to the next separator,
    // so "u=1" keeps its equals sign, and an empty password still counts as present. The keyword
    // is found even behind other letters, as in "xusername=u".
    struct Case {
        const char *what;
        const char *payload;
        const char *username, *password; // none: the read fails
    } cases[] = {
        {"username first", "username=u\x01password=p", "u", "p"},
        {"password first", "password=p\x01username=u", "u", "p"},
        {"values with = and more fields", "a=b\x01username=u=1\x01x=y\x01password=\x01", "u=1", ""},
        {"first occurrence", "username=a\x01username=b\x01password=c", "a", "c"},
        {"keyword inside a value", "xusername=u\x01password=p", "u", "p"},
        {"no password", "username=u", nullptr, nullptr},
        {"no username", "password=p", nullptr, nullptr},
        {"empty", "", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Neither null nor a usable address, so a failed read passes only if it sets both pointers
        // to null itself.
        char *u = reinterpret_cast<char *>(1), *p = reinterpret_cast<char *>(1);
        const int r = credential_read(c.payload, &u, &p);
        EXPECT_EQ(r, c.username ? 0 : -1);
        if (c.username) {
            EXPECT_STREQ(u, c.username);
            EXPECT_STREQ(p, c.password);
        } else {
            EXPECT_EQ(u, nullptr);
            EXPECT_EQ(p, nullptr);
        }
        // After a successful read both strings belong to the caller.
        fv_free(u);
        fv_str_clear_free(p);
    }
}

TEST(DirectoryAnswers, UnwrapOfTheTxtText)
{
    // Every byte of the second key is one higher than in the first, so the wrapping half differs
    // too.
    const Bytes key = dirtest::key32(9), other = dirtest::key32(10);
    const std::string record = "nonce=" + kNonceText + "\x01payload";
    // The record is 6 + 16 + 1 + 7 = 30 bytes, filled with zeros to 32 and wrapped to 40, which is
    // 56 characters of Base64. Dropping the first character, as one row does, leaves 55, no
    // multiple of four.
    const std::string good = dirtest::answer_text(key, record);
    // Plaintext of 24 bytes without a zero byte: terminated all the same.
    const Bytes full(24, 'x');
    // Wrapped directly, since answer_text would add at least one zero byte.
    const std::string unterminated = dirtest::ossl_base64(dirtest::ossl_wrap(key, full));
    const std::string with_lines = good.substr(0, 10) + "\n" + good.substr(10) + "\n";
    struct Case {
        const char *what;
        std::string text;
        const Bytes *key;
        const char *plain; // none: fails
    } cases[] = {
        {"answer", good, &key, record.c_str()},
        {"line feeds and other bytes are skipped", with_lines, &key, record.c_str()},
        {"no zero in the plaintext", unterminated, &key, "xxxxxxxxxxxxxxxxxxxxxxxx"},
        {"other key", good, &other, nullptr},
        {"not Base64", good.substr(1), &key, nullptr},
        {"4 bytes", "AAAAAA==", &key, nullptr},
        {"empty", "", &key, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a value other than 0, so that the check after a failure shows that the call
        // resets it.
        size_t len = 99;
        char *plain = answer_unwrap(c.text.c_str(), c.key->data(), &len);
        if (!c.plain) {
            EXPECT_EQ(plain, nullptr);
            EXPECT_EQ(len, 0u);
            continue;
        }
        ASSERT_NE(plain, nullptr);
        // The comparison ends at the first zero byte, so the fill after the record does not matter
        // here; the length counts whole blocks.
        EXPECT_STREQ(plain, c.plain);
        EXPECT_EQ(len % 8, 0u);
        // One more than the length, to take in the terminator behind the plaintext.
        fv_clear_free(plain, len + 1);
    }

    // Bytes past the last whole block are ignored: 3 more bytes after the
    // 32 wrapped bytes of 24 bytes of record.
    Bytes wrapped = dirtest::ossl_wrap(key, Bytes(record.begin(), record.begin() + 24));
    // The decoded answer is now 35 bytes, of which only the first 32 make whole blocks.
    wrapped.insert(wrapped.end(), {1, 2, 3});
    size_t len = 0;
    char *plain = answer_unwrap(dirtest::ossl_base64(wrapped).c_str(), key.data(), &len);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(len, 24u);
    // These 24 bytes end in the first letter of "payload" and hold no zero, so the string ends
    // only at the terminator added by the call.
    EXPECT_EQ(std::string(plain), record.substr(0, 24));
    fv_clear_free(plain, len + 1);
}

} // namespace
