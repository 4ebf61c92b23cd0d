// The directory's two settings: the name servers and the zone.
#include "tests/support/testutil.h"

#include "connect/core/settings.h"

#include <string>

namespace {

using DirectorySettings = fvtest::World;

// Each row sets one environment variable with set_env and then calls settings() afresh. A
// well-formed text must come back unchanged with an empty invalid; a malformed one must give the
// default and one message that names the variable. The whole message is compared, so no more than
// one variable may hold a bad text at a time.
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
    // The rows fix the port range at 1 to 65535 and require a port after a bracketed address:
    // "[::1]:53" passes and "[::1]" does not.
    for (const Case &c : servers) {
        SCOPED_TRACE(c.servers);
        set_env("FV_DNS_SERVERS", c.servers);
        EXPECT_STREQ(settings()->dns_servers, c.ok ? c.servers : "");
        EXPECT_EQ(std::string(settings()->invalid),
                  c.ok ? "" : "setting FV_DNS_SERVERS is not a list of address[:port] entries; using the default");
    }
    // The last row left a refused list in place; its message would otherwise mix with those of the
    // zone checks.
    set_env("FV_DNS_SERVERS", "");

    // The servers field holds the zone text in these rows.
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
    // Three labels of 63, three dots and 61 more characters make 253, the longest zone accepted.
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
    // Each text breaks a single limit: a label of 64, or 254 characters whose last label is still
    // only 62.
    for (const std::string &z : {label64 + ".x", long_zone + "b"}) {
        set_env("FV_DIRECTORY_ZONE", z.c_str());
        EXPECT_STREQ(settings()->directory_zone, "dir.ferravel.net");
    }
}

} // namespace
