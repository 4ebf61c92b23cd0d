// fvconnect's registry editor and identity commands, run as a user would.
#include "tests/e2e/fvconnect_test.h"

#include <openssl/sha.h>

#include <regex>
#include <sys/stat.h>

using fvtest::Fvconnect;
using fvtest::RunResult;
using fvtest::run_program;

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
        {{"registry", "set", "K", "n", "--dword", "-1"}, "--dword needs a decimal number"},
        {{"registry", "set", "K", "n", "--dword", "4294967296"}, "--dword needs a decimal number"},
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

// A stored identity is used as it stands; a value of the wrong type or form
// stops the command with a message and stays as it was; only a missing
// value is made. Both fvconnect (the library's exports) and its probe
// program take the identity the same way.
TEST_F(Fvconnect, StoredIdentityIsUsedOrReportedNeverReplaced)
{
    const std::string key = "Software\\Ferravel\\fvconnect";
    const std::string where = " in Software\\Ferravel\\fvconnect is not ";
    struct Case {
        const char *name;
        std::vector<std::string> set;
        const char *says; // none: accepted
        const char *kept; // what registry get shows afterwards
    } cases[] = {
        {"DeviceUUID", {"--dword", "5"}, "a text: fix or delete it", "5"},
        {"DeviceUUID", {"--binary", "00ff"}, "a text: fix or delete it", "00ff"},
        {"DeviceKey", {"--binary", "0011"}, "32 bytes of binary data: fix or delete it", "0011"},
        {"DeviceKey", {"--binary", std::string(66, 'a')},
         "32 bytes of binary data: fix or delete it", nullptr},
        {"DeviceKey", {"--string", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="},
         "32 bytes of binary data: fix or delete it",
         "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="},
        {"Registration", {"--string", "150"}, "a DWORD: fix or delete it", "150"},
    };
    for (const auto &c : cases) {
        for (const char *command : {"identity", "alive"}) {
            SCOPED_TRACE(std::string(c.name) + " " + c.set[0] + " / " + command);
            fvc({"registry", "delete", key}); // absent the first time
            std::vector<std::string> args = {"registry", "set", key, c.name};
            args.insert(args.end(), c.set.begin(), c.set.end());
            ASSERT_EQ(fvc(args).status, 0);
            RunResult before = fvc({"registry", "list", key});

            RunResult r = fvc({command});
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "fvconnect: " + std::string(c.name) + where + c.says + "\n");
            // Nothing was written: not the value, nor any other.
            EXPECT_EQ(fvc({"registry", "list", key}).out, before.out);
            if (c.kept) {
                EXPECT_EQ(fvc({"registry", "get", key, c.name}).out, std::string(c.kept) + "\n");
            }
        }
    }

    // A text of any length is the device's UUID as it stands; the missing
    // key is made, once.
    const std::string long_uuid(40, 'u');
    fvc({"registry", "delete", key});
    ASSERT_EQ(fvc({"registry", "set", key, "DeviceUUID", "--string", long_uuid}).status, 0);
    RunResult r = fvc({"identity"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "uuid " + long_uuid + "\nregistration 151\n");
    RunResult made = fvc({"registry", "get", key, "DeviceKey"});
    EXPECT_EQ(made.out.size(), 65u); // 32 bytes as hex
    EXPECT_EQ(fvc({"identity"}).out, r.out);
    EXPECT_EQ(fvc({"--anonymous", "identity"}).out, "uuid " + long_uuid + "\nregistration 153\n");
    EXPECT_EQ(fvc({"registry", "get", key, "DeviceKey"}).out, made.out);
}

// fvconnect holds no copy of the library: the probes run in the program
// beside it, and without that program they are refused with a reason.
TEST_F(Fvconnect, ProbesRunInTheProgramBesideIt)
{
    // Names demangled: "alive_check(http_handle*, ...)".
    RunResult nm = run_program({NM_PATH, "-C", "--defined-only", FVCONNECT_PATH});
    RunResult probe = run_program({NM_PATH, "-C", "--defined-only", FVCONNECT_PROBE_PATH});
    ASSERT_EQ(nm.status, 0) << nm.err;
    for (const char *internal : {" eprintf\n", " http_get(", " fv_connect_init(",
                                 " corelog_mirror_line(", " alive_check(", " config_apply("}) {
        EXPECT_EQ(nm.out.find(internal), std::string::npos) << internal;
        EXPECT_NE(probe.out.find(internal), std::string::npos) << internal;
    }
    // What the host has of its own: the registry it uses as its system's.
    EXPECT_NE(nm.out.find(" reg_open_key("), std::string::npos);

    // A copy of fvconnect alone in a folder: its own commands work, a probe
    // says what is missing.
    std::string lonely = dir + "/lonely";
    mkdir(lonely.c_str(), 0700);
    fvtest::write_file(lonely + "/fvconnect", fvtest::read_file(FVCONNECT_PATH));
    chmod((lonely + "/fvconnect").c_str(), 0700);
    RunResult uuid = run_program({lonely + "/fvconnect", "uuid"});
    EXPECT_EQ(uuid.status, 0) << uuid.err;
    RunResult fetch = run_program({lonely + "/fvconnect", "fetch", "http://127.0.0.1:1/"});
    EXPECT_EQ(fetch.status, 1);
    EXPECT_EQ(fetch.err, "fvconnect: cannot run " + lonely + "/fvconnect-probe: No such file or "
                         "directory\n");

    // The probe program takes the command lines fvconnect passes on,
    // --anonymous anywhere among them, and nothing else.
    RunResult page = run_program({FVCONNECT_PROBE_PATH, "page", "--anonymous", "/nonexistent"});
    EXPECT_EQ(page.status, 1);
    EXPECT_NE(page.err.find("cannot read /nonexistent"), std::string::npos) << page.err;
    RunResult other = run_program({FVCONNECT_PROBE_PATH, "registry", "list", "Software"});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("runs the probes page, fetch, alive, directory and credentials"),
              std::string::npos);
}

} // namespace
