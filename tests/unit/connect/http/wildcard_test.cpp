// The wildcard rule from tables: the common name of a subject, and whether
// a wildcard name covers the host of a URL (one label only), with the log
// lines of each step.
#include "tests/support/testutil.h"

#include "connect/http/http.h"

#include <string>

namespace {

// Each step logs: every test has a world of its own, so no line goes to a
// registry or temp root outside it.
using WildcardCommonName = fvtest::World;
using WildcardHostMatch = fvtest::World;

TEST_F(WildcardCommonName, LastLineOfTheSubject)
{
    struct Case {
        const char *subject;
        int wildcard;
        const char *cn;
    } cases[] = {
        // One field a line, the common name last; runs of CR and LF.
        {"XX\r\nDEZedarur Tests\r\n*.hotspot.test", 1, "*.hotspot.test"},
        {"XX\n\n\r\r*.d.test\r\n\r\n", 1, "*.d.test"},
        {"*.d.test", 1, "*.d.test"},
        {"XX\r\nportal.test", 0, "portal.test"},
        {"a*b", 1, "a*b"},
        // A later short line replaces a longer one whole.
        {"*.long.example.test\r\nab", 0, "ab"},
        // Blank.
        {"", 0, ""},
        {"\r\n\n\r", 0, ""},
    };
    for (const auto &c : cases) {
        char cn[256];
        EXPECT_EQ(wildcard_common_name(c.subject, cn), c.wildcard) << c.subject;
        EXPECT_STREQ(cn, c.cn) << c.subject;
    }
    // A name longer than 255 characters is cut.
    std::string big = "XX\r\n*." + std::string(300, 'a');
    char cn[256];
    EXPECT_EQ(wildcard_common_name(big.c_str(), cn), 1);
    EXPECT_EQ(std::string(cn), big.substr(4, 255));
}

TEST_F(WildcardHostMatch, OneLabelOnly)
{
    struct Case {
        const char *cn, *url;
        int match;
    } cases[] = {
        // One label below the name's domain.
        {"*.d.test", "https://host.d.test/login", 1},
        {"*.d.test", "https://host.d.test", 1},
        {"*.d.test", "https://h.d.test/?a=b", 1},
        // The bare domain, two labels down, another domain.
        {"*.d.test", "https://d.test/", 0},
        {"*.d.test", "https://a.b.d.test/", 0},
        {"*.d.test", "https://host.e.test/", 0},
        {"*.d.test", "https://hostd.test/", 0},
        // Case counts.
        {"*.d.test", "https://HOST.D.TEST/", 0},
        // A certificate names hosts, not ports: the host is compared
        // without its port, still one label only.
        {"*.d.test", "https://host.d.test:8443/", 1},
        {"*.d.test", "https://host.d.test:8443", 1},
        {"*.d.test", "https://host.d.test:/x", 1},
        {"*.d.test", "https://d.test:8443/", 0},
        {"*.d.test", "https://a.b.d.test:8443/", 0},
        {"*.d.test", "https://host.d.test.evil:8443/", 0},
        {"*.d.test", "https://[::1]:8443/", 0},
        {"*.d.test", "https://:8443/", 0},
        // Only "*." as the whole first label.
        {"*", "https://host/", 0},
        {"f*.d.test", "https://foo.d.test/", 0},
        {"**.d.test", "https://a.d.test/", 0},
        {"a.*.d.test", "https://a.b.d.test/", 0},
        {"*d.test", "https://xd.test/", 0},
        // The rest of the name matching the host makes no wildcard of a
        // '*' further on, even where the host holds one there too.
        {"x.*.test", "https://y.*.test/", 0},
        // Only https URLs with a host.
        {"*.d.test", "http://host.d.test/", 0},
        {"*.d.test", "HTTPS://host.d.test/", 0},
        {"*.d.test", "https://", 0},
        {"*.d.test", "https:///path", 0},
        {"*.d.test", "", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(wildcard_host_match(c.cn, c.url), c.match) << c.cn << " " << c.url;
    // A host longer than 255 characters is cut before the comparison.
    std::string host = std::string(300, 'a') + ".d.test";
    EXPECT_EQ(wildcard_host_match("*.d.test", ("https://" + host + "/").c_str()), 0);
}

class WildcardLog : public fvtest::LogWorld {
protected:
    std::string log() { return new_log(); }
};

TEST_F(WildcardLog, EachStepSaysWhatItFound)
{
    char cn[256];
    EXPECT_EQ(wildcard_common_name("XX\r\n*.d.test", cn), 1);
    EXPECT_EQ(wildcard_host_match(cn, "https://host.d.test/x"), 1);
    EXPECT_EQ(wildcard_host_match(cn, "https://a.b.d.test/x"), 0);
    EXPECT_EQ(wildcard_host_match(cn, "https://host.d.test:8443/x"), 1);
    EXPECT_EQ(wildcard_common_name("XX\r\nportal.test", cn), 0);
    EXPECT_EQ(wildcard_common_name("\r\n", cn), 0);
    EXPECT_EQ(wildcard_host_match("*.d.test", "http://host.d.test/"), 0);
    EXPECT_EQ(log(), "  CN=[*.d.test], cPos=7\n"
                     "site=[host.d.test], sPos=10\n"
                     "Wildcard for cert matched\n"
                     "site=[a.b.d.test], sPos=9\n"
                     "Wildcard for cert not matched\n"
                     "site=[host.d.test], sPos=10\n"
                     "Wildcard for cert matched\n"
                     "  CN=[portal.test], cPos=10\n"
                     "Cert is not wildcard\n"
                     "CN is blank\n"
                     "Could not get host from cert\n");
}

} // namespace
