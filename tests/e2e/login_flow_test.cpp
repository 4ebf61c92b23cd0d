// The login engine end to end, through the exports, against hotspot-sim:
// every result code and every rung of the ladder from a table of worlds,
// then the cases that take several calls (notices on one access point, the
// follow-up after a request for credentials, the failed confirmation),
// logout by each method, the logout URL learned once, the passwords kept
// out of the debug file and the core log, and every allocation failure of
// a login.
#include "tests/integration/sim_fixture.h"
#include "tests/support/sim.h"
#include "tests/support/testutil.h"

#include "base/hex.h"
#include "connect/core/session.h"
#include "connect/diag/diag.h"
#include "connect/http/http.h"
#include "connect/log/log.h"
#include "connect/log/logmask.h"
#include "connect/login/login.h"
#include "connect/store/store.h"
#include "platform/registry/registry.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string.h>

using json = nlohmann::json;

namespace {

// Drives whole logins and logouts through the exported calls and judges them from four sides: the
// returned code, the debug log, the requests and directory queries the simulator recorded, and the
// fields of the session s. A test first calls start() with a scenario name, then prepares what the
// device holds, then calls login() or DEZedarurLogout. The fixture's lines() and queries() keep
// read positions, so calling one and dropping its answer marks the point from which the next call
// reports. Single calls are checked from tables of cases, while state carried from call to call
// has tests of its own.
const char kCafe[] = "CafeNet";
// The bytes of kCafe in lower-case hex, two digits each, so 7 characters give 14 digits. The same
// digits are written out in kBegin, in the probe row and in the logoff_info URLs, so a change of
// name has to reach those too.
const char kCafeHex[] = "436166654e6574";
const char kAp[] = "0011223344ff";
const char kCoreLogOn[] = "<log><id>1</id><status>1</status></log>";

// The stored template that signs on at every form portal of the scenarios.
const char kTemplate[] = "username=\x02u\x01password=\x02p";

// Puts a fixed 16-byte key in the registry for the credential store. It returns void because the
// ASSERT macros of googletest leave the function with a plain return; a failure ends this helper
// but not the test that called it.
void set_store_key()
{
    reg_key *k = nullptr;
    static const uint8_t kek[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_EQ(reg_create_key(STORE_HOTSPOT_KEY, &k, nullptr), 0);
    ASSERT_EQ(reg_set_value(k, STORE_KEY_VALUE, REGISTRY_BINARY, kek, sizeof(kek)), 0);
    reg_close_key(k);
}

// Writes the store key before the credential, so a case needs no key setup of its own. The id ties
// a credential to its user: LocalScript saves credential 3 and a script naming 3, and the case for
// the default credential uses id 0.
void store_credential(int32_t id, const char *user, const char *password)
{
    set_store_key();
    ASSERT_EQ(save_credential(id, user, password), 0);
}

class LoginFlow : public fvtest::SimSession {
protected:
    // The mask is cleared here because it does not belong to the session: logmask_clear takes
    // none, so words left in it by one test could otherwise still be masked in the next.
    void TearDown() override
    {
        logmask_clear();
        SimSession::TearDown();
    }

    int login(const char *ssid = kCafe, const char *bssid = kAp)
    {
        // A null SSID is passed on as null with length 0, which is how the NoSsid case gets its
        // "no SSID" line; the test on ssid also keeps strlen from being given a null pointer.
        return DEZedarurLogin(s, reinterpret_cast<const uint8_t *>(ssid),
                              ssid ? static_cast<int>(strlen(ssid)) : 0, bssid);
    }

    // lines - the debug log's lines since the last call, without stamps.
    std::vector<std::string> lines()
    {
        // Reads from line number seen_ onward, then moves seen_ by the count received. After 4
        // lines and then 3 more, the second call returns the 3 and leaves seen_ at 7.
        std::vector<std::string> all = debug_log_lines(seen_);
        seen_ += all.size();
        return all;
    }

    // queries - the kinds of the directory queries since the last call.
    std::vector<std::string> queries()
    {
        // The simulator answers with the queries from dns_next_ on and with the number to ask from
        // next time. Storing that number is what makes a second call without new queries return an
        // empty list.
        json got = json::parse(sim.control("GET", "/directory?since=" + std::to_string(dns_next_)));
        dns_next_ = got["next"].get<uint64_t>();
        std::vector<std::string> kinds;
        for (const auto &q : got["queries"])
            kinds.push_back(q["kind"].get<std::string>());
        return kinds;
    }

    // alive_stages - "a=N" of each alive request the simulator saw.
    std::vector<std::string> alive_stages(const std::vector<fvtest::SimRequest> &seen)
    {
        std::vector<std::string> out;
        for (const auto &r : seen) {
            // Takes three characters from the "a" on, so "&a=3&" gives "a=3"; a value of two
            // digits would be cut to its first. Without "&a=" the position wraps to 0 and the
            // result is "/al", which then fails the comparison in the test.
            if (r.target.rfind("/alive?", 0) == 0)
                out.push_back(r.target.substr(r.target.find("&a=") + 1, 3));
        }
        return out;
    }

private:
    // Both read positions start at zero for each test, since googletest builds a new fixture
    // object for each one.
    size_t seen_ = 0;
    uint64_t dns_next_ = 0;
};

// has_in_order - every wanted line (as a prefix) among lines, in order.
::testing::AssertionResult has_in_order(const std::vector<std::string> &lines,
                                        const std::vector<std::string> &wanted)
{
    // One position walks the log once for the whole wanted list. Lines between two matches are
    // skipped, so the list may name just the lines that matter, and an empty list passes.
    size_t at = 0;
    for (const auto &w : wanted) {
        while (at < lines.size() && lines[at].compare(0, w.size(), w) != 0)
            at++;
        if (at == lines.size()) {
            std::string all;
            for (const auto &l : lines)
                all += "  " + l;
            return ::testing::AssertionFailure() << "no line \"" << w << "\" in order; the log:\n"
                                                 << all;
        }
        // Steps past the matched line, so a text wanted three times needs three separate lines;
        // without this step one line would satisfy all three.
        at++;
    }
    return ::testing::AssertionSuccess();
}

// Looks for a prefix anywhere, without regard to order. It serves the tests that need a line to be
// absent, which has_in_order cannot express.
bool has_line(const std::vector<std::string> &lines, const std::string &prefix)
{
    for (const auto &l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

/* ---- Every result code and every rung, one world each ---- */

struct Path {
    const char *name;
    const char *scenario;
    // May be null, which leaves the std::function empty; the test checks for that before calling,
    // as an empty one would throw.
    std::function<void()> device; // what the device holds before the login
    const char *ssid;
    int result;
    // Compared as prefixes with gaps allowed, so further lines in the log do not fail a case.
    std::vector<std::string> log;     // lines in this order
    // Compared as a whole, unlike the log: an empty list states that the login asks the directory
    // nothing.
    std::vector<std::string> queries; // the directory queries, in order
};

// Found by googletest through the argument's namespace; it makes a failure show the case's name
// where the raw bytes of the struct would stand.
void PrintTo(const Path &p, std::ostream *os)
{
    *os << p.name;
}

class LoginPaths : public LoginFlow, public ::testing::WithParamInterface<Path> {};

// Runs one row of the table: start the world, prepare the device, discard what that produced, log
// in once, and compare the code, the log and the queries.
TEST_P(LoginPaths, EndsWithItsResultAndItsLines)
{
    const Path &p = GetParam();
    start(p.scenario);
    if (p.device)
        p.device();
    // Both positions move past whatever start() and the device step caused, so the comparisons
    // below see the login alone.
    lines();
    queries();
    EXPECT_EQ(login(p.ssid), p.result);
    // The code must also be left in the session, where it can be read after the call has returned.
    EXPECT_EQ(s->login.login_result, p.result);
    std::vector<std::string> log = lines();
    EXPECT_TRUE(has_in_order(log, p.log));
    EXPECT_EQ(queries(), p.queries);
}

const char *const kBegin = "INFO: Begin login, SSID \"CafeNet\" (436166654e6574)";
const char *const kBlocked = "INFO: Not alive - trying to login";
const char *const kLive = "Your internet connection is live";

// The query lists show how far down the ladder a login went. A local script needs no query, a
// default credential needs only "t1", a directory script stops after "v1", a template adds "t1",
// and a login that still has nothing to use goes on to "p1". Moving a rung therefore changes the
// lists of the rows below it as well as its own.
const Path paths[] = {
    // The ladder, rung by rung.
    {"LocalScript", "login-local-script",
     [] {
         // The credential's id and the last argument of save_script must be the same number, here
         // 3, for the script to find its user and password. The script itself is filed under the
         // hex form of the SSID.
         store_credential(3, "guest", "local pass");
         ASSERT_EQ(save_script(kCafeHex, kTemplate, 3), 0);
     },
     kCafe, 50,
     {kBegin, kBlocked, "UAM login complete.", "Login complete: local script", kLive},
     {}},
    {"DefaultCredentialsDirectoryTemplate", "login-default-creds",
     [] { store_credential(0, "guest", "default pass"); }, kCafe, 50,
     {kBlocked, "Cannot retrieve local script [0]",
      "Login complete: default local creds, DNS template", kLive},
     {"t1"}},
    {"DirectoryScript", "login-dir-script", nullptr, kCafe, 50,
     {kBlocked, "Cannot retrieve local script [0]", "Cannot retrieve default local credential [0]",
      "UAM login complete.", "Login complete: dns script", kLive},
     {"v1"}},
    {"WisprDirectoryScript", "login-wispr", nullptr, kCafe, 50,
     {kBlocked, "Login successful", "WISPr login complete.", "Login complete: dns script", kLive},
     {"v1"}},
    {"DirectoryTemplateStoredCredential", "login-dir-template",
     [] { store_credential(7, "guest", "template pass"); }, kCafe, 50,
     {kBlocked, "Login complete: dns template, local credentials", kLive},
     {"v1", "t1"}},
    {"AskTheUserName", "login-ask-username", nullptr, kCafe, 103, {kBlocked}, {"v1", "t1"}},
    {"AskThePassword", "login-ask-password", nullptr, kCafe, 104, {kBlocked}, {"v1", "t1"}},
    {"AskBoth", "login-ask-both", nullptr, kCafe, 105, {kBlocked}, {"v1", "t1"}},
    {"Probe", "login-probe", nullptr, kCafe, 102,
     {kBlocked, "INFO: Probing, SSID \"CafeNet\" (436166654e6574) BSSID \"0011223344ff\"",
      "INFO: probe script \"username=probe\x01password=****\"", "UAM login complete.",
      "INFO: No credentials available for this network"},
     {"v1", "t1", "p1"}},
    // The other results.
    {"SignedOnWithNotice", "login-live-notice", nullptr, kCafe, 51,
     {"Login complete: dns script", kLive}, {"v1"}},
    {"AliveNoLogin", "open", nullptr, kCafe, 52, {kBegin, "INFO: Alive, no login", kLive}, {}},
    {"AliveNoLoginNotice", "open-alive-notice", nullptr, kCafe, 53,
     {"INFO: Alive, no login, notice", kLive}, {}},
    {"MaybeWhitelistedNotice", "open-notice", nullptr, kCafe, 54,
     {"INFO: maybe whitelisted, notice", kLive}, {}},
    {"DirectoryFailure", "login-dns-failure", nullptr, kCafe, 100,
     {kBlocked, "INFO: DNS failure (script lookup)", "INFO: Login failed"}, {"v1", "t1", "p1"}},
    {"NoInstructions", "redirect-302", nullptr, kCafe, 102,
     {kBlocked, "INFO: No credentials available for this network"}, {"v1", "t1", "p1"}},
    {"NoNetwork", "no-network-refused", nullptr, kCafe, 255,
     {kBegin, "Fetch failed: ", "INFO: Not alive, no network"}, {}},
    {"NoSsid", "redirect-302", nullptr, nullptr, 255, {"INFO: Begin login, no SSID", kBlocked}, {}},
};

// The name becomes part of the test's name, so googletest requires it to be unique within the
// table and to hold no spaces or punctuation.
std::string path_name(const ::testing::TestParamInfo<Path> &p)
{
    return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(Paths, LoginPaths, ::testing::ValuesIn(paths), path_name);

TEST_F(LoginFlow, AskedCredentialsWaitAsATemplate)
{
    start("login-ask-both");
    EXPECT_EQ(login(), 105);
    ASSERT_NE(s->login.pending_template, nullptr);
    // The template waits exactly as it came, with its \x02 marks still in place: nothing has been
    // filled in, so a later call can do so once the user has answered.
    EXPECT_STREQ(s->login.pending_template, kTemplate);
}

TEST_F(LoginFlow, AProbeSwitchesTheCoreLogOnAndRecordsTheNetwork)
{
    start("login-probe");
    // Checked first because the core log must start off; were it already on, the same check after
    // the login would prove nothing about the probe.
    ASSERT_FALSE(corelog_is_on());
    EXPECT_EQ(login(), 102);
    EXPECT_TRUE(corelog_is_on());
    char record[CORELOG_SSID_CAPACITY + 1];
    // 14 is the length of the record, two hex digits for each of the 7 SSID bytes. The buffer has
    // one byte more than the capacity for the terminator.
    EXPECT_EQ(corelog_copy_text(CORELOG_SSID, record, sizeof(record)), 14);
    EXPECT_STREQ(record, kCafeHex);
}

/* ---- Across calls ---- */

TEST_F(LoginFlow, ANoticeOnOneAccessPointIsTakenOnce)
{
    start("open-notice-repeat");
    // A new access point: the notice check finds a notice; only the BSSID
    // is taken.
    EXPECT_EQ(login(kCafe, kAp), 54);
    EXPECT_EQ(alive_stages(sim.requests()), std::vector<std::string>({"a=3"}));
    EXPECT_EQ(s->service.ssid, nullptr);
    EXPECT_STREQ(s->service.bssid, kAp);
    // The same one: no notice check, and the notice of the check before
    // sign-on is ignored.
    sim.reset();
    lines();
    EXPECT_EQ(login(kCafe, kAp), 52);
    EXPECT_EQ(alive_stages(sim.requests()), std::vector<std::string>({"a=1"}));
    EXPECT_TRUE(has_in_order(lines(), {"Ignoring notifications.", "INFO: Alive, no login"}));
    // This call ended in 52 and did take the SSID, where the call ending in 54 above left it null;
    // 7 is the length of "CafeNet".
    EXPECT_EQ(s->service.ssid_len, 7u);
    // That call cleared the mark: the next one checks again, and another
    // network's notice leaves the SSID of the last one.
    sim.reset();
    EXPECT_EQ(login("OtherNet", "00aabbccddee"), 54);
    EXPECT_EQ(alive_stages(sim.requests()), std::vector<std::string>({"a=3"}));
    // The SSID is held as bytes with a length, so the string is built from both and does not count
    // on a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(s->service.ssid), s->service.ssid_len), kCafe);
    EXPECT_STREQ(s->service.bssid, "00aabbccddee");
}

// The remembered copy holds the first 17 characters, six pairs and five dashes, of the 23 given.
// It can therefore never equal the full text, and the second call ends in 54 again where a BSSID
// of normal length gives 52.
TEST_F(LoginFlow, ALongBssidIsRememberedCutSoTheNoticeCheckRunsAgain)
{
    start("open-notice-repeat");
    const char *long_bssid = "00-11-22-33-44-ff-extra";
    EXPECT_EQ(login(kCafe, long_bssid), 54);
    EXPECT_STREQ(s->login.notice_bssid, "00-11-22-33-44-ff");
    EXPECT_EQ(login(kCafe, long_bssid), 54);
}

TEST_F(LoginFlow, TheFollowUpWithThePasswordSignsOnFromTheWaitingTemplate)
{
    start("login-ask-password");
    EXPECT_EQ(login(), 104);
    const uint32_t stamp = s->service.attempt_stamp;
    // The closing "&" makes the match exact: without it a stamp of 12 would also be found in a
    // request carrying 123.
    const std::string q = "&q=" + std::to_string(stamp) + "&";
    // A minute later the user has typed the password.
    fvtest::fixed_time.minute++;
    sim.reset();
    queries();
    lines();
    // The user name is null because only the password was asked for, as the code 104 says.
    ASSERT_EQ(DEZedarurSetCredential(s, nullptr, "typed pass&1", 0), 0);
    EXPECT_EQ(login(), 50);
    EXPECT_TRUE(has_in_order(lines(), {"Login complete: dns template, cred entry", kLive}));
    // No new template lookup, and the same stamp on every request.
    EXPECT_EQ(queries(), std::vector<std::string>());
    EXPECT_EQ(s->service.attempt_stamp, stamp);
    for (const auto &r : sim.requests()) {
        if (r.target.rfind("/alive?", 0) == 0) {
            EXPECT_NE(r.target.find(q), std::string::npos) << r.target;
        }
    }
    EXPECT_EQ(s->login.pending_template, nullptr);
    // Signed on and live: the user's credentials stay for the service.
    EXPECT_STREQ(s->login.cred_password, "typed pass&1");
}

// The template belongs to the network that asked. A login elsewhere must drop it together with the
// typed password, or that password could be sent to a different portal.
TEST_F(LoginFlow, AnotherNetworkDropsTheWaitingTemplate)
{
    start("login-ask-password");
    EXPECT_EQ(login(), 104);
    ASSERT_EQ(DEZedarurSetCredential(s, nullptr, "typed pass&1", 0), 0);
    lines();
    EXPECT_EQ(login("OtherNet", "00aabbccddee"), 102);
    std::vector<std::string> log = lines();
    // Both outcomes are ruled out, since either line would mean that the waiting template had been
    // tried on the new network.
    EXPECT_FALSE(has_line(log, "Login complete: dns template, cred entry"));
    EXPECT_FALSE(has_line(log, "Login failed: dns template, cred entry"));
    EXPECT_EQ(s->login.pending_template, nullptr);
    EXPECT_EQ(s->login.cred_password, nullptr);
}

TEST_F(LoginFlow, TwoFailedConfirmationsFailTheLoginAndForgetTheCredentials)
{
    start("login-ask-password");
    EXPECT_EQ(login(), 104);
    // The last argument is 1 so that the check of cred_upload at the end has something to see
    // cleared.
    ASSERT_EQ(DEZedarurSetCredential(s, "someone", "wrong password", 1), 0);
    lines();
    // The portal step itself reports success here; it is the alive check, failing a first and then
    // a second time, that turns the login into 100.
    EXPECT_EQ(login(), 100);
    EXPECT_TRUE(has_in_order(lines(), {"UAM login complete.",
                                       "Login complete: dns template, cred entry",
                                       "INFO: Alive check after login failed - try again",
                                       "INFO: Authentication failed; connection still not live"}));
    EXPECT_EQ(s->login.cred_user, nullptr);
    EXPECT_EQ(s->login.cred_password, nullptr);
    EXPECT_EQ(s->login.cred_upload, 0u);
}

TEST_F(LoginFlow, TheLogoutUrlIsLearnedOnce)
{
    start("open-logoff");
    EXPECT_EQ(DEZedarurCanLogOut(s), 0);
    EXPECT_EQ(login(), 52);
    EXPECT_STREQ(s->login.logout_url, "http://alive.fv.test/logout");
    EXPECT_EQ(login(), 52);
    int asked = 0;
    // Adds 1 for each request whose target starts with this text, as find gives 0 only for a match
    // at the front. The total covers both logins, so 1 means the second login used the URL it
    // already had.
    for (const auto &r : sim.requests())
        asked += r.target.find("/logoff_info?s=436166654e6574&b=0011223344ff&sig=") == 0;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(DEZedarurCanLogOut(s), 1);
}

TEST_F(LoginFlow, TheServiceAnswersLogoffInfoOnlyToTheSignatureOfTheIdentity)
{
    start("login-dir-script");
    // The two requests below share this text and differ only in the signature, so the 403 and the
    // 200 can come from nothing else.
    const std::string query = "https://service.fv.test/logoff_info?s=436166654e6574&b=&sig=";
    struct http_page *page = s->service.page;
    ASSERT_EQ(http_get(s->service.http, (query + "d3Jvbmc%3D").c_str(), page, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(page->status, 403u);
    std::vector<fvtest::SimService::Rejected> rejected = sim.service().rejected;
    ASSERT_EQ(rejected.size(), 1u);
    EXPECT_EQ(rejected[0].request, "logoff_info");
    ASSERT_EQ(http_get(s->service.http, (query + s->service.signature).c_str(), page, 0, 0, 0,
                       nullptr),
              0);
    EXPECT_EQ(page->status, 200u);
    EXPECT_STREQ(page->data,
                 "<logoff_info><url>http://portal.hotspot.test/logout</url></logoff_info>\n");
}

/* ---- Logout ---- */

TEST_F(LoginFlow, LogoutWithoutALogoutUrlMakesNoRequest)
{
    start("open");
    // No login has run, so the session has no logout URL; the call gives up before it sends
    // anything, the alive check included.
    EXPECT_EQ(DEZedarurLogout(s), -1);
    EXPECT_TRUE(has_in_order(lines(), {"No logout_url, cannot log out"}));
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(LoginFlow, LogoutByTheUrlNeedsOneCheckOnceTheNetworkIsHeld)
{
    start("login-dir-script");
    ASSERT_EQ(login(), 50);
    ASSERT_STREQ(s->login.logout_url, ("http://" + sim.host("portal") + "/logout").c_str());
    sim.reset();
    lines();
    EXPECT_EQ(DEZedarurLogout(s), 0);
    std::vector<fvtest::SimRequest> seen = sim.requests();
    // An ASSERT, because the lines below index both entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, "/logout");
    EXPECT_EQ(alive_stages({seen[1]}), std::vector<std::string>({"a=0"}));
    EXPECT_TRUE(has_in_order(lines(), {"Logout successful"}));
    // The first alive check already found the device out, so no wait for a second one was needed.
    EXPECT_TRUE(fvtest::sleeps.empty());
    EXPECT_EQ(DEZedarurCanLogOut(s), 0);
    EXPECT_FALSE(sim.signed_on());
}

TEST_F(LoginFlow, LogoutByWisprNeedsNoCheckWhenTheGatewayConfirms)
{
    start("login-wispr");
    ASSERT_EQ(login(), 50);
    EXPECT_EQ(s->login.wispr_result, 0);
    // The gateway's LogoffURL, not the service's logoff information.
    ASSERT_STREQ(s->login.logout_url, "http://portal.hotspot.test/wispr/logoff");
    EXPECT_STREQ(s->login.hotspot_message, "Welcome to the Cafe");
    // A gateway that names its own logoff URL leaves nothing to ask the service, so a request for
    // logoff_info would be a needless one.
    for (const auto &r : sim.requests())
        EXPECT_EQ(r.target.find("/logoff_info?"), std::string::npos);
    sim.reset();
    lines();
    EXPECT_EQ(DEZedarurLogout(s), 0);
    std::vector<fvtest::SimRequest> seen = sim.requests();
    // One request is the whole logout: the gateway's confirmation stands in for the alive check
    // that a plain logout URL needs.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/wispr/logoff");
    EXPECT_TRUE(has_in_order(lines(), {"WISPr logoff succeeded", "Logout successful"}));
    EXPECT_FALSE(sim.signed_on());
    EXPECT_EQ(DEZedarurCanLogOut(s), 0);
}

TEST_F(LoginFlow, ARefusedWisprLogoffLeavesTheVerdictToTheAliveChecks)
{
    start("login-wispr-logoff-refused");
    ASSERT_EQ(login(), 50);
    lines();
    EXPECT_EQ(DEZedarurLogout(s), -1);
    EXPECT_TRUE(has_in_order(lines(), {"WISPr logoff failed", "wispr_logoff returned failure",
                                       "Log out was not successful", "Log out was not successful",
                                       "Log out was not successful"}));
    // Three checks have two waits between them, 2 and then 4 seconds. Nothing is waited before the
    // first check or after the last.
    EXPECT_EQ(fvtest::sleeps, std::vector<uint32_t>({2000, 4000}));
    EXPECT_EQ(DEZedarurCanLogOut(s), 1);
    // The gateway signs off by other means: the next logout finds the
    // device out at the first check.
    sim.set_signed_on(false);
    // The record of sleeps grows across calls, so the two waits above must go before the next
    // logout can be seen to have none.
    fvtest::sleeps.clear();
    EXPECT_EQ(DEZedarurLogout(s), 0);
    EXPECT_TRUE(fvtest::sleeps.empty());
}

TEST_F(LoginFlow, ANetworkThatStaysAliveIsCheckedThriceAndKeepsTheUrl)
{
    start("open-logoff");
    ASSERT_EQ(login(), 52);
    lines();
    EXPECT_EQ(DEZedarurLogout(s), -1);
    std::vector<std::string> log = lines();
    EXPECT_TRUE(has_in_order(log, {"Log out was not successful", "Will retest connecion in 2 seconds",
                                   "Log out was not successful", "Will retest connecion in 4 seconds",
                                   "Log out was not successful"}));
    // has_in_order would also accept a fourth check, so the lines are counted as well. They are
    // compared whole, with the newline that lines() leaves on them.
    int unsuccessful = 0;
    for (const auto &l : log)
        unsuccessful += l == "Log out was not successful\n";
    EXPECT_EQ(unsuccessful, 3);
    EXPECT_EQ(fvtest::sleeps, std::vector<uint32_t>({2000, 4000}));
    // A failed logout keeps the URL, which lets the user try again; a successful one drops it, as
    // the tests above show through DEZedarurCanLogOut.
    EXPECT_STREQ(s->login.logout_url, "http://alive.fv.test/logout");
}

TEST_F(LoginFlow, ALogoutPageThatCannotBeFetchedEndsTheLogout)
{
    start("login-dir-script");
    ASSERT_EQ(login(), 50);
    // The portal is gone: nothing answers at its address any more.
    fv_free(s->login.logout_url);
    // The session owns this string, so the old one is released first and the new one comes from
    // the library's own allocator, matching the fv_free it will meet later.
    s->login.logout_url = fv_strdup("http://127.0.0.1:1/logout");
    sim.reset();
    lines();
    EXPECT_EQ(DEZedarurLogout(s), -1);
    EXPECT_TRUE(has_in_order(lines(), {"Fetch failed: "}));
    // A failed fetch ends the logout at once, without the alive checks that follow a page that was
    // fetched.
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_EQ(DEZedarurCanLogOut(s), 1);
}

/* ---- Secrets ---- */

// secret_forms - a password as a log line might carry it.
std::vector<std::string> secret_forms(const std::string &password)
{
    // Two escaped forms are built, differing only in the space: "typed pass&1" becomes
    // "typed+pass%261" in plus and "typed%20pass%261" in pct.
    std::string plus, pct;
    // The character is taken as unsigned because isalnum is undefined for negative values, which
    // bytes above 127 would be where char is signed.
    for (unsigned char c : password) {
        char hexd[4];
        snprintf(hexd, sizeof(hexd), "%%%02X", c);
        const bool keep = isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
        plus += keep ? std::string(1, static_cast<char>(c)) : c == ' ' ? "+" : hexd;
        pct += keep ? std::string(1, static_cast<char>(c)) : hexd;
    }
    return {password, plus, pct};
}

struct SecretCase {
    const char *name;
    const char *scenario;
    std::function<void()> device;              // before the login
    // Null when one login is enough. When set, the first login is expected to ask, this supplies
    // the answer, and the second login's result is the one checked.
    std::function<void(fv_session *)> answer;  // the user's answer, for a second call
    const char *password;
    // Tested in both directions: a case with false fails if "****" turns up in the debug file at
    // all.
    bool in_a_line; // a line carries it (a URL): "****" stands there
};

void PrintTo(const SecretCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoginSecrets : public LoginFlow, public ::testing::WithParamInterface<SecretCase> {};

TEST_P(LoginSecrets, NeitherTheDebugFileNorTheCoreLogHoldsThePassword)
{
    const SecretCase &c = GetParam();
    start(c.scenario);
    if (c.device)
        c.device();
    // The core log has to be switched on before the login, or its part of the check would have no
    // lines to search. The size leaves out the array's terminator.
    config_apply(kCoreLogOn, sizeof(kCoreLogOn) - 1);
    int result = login();
    if (c.answer) {
        c.answer(s);
        result = login();
    }
    EXPECT_EQ(result, 50);
    const std::string file = debug_log();
    // Both logs must hold a line of this login; an empty log would pass the search for the
    // password without showing anything.
    EXPECT_NE(file.find("Login complete"), std::string::npos);
    EXPECT_NE(core_log().find("Login complete"), std::string::npos);
    expect_in_no_log(secret_forms(c.password));
    EXPECT_EQ(file.find("****") != std::string::npos, c.in_a_line);
    // The words to mask are needed only while the login runs, so none may be left registered once
    // it has returned.
    EXPECT_FALSE(logmask_active());
}

// The passwords contain a space, an ampersand or both, so that their escaped forms differ from the
// plain one and the search covers more than one spelling.
const SecretCase secret_cases[] = {
    {"DirectoryScript", "login-dir-script", nullptr, nullptr, "dir script&pass", false},
    {"TypedPasswordInAQuery", "login-ask-password", nullptr,
     [](fv_session *session) { DEZedarurSetCredential(session, nullptr, "typed pass&1", 0); },
     "typed pass&1", true},
    {"StoredCredential", "login-dir-template",
     [] { store_credential(7, "guest", "template pass"); }, nullptr, "template pass", false},
    {"WisprScript", "login-wispr", nullptr, nullptr, "wispr pass&1", false},
};

std::string secret_name(const ::testing::TestParamInfo<SecretCase> &p)
{
    return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(Secrets, LoginSecrets, ::testing::ValuesIn(secret_cases), secret_name);

/* ---- Memory ---- */

// Every allocation failure of a login ends it with no verdict or with the
// verdict itself, leaks nothing (the sanitizer build checks), and leaves
// the session usable: the next login signs on.
TEST_F(LoginFlow, EveryAllocationFailureLeavesTheSessionUsable)
{
    start("login-dir-script");
    // Each round arms the allocator one allocation further on, so the failure moves through the
    // login from its first allocation to its last.
    for (long n = 1;; n++) {
        ASSERT_LT(n, 5000) << "never succeeded";
        // An earlier round may have signed the device on, and a login that finds the network open
        // would end without walking the path under test.
        sim.set_signed_on(false);
        new_session();
        fv_alloc_fail_after(n);
        int result = login();
        // Disarms the failure and returns how many allocations were made. It comes before the
        // checks and the second login, which must run with memory available.
        long made = fv_alloc_fail_after(0);
        EXPECT_TRUE(result == 50 || result == 100 || result == 102 || result == 255)
            << "allocation " << n << ": " << result;
        EXPECT_FALSE(logmask_active()) << "allocation " << n;
        // The login ended before it reached the armed allocation, so nothing failed and the result
        // must be 50. If a login made 300 allocations, this would first happen at n = 301 and end
        // the loop.
        if (made < n) {
            EXPECT_EQ(result, 50);
            break;
        }
        // The failure cost the login nothing that mattered, so there is no recovery to test in
        // this round.
        if (result == 50)
            continue;
        sim.set_signed_on(false);
        // Uses the same session on purpose: what the failed login left behind must not stop the
        // next one from signing on.
        EXPECT_EQ(login(), 50) << "after allocation " << n;
    }
}

} // namespace
