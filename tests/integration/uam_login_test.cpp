// The form login step against the scripted test server: the walk to the
// login form (fragments, redirects, its bound), the choice of the form,
// the submission (method, address, authentication domains) and the walk
// after the last step (its fragments and its budget).
#include "tests/integration/http_fixture.h"
#include "tests/unit/connect/uam/uam_test.h"

#include "connect/uam/uam.h"

#include <algorithm>

using namespace fvtest;
using htmltest::owned;

namespace {

const char *const login_form =
    "<html><head><title>Portal &amp; Co</title></head><body><h2>Sign on</h2>"
    "<form method=post action=\"/signon\"><input type=text name=username>"
    "<input type=password name=password><input type=submit name=go value=Go></form>";

// The outcome of a whole script, stepped through as the sign-on dispatch
// does it: uam_login while text remains.
struct Outcome {
    std::vector<int> results;
    std::string title, heading, login_url;
};

class UamLogin : public ServedHttpTest {
protected:
    // start - the page the portal's interception left: html fetched from
    // /start.
    void start(const std::string &html)
    {
        server.on("/start", page_reply(html));
        ASSERT_EQ(get(server.url("/start"), 1), 0);
        server.clear_requests();
    }

    Outcome run(const std::string &readable_script)
    {
        std::string text = uamtest::script(readable_script);
        const char *position = text.c_str();
        char *title = nullptr, *heading = nullptr, *login_url = nullptr;
        Outcome o;
        while (*position && o.results.size() < 10)
            o.results.push_back(uam_login(handle, page, &position, &title, &heading, &login_url));
        o.title = owned(title);
        o.heading = owned(heading);
        o.login_url = owned(login_url);
        return o;
    }

    // seen - the requests since start(), "METHOD path" each, a POST with
    // its body after a space.
    std::vector<std::string> seen()
    {
        std::vector<std::string> out;
        for (const auto &r : server.requests())
            out.push_back(r.method + " " + r.path + (r.method == "POST" ? " " + r.body : ""));
        return out;
    }

