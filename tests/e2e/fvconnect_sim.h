// Shared by the end-to-end tests that run fvconnect beside the simulator:
// a private world, the simulator on a shipped scenario, and fvconnect run
// with the simulator's client environment and the world's registry.
#ifndef FV_E2E_FVCONNECT_SIM_H
#define FV_E2E_FVCONNECT_SIM_H

#include "tests/support/sim.h"
#include "tests/support/testutil.h"

#include <string>
#include <vector>

namespace fvtest {

// The device that the login scenarios' directories know (its UUID and
// its 32-byte key in hex).
inline constexpr char kDeviceUuid[] = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
inline constexpr char kDeviceKeyHex[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

class FvconnectSim : public World {
protected:
    Sim sim;
    std::vector<std::string> extra_env;

    // start - the simulator on the shipped scenario name.
    void start(const std::string &scenario) { sim.start(sim_scenario(scenario)); }
    // start_device - the simulator, and fvconnect's identity that device's.
    void start_device(const std::string &scenario)
    {
        start(scenario);
        const char *key = "Software\\Ferravel\\fvconnect";
        ASSERT_EQ(fvc({"registry", "set", key, "DeviceUUID", "--string", kDeviceUuid}).status, 0);
        ASSERT_EQ(fvc({"registry", "set", key, "DeviceKey", "--binary", kDeviceKeyHex}).status, 0);
    }
    // uploaded_core_log - the body of the last core-log upload the
    // simulator saw, or empty.
    std::string uploaded_core_log()
    {
        std::string body;
        for (const auto &r : sim.requests())
            if (r.target.rfind("/log_upload?sig=", 0) == 0)
                body = r.body;
        return body;
    }
    void TearDown() override
    {
        sim.stop();
        World::TearDown();
    }
    RunResult fvc(std::vector<std::string> args)
    {
        args.insert(args.begin(), FVCONNECT_PATH);
        std::vector<std::string> env = sim.env_entries();
        env.push_back("FV_REGISTRY=" + registry);
        env.push_back("FV_TEMP=" + temp_root);
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        return run_program(args, env);
    }
};

} // namespace fvtest

#endif
