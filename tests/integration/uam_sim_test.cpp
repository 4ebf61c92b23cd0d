// The form login against the simulated portals: from the page the alive
// check's interception left, each login script signs on at its kind of
// portal (the portal says the fields were those a browser sends), the
// walk before sign-on ends on a portal that refreshes itself forever, and
// the password reaches neither the debug file nor the core log.
#include "tests/integration/sim_fixture.h"
#include "tests/support/sim.h"
#include "tests/support/testutil.h"
#include "tests/unit/connect/uam/uam_test.h"

#include "connect/log/log.h"
#include "connect/log/logmask.h"
#include "connect/core/session.h"
#include "connect/diag/diag.h"
#include "connect/html/html.h"
#include "connect/login/login.h"
#include "connect/uam/uam.h"

#include <algorithm>
#include <string.h>

using fvtest::Sim;
using fvtest::World;
using htmltest::owned;

namespace {

// The password of the shipped form scenarios.
const char *kPassword = "s3cret pass&=/\xc3\xa9";

class UamSim : public fvtest::SimSession {
protected:
    std::vector<int> results;
    std::string title, heading, login_url;

    void TearDown() override
    {
        logmask_clear();
        SimSession::TearDown();
    }

    // login - the alive check finds the network held; the template gets
    // the credentials, the password is registered with the log, and the
    // steps run from the page the interception left.
    void login(const std::string &readable_template, const char *user = "guest",
               const char *password = kPassword)
    {
        results.clear();
        ASSERT_EQ(alive_check(s->service.http, s->service.page, nullptr, 0, nullptr, 1, ALIVE_STAGE_BEFORE, 0,
                              nullptr, nullptr, nullptr, nullptr),
                  ALIVE_NOT_ALIVE);
        char *text = fv_strdup(uamtest::script(readable_template).c_str());
        ASSERT_EQ(script_update(&text, user, password), 0);
        ASSERT_EQ(logmask_register(password), 0);
        char *t = nullptr, *h = nullptr, *l = nullptr;
        const char *position = text;
        while (*position && results.size() < 10)
            results.push_back(uam_login(s->service.http, s->service.page, &position, &t, &h, &l));
        logmask_unregister(password);
        fv_str_clear_free(text);
        title = owned(t);
        heading = owned(h);
        login_url = owned(l);
    }

    // answers - what the portal made of each request on its own host.
    std::vector<std::string> answers()
    {
        std::vector<std::string> out;
        for (const auto &r : sim.requests())
            if (r.host == sim.host("portal"))
                out.push_back(r.method + " " + r.target + " -> " + r.answer);
        return out;
    }
    std::string joined()
    {
        std::string out;
        for (const auto &a : answers())
            out += a + "\n";
        return out;
    }
};

TEST_F(UamSim, EveryPortalKindSignsOn)
{
    struct Case {
        const char *scenario;
        const char *script; // a template, uamtest::script notation
        size_t steps;
    } cases[] = {
        {"redirect-302", "username=@u^password=@p", 1},
        {"form-post", "username=@u^password=@p", 1},
        {"form-get-query", "user=@u^pass=@p", 1},
        {"form-hidden-cookie", "UserName=@u^Password=@p", 1},
        {"form-two-forms", "user=@u^pass=@p", 1},
        {"form-terms-checkbox", "username=@u^password=@p^newsletter=on", 1},
        {"form-radio-plans", "username=@u^password=@p^plan=day", 1},
        {"form-image-submit", "username=@u^password=@p", 1},
        {"form-action-empty", "username=@u^password=@p", 1},
        {"form-action-hash", "username=@u^password=@p", 1},
        {"form-action-query", "username=@u^password=@p", 1},
        {"form-splash-link", "before=/login?accepted^username=@u^password=@p", 1},
        {"form-frame", "before=frame/login^username=@u^password=@p", 1},
        {"form-chain", "username=@u^password=@p", 1},
        {"form-after-chain", "username=@u^password=@p^after=activate", 1},
        {"form-two-step", "username=@u^|^password=@p", 2},
        {"form-click-through", "form=#0", 1},
        {"form-click-through-two-step", "form=#0^|^form=connect", 2},
        {"form-ordered-query", "username=@u^password=@p", 1},
        {"gateway-307", "username=@u^password=@p", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        start(c.scenario);
        const bool plain = strcmp(c.scenario, "redirect-302") == 0;
        login(c.script, "guest", plain ? "guest-pass" : kPassword);
        EXPECT_EQ(results, std::vector<int>(c.steps, 0));
        EXPECT_TRUE(sim.signed_on()) << joined();
        if (!plain) {
            std::vector<std::string> a = answers();
            EXPECT_TRUE(std::any_of(a.begin(), a.end(), [](const std::string &x) {
                return x.find("-> portal: signed on") != std::string::npos &&
                       x.find("the fields a browser sends") != std::string::npos;
            })) << joined();
        }
        EXPECT_TRUE(online());
        sim.stop();
    }
}

TEST_F(UamSim, WhatTheWalkShowsOnTheWay)
{
    // The login page's title and heading, and the address the form went to.
    start("form-post");
    login("username=@u^password=@p");
    EXPECT_EQ(title, "Hotspot sign-on");
    EXPECT_EQ(heading, "Welcome to the hotspot");
    EXPECT_EQ(login_url, "http://portal.hotspot.test/login/submit");
    sim.stop();

    // A chain of redirects: the delayed refresh is waited for.
    start("form-chain");
    fvtest::sleeps.clear();
    login("username=@u^password=@p");
    EXPECT_EQ(fvtest::sleeps, std::vector<uint32_t>{2000});
    std::vector<std::string> want = {
        "GET /start -> portal: chain: meta refresh",
        "GET /hop/1 -> portal: chain: script",
        "GET /hop/2 -> portal: chain: meta refresh after 2 s",
        "GET /hop/3 -> portal: chain: location.replace",
        "GET /login -> portal: login page",
        "POST /login -> portal: signed on as guest: the fields a browser sends",
    };
    EXPECT_EQ(answers(), want);
    sim.stop();

    // The gateway's 307 is followed, its chunked answers are read.
    start("gateway-307");
    login("username=@u^password=@p");
    std::vector<fvtest::SimRequest> seen = sim.requests();
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0].status, 307);
    EXPECT_EQ(seen[1].version, "HTTP/1.0");
    EXPECT_FALSE(seen[2].header("Cookie"));
    fvtest::HttpAnswer page = fvtest::http_get(sim.address(), 80, "portal.hotspot.test", "/login");
    EXPECT_EQ(page.header("Transfer-Encoding").value_or(""), "chunked");
}

