// fvconnect alive against the simulated world, and the device identity
// that fvconnect keeps in the registry.
#include "tests/support/sim.h"
#include "tests/support/testutil.h"

using fvtest::RunResult;
using fvtest::Sim;
using fvtest::World;

namespace {

// What lasts from one fvc call to the next is the registry file, as each call starts a new
// process. The identity test rests on this: what one run stores there, the next has to find again.
class FvconnectAlive : public World {
protected:
    Sim sim;
    // The environment is put together anew at each call, so it carries the entries of the
    // simulator as it stands then. The verdict test starts a new scenario for each row and needs
    // this.
    RunResult fvc(std::vector<std::string> args)
    {
        args.insert(args.begin(), FVCONNECT_PATH);
        std::vector<std::string> env = sim.env_entries();
        env.push_back("FV_REGISTRY=" + registry);
        env.push_back("FV_TEMP=" + temp_root);
        // Keeps the stalled scenario short: the fetch gives up and reports 12002 soon after 300 ms
        // without an answer.
        env.push_back("FV_READ_TIMEOUT_MS=300");
        return fvtest::run_program(args, env);
    }
    // The verdict test has already stopped the simulator at the end of its last row, so stop()
    // must bear a second call here.
    void TearDown() override
    {
        sim.stop();
        World::TearDown();
    }
};

TEST_F(FvconnectAlive, VerdictWordsAndExitStatus)
{
    struct Case {
        const char *scenario;
        std::vector<std::string> args;
        int status;
        const char *out;
    } cases[] = {
        {"open", {"alive"}, 0, "result 0\nalive\n"},
        {"open-notice", {"alive", "--stage", "3"}, 0, "result 1\nnotice\n"},
        {"portal-page-200", {"alive"}, 1, "result -1\nnot-alive\n"},
        // A fetch that fails is status 3 (2 is a usage error) and says why.
        {"no-network-stall", {"alive"}, 3, "result -2\nerror\nfetch 12002 timed out\n"},
        {"no-network-refused", {"alive", "--anonymous"}, 3, "result -2\nerror\nfetch 12029 cannot connect\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        sim.start(fvtest::sim_scenario(c.scenario));
        // The checks below are EXPECTs, not ASSERTs, so a wrong verdict still reaches sim.stop()
        // and the next scenario starts from a stopped simulator.
        RunResult r = fvc(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        sim.stop();
    }
}

TEST_F(FvconnectAlive, DeviceIdentityIsMadeOnceAndAnonymousOnRequest)
{
    sim.start(fvtest::sim_scenario("open"));
    // The BSSID in the form the login takes: 12 lower-case digits.
    ASSERT_EQ(fvc({"alive", "--ssid", "Cafe", "--bssid", "AA:bb:cc:dd:ee:FF", "--stamp", "9"}).status,
              0);
    RunResult uuid = fvc({"registry", "get", "Software\\Ferravel\\fvconnect", "DeviceUUID"});
    ASSERT_EQ(uuid.status, 0);
    // 36 characters of UUID and the line end; the substr further down cuts that line end off.
    ASSERT_EQ(uuid.out.size(), 37u);
    RunResult key = fvc({"registry", "get", "Software\\Ferravel\\fvconnect", "DeviceKey"});
    ASSERT_EQ(key.out.size(), 65u); // 32 bytes as hex

    ASSERT_EQ(fvc({"alive"}).status, 0);
    ASSERT_EQ(fvc({"--anonymous", "alive"}).status, 0);
    std::vector<fvtest::SimRequest> seen = sim.requests();
    // One request for each of the three alive runs. The registry commands between them send none,
    // so the indexes below follow the order of the alive runs.
    ASSERT_EQ(seen.size(), 3u);
    std::string device = uuid.out.substr(0, 36);
    EXPECT_EQ(seen[0].header("User-Agent").value_or(""),
              "Ferravel-Agent/3.0.129 (Linux - " + device + ") varnoe_wispr1");
    // The SSID goes out as hex, \"Cafe\" being 43 61 66 65; the BSSID loses its colons and
    // capitals; the stamp 9 arrives as q.
    EXPECT_NE(seen[0].target.find("&s=43616665&b=aabbccddeeff&q=9&a=1"), std::string::npos);
    EXPECT_EQ(seen[1].header("User-Agent"), seen[0].header("User-Agent"));
    EXPECT_EQ(seen[2].header("User-Agent").value_or(""),
              "Ferravel-Agent/3.0.129 (Linux - 00000000-0000-0000-0000-000000000000) "
              "varnoe_wispr1");
    // Read again after the anonymous run: neither it nor the second plain run may have put a new
    // key in place of the first.
    EXPECT_EQ(fvc({"registry", "get", "Software\\Ferravel\\fvconnect", "DeviceKey"}).out, key.out);
}

} // namespace
