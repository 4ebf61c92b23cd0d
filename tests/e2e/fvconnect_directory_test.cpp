// fvconnect directory against the shipped directory scenario: what each
// lookup prints, its exit status, and the password kept off the screen and
// out of the log unless asked for.
#include "tests/e2e/fvconnect_sim.h"

using fvtest::RunResult;
using fvtest::Sim;
using fvtest::World;

namespace {

// The demo device of scenarios/directory.json.
const char *kUuid = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
// The bytes 00 to 1f, 64 digits for the 32 bytes a DeviceKey must have. The scenario has to hold
// the same UUID and key, so change them together.
const char *kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

class FvconnectDirectory : public fvtest::FvconnectSim {
protected:
    // The identity is stored before the first lookup because fvconnect makes up whatever is
    // missing, and the scenario would not know a made-up device. A failed ASSERT here makes
    // googletest skip the test body.
    void SetUp() override
    {
        World::SetUp();
        start("directory");
        const char *key = "Software\\Ferravel\\fvconnect";
        ASSERT_EQ(fvc({"registry", "set", key, "DeviceUUID", "--string", kUuid}).status, 0);
        ASSERT_EQ(fvc({"registry", "set", key, "DeviceKey", "--binary", kKeyHex}).status, 0);
        // Switches the debug file on for the tests that read it: the password check and the lookup
        // without a server.
        ASSERT_EQ(fvc({"registry", "set", "Software\\Ferravel\\Common", "fvdebug", "--dword", "1"}).status, 0);
    }
};

// Status 0 goes with an entry found and 1 with none. The doubled backslashes are meant: the
// command prints a control byte as the four characters \\x01, so the output stays readable.
// 436166654e6574 is \"CafeNet\" in hex, and \"016\" must be read as decimal 16, not as octal 14.
// The template row asks with credid 2 and is answered with credid 5, so the printed number is the
// one from the answer.
TEST_F(FvconnectDirectory, LookupsPrintTheAnswer)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *out;
    } cases[] = {
        {{"directory", "script", "--ssid", "CafeNet"}, 0, "result 0\nusername=guest\\x01password=guest-pass\n"},
        {{"directory", "script", "--ssid-hex", "436166654e6574", "--bssid", "0011223344FF", "--stamp", "7"},
         0, "result 0\nusername=guest\\x01password=guest-pass\\x01form=#0\n"},
        {{"directory", "template", "--ssid", "CafeNet", "--credid", "2"}, 0,
         "result 0\ncredid 5\nusername=\\x02u\\x01password=\\x02p\n"},
        {{"directory", "probe", "--ssid", "CafeNet"}, 0, "result 0\nbefore=/login\n"},
        {{"directory", "probe", "--ssid", "Elsewhere"}, 1, "result 1\nreason no entry\n"},
        {{"directory", "template", "--ssid", "Elsewhere", "--credid", "016"}, 1,
         "result 1\ncredid 16\nreason no entry\n"},
        {{"directory", "credential", "--credid", "5"}, 0, "result 0\nusername guest\npassword ****\n"},
        {{"directory", "credential", "--credid", "5", "--reveal"}, 0, "result 0\nusername guest\npassword guest-pass\n"},
        {{"directory", "credential", "--credid", "6"}, 1, "result -1\nreason no entry\n"},
        // The anonymous identity with the built-in key, which the
        // directory knows too.
        {{"--anonymous", "directory", "probe", "--ssid", "CafeNet"}, 0, "result 0\nbefore=/login\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        RunResult r = fvc(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        // A lookup without an entry is an answer too: its reason stands on standard output, and
        // standard error stays empty in every row.
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(FvconnectDirectory, PasswordStaysOffTheLog)
{
    ASSERT_EQ(fvc({"directory", "credential", "--credid", "5"}).status, 0);
    const std::string log = fvtest::read_file(temp_root + "/Ferravel/fvdebug.txt");
    // Shows first that the lookup was logged at all; without it the check for the password would
    // also pass on an empty file.
    EXPECT_NE(log.find("INFO: looking up: 05."), std::string::npos) << log;
    EXPECT_EQ(log.find("guest-pass"), std::string::npos) << log;
}

// The messages are compared whole, so a change of wording in the command has to be made here as
// well. The numbers sit just outside the ranges: the stamp is unsigned, so -1 is refused, while
// credid is signed and 2147483648 is one more than its maximum.
TEST_F(FvconnectDirectory, UsageErrorsAndNoServer)
{
    struct Case {
        std::vector<std::string> args;
        const char *err;
    } cases[] = {
        {{"directory"}, "fvconnect: directory: which lookup? script, template, probe or credential\n"},
        {{"directory", "scripts"}, "fvconnect: directory: unknown lookup 'scripts' (script, template, probe or credential)\n"},
        {{"directory", "script"}, "fvconnect: directory: give the network as --ssid TEXT or --ssid-hex HEX\n"},
        {{"directory", "script", "--ssid", "a", "--ssid-hex", "61"},
         "fvconnect: directory: give the network as --ssid TEXT or --ssid-hex HEX\n"},
        {{"directory", "script", "--ssid-hex", "6"}, "fvconnect: directory: --ssid-hex needs hex digits in pairs, not '6'\n"},
        {{"directory", "script", "--ssid", "a", "--credid", "1"}, "fvconnect: directory: unknown option '--credid'\n"},
        {{"directory", "script", "--ssid", "a", "--reveal"},
         "fvconnect: directory: unknown option or missing value '--reveal'\n"},
        {{"directory", "script", "--ssid", "a", "--stamp", "-1"},
         "fvconnect: directory: --stamp needs a decimal number from 0 to 4294967295, not '-1'\n"},
        {{"directory", "template", "--ssid", "a", "--credid", "2147483648"},
         "fvconnect: directory: --credid needs a decimal number from -2147483648 to 2147483647, not '2147483648'\n"},
        {{"directory", "credential"}, "fvconnect: directory: a credential lookup needs --credid N\n"},
        {{"directory", "credential", "--credid", "1", "--ssid", "a"},
         "fvconnect: directory: a credential lookup takes --credid and --reveal, not '--ssid'\n"},
    };
    for (const Case &c : cases) {
        // The first row has the command word alone, so there is no second argument to name the
        // trace after.
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
        RunResult r = fvc(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }

    // No server where the setting points: a failure, at once (the port
    // is refused), and a bad setting is named.
    extra_env = {"FV_DNS_SERVERS=" + sim.address() + ":9"};
    // No answer and no entry both end with status 1; the result number, -1 against 1, and the
    // reason line tell them apart.
    RunResult r = fvc({"directory", "script", "--ssid", "CafeNet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "result -1\nreason no answer\n");
    // The screen says only that no answer came; the cause given by the resolver is in the debug
    // file.
    EXPECT_NE(debug_log().find("DNS query failed: Could not contact DNS servers (status 11)\n"),
              std::string::npos)
        << debug_log();
    // This takes the place of the previous setting. A host name is refused because the list takes
    // addresses only. The command line itself is right, so the status is 1 and not the 2 of a
    // usage error.
    extra_env = {"FV_DNS_SERVERS=dns.example:53"};
    r = fvc({"directory", "script", "--ssid", "CafeNet"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fvconnect: setting FV_DNS_SERVERS=\"dns.example:53\" is not a list of "
                     "address[:port] entries; the command stops\n");
}

} // namespace