// The portal's check is real: scripts that leave out what a person does
// are refused, and say why.
TEST_F(UamSim, RefusedSubmissionsSayWhy)
{
    struct Case {
        const char *scenario, *script, *why;
    } cases[] = {
        {"form-terms-checkbox", "username=@u^password=@p",
         "refused: field \"newsletter\"=\"on\" was not expected (a browser does not send it)"},
        {"form-radio-plans", "username=@u^password=@p", "refused: field \"plan\" has the wrong value"},
        {"form-post", "username=@u^password=@p^-login=", "refused: field \"login\" missing"},
        {"form-hidden-cookie", "UserName=@u^Password=wrong",
         "refused: field \"Password\" has the wrong value"},
        {"form-ordered-query", "+lang=en^username=@u^password=@p",
         "refused: field 1 is \"lang\", not \"mac\" (the page gives the fields in this order)"},
        {"form-two-step", "username=nobody^|^password=@p",
         "refused: field \"username\" has the wrong value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.scenario);
        start(c.scenario);
        login(c.script);
        EXPECT_FALSE(sim.signed_on());
        EXPECT_NE(joined().find(c.why), std::string::npos) << joined();
        sim.stop();
    }

    // Fields right, but the pages after sign-on not walked to their end.
    start("form-after-chain");
    login("username=@u^password=@p");
    EXPECT_FALSE(sim.signed_on());
    EXPECT_NE(joined().find("step accepted as guest"), std::string::npos) << joined();
}

TEST_F(UamSim, TheWalkEndsOnAPortalThatRefreshesForever)
{
    start("form-refresh-forever");
    login("username=@u^password=@p");
    EXPECT_EQ(results, std::vector<int>{0});
    EXPECT_FALSE(sim.signed_on());
    // The interception's Location, then 19 refreshes: 20 before sign-on;
    // 21 more after it.
    EXPECT_EQ(answers().size(), static_cast<size_t>(UAM_BEFORE_REDIRECTS + UAM_AFTER_BUDGET + 1))
        << debug_log();
    EXPECT_NE(debug_log().find("Redirect limit of 20 reached before sign-on - skipping login\n"),
              std::string::npos);
}

// With the debug file and the core log on, a GET-form and a POST-form
// login leave the password in neither, in any form it could take.
TEST_F(UamSim, ThePasswordReachesNoLog)
{
    const std::vector<std::string> forms = {
        kPassword, "s3cret+pass%26%3D%2F%C3%A9", "s3cret+pass%26%3d%2f%c3%a9",
        "s3cret%20pass%26%3D%2F%C3%A9", "s3cret%20pass%26%3d%2f%c3%a9",
        // Its telling pieces too: a mask must not leave the tail behind.
        "pass&=/", "pass%26%3D", "pass%26%3d"};
    const char *scenarios[] = {"form-get-query", "form-post"};
    const char *scripts[] = {"user=@u^pass=@p^+echo=@p", "username=@u^password=@p^+echo=@p"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(scenarios[i]);
        start(scenarios[i]);
        config_apply("<log><id>1</id><status>1</status></log>", 39);
        corelog_clear(CORELOG_DEBUG);
        // A login that signs on, then one whose "+echo" entry puts the
        // password into an added field as well, so that the "Adding input"
        // line carries it (the portal refuses that field).
        login(std::string(scripts[i]).substr(0, strlen(scripts[i]) - 9));
        EXPECT_TRUE(sim.signed_on());
        sim.set_signed_on(false);
        login(scripts[i]);
        expect_in_no_log(forms);
        const std::string core = core_log(), file = debug_log();
        // The lines were there, masked.
        EXPECT_NE(file.find("Adding input 'echo'='****'\n"), std::string::npos);
        EXPECT_NE(core.find("Adding input 'echo'='****'\n"), std::string::npos);
        if (i == 0) {
            EXPECT_NE(file.find("HTTP GET: http://portal.hotspot.test/auth?zone=lobby&user=guest&pass=**** "),
                      std::string::npos);
            EXPECT_NE(file.find("HTTP GET: http://portal.hotspot.test/auth?echo=****&zone=lobby&user=guest&pass=**** "),
                      std::string::npos);
        }
        sim.stop();
    }
}

} // namespace