    // dead_url - an address where nothing listens.
    static std::string dead_url(const std::string &path)
    {
        TestServer dead;
        dead.start();
        std::string u = dead.url(path);
        dead.stop();
        return u;
    }
};

using Seen = std::vector<std::string>;

TEST_F(UamLogin, FormOnTheFirstPageIsSubmittedAtOnce)
{
    start(login_form);
    server.on("/signon", page_reply("welcome"));
    Outcome o = run("username=guest^password=a b&c");
    EXPECT_EQ(o.results, std::vector<int>{0});
    EXPECT_EQ(seen(), Seen{"POST /signon username=guest&password=a+b%26c&go=Go"});
    EXPECT_EQ(server.requests()[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(o.title, "Portal & Co");
    EXPECT_EQ(o.heading, "Sign on");
    EXPECT_EQ(o.login_url, server.url("/signon"));
    EXPECT_NE(log().find("Found login form\nUpdating password\n"), std::string::npos) << log();

    // Places already filled keep what they hold.
    start(login_form);
    std::string text = uamtest::script("username=u");
    const char *position = text.c_str();
    char *title = fv_strdup("earlier"), *heading = nullptr, *login_url = fv_strdup("first");
    EXPECT_EQ(uam_login(handle, page, &position, &title, &heading, &login_url), 0);
    EXPECT_STREQ(title, "earlier");
    EXPECT_STREQ(heading, "Sign on");
    EXPECT_STREQ(login_url, "first");
    fv_free(title);
    fv_free(heading);
    fv_free(login_url);
}

TEST_F(UamLogin, RedirectsAndFragmentsLeadToTheForm)
{
    server.on("/login", page_reply(login_form));
    server.on("/signon", page_reply("welcome"));
    const std::string submitted = "POST /signon username=u&password=&go=Go";

    // A meta refresh, waited for.
    start("<meta http-equiv=refresh content=\"3; url=/login\">");
    EXPECT_EQ(run("username=u").results, std::vector<int>{0});
    EXPECT_EQ(seen(), (Seen{"GET /login", submitted}));
    EXPECT_EQ(sleeps, std::vector<uint32_t>{3000});

    // A link holding the "before" fragment goes first, and only once: the
    // page it leads to holds the same link and a refresh to the form.
    server.on("/splash", page_reply("<a href=\"/splash?go=on\">on</a>"
                                    "<meta http-equiv=refresh content=\"0;url=/login\">"));
    start("<a href=\"/other\">x</a><a href=\"/splash?go=on\">on</a>"
          "<meta http-equiv=refresh content=\"0;url=/elsewhere\">");
    EXPECT_EQ(run("before=go=on^username=u").results, std::vector<int>{0});
    EXPECT_EQ(seen(), (Seen{"GET /splash?go=on", "GET /login", submitted}));
    EXPECT_NE(log().find("Looking for href fragment 'go=on'\n found href='/other'\n"
                         " found href='/splash?go=on'\nFragment found, fetching '" +
                         server.url("/splash?go=on") + "'\nHTTP GET: "),
              std::string::npos)
        << log();

    // Frames, and a fragment that is an address itself.
    start("<frameset><frame src=\"/banner\"><frame src=\"/login?in=frame\"></frameset>");
    EXPECT_EQ(run("before=in=frame^username=u").results, std::vector<int>{0});
    EXPECT_EQ(seen(), (Seen{"GET /login?in=frame", submitted}));
    start("<p>nothing to follow</p>");
    EXPECT_EQ(run("before=/login^before=" + server.url("/login?direct") + "^username=u").results,
              std::vector<int>{0});
    EXPECT_EQ(seen(), (Seen{"GET /login?direct", submitted}));
    EXPECT_NE(log().find("No frame, using absolute fragment '" + server.url("/login?direct")),
              std::string::npos);
}

TEST_F(UamLogin, WhichFormIsTheLoginForm)
{
    const std::string page_html =
        "<form action=/search><input name=q></form>"
        "<form action=/one name=#1x><input name=username></form>"
        "<form action=/two id=main><input name=user_id><input name=password></form>";
    struct Case {
        const char *script;
        const char *submitted; // the path the form went to
    } cases[] = {
        {"password=p", "/two"},           // the first form an entry concerns
        {"user=u", "/one"},               // by containment
        {"form=#2^q=1", "/two"},          // an index from 0
        {"form=#0^user=u", "/search"},
        {"form=#1x^q=1", "/one"},         // not an index: a name
        {"form=main^q=1", "/two"},        // an id
        {"form=Main^q=1", "/search"},     // case matters: the entries choose
        {"form=#9^password=p", "/two"},   // no such index
        {"form=# 1^q=1", "/one"},         // strtol's reading of the digits
        {"form=#^user=u", "/one"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        start(page_html);
        server.on("*", page_reply("done"));
        EXPECT_EQ(run(c.script).results, std::vector<int>{0});
        Seen s = seen();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].substr(0, s[0].find('?')), std::string("GET ") + c.submitted);
    }
}

TEST_F(UamLogin, SubmissionAddresses)
{
    server.on("*", page_reply("done"));
    struct Case {
        const char *form; // the form tag
        const char *script;
        const char *request;
    } cases[] = {
        // GET: the data replaces the action's query, and its fragment.
        {"<form action=\"/auth?zone=a&amp;v=2\">", "u=1", "GET /auth?u=1"},
        {"<form method=get action=\"/auth#top\">", "u=1", "GET /auth?u=1"},
        {"<form method=GET action=\"/auth?x#y\">", "-u=", "GET /auth?"},
        // POST keeps the action as it is.
        {"<form method=post action=\"/auth?zone=a\">", "u=1", "POST /auth?zone=a u=1"},
        // No action, an empty one or "#": the page's own address.
        {"<form method=post>", "u=1", "POST /start u=1"},
        {"<form method=post action=\"\">", "u=1", "POST /start u=1"},
        {"<form method=post action=\"#\">", "u=1", "POST /start u=1"},
        {"<form method=post action=\"?step=2\">", "u=1", "POST /start?step=2 u=1"},
        // The script's action replaces the form's.
        {"<form method=post action=\"/form\">", "action=/script^u=1", "POST /script u=1"},
        {"<form method=post action=\"/form\">", "action=#^u=1", "POST /start u=1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.form);
        start(std::string(c.form) + "<input type=text name=u></form>");
        EXPECT_EQ(run(c.script).results, std::vector<int>{0});
        EXPECT_EQ(seen(), Seen{c.request});
    }
}

TEST_F(UamLogin, RefusedAuthenticationDomainSendsNothing)
{
    server.on("*", page_reply("done"));
    const char *scripts[] = {"secDom=portal.test^u=1", "#d=*^u=1", "#ds=127.0.0.1^u=1"};
    for (const char *s : scripts) {
        SCOPED_TRACE(s);
        start("<form method=post action=/auth><input name=u></form>");
        Outcome o = run(s);
        EXPECT_EQ(o.results, std::vector<int>{0});
        EXPECT_EQ(seen(), Seen{});
        EXPECT_EQ(o.login_url, server.url("/auth"));
        EXPECT_NE(log().find("Submitting form to " + server.url("/auth") +
                             "\nHTTP ERROR: authentication domain https required\n"),
                  std::string::npos);
    }
}

TEST_F(UamLogin, StepsAndTheWalkAfterSignOn)
{
    // Each page links to both "after" addresses: only the last step walks,
    // with its own entries.
    const std::string links = "<a href=\"/one\">1</a><a href=\"/two\">2</a>";
    server.on("/a", page_reply(links + "<form method=post action=/b><input type=password "
                                       "name=pass></form>"));
    server.on("/b", page_reply(links));
    server.on("/one", page_reply("one"));
    server.on("/two", page_reply("<meta http-equiv=refresh content=\"0;url=/final\">"));
    server.on("/final", page_reply("online"));
    start("<form method=post action=/a><input type=text name=user></form>");
    Outcome o = run("user=u^after=one^|^pass=p^after=two");
    EXPECT_EQ(o.results, (std::vector<int>{0, 0}));
    EXPECT_EQ(seen(), (Seen{"POST /a user=u", "POST /b pass=p", "GET /two", "GET /final"}));
    EXPECT_EQ(o.login_url, server.url("/a"));

    // No form, fragment or redirect: the step is over, and being the last
    // it still walks after sign-on.
    start("<p>already online?</p>");
    o = run("user=u^after=" + server.url("/one"));
    EXPECT_EQ(o.results, std::vector<int>{0});
    EXPECT_EQ(seen(), Seen{"GET /one"});
    EXPECT_NE(log().find("No before fragments - checking for redirects\n"
                         "Looking for redirects in page\n"),
              std::string::npos);
    EXPECT_NE(log().find("No redirects - skipping login\nChecking for 'after' fragments\n"),
              std::string::npos);
    EXPECT_NE(log().find("After fragment was found\n"), std::string::npos);
    EXPECT_NE(log().find("After and redirect processing complete.\n"), std::string::npos);

    // A step without entries gives -1 and the next step still runs.
    start(login_form);
    server.on("/signon", page_reply("done"));
    EXPECT_EQ(run("|^username=u").results, (std::vector<int>{-1, 0}));
    EXPECT_EQ(seen(), Seen{"POST /signon username=u&password=&go=Go"});
}

// Pages that redirect forever: the walk before sign-on stops after 20
// redirect fetches, the walk after it after 21.
TEST_F(UamLogin, RedirectBounds)
{
    int hops = 0;
    server.on("/loop", [&](const HttpRequest &) {
        hops++;
        return page_reply("<meta http-equiv=refresh content=\"0;url=/loop?" +
                          std::to_string(hops) + "\">");
    });
    start("<meta http-equiv=refresh content=\"0;url=/loop\">");
    EXPECT_EQ(run("user=u").results, std::vector<int>{0});
    // The step then ends as with no redirect at all: being the last, it
    // walks on after sign-on, within that walk's budget.
    EXPECT_EQ(hops, UAM_BEFORE_REDIRECTS + UAM_AFTER_BUDGET + 1);
    EXPECT_NE(log().find("Redirect limit of 20 reached before sign-on - skipping login\n"
                         "Checking for 'after' fragments\n"),
              std::string::npos);
    EXPECT_EQ(count("Trying to fetch redirection page "), 20u);

    hops = 0;
    server.on("/signon", page_reply("<meta http-equiv=refresh content=\"0;url=/loop\">"));
    start(login_form);
    EXPECT_EQ(run("username=u").results, std::vector<int>{0});
    EXPECT_EQ(hops, UAM_AFTER_BUDGET + 1);
    EXPECT_NE(log().find("After and redirect processing complete.\n"), std::string::npos);

    // Fragment pages do not count against the budget.
    hops = 0;
    std::string chain;
    for (int i = 0; i < 5; i++)
        chain += "^after=" + server.url("/loop?f" + std::to_string(i));
    start(login_form);
    EXPECT_EQ(run("username=u" + chain).results, std::vector<int>{0});
    EXPECT_EQ(hops, 5 + UAM_AFTER_BUDGET + 1);
}

TEST_F(UamLogin, FailuresOnTheWay)
{
    // A fragment that cannot be fetched fails the step; a redirect that
    // cannot be fetched ends it.
    start("<p>x</p>");
    EXPECT_EQ(run("before=" + dead_url("/gone") + "^u=1").results, std::vector<int>{-1});
    EXPECT_NE(log().find("Unable to fetch page\nProblem handling before fragments\n"),
              std::string::npos);
    start("<meta http-equiv=refresh content=\"0;url=" + dead_url("/gone") + "\">");
    EXPECT_EQ(run("u=1").results, std::vector<int>{0});
    EXPECT_NE(log().find("Failed to follow redirect before sign-on\n"), std::string::npos);

    // After sign-on a failed redirect is only logged; a failed fragment
    // ends the walk.
    server.on("/signon", page_reply("<meta http-equiv=refresh content=\"0;url=" +
                                    dead_url("/gone") + "\">"));
    start(login_form);
    EXPECT_EQ(run("username=u").results, std::vector<int>{0});
    EXPECT_NE(log().find("Failed to follow redirect after sign-on\nChecking for 'after' "
                         "fragments\n"),
              std::string::npos);
    start(login_form);
    EXPECT_EQ(run("username=u^after=" + dead_url("/gone")).results, std::vector<int>{0});
    EXPECT_NE(log().find("Unable to fetch page\nProblem handling after fragments\n"),
              std::string::npos);

    // No page address to resolve a relative action against.
    start(login_form);
    fv_free(page->url);
    page->url = nullptr;
    EXPECT_EQ(run("username=u").results, std::vector<int>{-1});
    EXPECT_NE(log().find("Failed to get full URL\n"), std::string::npos);
    EXPECT_EQ(seen(), Seen{});
}


// An https portal: the authentication domains that let the form go, and
// the certificate flag of "#s" on every fetch and the submission.
class UamLoginTls : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        static const TlsCredentials cert = test_ca().issue({"portal.test", {"portal.test"}});
        ASSERT_TRUE(server.start_tls(cert));
        set_env("FV_RESOLVE",
                ("portal.test:" + std::to_string(server.port()) + ":127.0.0.1").c_str());
        ca_file = dir + "/ca.pem";
        ASSERT_TRUE(test_ca().write_cert(ca_file));
        server.on("/start", page_reply("<a href=\"/login\">sign on</a>"));
        server.on("/login", page_reply(login_form));
        server.on("/signon", page_reply("welcome"));
    }
    void TearDown() override
    {
        close_session();
        server.stop();
        HttpTest::TearDown();
    }
    // step - one step from the start page, fetched with the certificate
    // errors ignored; the paths the portal then saw.
    std::vector<std::string> step(const std::string &readable_script, int result = 0)
    {
        open_session();
        EXPECT_EQ(get(server.host_url("portal.test", "/start"), 1, 0, 1), 0);
        server.clear_requests();
        std::string text = uamtest::script(readable_script);
        const char *position = text.c_str();
        EXPECT_EQ(uam_login(handle, page, &position, nullptr, nullptr, nullptr), result);
        std::vector<std::string> out;
        for (const auto &r : server.requests())
            out.push_back(r.method + " " + r.path);
        return out;
    }
    std::string ca_file;
    TestServer server;
};

TEST_F(UamLoginTls, DomainsAndCertificates)
{
    set_env("FV_CA_BUNDLE", ca_file.c_str());
    EXPECT_EQ(step("before=/login^secDom=other.test,portal.test^username=u"),
              (Seen{"GET /login", "POST /signon"}));
    EXPECT_EQ(step("before=/login^secDom=*^username=u"), (Seen{"GET /login", "POST /signon"}));
    EXPECT_EQ(step("before=/login^secDom=login.portal.test^username=u"), Seen{"GET /login"});
    EXPECT_NE(log().find("HTTP ERROR: authentication domain mismatch\n"), std::string::npos);

    // Not trusted: only "#s" with the value 0 lets the walk and the form go.
    set_env("FV_CA_BUNDLE", nullptr);
    EXPECT_EQ(step("before=/login^#s=0^username=u"), (Seen{"GET /login", "POST /signon"}));
    EXPECT_NE(log().find("Certificate errors ignored\n"), std::string::npos);
    EXPECT_NE(log().find("HTTP POST: " + server.host_url("portal.test", "/signon") +
                         " (FOLLOW,IGNORE_CERT)\n"),
              std::string::npos);
    EXPECT_EQ(step("before=/login^#s=1^username=u", -1), Seen{});
    EXPECT_NE(log().find("HTTP GET: " + server.host_url("portal.test", "/login") +
                         " (FOLLOW,NO_CLOSE,NO_IGNORE_CERT)\n"),
              std::string::npos);
}

} // namespace
