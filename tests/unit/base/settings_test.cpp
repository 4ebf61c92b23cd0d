// The settings read with the C library alone: the directory's name servers
// and zone, and the length rule by which the anonymous key is checked
// without being decoded.
#include "tests/support/testutil.h"

#include "base/settings.h"
#include "connect/crypto/crypto.h"

#include <random>
#include <string>

namespace {

using DirectorySettings = fvtest::World;

TEST_F(DirectorySettings, DefaultsAndValues)
{
    EXPECT_STREQ(settings()->dns_servers, "");
    EXPECT_STREQ(settings()->directory_zone, "dir.ferravel.net");
    EXPECT_STREQ(settings()->invalid, "");

    struct Case {
        const char *servers;
        bool ok;
    } servers[] = {
        {"127.0.0.1", true},
        {"127.4.5.6:5353", true},
        {"127.0.0.1:53,10.0.0.1", true},
        {"::1", true},
        {"[::1]:53", true},
        {"[fe80::1]:65535,127.0.0.1:1", true},
        {"127.0.0.1:0", false},
        {"127.0.0.1:65536", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:5x", false},
        {"localhost:53", false},
        {"[::1]", false},
        {"[::1]53", false},
        {"127.0.0.1,", false},
        {",127.0.0.1", false},
        {"127.0.0.1 ", false},
    };
    for (const Case &c : servers) {
        SCOPED_TRACE(c.servers);
        set_env("FV_DNS_SERVERS", c.servers);
        EXPECT_STREQ(settings()->dns_servers, c.ok ? c.servers : "");
        EXPECT_EQ(std::string(settings()->invalid),
                  c.ok ? "" : "setting FV_DNS_SERVERS is not a list of address[:port] entries; using the default");
    }
    set_env("FV_DNS_SERVERS", "");

    Case zones[] = {
        {"dir.fv.test", true},
        {"Dir-1.Example_2.NET", true},
        {"zone", true},
        {"dir..test", false},
        {".dir.test", false},
        {"dir.test.", false},
        {"dir test", false},
        {"dir.t\xc3\xa9st", false},
    };
    const std::string label63(63, 'a'), label64(64, 'a'), long_zone = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    for (const Case &c : zones) {
        SCOPED_TRACE(c.servers);
        set_env("FV_DIRECTORY_ZONE", c.servers);
        EXPECT_STREQ(settings()->directory_zone, c.ok ? c.servers : "dir.ferravel.net");
        EXPECT_EQ(std::string(settings()->invalid),
                  c.ok ? "" : "setting FV_DIRECTORY_ZONE is not a domain name; using the default");
    }
    for (const std::string &z : {label63 + ".x", long_zone}) {
        set_env("FV_DIRECTORY_ZONE", z.c_str());
        EXPECT_EQ(std::string(settings()->directory_zone), z);
    }
    for (const std::string &z : {label64 + ".x", long_zone + "b"}) {
        set_env("FV_DIRECTORY_ZONE", z.c_str());
        EXPECT_STREQ(settings()->directory_zone, "dir.ferravel.net");
    }
}

// The login form's originating server: an http or https address that the
// form can carry as it stands.
TEST_F(DirectorySettings, WisprOrigin)
{
    EXPECT_STREQ(settings()->wispr_origin, "http://www.ferravel.net/");
    struct Case {
        const char *url;
        bool ok;
    } cases[] = {
        {"http://www.fv.test/", true},
        {"https://start.example.net/welcome?lang=en", true},
        {"http://10.0.0.1:8080", true},
        {"ftp://www.fv.test/", false},
        {"http://", false},
        {"http:///path", false},
        {"www.fv.test", false},
        {"http://www.fv.test/a b", false},
        {"http://www.fv.test/?a=1&b=2", false},
        {"http://www.fv.test/\t", false},
        {"http://caf\xc3\xa9.test/", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        set_env("FV_WISPR_ORIGIN", c.url);
        EXPECT_STREQ(settings()->wispr_origin, c.ok ? c.url : "http://www.ferravel.net/");
        EXPECT_EQ(std::string(settings()->invalid),
                  c.ok ? "" : "setting FV_WISPR_ORIGIN is not an http or https URL without spaces or &; "
                              "using the default");
    }
}

// The check must say of every text what the decoder that uses it makes of
// it: the same byte count, or a refusal.
TEST(Settings, Base64LengthAgreesWithTheDecoder)
{
    const char *cases[] = {
        "", "AAAA", "AA==", "AAA=", "A===", "AB=C", "=AAA", "A", "AAAAA",
        "UjaHFnagNX61UOb7QiKFim1O8sjm7eBCUhm+EE+TGTs=",
        "UjaHFnagNX61UOb7QiKFim1O8sjm7eBC\nUhm+EE+TGTs=\n", "!!AA!!A=", "AA=A=",
    };
    std::mt19937 rng(11);
    std::vector<std::string> texts(std::begin(cases), std::end(cases));
    const std::string alphabet = "AB+/=\n!a";
    for (int i = 0; i < 3000; i++) {
        std::string t(rng() % 50, 'A');
        for (char &c : t)
            c = alphabet[rng() % alphabet.size()];
        texts.push_back(t);
    }
    for (const std::string &t : texts) {
        size_t len = 0;
        uint8_t *out = b64_decode(t.data(), t.size(), &len);
        long want = out ? static_cast<long>(len) : -1;
        fv_free(out);
        EXPECT_EQ(settings_b64_length(t.c_str()), want) << '"' << t << '"';
    }
}

using AnonymousKeySetting = fvtest::World;

TEST_F(AnonymousKeySetting, KeptAsItsTextWhenItDecodesTo32Bytes)
{
    const char *def = "UjaHFnagNX61UOb7QiKFim1O8sjm7eBCUhm+EE+TGTs=";
    struct Case {
        const char *value;
        bool ok;
    } cases[] = {
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=", true},
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwd\nHh8=\n", true}, // lines as b64_encode writes
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHg==", false},     // 31 bytes
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8g", false},     // 33 bytes
        {"AAEC", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        set_env("FV_ANONYMOUS_KEY", c.value);
        EXPECT_STREQ(settings()->anonymous_key, c.ok ? c.value : def);
        EXPECT_EQ(std::string(settings()->invalid),
                  c.ok ? "" : "setting FV_ANONYMOUS_KEY is not Base64 of 32 bytes; using the default");
    }
}

} // namespace
