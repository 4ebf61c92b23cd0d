// Shared by the simulator's tests: a private folder per test for scenario
// files, and the simulator started on one.
#ifndef FV_SIM_TEST_H
#define FV_SIM_TEST_H

#include "tests/support/sim.h"
#include "tests/support/testutil.h"

#include "base/settings.h"
#include "platform/registry/registry.h"

#include <memory>
#include <string>

namespace simtest {

class SimTest : public ::testing::Test {
protected:
    // A test that calls the library (a lookup against the simulator) logs:
    // the registry and temp root are the test's own.
    void SetUp() override
    {
        dir = fvtest::make_temp_dir("hotspot-sim");
        setenv("FV_REGISTRY", (dir + "/registry.db").c_str(), 1);
        setenv("FV_TEMP", dir.c_str(), 1);
        settings_reload();
        reg_reset();
    }
    // A simulator that ends unclean (a sanitizer's report, say) fails the
    // test that ran it.
    void TearDown() override
    {
        stop();
        reg_reset();
        unsetenv("FV_REGISTRY");
        unsetenv("FV_TEMP");
        settings_reload();
        fvtest::remove_tree(dir);
    }

    void stop()
    {
        if (sim && sim->running()) {
            EXPECT_EQ(sim->stop(), 0) << sim->stderr_text();
        }
        sim.reset();
    }

    /* scenario - writes the JSON text as a scenario file; its path. */
    std::string scenario(const std::string &json, const std::string &name = "scenario")
    {
        std::string path = dir + "/" + name + ".json";
        fvtest::write_file(path, json);
        return path;
    }

    /* start - the simulator on the JSON text. */
    fvtest::Sim &start(const std::string &json)
    {
        stop();
        sim = std::make_unique<fvtest::Sim>(scenario(json));
        return *sim;
    }

    /* alive - GET of the alive target from host, on the simulator's port 80. */
    fvtest::HttpAnswer alive(const std::string &host, const std::string &target,
                             const fvtest::SimHeaders &headers = {})
    {
        return fvtest::http_get(sim->address(), sim->http_port(), host, target, headers);
    }

    std::string dir;
    std::unique_ptr<fvtest::Sim> sim;
};

} // namespace simtest

#endif
