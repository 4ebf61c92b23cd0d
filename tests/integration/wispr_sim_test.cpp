// The WISPr sign-on and logoff against the simulated gateway: from the page
// the alive check's interception left, through redirect pages and Proxy
// messages, the login post (which the gateway accepts only as the exact
// form text), the replies and polls, to the logoff; the places written on
// every way out, the delays through the recording sleep, and the password
// in neither log.
#include "tests/integration/sim_fixture.h"
#include "tests/support/sim.h"
#include "tests/support/testutil.h"

#include "connect/core/session.h"
#include "connect/diag/diag.h"
#include "connect/log/log.h"
#include "connect/log/logmask.h"
#include "connect/login/login.h"
#include "connect/wispr/wispr.h"

#include <string.h>

namespace {

// The credentials of the shipped gateway scenarios, and the form text
// the client must send for them.
const char *kUser = "road warrior&co";
const char *kPassword = "s3cret pass&=/\xc3\xa9";
const char *kForm = "UserName=road+warrior%26co&Password=s3cret+pass%26%3D%2F%C3%A9&button=Login&"
                    "FNAME=0&OriginatingServer=http://www.ferravel.net/";
const char *kLoginUrl = "https://portal.hotspot.test/wispr/login?zone=lobby&lang=en";
const char *kLogoffUrl = "http://portal.hotspot.test/wispr/logoff";

// script - a login script's step: "^" for the separator 0x01.
std::string script(const std::string &readable)
{
    std::string out = readable;
    for (auto &c : out)
        if (c == '^')
            c = '\x01';
    return out;
}

std::string credentials(const char *domains = "hotspot.test")
{
    return script(std::string("UserName=") + kUser + "^Password=" + kPassword +
                  (domains ? std::string("^#d=") + domains : ""));
}

// What the places held before a sign-on, so that a place left alone shows.
const char *kOld = "(old)";

class WisprSim : public fvtest::SimSession {
protected:
    int32_t result = 0;
    char *logout_url = nullptr, *location_name = nullptr, *access_location = nullptr,
         *hotspot_message = nullptr, *login_url = nullptr;
    std::string alive_url; // the alive check's request, which the gateway held up
    size_t log_from = 0;

    // run - the simulator on a scenario (a shipped name, or text), the
    // one before stopped.
    void run(const std::string &scenario, bool is_text = false)
    {
        if (sim.running())
            sim.stop();
        start(scenario, is_text);
    }
    void TearDown() override
    {
        release();
        logmask_clear();
        SimSession::TearDown();
    }
    void release()
    {
        for (char **p : {&logout_url, &location_name, &access_location, &hotspot_message, &login_url}) {
            fv_free(*p);
            *p = nullptr;
        }
    }

    // login - the alive check finds the network held; the places hold
    // kOld; the password is registered with the log as a login does
    // (unless told not to); the sign-on runs from the page the
    // interception left.
    void login(const std::string &text, bool register_password = true)
    {
        release();
        for (char **p : {&logout_url, &location_name, &access_location, &hotspot_message, &login_url})
            *p = fv_strdup(kOld);
        fvtest::sleeps.clear();
        uint64_t first = sim.reset();
        ASSERT_EQ(alive_check(s->service.http, s->service.page, nullptr, 0, nullptr, 1,
                              ALIVE_STAGE_BEFORE, 0, nullptr, nullptr, nullptr, nullptr),
                  ALIVE_NOT_ALIVE);
        alive_url = sim.requests(first).at(0).url;
        sim.reset();
        log_from = debug_log_lines().size();
        if (register_password) {
            ASSERT_EQ(logmask_register(kPassword), 0);
        }
        result = wispr_login(s->service.http, s->service.page, text.c_str(), &logout_url,
                             &location_name, &access_location, &hotspot_message, &login_url);
        if (register_password)
            logmask_unregister(kPassword);
    }

