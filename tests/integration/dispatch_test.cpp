// The sign-on dispatch against the simulated portals: from the page the
// alive check's interception left, a portal without a gateway message goes
// to the form login, every step of the script runs, the places keep what
// the first step reported, and the result is the last step's.
#include "tests/integration/sim_fixture.h"
#include "tests/support/sim.h"
#include "tests/support/testutil.h"

#include "connect/core/session.h"
#include "connect/login/login.h"
#include "platform/system/system.h"

#include <string.h>

namespace {

class Dispatch : public fvtest::SimSession {
protected:
    char *title = nullptr, *heading = nullptr, *login_url = nullptr;

    void TearDown() override
    {
        fv_free(title);
        fv_free(heading);
        fv_free(login_url);
        SimSession::TearDown();
    }

    // sign_on - the alive check finds the portal, then the dispatch runs
    // the instructions from the page it left.
    int sign_on(const std::string &instructions)
    {
        EXPECT_EQ(alive_check(s->service.http, s->service.page, nullptr, 0, nullptr, 1,
                              ALIVE_STAGE_BEFORE, 0, nullptr, nullptr, nullptr, nullptr),
                  ALIVE_NOT_ALIVE);
        size_t from = debug_log_lines().size();
        int ret = portal_sign_on(&s->service, &s->login, instructions.c_str(), &title, &heading,
                                 &login_url);
        log = debug_log_lines(from);
        return ret;
    }

    std::vector<std::string> log;

    int count(const std::string &line) const
    {
        int n = 0;
        for (const auto &l : log)
            n += l == line;
        return n;
    }
};

TEST_F(Dispatch, EveryStepRunsAndThePlacesKeepTheFirstReport)
{
    start("form-two-step");
    EXPECT_EQ(sign_on("username=guest\x01|\x01password=s3cret pass&=/\xc3\xa9"), 0);
    EXPECT_TRUE(sim.signed_on());
    EXPECT_NE(s->login.wispr_result, 0);
    EXPECT_EQ(count("Submitting form to http://portal.hotspot.test/step1\n"), 1);
    EXPECT_EQ(count("Submitting form to http://portal.hotspot.test/step2\n"), 1);
    EXPECT_EQ(count("UAM login complete.\n"), 1);
    // The first step's login page and its submission address stay.
    ASSERT_NE(login_url, nullptr);
    EXPECT_STREQ(login_url, "http://portal.hotspot.test/step1");
    ASSERT_NE(title, nullptr);
}

TEST_F(Dispatch, ThePlacesOfAnEarlierAttemptAreReleasedFirst)
{
    start("form-post");
    title = fv_strdup("an earlier portal");
    login_url = fv_strdup("http://earlier.test/login");
    EXPECT_EQ(sign_on("username=guest\x01password=s3cret pass&=/\xc3\xa9"), 0);
    ASSERT_NE(login_url, nullptr);
    EXPECT_STREQ(login_url, "http://portal.hotspot.test/login/submit");
    ASSERT_NE(title, nullptr);
    EXPECT_STRNE(title, "an earlier portal");
}

TEST_F(Dispatch, EmptyInstructionsStillRunOneFailingStep)
{
    start("form-post");
    EXPECT_EQ(sign_on(""), -1);
    EXPECT_EQ(count("UAM login complete.\n"), 1);
    EXPECT_FALSE(sim.signed_on());
}

} // namespace
