// The settings read with the C library alone: the directory's name servers
// and zone, the files and overrides of the transport, the registry and the
// temp root, the messages that name a setting that is not valid, and the
// length rule by which the anonymous key is checked without being decoded.
#include "tests/support/testutil.h"

#include "base/settings.h"
#include "connect/crypto/crypto.h"

#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
                  c.ok ? "" : "setting FV_DNS_SERVERS=\"" + std::string(c.servers) +
                                  "\" is not a list of address[:port] entries; the command stops");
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
                  c.ok ? "" : "setting FV_DIRECTORY_ZONE=\"" + std::string(c.servers) +
                                  "\" is not a domain name; the command stops");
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
        const char *shown; // as the message shows the value
    } cases[] = {
        {"http://www.fv.test/", true, ""},
        {"https://start.example.net/welcome?lang=en", true, ""},
        {"http://10.0.0.1:8080", true, ""},
        {"ftp://www.fv.test/", false, "ftp://www.fv.test/"},
        {"http://", false, "http://"},
        {"http:///path", false, "http:///path"},
        {"www.fv.test", false, "www.fv.test"},
        {"http://www.fv.test/a b", false, "http://www.fv.test/a b"},
        {"http://www.fv.test/?a=1&b=2", false, "http://www.fv.test/?a=1&b=2"},
        {"http://www.fv.test/\t", false, "http://www.fv.test/\\x09"},
        {"http://caf\xc3\xa9.test/", false, "http://caf\xc3\xa9.test/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        set_env("FV_WISPR_ORIGIN", c.url);
        EXPECT_STREQ(settings()->wispr_origin, c.ok ? c.url : "http://www.ferravel.net/");
        EXPECT_EQ(std::string(settings()->invalid),
                  c.ok ? "" : std::string("setting FV_WISPR_ORIGIN=\"") + c.shown +
                                  "\" is not an http or https URL without spaces or &; the command stops");
    }
}

using FileSettings = fvtest::World;

