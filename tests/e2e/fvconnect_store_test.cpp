// fvconnect login-cache, templates and credentials against the shipped
// login-cache scenario and its sample document: one process stores, others
// read; the registry shows the wrapped text, the password only on request.
#include "tests/e2e/fvconnect_sim.h"

#include <nlohmann/json.hpp>

#include <regex>

using fvtest::RunResult;

namespace {

const char kScripts[] = "Software\\Ferravel\\Corvend\\Scripts";
const char kCredentials[] = "Software\\Ferravel\\Corvend\\Credentials";

class FvconnectStore : public fvtest::FvconnectSim {
protected:
    const std::string document = std::string(FV_SOURCE_DIR) + "/tools/hotspot-sim/scenarios/login-cache.xml";

    void SetUp() override
    {
        World::SetUp();
        start("login-cache");
        ASSERT_EQ(fvc({"registry", "set", "Software\\Ferravel\\Common", "fvdebug", "--dword", "1"}).status, 0);
    }
};

TEST_F(FvconnectStore, OneProcessStoresOthersRead)
{
    RunResult r = fvc({"--anonymous", "login-cache", document});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "result 0\n");
    EXPECT_EQ(r.err, "");

    // The directory was asked for each group, and knew two of them.
    nlohmann::json q = nlohmann::json::parse(sim.control("GET", "/directory"))["queries"];
    ASSERT_EQ(q.size(), 3u) << q.dump(1);
    const char *answers[] = {"entry", "entry", "no entry"};
    for (size_t i = 0; i < q.size(); i++) {
        EXPECT_EQ(q[i].value("kind", ""), "c1");
        EXPECT_EQ(q[i].value("verified", false), true);
        EXPECT_EQ(q[i].value("answer", ""), answers[i]);
    }

    // Other processes read it: the passwords hidden unless asked for.
    r = fvc({"credentials"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "5\tguest\t****\n12\troamer@example.net\t****\n");
    r = fvc({"credentials", "--reveal"});
    EXPECT_EQ(r.out, "5\tguest\tguest-pass\n12\troamer@example.net\tr0am-\\\\pw\n");

    r = fvc({"registry", "list", kScripts});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "436166654e6574\tREG_SZ\t00000005username=\\x02u\\x01password=\\x02p\n"
                     "43616665%\tREG_SZ\t00000005before=/login\n"
                     "526f616d\tREG_SZ\t00000012user=<u>&more\n");
    // The registry shows the stored text as it is: the name, \x01, the
    // wrapped password in Base64 and its line feed, useless without the key.
    r = fvc({"registry", "get", kCredentials, "00000005"});
    EXPECT_TRUE(std::regex_match(r.out, std::regex("guest\\\\x01[A-Za-z0-9+/]{32}\\\\x0a\n"))) << r.out;
    r = fvc({"registry", "get", "Software\\Ferravel\\Hotspot", "key"});
    EXPECT_TRUE(std::regex_match(r.out, std::regex("[0-9a-f]{32}\n"))) << r.out;

    // The simulator gone, the store still reads; a second update keeps the
    // key and replaces the templates.
    sim.stop();
    extra_env = {"FV_CA_BUNDLE="}; // the simulator's CA went with it
    const std::string key = fvc({"registry", "get", "Software\\Ferravel\\Hotspot", "key"}).out;
    EXPECT_EQ(fvc({"credentials"}).out, "5\tguest\t****\n12\troamer@example.net\t****\n");
    const std::string other = dir + "/other.xml";
    fvtest::write_file(other, "<net-footprint><net-group id=\"5\"><network ssid=\"41\"><template>T"
                              "</template></network></net-group></net-footprint>");
    r = fvc({"--anonymous", "login-cache", other});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fvc({"registry", "list", kScripts}).out, "");
    EXPECT_EQ(fvc({"registry", "get", "Software\\Ferravel\\Hotspot", "key"}).out, key);

    // No password reached the debug log.
    const std::string log = debug_log();
    EXPECT_NE(log.find("update login cache:"), std::string::npos);
    EXPECT_EQ(log.find("guest-pass"), std::string::npos);
    EXPECT_EQ(log.find("r0am"), std::string::npos);
}

TEST_F(FvconnectStore, TemplatesClearKeepsCredentials)
{
    ASSERT_EQ(fvc({"--anonymous", "login-cache", document}).status, 0);
    RunResult r = fvc({"templates", "clear"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(fvc({"registry", "list", kScripts}).status, 1);
    EXPECT_EQ(fvc({"credentials"}).out, "5\tguest\t****\n12\troamer@example.net\t****\n");

    // Under another store key the passwords no longer decrypt.
    ASSERT_EQ(fvc({"registry", "set", "Software\\Ferravel\\Hotspot", "key", "--binary",
                   "00112233445566778899aabbccddeeff"})
                  .status,
              0);
    EXPECT_EQ(fvc({"credentials", "--reveal"}).out, "5\tguest\t(none)\n12\troamer@example.net\t(none)\n");
}

TEST_F(FvconnectStore, ErrorsAndEmptyStore)
{
    // Nothing stored yet: no lines.
    RunResult r = fvc({"credentials"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    const std::string no_footprint = dir + "/none.xml";
    fvtest::write_file(no_footprint, "<net-group id=\"5\"/>");
    r = fvc({"--anonymous", "login-cache", no_footprint});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "result -1\n");

    r = fvc({"login-cache", dir + "/missing.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;

    struct Case {
        std::vector<std::string> args;
        const char *says;
    } usage[] = {
        {{"login-cache"}, "usage: login-cache FILE"},
        {{"login-cache", "a", "b"}, "usage: login-cache FILE"},
        {{"templates"}, "usage: templates clear"},
        {{"templates", "list"}, "usage: templates clear"},
        {{"credentials", "--show"}, "usage: credentials [--reveal]"},
    };
    for (const Case &c : usage) {
        r = fvc(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// registry get and list show control bytes and backslashes escaped, in
// names too, so that a stored text cannot drive the terminal.
TEST_F(FvconnectStore, RegistryEscapesStoredText)
{
    const char *key = "Software\\Ferravel\\Test";
    ASSERT_EQ(fvc({"registry", "set", key, "n\x1b", "--string", "a\x01" "b\\c\x7f\xc3\xa9"}).status, 0);
    RunResult r = fvc({"registry", "get", key, "n\x1b"});
    EXPECT_EQ(r.out, "a\\x01b\\\\c\\x7f\xc3\xa9\n");
    r = fvc({"registry", "list", key});
    EXPECT_EQ(r.out, "n\\x1b\tREG_SZ\ta\\x01b\\\\c\\x7f\xc3\xa9\n");
}

} // namespace
