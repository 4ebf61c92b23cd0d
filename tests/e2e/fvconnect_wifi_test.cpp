// fvconnect wifi against a simulated wireless world, run as a user would.
#include "tests/support/testutil.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

using fvtest::run_program;
using fvtest::RunResult;
using fvtest::World;
using json = nlohmann::json;

namespace {

// Serves as the "ies" of Home, which the scan then has to show as WPA2-PSK CCMP.
const char *const rsn_ccmp_psk = "30140100000fac040100000fac040100000fac020000";
// Stands before the other element in the entry of Both, so that one access point offers two suites
// and the scan has to merge them into "WPA-PSK WPA2-PSK TKIP+CCMP".
const char *const wpa_tkip_psk = "dd160050f20101000050f20201000050f20201000050f202";

// Each test gets a world file of its own. Every fvc call is a new process that is given the file's
// path in FV_WLAN_STATE, so what one command changes reaches the next, and world(), through that
// file alone.
class Wifi : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        world_file = dir + "/world.json";
        // The braces decide the JSON type: a list made only of pairs that begin with a string
        // becomes an object, anything else an array. The extra pair around the single interface
        // therefore makes an array of one, and "bindings" an array of a string and an object. The
        // SSID with the bytes 09 and ef is given in hex, because a JSON string must be valid UTF-8
        // and dump() throws otherwise.
        json w = {
            {"interfaces", {{{"guid", "{11111111-2222-3333-4444-555555555555}"}, {"capabilities", "0x206"}}}},
            {"associated", {{"ssid", "Cafe"}, {"bssid", "00:11:22:33:44:55"}}},
            {"access_points",
             {{{"ssid", "Cafe"}, {"bssid", "00:11:22:33:44:55"}, {"privacy", 0}, {"rssi", -48}},
              {{"ssid", "Home"}, {"bssid", "00:11:22:33:44:66"}, {"privacy", 1}, {"rssi", -61},
               {"ies", rsn_ccmp_psk}},
              {{"ssid", "Both"}, {"bssid", "00:11:22:33:44:77"}, {"privacy", 1}, {"rssi", -70},
               {"ies", std::string(wpa_tkip_psk) + rsn_ccmp_psk}},
              {{"ssid_hex", "4f6c640957ef"}, {"bssid", "00:11:22:33:44:88"}, {"privacy", 1}, {"rssi", -88}},
              {{"ssid", "Party"}, {"bssid", "02:11:22:33:44:99"}, {"privacy", 0}, {"mode", "adhoc"}}}},
            {"bindings", {"WWAN1", {{"name", "WLAN1"}, {"wireless", true}}}},
        };
        // Here privacy 1 belongs to a network that "wifi list" shows as open, while among the
        // access points above the open ones have 0.
        w["interfaces"][0]["preferred"] = {
            {"index", 0}, {"networks", {{{"ssid", "Cafe"}, {"flags", "0x400"}, {"privacy", 1}}}}};
        fvtest::write_file(world_file, w.dump(2));
    }
    // The text in becomes the program's standard input; only "--psk -" needs it here.
    RunResult fvc(std::vector<std::string> args, const std::string &in = "")
    {
        args.insert(args.begin(), FVCONNECT_PATH);
        return run_program(args,
                           {"FV_REGISTRY=" + registry, "FV_TEMP=" + temp_root,
                            "FV_WZCSAPI=" WZCSAPI_PATH, "FV_WLAN_STATE=" + world_file},
                           in);
    }
    // Parses the file anew on each call; a value taken before a command does not follow what that
    // command changes.
    json world() const { return json::parse(fvtest::read_file(world_file)); }
    std::string world_file;
};