    // requests - what the client asked after the alive check, as "METHOD
    // URL -> answer".
    std::vector<std::string> requests()
    {
        std::vector<std::string> out;
        for (const auto &r : sim.requests())
            out.push_back(r.method + " " + r.url + " -> " + r.answer);
        return out;
    }
    std::string joined()
    {
        std::string out;
        for (const auto &r : requests())
            out += r + "\n";
        return out;
    }
    size_t posts()
    {
        size_t n = 0;
        for (const auto &r : sim.requests())
            n += r.method == "POST";
        return n;
    }
    // logged - the sign-on's log lines, each without its stamp.
    std::string logged()
    {
        std::string out;
        std::vector<std::string> lines = debug_log_lines(log_from);
        for (const auto &l : lines)
            out += l;
        return out;
    }
    bool has_line(const std::string &line) { return logged().find(line) != std::string::npos; }
    static std::string text(const char *t) { return t ? t : "(none)"; }
};

// The Redirect in the intercepted page: no discovery fetch, one POST of
// the exact form text, "Login successful", every place written; then the
// logoff.
TEST_F(WisprSim, RedirectAtOnceThenLogoff)
{
    run("wispr-redirect");
    login(credentials());
    EXPECT_EQ(result, 0);
    ASSERT_EQ(sim.requests().size(), 1u) << joined();
    const fvtest::SimRequest post = sim.requests()[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.url, kLoginUrl);
    EXPECT_EQ(post.body, kForm);
    EXPECT_EQ(post.header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
    EXPECT_EQ(post.answer, "wispr: login accepted as road warrior&co: the client's form text: 50");
    EXPECT_TRUE(has_line("Login successful\n"));
    EXPECT_EQ(text(logout_url), kLogoffUrl);
    EXPECT_EQ(text(location_name), "ACME Hotspot, Gate 1");
    EXPECT_EQ(text(access_location), "isocc=us,cc=1,ac=408,network=ACME_Hotspot");
    EXPECT_EQ(text(hotspot_message), "Welcome to ACME Hotspot");
    EXPECT_EQ(text(login_url), kLoginUrl);
    EXPECT_TRUE(fvtest::sleeps.empty());
    EXPECT_TRUE(online());

    EXPECT_EQ(wispr_logoff(s->service.http, s->service.page, logout_url), 0);
    EXPECT_NE(debug_log().find("Logoff Reply Information:\n    Message Type:       130\n"
                               "    Response Code:      150\n"),
              std::string::npos);
    EXPECT_NE(debug_log().find("WISPr logoff succeeded\n"), std::string::npos);
    EXPECT_FALSE(sim.signed_on());
}

// The originating server is the setting; the gateway checks every part
// of the form text and says what was wrong.
TEST_F(WisprSim, TheFormTextIsExact)
{
    set_env("FV_WISPR_ORIGIN", "https://start.fv.test/home");
    run("wispr-redirect");
    login(credentials());
    EXPECT_EQ(result, 100);
    EXPECT_EQ(sim.requests().at(0).answer,
              "wispr: refused: OriginatingServer is \"https://start.fv.test/home\", not "
              "\"http://www.ferravel.net/\"");

    run("{\"portal\": {\"kind\": \"wispr\", \"credentials\": [{\"username\": \"road warrior&co\", "
          "\"password\": \"s3cret pass&=/\\u00e9\"}], \"wispr\": {\"origin\": \"https://start.fv.test/home\"}}}",
          true);
    login(credentials());
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(sim.signed_on()) << joined();

    struct Case {
        std::string script, why;
    } cases[] = {
        {script("UserName=road warrior&co^Password=wrong^#d=hotspot.test"),
         "refused: wrong password for road warrior&co (not shown)"},
        {script("UserName=nobody^Password=x^#d=hotspot.test"), "refused: no user \"nobody\""},
    };
    set_env("FV_WISPR_ORIGIN", "");
    for (const Case &c : cases) {
        run("wispr-redirect");
        login(c.script);
        EXPECT_EQ(result, 100);
        EXPECT_EQ(sim.requests().at(0).answer, "wispr: " + c.why);
        EXPECT_TRUE(has_line("Login failed: Login refused (100)\n"));
        EXPECT_FALSE(sim.signed_on());
    }
}

// The Redirect only after one or two redirect pages (a 302, then a meta
// refresh); a chain longer than the discovery allows ends without a post.
TEST_F(WisprSim, RedirectAfterRedirectPages)
{
    run("wispr-after-redirects");
    login(credentials());
    EXPECT_EQ(result, 0);
    std::vector<std::string> want = {
        "GET http://portal.hotspot.test/wispr/hop/1 -> wispr: redirect page 1",
        "GET http://portal.hotspot.test/wispr/welcome -> wispr: Redirect after the redirect pages",
        std::string("POST ") + kLoginUrl + " -> wispr: login accepted as road warrior&co: the client's "
                                           "form text: 50",
    };
    EXPECT_EQ(requests(), want);
    EXPECT_TRUE(has_line("No WISPAccessGatewayParam tag found\n"));
    EXPECT_TRUE(has_line("Trying redirection page http://portal.hotspot.test/wispr/hop/1\n"));
    EXPECT_TRUE(has_line("Trying redirection page http://portal.hotspot.test/wispr/welcome\n"));

    const std::string gateway = "{\"portal\": {\"kind\": \"wispr\", \"wispr\": {\"redirects\": ";
    run(gateway + "1}}}", true);
    login(credentials());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(requests().size(), 2u) << joined();
    EXPECT_TRUE(sim.signed_on());

    run(gateway + "25}}}", true);
    login(credentials());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(requests().size(), static_cast<size_t>(WISPR_DISCOVERY_REDIRECTS)) << joined();
    EXPECT_EQ(posts(), 0u);
    EXPECT_TRUE(has_line("HTTP ERROR: authentication domain no URL\n"));
    EXPECT_EQ(text(login_url), "(none)");
    EXPECT_EQ(text(location_name), kOld);
}

TEST_F(WisprSim, ProxyMessages)
{
    // No NextURL, delay 2, twice: the page's own final URL (the alive
    // URL the gateway held up) is fetched again after each wait.
    run("wispr-proxy-same-url");
    login(credentials());
    EXPECT_EQ(result, 0);
    std::vector<fvtest::SimRequest> seen = sim.requests();
    ASSERT_EQ(seen.size(), 3u) << joined();
    EXPECT_EQ(seen[0].url, alive_url);
    EXPECT_EQ(seen[0].answer, "wispr: proxy 2 of 2 (110/200, no NextURL, delay 2)");
    EXPECT_EQ(seen[1].url, alive_url);
    EXPECT_EQ(seen[1].answer, "wispr: Redirect in a comment of the page");
    EXPECT_EQ(seen[2].method, "POST");
    EXPECT_EQ(fvtest::sleeps, (std::vector<uint32_t>{2000, 2000}));
    EXPECT_TRUE(has_line("Proxy Information:\n    Message Type:       110\n    Response Code:      200\n"
                         "    Next URL:           (null)\n    Delay:              2\n"));

    // A NextURL, then a Proxy without one: the same URL again; a delay of
    // 0 is waited for too.
    run("wispr-proxy-next-url");
    login(credentials());
    EXPECT_EQ(result, 0);
    std::vector<std::string> want = {
        "GET http://portal.hotspot.test/wispr/proxy -> wispr: proxy 2 of 2 (110/200, no NextURL, delay 0)",
        "GET http://portal.hotspot.test/wispr/proxy -> wispr: Redirect in a comment of the page",
        std::string("POST ") + kLoginUrl + " -> wispr: login accepted as road warrior&co: the client's "
                                           "form text: 50",
    };
    EXPECT_EQ(requests(), want);
    EXPECT_EQ(fvtest::sleeps, (std::vector<uint32_t>{1000, 0}));

    // Response code 0: not followed.
    run("wispr-proxy-invalid");
    login(credentials());
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(requests().empty()) << joined();
    EXPECT_TRUE(has_line("Invalid proxy message\n"));
    EXPECT_EQ(text(hotspot_message), "(none)");

    // Ten in a row: the tenth fetch ends the sign-on, although it brought
    // the Redirect; nine are followed to the end.
    run("wispr-proxy-ten");
    login(credentials());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(requests().size(), 10u) << joined();
    EXPECT_EQ(requests().back(),
              "GET http://portal.hotspot.test/wispr/proxy -> wispr: Redirect in a comment of the page");
    EXPECT_EQ(posts(), 0u);
    run("{\"portal\": {\"kind\": \"wispr\", \"wispr\": {\"proxies\": [{\"repeat\": 9}]}}}", true);
    login(credentials());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(requests().size(), 10u) << joined();
    EXPECT_EQ(posts(), 1u);
}

// The login URL must be allowed by the script's domains: outside them no
// POST is made; a domain list that names its host lets it through, over
// the simulator's own CA.
TEST_F(WisprSim, TheLoginUrlMustBeInTheDomains)
{
    run("wispr-login-elsewhere");
    login(credentials("hotspot.test"));
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(requests().empty()) << joined();
    EXPECT_TRUE(has_line("HTTP ERROR: authentication domain mismatch\n"));
    // The places tell where the hotspot is, all the same.
    EXPECT_EQ(text(login_url), "https://login.roaming.test/wispr/login?zone=lobby&lang=en");
    EXPECT_EQ(text(location_name), "ACME Hotspot, Gate 1");
    EXPECT_EQ(text(hotspot_message), "(none)");
    EXPECT_EQ(text(logout_url), kOld);

    login(credentials("hotspot.test,roaming.test"));
    EXPECT_EQ(result, 0);
    ASSERT_EQ(requests().size(), 1u);
    EXPECT_EQ(sim.requests()[0].server_name, "login.roaming.test");
    EXPECT_TRUE(sim.signed_on());

    // A plain-HTTP login URL is refused under a domain list, taken
    // without one.
    run("{\"portal\": {\"kind\": \"wispr\", \"wispr\": {\"login_scheme\": \"http\"}}}", true);
    login(credentials("*"));
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(has_line("HTTP ERROR: authentication domain https required\n"));
    EXPECT_EQ(posts(), 0u);
    login(credentials(nullptr));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(posts(), 1u);
}

TEST_F(WisprSim, RepliesAndPolls)
{
    // Pending, then 50 at the first poll, after the gateway's delay.
    run("wispr-pending");
    login(credentials());
    EXPECT_EQ(result, 0);
    std::vector<std::string> want = {
        std::string("POST ") + kLoginUrl + " -> wispr: login accepted as road warrior&co: the client's "
                                           "form text: 201, ticket 1",
        "GET http://portal.hotspot.test/wispr/results?ticket=1 -> wispr: poll 1 of ticket 1: 50",
    };
    EXPECT_EQ(requests(), want);
    EXPECT_EQ(fvtest::sleeps, std::vector<uint32_t>{3000});
    const std::string log = logged();
    size_t pending = log.find("Login pending\n"), success = log.find("Login successful\n");
    EXPECT_NE(pending, std::string::npos);
    EXPECT_NE(success, std::string::npos);
    EXPECT_LT(pending, success);
    EXPECT_EQ(text(logout_url), kLogoffUrl);
    EXPECT_EQ(text(hotspot_message), "Welcome");

    // Several polls all go to the first LoginResultsURL; a delay past the
    // cap is cut to 60 seconds.
    run("{\"portal\": {\"kind\": \"wispr\", \"wispr\": {\"reply\": \"pending\", \"pending_polls\": 2, "
          "\"poll_delay\": 100}}}",
          true);
    login(credentials());
    EXPECT_EQ(result, 0);
    std::vector<fvtest::SimRequest> seen = sim.requests();
    ASSERT_EQ(seen.size(), 4u) << joined();
    for (size_t i = 1; i < 4; i++)
        EXPECT_EQ(seen[i].url, "http://portal.hotspot.test/wispr/results?ticket=1");
    EXPECT_EQ(fvtest::sleeps, (std::vector<uint32_t>{60000, 60000, 60000}));
    EXPECT_TRUE(has_line("Gateway delay of 100 seconds capped at 60\n"));

    // 100 with its message: the result, the line, the hotspot message; the
    // other places too, but not the logout URL.
    run("wispr-reject");
    login(credentials());
    EXPECT_EQ(result, 100);
    EXPECT_TRUE(has_line("Login failed: Your account has expired (100)\n"));
    EXPECT_EQ(text(hotspot_message), "Your account has expired");
    EXPECT_EQ(text(location_name), "ACME Hotspot, Gate 1");
    EXPECT_EQ(text(access_location), "isocc=us,cc=1,ac=408,network=ACME_Hotspot");
    EXPECT_EQ(text(login_url), kLoginUrl);
    EXPECT_EQ(text(logout_url), kOld);
    EXPECT_FALSE(sim.signed_on());

    // Pending without a LoginResultsURL: 201.
    run("wispr-pending-no-results-url");
    login(credentials());
    EXPECT_EQ(result, 201);
    EXPECT_TRUE(has_line("Login pending\nNo LoginResultsURL supplied for polling\n"
                         "Login failed: Please wait (201)\n"));
    EXPECT_EQ(text(hotspot_message), "Please wait");

    // A 302 to the reply.
    run("wispr-reply-redirect");
    login(credentials());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(requests().back(),
              "GET http://portal.hotspot.test/wispr/result -> wispr: the reply the login redirected to: 50");
    EXPECT_TRUE(has_line("Login successful\n"));
    EXPECT_EQ(text(logout_url), kLogoffUrl);
}

// The outcomes without a verdict give 0, without "Login successful" and
// without touching the logout URL; the alive check decides.
TEST_F(WisprSim, NoVerdictLeavesItToTheAliveCheck)
{
    run("wispr-reply-no-block");
    login(credentials());
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(has_line("No WISPAccessGatewayParam tag found in response\n"));
    EXPECT_FALSE(has_line("Login successful\n"));
    EXPECT_EQ(text(logout_url), kOld);
    EXPECT_EQ(text(hotspot_message), "(none)");
    EXPECT_TRUE(online());

    // Pending for ever: 50 polls, each answer read, then no more.
    run("wispr-pending-forever");
    login(credentials());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(requests().size(), static_cast<size_t>(1 + WISPR_POLL_MAX)) << joined();
    EXPECT_TRUE(has_line("Login still pending after 50 polls\n"));
    EXPECT_FALSE(has_line("Login successful\n"));
    EXPECT_EQ(text(logout_url), kOld);
    EXPECT_TRUE(fvtest::sleeps.empty());
    EXPECT_FALSE(online());

    // Pages that only ever refresh: 20 are followed in a row.
    run("wispr-reply-redirect-forever");
    login(credentials());
    EXPECT_EQ(result, 0);
    EXPECT_EQ(requests().size(), static_cast<size_t>(1 + WISPR_REPLY_REDIRECTS)) << joined();
    EXPECT_TRUE(has_line("No WISPAccessGatewayParam tag found after 20 redirects\n"));
}

// A failure before the post writes the places too; a script without a step
// writes none.
TEST_F(WisprSim, WhatFailuresWrite)
{
    run("wispr-redirect");
    login(script("Password=x^#d=hotspot.test"));
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(has_line("No WISPr username provided by server\n"));
    EXPECT_EQ(text(hotspot_message), "(none)");
    EXPECT_EQ(text(login_url), "(none)");
    EXPECT_EQ(text(location_name), kOld);
    EXPECT_TRUE(requests().empty());

    login(script("UserName=u^#d=hotspot.test"));
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(has_line("No password provided by server\n"));

    login("");
    EXPECT_EQ(result, -1);
    for (char *p : {logout_url, location_name, access_location, hotspot_message, login_url})
        EXPECT_EQ(text(p), kOld);
    EXPECT_TRUE(requests().empty());

    // The places may be absent.
    login(credentials());
    result = wispr_login(s->service.http, s->service.page, credentials().c_str(), nullptr, nullptr,
                         nullptr, nullptr, nullptr);
    EXPECT_EQ(result, -1); // the page now holds the gateway's reply, no Redirect
}

// Every allocation of a sign-on may fail: each failure ends it cleanly
// (the sanitizer's leak check sees what it leaves), the session stays
// usable, and without a failure it signs on.
TEST_F(WisprSim, EveryAllocationFailureIsSurvived)
{
    run("wispr-pending");
    const std::string step = credentials();
    long n = 1;
    for (; n < 2000; n++) {
        // A transport of its own each time: the request count of one
        // handle stays that of one sign-on.
        new_session();
        sim.set_signed_on(false);
        login("", false); // the places' old texts, the alive check, nothing signed on
        sim.set_signed_on(false);
        ASSERT_EQ(alive_check(s->service.http, s->service.page, nullptr, 0, nullptr, 1,
                              ALIVE_STAGE_BEFORE, 0, nullptr, nullptr, nullptr, nullptr),
                  ALIVE_NOT_ALIVE);
        fv_alloc_fail_after(n);
        result = wispr_login(s->service.http, s->service.page, step.c_str(), &logout_url,
                             &location_name, &access_location, &hotspot_message, &login_url);
        long made = fv_alloc_fail_after(0);
        EXPECT_FALSE(logmask_active()) << "allocation " << n;
        if (made < n)
            break;
    }
    EXPECT_LT(n, 2000);
    EXPECT_EQ(result, 0) << "without a failure, after " << n - 1;
    EXPECT_EQ(text(logout_url), kLogoffUrl);
    EXPECT_TRUE(sim.signed_on());
}

TEST_F(WisprSim, LogoffAnswers)
{
    run("wispr-logoff-refused");
    login(credentials());
    ASSERT_EQ(result, 0);
    EXPECT_EQ(wispr_logoff(s->service.http, s->service.page, logout_url), -1);
    EXPECT_NE(debug_log().find("    Response Code:      255\n"), std::string::npos);
    EXPECT_NE(debug_log().find("WISPr logoff failed\n"), std::string::npos);
    EXPECT_TRUE(sim.signed_on());

    // A page without a block, and no server at all.
    EXPECT_EQ(wispr_logoff(s->service.http, s->service.page, "http://portal.hotspot.test/nothing"), -1);
    EXPECT_NE(debug_log().find("No WISPr tag found in logoff response\n"), std::string::npos);
    EXPECT_EQ(wispr_logoff(s->service.http, s->service.page, "http://127.0.0.1:1/"), -1);
    EXPECT_NE(debug_log().find("Failed to fetch wispr logoff URL\n"), std::string::npos);
    EXPECT_EQ(wispr_logoff(s->service.http, s->service.page, nullptr), -1);
}

// With the debug file and the core log on, the password appears in
// neither, in any form, also where the gateway echoes it (escaped) in its
// ReplyMessage and so in the dumps and the page lines; the sign-on masks
// it even when its caller did not register it.
TEST_F(WisprSim, ThePasswordReachesNoLog)
{
    const std::vector<std::string> forms = {
        kPassword, "s3cret+pass%26%3D%2F%C3%A9", "s3cret+pass%26%3d%2f%c3%a9",
        "s3cret%20pass%26%3D%2F%C3%A9", "s3cret%20pass%26%3d%2f%c3%a9", "pass&=/", "pass%26%3D",
        "pass%26%3d"};
    for (bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "registered by the caller" : "registered by the sign-on alone");
        run("{\"portal\": {\"kind\": \"wispr\", \"credentials\": [{\"username\": \"road warrior&co\", "
              "\"password\": \"s3cret pass&=/\\u00e9\"}], \"wispr\": {\"reply\": \"pending\", "
              "\"reply_message\": \"s3cret+pass%26%3D%2F%C3%A9\"}}}",
              true);
        config_apply("<log><id>1</id><status>1</status></log>", 39);
        corelog_clear(CORELOG_DEBUG);
        login(credentials(), registered);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(sim.signed_on());
        expect_in_no_log(forms);
        const std::string core = core_log(), file = debug_log();
        EXPECT_NE(file.find("    Reply Message:      ****\n"), std::string::npos);
        EXPECT_NE(core.find("    Reply Message:      ****\n"), std::string::npos);
        EXPECT_NE(core.find("Login successful\n"), std::string::npos);
        EXPECT_FALSE(logmask_active());
    }
}

} // namespace