// Each setting is checked when read: the message names it, shows its value
// (cut at 80 characters, control bytes quoted, a password never) and says
// that the command stops; what the setting then holds is safe to use.
TEST_F(FileSettings, EveryValueIsCheckedWhenRead)
{
    const std::string ca = dir + "/ca.pem", no_cert = dir + "/empty.pem", fifo = dir + "/fifo";
    fvtest::write_file(ca, "junk\n-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    fvtest::write_file(no_cert, "-----BEGIN PRIVATE KEY-----\n");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string long_path = "/" + std::string(4200, 'p');
    const std::string stops = "; the command stops";
    // A value as a message shows it: quoted, cut at 80 characters.
    auto shown = [](const std::string &v) { return "\"" + (v.size() > 80 ? v.substr(0, 80) + "..." : v) + "\""; };
    const std::string not_resolve = "\" is not a list of host:port:address entries" + stops;
    struct Case {
        const char *name;
        std::string value;
        std::string invalid; // "" when the value is taken
    } cases[] = {
        // The registry and the temp root: too long, or not what they must be.
        {"FV_REGISTRY", dir + "/r.db", ""},
        {"FV_REGISTRY", long_path,
         "setting FV_REGISTRY=" + shown(long_path) + " is longer than 4095 characters" + stops},
        {"FV_REGISTRY", dir, "setting FV_REGISTRY=" + shown(dir) + " names a folder, not a registry file" + stops},
        {"FV_REGISTRY", fifo, "setting FV_REGISTRY=" + shown(fifo) + " names no regular file" + stops},
        {"FV_TEMP", dir, ""},
        {"FV_TEMP", long_path,
         "setting FV_TEMP=" + shown(long_path) +
             " is longer than 3839 characters (room is kept for the paths below it)" + stops},
        {"FV_TEMP", ca, "setting FV_TEMP=" + shown(ca) + " names something that is not a folder" + stops},
        // The CA bundle: a PEM file with a certificate, or a folder.
        {"FV_CA_BUNDLE", ca, ""},
        {"FV_CA_BUNDLE", dir, ""},
        {"FV_CA_BUNDLE", dir + "/none.pem", "setting FV_CA_BUNDLE=" + shown(dir + "/none.pem") + " names no file" + stops},
        {"FV_CA_BUNDLE", no_cert, "setting FV_CA_BUNDLE=" + shown(no_cert) + " holds no PEM certificate" + stops},
        {"FV_CA_BUNDLE", fifo, "setting FV_CA_BUNDLE=" + shown(fifo) + " is not a regular file or a folder" + stops},
        // The overrides: host:port:address, each of them.
        {"FV_RESOLVE", "portal.test:8443:127.0.0.1, a.test:80:[::1],+b.test:1:::2", ""},
        {"FV_RESOLVE", "portal.test:8443", "setting FV_RESOLVE=\"portal.test:8443" + not_resolve},
        {"FV_RESOLVE", "a.test:0:127.0.0.1", "setting FV_RESOLVE=\"a.test:0:127.0.0.1" + not_resolve},
        {"FV_RESOLVE", "a.test:80:localhost", "setting FV_RESOLVE=\"a.test:80:localhost" + not_resolve},
        {"FV_RESOLVE", ":80:127.0.0.1", "setting FV_RESOLVE=\":80:127.0.0.1" + not_resolve},
        {"FV_RESOLVE", "a.test:80:127.0.0.1,", "setting FV_RESOLVE=\"a.test:80:127.0.0.1," + not_resolve},
        // Numbers, and what a value shows: control bytes quoted, a long one
        // cut, a password never.
        {"FV_CONNECT_TIMEOUT_MS", "0",
         "setting FV_CONNECT_TIMEOUT_MS=\"0\" is not a number of milliseconds from 1 to 2147483647" + stops},
        {"FV_READ_TIMEOUT_MS", "1\x1b[2J",
         "setting FV_READ_TIMEOUT_MS=\"1\\x1b[2J\" is not a number of milliseconds from 1 to 2147483647" + stops},
        // The resolver doubles its first wait for each round of tries.
        {"FV_DNS_TIMEOUT_MS", "60000", ""},
        {"FV_DNS_TIMEOUT_MS", "60001",
         "setting FV_DNS_TIMEOUT_MS=\"60001\" is not a number of milliseconds from 1 to 60000" + stops},
        {"FV_HTTP_PASSWORD", std::string(300, 's'), "setting FV_HTTP_PASSWORD (not shown) is too long" + stops},
        {"FV_HTTP_USER", std::string(300, 'u'),
         "setting FV_HTTP_USER=\"" + std::string(80, 'u') + "...\" is too long" + stops},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value.substr(0, 100));
        const std::string name = c.name;
        set_env(c.name, c.value.c_str());
        EXPECT_EQ(std::string(settings()->invalid), c.invalid);
        const bool ok = c.invalid.empty();
        // What a setting that is not valid leaves: no registry at all, the
        // default temp root, no extra CA, no overrides.
        const struct {
            const char *name, *held, *left;
        } held[] = {
            {"FV_REGISTRY", settings()->registry_file, ""},
            {"FV_TEMP", settings()->temp_root, getenv("TMPDIR") && *getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp"},
            {"FV_CA_BUNDLE", settings()->ca_bundle, ""},
            {"FV_RESOLVE", settings()->resolve, ""},
        };
        for (const auto &h : held) {
            if (name == h.name) {
                EXPECT_STREQ(h.held, ok ? c.value.c_str() : h.left);
            }
        }
        if (name == "FV_DNS_TIMEOUT_MS") {
            EXPECT_EQ(settings()->dns_timeout_ms, ok ? 60000u : 1000u);
        }
        set_env(c.name, name == "FV_REGISTRY" ? registry.c_str()
                        : name == "FV_TEMP"   ? temp_root.c_str()
                                              : nullptr);
    }
    EXPECT_STREQ(settings()->invalid, "");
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
        // The key is never shown.
        EXPECT_EQ(std::string(settings()->invalid),
                  c.ok ? "" : "setting FV_ANONYMOUS_KEY (not shown) is not Base64 of 32 bytes; the command stops");
    }
}

} // namespace
