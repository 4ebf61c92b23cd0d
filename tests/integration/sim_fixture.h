/*
 * sim_fixture.h - what the tests against hotspot-sim share: a World with
 * the simulator started on a scenario, its client environment set, the
 * debug log on and a session of one device made in that world.
 */
#ifndef FV_TEST_SIM_FIXTURE_H
#define FV_TEST_SIM_FIXTURE_H

#include "tests/support/sim.h"
#include "tests/support/testutil.h"

#include "connect/log/log.h"
#include "connect/core/session.h"
#include "connect/diag/diag.h"

#include <string>

namespace fvtest {

/* The device identity of the session. */
inline constexpr char sim_device_uuid[] = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";

class SimSession : public World {
protected:
    Sim sim;
    fv_session *s = nullptr;

    // start - the simulator on a shipped scenario name or on scenario text
    // (one that runs is stopped first).
    void start(const std::string &scenario, bool is_text = false)
    {
        static const uint8_t type[16] = {};
        std::string path = sim_scenario(scenario);
        if (is_text) {
            path = dir + "/scenario.json";
            write_file(path, scenario);
        }
        DEZedarurDeinit(s);
        s = nullptr;
        if (sim.running())
            sim.stop();
        sim.start(path);
        for (const auto &[name, value] : sim.env())
            set_env(name.c_str(), value.c_str());
        enable_debug_log();
        config_apply(nullptr, 0);
        s = DEZedarurInit("Linux", sim_device_uuid, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                          type, nullptr, 0);
        ASSERT_NE(s, nullptr);
        sim.reset();
    }
    void TearDown() override
    {
        DEZedarurDeinit(s);
        config_apply(nullptr, 0);
        sim.stop();
        World::TearDown();
    }
};

} // namespace fvtest

#endif /* FV_TEST_SIM_FIXTURE_H */
