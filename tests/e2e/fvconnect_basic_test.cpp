// fvconnect's registry editor and identity commands, run as a user would.
#include "tests/e2e/fvconnect_test.h"

#include <openssl/sha.h>

#include <regex>

using fvtest::Fvconnect;
using fvtest::RunResult;

namespace {

TEST_F(Fvconnect, RegistrySetGetListDelete)
{
    const std::string key = "Software\\Ferravel\\fvconnect";
    struct Case {
        std::vector<std::string> set;
        const char *name;
        const char *shown;
    } cases[] = {
        {{"--dword", "4294967295"}, "Registration", "4294967295"},
        {{"--string", "caf\xc3\xa9 ok"}, "DeviceUUID", "caf\xc3\xa9 ok"},
        {{"--binary", "00ff10"}, "DeviceKey", "00ff10"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"registry", "set", key, c.name};
        args.insert(args.end(), c.set.begin(), c.set.end());
        RunResult r = fvc(args);
        ASSERT_EQ(r.status, 0) << r.err;
        r = fvc({"registry", "get", key, c.name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::string(c.shown) + "\n");
    }
    fvc({"registry", "set", key + "\\Sub", "x", "--dword", "1"});

    RunResult r = fvc({"registry", "list", "software\\ferravel\\FVCONNECT"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Registration\tREG_DWORD\t4294967295\n"
                     "DeviceUUID\tREG_SZ\tcaf\xc3\xa9 ok\n"
                     "DeviceKey\tREG_BINARY\t00ff10\n"
                     "Sub\\\n");

    EXPECT_EQ(fvc({"registry", "delete", key, "DeviceKey"}).status, 0);
    r = fvc({"registry", "get", key, "DeviceKey"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
    EXPECT_EQ(fvc({"registry", "delete", key}).status, 0);
    EXPECT_EQ(fvc({"registry", "list", key + "\\Sub"}).status, 1);
}

TEST_F(Fvconnect, UsageErrorsSayWhat)
{
    struct Case {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"registry", "set", "K", "n", "--dword", "-1"}, "--dword needs a number"},
        {{"registry", "set", "K", "n", "--dword", "4294967296"}, "--dword needs a number"},
        {{"registry", "set", "K", "n", "--binary", "abc"}, "--binary needs hex"},
        {{"registry", "set", "K", "n", "--float", "1"}, "unknown type option"},
        {{"registry", "frob"}, "unknown verb"},
        {{"nonsense"}, "unknown command"},
        {{"uuid", "--namespace", "00"}, "go together"},
        {{"uuid", "--namespace", "0011", "--name", "x"}, "32 hex digits"},
    };
    for (const auto &c : cases) {
        RunResult r = fvc(c.args);
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    RunResult help = fvc({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("registry set KEY NAME"), std::string::npos);
}

TEST_F(Fvconnect, CorruptRegistryIsReportedAndKept)
{
    mkdir((dir + "/state").c_str(), 0700);
    fvtest::write_file(registry, "this is not a database");
    RunResult r = fvc({"registry", "set", "Software", "x", "--dword", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a registry database"), std::string::npos) << r.err;
    EXPECT_EQ(fvtest::read_file(registry), "this is not a database");
}

TEST_F(Fvconnect, KeygenAndUuid)
{
    RunResult r = fvc({"keygen"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(r.out, std::regex("[A-Za-z0-9+/]{43}=\n"))) << r.out;

    r = fvc({"uuid"});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(std::regex_match(
        r.out, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\n")))
        << r.out;

    // Name-based: the first 16 bytes of SHA-1(namespace | name), as they are.
    std::vector<uint8_t> ns = fvtest::unhex("6ba7b8109dad11d180b400c04fd430c8");
    std::string name = "hotspot.example";
    std::vector<uint8_t> msg(ns);
    msg.insert(msg.end(), name.begin(), name.end());
    uint8_t d[SHA_DIGEST_LENGTH];
    SHA1(msg.data(), msg.size(), d);
    std::string h = fvtest::hex(d, 16);
    std::string want = h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" +
                       h.substr(16, 4) + "-" + h.substr(20, 12) + "\n";
    r = fvc({"uuid", "--namespace", "6ba7b8109dad11d180b400c04fd430c8", "--name", name});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, want);
}

} // namespace
