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

class FvconnectSim : public World {
protected:
    Sim sim;
    std::vector<std::string> extra_env;

    // start - the simulator on the shipped scenario name.
    void start(const std::string &scenario) { sim.start(sim_scenario(scenario)); }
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