TEST_F(Wifi, ScanShowsTheNetworksInRange)
{
    RunResult r = fvc({"wifi", "scan"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Party, the ad hoc network, has no row. The last network claims privacy but has no "ies",
    // hence WEP; its tab is escaped, its byte ef printed as it is.
    EXPECT_EQ(r.out,
              "SSID                              BSSID              SECURITY                    RSSI\n"
              "Cafe                              00:11:22:33:44:55  open                        -48\n"
              "Home                              00:11:22:33:44:66  WPA2-PSK CCMP               -61\n"
              "Both                              00:11:22:33:44:77  WPA-PSK WPA2-PSK TKIP+CCMP  -70\n"
              "Old\\x09W\xef" "                         00:11:22:33:44:88  WEP                         -88\n");
}

TEST_F(Wifi, PreferredListAddAndDelete)
{
    // Must come before the first add, whose log line is looked for below.
    enable_debug_log();
    // The passphrase from standard input, so that it stands on no command line.
    RunResult r = fvc({"wifi", "add", "Home", "--psk", "-"}, "correct horse battery\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "added Home\n");
    r = fvc({"wifi", "add", "Legacy", "--psk", "legacy-pass", "--wpa"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = fvc({"wifi", "add", "Open"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Adding a listed network counts as success and makes no second entry, as the list below
    // shows.
    r = fvc({"wifi", "add", "Cafe"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Cafe is on the preferred list already\n");

    r = fvc({"wifi", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "SSID                              SECURITY                    KEY\n"
              "Cafe                              open                        no\n"
              "Home                              WPA2-PSK CCMP               yes\n"
              "Legacy                            WPA-PSK TKIP                yes\n"
              "Open                              open                        no\n");

    // The service keeps the key of the passphrase in its scrambled form.
    uint8_t key[32];
    // The WPA derivation: the SSID is the salt (4 bytes), with 4096 rounds and 32 bytes out. The
    // length 21 leaves out the line feed sent on standard input, so the key matches only if
    // fvconnect drops it.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC("correct horse battery", 21, reinterpret_cast<const uint8_t *>("Home"), 4,
                                4096, EVP_sha1(), 32, key),
              1);
    static const uint8_t pattern[13] = {0x56, 0x09, 0x08, 0x98, 0x4D, 0x08, 0x11,
                                        0x66, 0x42, 0x03, 0x01, 0x67, 0x66};
    // The index steps by 7 modulo 13: j = 0, 1, 2 take pattern bytes 0, 7, 1 (0x56, 0x66, 0x09).
    // All 13 are used before the sequence repeats at j = 13.
    for (int j = 0; j < 32; j++)
        key[j] ^= pattern[(7 * j) % 13];
    // New networks go to the end of the list, so Home, added first, follows Cafe at index 1.
    json home = world()["interfaces"][0]["preferred"]["networks"][1];
    EXPECT_EQ(home["ssid"], "Home");
    EXPECT_EQ(home["key"], fvtest::hex(key, 32));
    EXPECT_EQ(home["auth_mode"], 7);
    // The passphrase is nowhere it could be read back; Aerol's lines reach
    // the host's debug log.
    EXPECT_NE(debug_log().find("AEROL: supp_aerol_add_networks: Added config 0, SSID Home, 1 on list\n"),
              std::string::npos)
        << debug_log();
    // The line found above proves that the log was written, so finding nothing here means
    // something. One word of the passphrase is enough to catch a part of it too.
    EXPECT_EQ(debug_log().find("horse"), std::string::npos);
    EXPECT_EQ(fvtest::read_file(world_file).find("horse"), std::string::npos);

    r = fvc({"wifi", "delete", "Legacy"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "deleted Legacy\n");
    r = fvc({"wifi", "delete", "Legacy"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not on the preferred list"), std::string::npos) << r.err;
    // Cafe and three additions less Legacy leave 3; the failed second delete removed nothing.
    EXPECT_EQ(world()["interfaces"][0]["preferred"]["networks"].size(), 3u);
}

TEST_F(Wifi, CurrentAndDisconnect)
{
    RunResult r = fvc({"wifi", "current"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ssid Cafe\nbssid 00:11:22:33:44:55\n");
    // The other way of asking has to give the same answer.
    r = fvc({"wifi", "current", "--ndis"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ssid Cafe\nbssid 00:11:22:33:44:55\n");

    r = fvc({"wifi", "disconnect"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "disconnected from Cafe\n");
    // Disconnecting keeps Cafe as entry 0 but changes its flags from 0x400 to 0x200 and moves the
    // index from 0 to 1, past the only entry.
    json pref = world()["interfaces"][0]["preferred"];
    EXPECT_EQ(pref["index"], 1);
    EXPECT_EQ(pref["networks"][0]["flags"], "0x200");

    r = fvc({"wifi", "current"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "not associated\n");
    // With no association left, a second disconnect fails instead of passing as done.
    EXPECT_EQ(fvc({"wifi", "disconnect"}).status, 1);
}

TEST_F(Wifi, UsageAndServiceErrors)
{
    // Status 2 marks a wrong command line, against 1 for a command that failed. The SSID of 33
    // bytes is one over the limit, and "short" has 5 characters where 8 are needed.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *err; // a part of standard error
    } cases[] = {
        {{"wifi"}, 2, "which command"},
        {{"wifi", "fly"}, 2, "unknown command 'fly'"},
        {{"wifi", "scan", "extra"}, 2, "no arguments"},
        {{"wifi", "add"}, 2, "an SSID of 1 to 32 bytes"},
        {{"wifi", "add", std::string(33, 'x')}, 2, "an SSID of 1 to 32 bytes"},
        {{"wifi", "add", "Home", "--psk", "short"}, 2, "8 to 63 printable"},
        {{"wifi", "add", "Home", "--wpa"}, 2, "--wpa needs --psk"},
        {{"wifi", "add", "Home", "--bogus"}, 2, "unknown option"},
        {{"wifi", "delete"}, 2, "one SSID"},
        {{"wifi", "current", "--loud"}, 2, "unknown argument"},
    };
    for (const auto &c : cases) {
        // Names the failing row by its last argument, so no row may have an empty args.
        SCOPED_TRACE(c.args.back());
        RunResult r = fvc(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // No service to bind: a clear failure.
    RunResult r = run_program({FVCONNECT_PATH, "wifi", "scan"},
                              {"FV_REGISTRY=" + registry, "FV_TEMP=" + temp_root,
                               "FV_WZCSAPI=" + dir + "/missing.so", "FV_WLAN_STATE=" + world_file});
    // This run goes past fvc, which always passes the working library; here FV_WZCSAPI names a
    // file that is not there.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the wireless service does not answer"), std::string::npos) << r.err;
    EXPECT_NE(fvc({"--help"}).out.find("wifi add SSID [--psk PASSPHRASE|-] [--wpa]"), std::string::npos);
}

} // namespace
