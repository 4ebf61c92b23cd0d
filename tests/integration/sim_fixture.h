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
#include "connect/login/login.h"

#include <string>
#include <vector>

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
        new_session();
        sim.reset();
    }
    // new_session - the session made anew (a fresh transport).
    void new_session()
    {
        static const uint8_t type[16] = {};
        DEZedarurDeinit(s);
        s = DEZedarurInit("Linux", sim_device_uuid, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                          type, nullptr, 0);
        ASSERT_NE(s, nullptr);
    }
    // online - the alive check after sign-on (redirects followed) finds
    // the Internet.
    bool online()
    {
        return alive_check(s->service.http, s->service.page, nullptr, 0, nullptr, 1, ALIVE_STAGE_AFTER, 1,
                           nullptr, nullptr, nullptr, nullptr) == ALIVE_OK;
    }
    // core_log - the core log's text so far.
    std::string core_log()
    {
        std::vector<char> buf(CORELOG_DEBUG_CAPACITY + 1);
        int len = corelog_copy_text(CORELOG_DEBUG, buf.data(), buf.size());
        EXPECT_GT(len, 0);
        return len > 0 ? std::string(buf.data(), static_cast<size_t>(len)) : std::string();
    }
    // expect_in_no_log - none of the texts in the debug file or the core
    // log.
    void expect_in_no_log(const std::vector<std::string> &texts)
    {
        const std::string core = core_log(), file = debug_log();
        for (const auto &t : texts) {
            EXPECT_EQ(file.find(t), std::string::npos) << t;
            EXPECT_EQ(core.find(t), std::string::npos) << t;
        }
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
