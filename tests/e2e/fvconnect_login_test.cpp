// fvconnect login and upload-log as a person or a script runs them, against
// hotspot-sim: the steps and the result line, the exit status of every
// result, the questions for what the hotspot needs (typed, piped, or given
// as options), the network from the wireless library, holding the session
// until "logout" or a signal, and no password in the debug file or the
// uploaded core log.
#include "tests/e2e/fvconnect_sim.h"
#include "tests/support/sim.h"
#include "tests/support/testutil.h"

#include <nlohmann/json.hpp>

#include <signal.h>

using fvtest::Child;
using fvtest::RunResult;
using json = nlohmann::json;

namespace {

// The login tests need what fvc does not give them here: text on standard input, and for the
// session tests a child that is still running while the test looks at the simulator.
class FvconnectLogin : public fvtest::FvconnectSim {
protected:
    // Shared by login(), the child held in the signal test and the demo script, so all of them see
    // the same registry, temp folder and simulator. It is built at each call, so extra_env may be
    // set at any time before the run.
    std::vector<std::string> env()
    {
        std::vector<std::string> e = sim.env_entries();
        e.push_back("FV_REGISTRY=" + registry);
        e.push_back("FV_TEMP=" + temp_root);
        e.insert(e.end(), extra_env.begin(), extra_env.end());
        return e;
    }

    // The text in is what the user types or pipes. By default it is empty: a question then finds
    // no answer, and the NEED_ results come out as they are.
    RunResult login(std::vector<std::string> args, const std::string &in = "")
    {
        args.insert(args.begin(), {FVCONNECT_PATH, "login"});
        return fvtest::run_program(args, env(), in);
    }

    // targets - METHOD and target of every request on the portal's host.
    std::vector<std::string> portal_requests()
    {
        std::vector<std::string> out;
        // A login also sends requests to other hosts, such as the alive check, so only those for
        // the portal's host are kept, in the order they came.
        for (const auto &r : sim.requests())
            if (r.host == sim.host("portal"))
                out.push_back(r.method + " " + r.target);
        return out;
    }
};

// last_line - the last line of text, without its end.
std::string last_line(const std::string &text)
{
    std::string t = text;
    // All line ends at the end are dropped first, or the last line would be the empty one after
    // them.
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    // For text of one line rfind gives npos, and npos + 1 wraps to 0, so the whole text is
    // returned. \"a\\nb\\n\" gives \"b\".
    return t.substr(t.rfind('\n') + 1);
}

using fvtest::contains;

/* ---- The result line and the exit status ---- */

struct Outcome {
    // Becomes the end of the test's name through outcome_name, so it must be unique in the table
    // and hold only letters, digits and underscores, as googletest requires.
    const char *name;
    const char *scenario;
    std::vector<std::string> args;
    // The whole last line of standard output: number, word and explanation. The lines before it
    // are steps and are not compared.
    const char *line;
    int status;
};

// googletest finds this by the argument's type and uses it in its messages; without it a row would
// be shown as raw bytes.
void PrintTo(const Outcome &o, std::ostream *os)
{
    *os << o.name;
}

class LoginOutcomes : public FvconnectLogin, public ::testing::WithParamInterface<Outcome> {};

TEST_P(LoginOutcomes, OneResultLineAndItsStatus)
{
    const Outcome &o = GetParam();
    start_device(o.scenario);
    std::vector<std::string> args = {"--ssid", "CafeNet", "--bssid", "00:11:22:33:44:FF"};
    args.insert(args.end(), o.args.begin(), o.args.end());
    // The options of the row come after the network, which is the same for all rows. Standard
    // input is empty, so nothing can be answered by typing.
    RunResult r = login(args);
    EXPECT_EQ(last_line(r.out), o.line) << r.out << r.err;
    EXPECT_EQ(r.status, o.status) << r.err;
}

// The numbers from 50 to 54 mean online and share status 0. Each other result has a status of its
// own, so a script can tell a refused login (3) from a missing user name (5) or password (6)
// without reading the text. Status 2 is kept for usage errors. The last two rows show that a value
// given as an option is used without a question, and that a wrong one ends as LOGIN_FAILED and not
// as a new request for the password.
const Outcome outcomes[] = {
    {"LoginLive", "login-dir-script", {}, "50 LOGIN_LIVE: signed on, the Internet is reachable", 0},
    {"LoginLiveByWispr", "login-wispr", {}, "50 LOGIN_LIVE: signed on, the Internet is reachable",
     0},
    {"LoginLiveNotice", "login-live-notice", {},
     "51 LOGIN_LIVE_NOTICE: signed on, the Internet is reachable, and the service has a notice", 0},
    {"AliveNoLogin", "open", {}, "52 ALIVE_NO_LOGIN: the Internet is reachable without signing on",
     0},
    {"AliveNoLoginNotice", "open-alive-notice", {},
     "53 ALIVE_NO_LOGIN_NOTICE: the Internet is reachable without signing on, and the service "
     "has a notice",
     0},
    {"MaybeWhitelistedNotice", "open-notice", {},
     "54 MAYBE_WHITELISTED_NOTICE: the service answered on this new access point and has a "
     "notice",
     0},
    {"LoginFailed", "login-dns-failure", {}, "100 LOGIN_FAILED: signing on failed", 3},
    {"NoCredentials", "redirect-302", {},
     "102 NO_CREDENTIALS: no login instructions are known for this network", 4},
    {"NeedUsername", "login-ask-username", {}, "103 NEED_USERNAME: the hotspot needs your user name",
     5},
    {"NeedPassword", "login-ask-password", {}, "104 NEED_PASSWORD: the hotspot needs your password",
     6},
    {"NeedUsernamePassword", "login-ask-both", {},
     "105 NEED_USERNAME_PASSWORD: the hotspot needs your user name and password", 7},
    {"LoginNotDone", "no-network-refused", {},
     "255 LOGIN_NOT_DONE: no verdict: no network answered, no SSID, or memory ran out", 8},
    // What the hotspot needs, given as options: asked for by nobody.
    {"CredentialsAsOptions", "login-ask-both", {"--user", "typed-user", "--password", "typed pass&1"},
     "50 LOGIN_LIVE: signed on, the Internet is reachable", 0},
    {"WrongPasswordAsOption", "login-ask-password", {"--password", "wrong"},
     "100 LOGIN_FAILED: signing on failed", 3},
};

std::string outcome_name(const ::testing::TestParamInfo<Outcome> &p)
{
    return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(Outcomes, LoginOutcomes, ::testing::ValuesIn(outcomes), outcome_name);

TEST_F(FvconnectLogin, TheStepsAreShownAndTheExchangesOnlyWhenVerbose)
{
    start_device("login-dir-script");
    // Dashes are accepted between the bytes as well as the colons used in the other tests; both
    // must reach the service without separators.
    RunResult r = login({"--ssid", "CafeNet", "--bssid", "00-11-22-33-44-ff"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "  INFO: Begin login, SSID \"CafeNet\" (436166654e6574)\n"));
    EXPECT_TRUE(contains(r.out, "  Login complete: dns script\n"));
    EXPECT_TRUE(contains(r.out, "  Your internet connection is live\n"));
    // Without --verbose the HTTP exchanges must stay off the screen. The second run below shows
    // that they do appear when asked for, so this check cannot pass merely because their wording
    // changed.
    EXPECT_FALSE(contains(r.out, "HTTP GET"));
    EXPECT_FALSE(contains(r.out, "dir script&pass"));
    // The BSSID reached the library as 12 lower-case digits.
    std::vector<fvtest::SimRequest> seen = sim.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(contains(seen[0].target, "&b=0011223344ff&")) << seen[0].target;

    // The first run left the simulated device signed on. Without this reset the second would find
    // the Internet reachable and end without the login form that the last check looks for.
    sim.set_signed_on(false);
    r = login({"--ssid", "CafeNet", "--verbose"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "  HTTP GET: http://alive.fv.test/alive?id="));
    EXPECT_TRUE(contains(r.out, "\n  <form method=\"post\""));
}

/* ---- Asking the user ---- */

struct Question {
    const char *name;
    const char *scenario;
    // One line for each question, in the order of the prompts.
    const char *input;
    // Compared whole, so a question asked twice or one too many fails the test. Prompts go to
    // standard error to keep standard output for the steps and the result line.
    const char *prompts; // standard error
    const char *ask;     // the line on standard output
};

void PrintTo(const Question &q, std::ostream *os)
{
    *os << q.name;
}

class LoginQuestions : public FvconnectLogin, public ::testing::WithParamInterface<Question> {};

// The first attempt ends for want of a user name or password, the command asks for it, and a
// second attempt in the same process uses the answer. So the ask line must be in the output, while
// the last line is already the result of the second attempt.
TEST_P(LoginQuestions, WhatIsMissingIsAskedForAndTheLoginRunsAgain)
{
    const Question &q = GetParam();
    start_device(q.scenario);
    RunResult r = login({"--ssid", "CafeNet"}, q.input);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, q.prompts);
    EXPECT_TRUE(contains(r.out, q.ask)) << r.out;
    EXPECT_TRUE(contains(r.out, "  Login complete: dns template, cred entry\n")) << r.out;
    EXPECT_EQ(last_line(r.out), "50 LOGIN_LIVE: signed on, the Internet is reachable");
    // The answer typed must not be shown again in the steps. The beginning of the password is
    // enough to find it.
    EXPECT_FALSE(contains(r.out, "typed pass"));
}

// The password has a space and an ampersand, which must be encoded in a form, so a login that
// sends it raw would fail. The third row ends the user name with CR LF and the password with the
// end of input: the CR must not become part of the name, and a last line without its end still
// counts.
const Question questions[] = {
    {"UserName", "login-ask-username", "typed-user\n", "User name: ",
     "ask: the hotspot needs your user name\n"},
    {"Password", "login-ask-password", "typed pass&1\n", "Password: ",
     "ask: the hotspot needs your password\n"},
    {"BothCrlfNoLastLineEnd", "login-ask-both", "typed-user\r\ntyped pass&1", "User name: Password: ",
     "ask: the hotspot needs your user name and password\n"},
};

std::string question_name(const ::testing::TestParamInfo<Question> &p)
{
    return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(Questions, LoginQuestions, ::testing::ValuesIn(questions), question_name);

TEST_F(FvconnectLogin, NoAnswerLeavesTheQuestionAsTheResult)
{
    start_device("login-ask-both");
    // The user name is answered and the input ends at the password. Half an answer starts no
    // second attempt: the result stays 105, asking for both, and does not become 104.
    RunResult r = login({"--ssid", "CafeNet"}, "typed-user\n");
    EXPECT_EQ(last_line(r.out),
              "105 NEED_USERNAME_PASSWORD: the hotspot needs your user name and password");
    EXPECT_EQ(r.status, 7);
}

/* ---- The command line ---- */

TEST_F(FvconnectLogin, UsageErrors)
{
    // The simulator runs although no login should get that far: its empty request list at the end
    // shows that every row was refused before anything was sent.
    start_device("open");
    // The first row relies on FV_WLAN_STATE being absent from env(). The BSSIDs fail for different
    // reasons: five bytes instead of six, twelve characters that are not hex digits and would
    // upset the query they are put into, and colons mixed with a dash. An empty SSID is given but
    // has 0 bytes, so it gets the message about length and not the one about a missing option.
    struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "no --ssid given, and no wireless service to ask for the current network "
             "(FV_WLAN_STATE is not set): give --ssid or --ssid-hex"},
        {{"--ssid", "CafeNet", "--bssid", "00:11:22:33:44"}, "--bssid '00:11:22:33:44' is not a BSSID"},
        {{"--ssid", "CafeNet", "--bssid", "x&a=0#y00000"}, "is not a BSSID"},
        {{"--ssid", "CafeNet", "--bssid", "00:11-22:33:44:55"}, "is not a BSSID"},
        {{"--ssid", "CafeNet", "--ssid-hex", "00"}, "give the SSID once"},
        {{"--ssid", ""}, "an SSID is 1 to 32 bytes, not 0"},
        {{"--ssid-hex", "0g"}, "--ssid-hex '0g' is not hex digits in pairs"},
        {{"--ssid", "CafeNet", "--user"}, "--user needs a value"},
        {{"--ssid", "CafeNet", "--frobnicate"}, "unknown argument '--frobnicate'"},
    };
    for (const auto &c : cases) {
        RunResult r = login(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(FvconnectLogin, HelpListsEveryExitStatus)
{
    start_device("open");
    RunResult r = fvc({"--help"});
    // The spaces and line ends belong to the check. The numbers are the same as in the outcomes
    // table, so a new or changed status has to be entered in the help, in that table and here.
    for (const char *line : {"      3  100 LOGIN_FAILED\n", "      4  102 NO_CREDENTIALS\n",
                             "      5  103 NEED_USERNAME\n", "      6  104 NEED_PASSWORD\n",
                             "      7  105 NEED_USERNAME_PASSWORD\n", "      8  255 LOGIN_NOT_DONE\n",
                             "      0  online: 50 LOGIN_LIVE, 51 LOGIN_LIVE_NOTICE, 52 ALIVE_NO_LOGIN,\n"})
        EXPECT_TRUE(contains(r.out, line)) << line;
}

TEST_F(FvconnectLogin, WithoutSsidTheWirelessLibrarySaysWhichNetwork)
{
    start_device("open");
    const std::string world = dir + "/world.json";
    // nlohmann::json makes an object of a list of pairs that begin with a string, and an array of
    // other lists. The extra braces around guid therefore give an array with one interface, while
    // associated is a plain object.
    fvtest::write_file(world, json({{"interfaces", {{{"guid", "{11111111-2222-3333-4444-555555555555}"}}}},
                                    {"associated", {{"ssid", "CafeNet"}, {"bssid", "00:11:22:33:44:FF"}}}})
                                  .dump());
    extra_env = {"FV_WZCSAPI=" WZCSAPI_PATH, "FV_WLAN_STATE=" + world};
    RunResult r = login({});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "  INFO: Begin login, SSID \"CafeNet\" (436166654e6574)\n"));
    std::vector<fvtest::SimRequest> seen = sim.requests();
    ASSERT_FALSE(seen.empty());
    // Both values come from the world file, as the command line names no network. The BSSID is
    // brought to the same form as one given by option.
    EXPECT_TRUE(contains(seen[0].target, "&s=436166654e6574&b=0011223344ff&")) << seen[0].target;
}

/* ---- Holding the session ---- */

TEST_F(FvconnectLogin, HoldLogsOutWhenLogoutIsTyped)
{
    start_device("login-dir-script");
    // The first line is not the command: it is answered with a hint on standard error and the
    // session stays. Only the second line ends it.
    RunResult r = login({"--ssid", "CafeNet", "--hold"}, "hello\nlogout\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "50 LOGIN_LIVE: signed on, the Internet is reachable\n"
                                "hold: the session stays; type logout (or press Ctrl-C) to log out\n"
                                "hold: logout asked for\n"));
    EXPECT_EQ(last_line(r.out), "logout: logged out");
    EXPECT_TRUE(contains(r.err, "type logout to log out"));
    std::vector<std::string> portal = portal_requests();
    ASSERT_FALSE(portal.empty());
    // The logout page is the last thing asked of the portal. The check after it shows that the
    // simulator took the request as a logout, so the message on the screen is not the only
    // evidence.
    EXPECT_EQ(portal.back(), "GET /logout");
    EXPECT_FALSE(sim.signed_on());
}

TEST_F(FvconnectLogin, TheEndOfInputDoesNotLogOutASignalDoes)
{
    start_device("login-dir-script");
    Child child;
    // login() returns only when the program has ended, too late to look at a held session, so this
    // test runs it as a child and reads its output line by line.
    ASSERT_TRUE(child.start({FVCONNECT_PATH, "login", "--ssid", "CafeNet", "--hold"}, env()));
    // Standard input is at its end before the login is through, as for a program started by a
    // script with no input.
    child.close_in();
    // The result line comes at once, while the session is held.
    std::string line;
    // Passes over the steps up to the line that begins with \"50 \"; rfind from position 0 matches
    // at the start only. If the output ends first, the ASSERT leaves the test and the loop cannot
    // run on.
    do
        ASSERT_TRUE(child.read_line(&line)) << "no result line";
    while (line.rfind("50 ", 0) != 0);
    ASSERT_TRUE(child.read_line(&line));
    EXPECT_EQ(line, "hold: the session stays; type logout (or press Ctrl-C) to log out\n");
    ASSERT_TRUE(child.read_line(&line));
    EXPECT_EQ(line, "hold: standard input ended; Ctrl-C or SIGTERM logs out\n");
    // Still signed on, nothing asked of the portal's logout page.
    EXPECT_TRUE(sim.signed_on());
    // Looked at after the line about the ended input and before the signal, so a logout caused by
    // the end of input would show here.
    for (const auto &p : portal_requests())
        EXPECT_NE(p, "GET /logout");
    // The program handles SIGTERM itself: it logs out and ends with status 0, the status of the
    // login, instead of being killed by the signal.
    kill(child.pid, SIGTERM);
    RunResult r = child.finish();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "hold: terminated, logging out\n"));
    EXPECT_EQ(last_line(r.out), "logout: logged out");
    EXPECT_FALSE(sim.signed_on());
}

TEST_F(FvconnectLogin, HoldOnANetworkWithoutLogoutUrlHasNothingToLogOutOf)
{
    start_device("open");
    // The device is online without a login, so the session is held as asked, but no page has named
    // a logout URL. Logging out then has nothing to do, which is not a failure: the status stays
    // 0.
    RunResult r = login({"--ssid", "CafeNet", "--hold"}, "logout\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(last_line(r.out),
              "logout: nothing to log out of: no logout URL is known for this hotspot");
}

TEST_F(FvconnectLogin, HoldIsOnlyForADeviceOnline)
{
    start_device("redirect-302");
    // The login ends with 102, so --hold has no session to keep: the result and its status 4 come
    // out as without the option, and the logout line in the input has no effect.
    RunResult r = login({"--ssid", "CafeNet", "--hold"}, "logout\n");
    EXPECT_EQ(r.status, 4);
    EXPECT_FALSE(contains(r.out, "hold:"));
}

/* ---- Secrets and the core log ---- */

TEST_F(FvconnectLogin, NoPasswordInTheDebugFileNorTheUploadedCoreLog)
{
    start_device("login-ask-password");
    ASSERT_EQ(fvc({"registry", "set", "Software\\Ferravel\\Common", "fvdebug", "--dword", "1"}).status,
              0);
    const std::string config = dir + "/core-log-on.xml";
    fvtest::write_file(config, "<log><id>1</id><status>1</status></log>");
    // --verbose puts the HTTP exchanges, the login form among them, on the screen too, so the
    // check of r.out covers the place where the password would most likely turn up.
    RunResult r = login({"--ssid", "CafeNet", "--config", config, "--upload-log", "--verbose"},
                        "typed pass&1\n");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "upload-log: done"));

    const std::string uploaded = uploaded_core_log();
    const std::string file = fvtest::read_file(temp_root + "/Ferravel/fvdebug.txt");
    for (const std::string &text : {r.out, uploaded, file}) {
        // Shows that each of the three texts really covers the login; otherwise an empty log would
        // pass the checks below.
        EXPECT_TRUE(contains(text, "Login complete: dns template, cred entry"));
        // The password is looked for as typed and in its two encoded forms: the space as + or as
        // %20, and the ampersand as %26 in both. A mask that knows only the typed form would miss
        // the others.
        EXPECT_FALSE(contains(text, "typed pass&1"));
        EXPECT_FALSE(contains(text, "typed+pass%261"));
        EXPECT_FALSE(contains(text, "typed%20pass%261"));
    }
    // The password is masked and not merely absent, so the upload still shows that one was sent.
    EXPECT_TRUE(contains(uploaded, "****"));
}

TEST_F(FvconnectLogin, TheConfigKeptSwitchesTheCoreLogOnForTheLoginsAfterIt)
{
    // fvconnect config keeps the service's document; each later session
    // applies it at its start, so a login alone (no --config) fills the
    // core log, and its upload reaches the log host under this device's
    // signature.
    start_device("login-dir-script");
    const std::string config = dir + "/core-log-on.xml";
    fvtest::write_file(config, "<log><id>1</id><status>1</status></log>");
    // A process of its own, ended before the login starts: the document has to be kept outside the
    // process to have an effect there. Its 39 bytes are the length of the text written above.
    RunResult r = fvc({"config", config});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "config kept (39 bytes): every session applies it at its start\n");

    r = login({"--ssid", "CafeNet", "--upload-log"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "upload-log: done"));
    fvtest::SimService kept = sim.service();
    // An upload with a wrong signature would be listed here, so the list must be empty as well as
    // the log present.
    EXPECT_TRUE(kept.rejected.empty());
    ASSERT_EQ(kept.logs.size(), 1u);
    EXPECT_EQ(kept.logs[0].first, fvtest::kDeviceUuid);
    EXPECT_TRUE(contains(kept.logs[0].second, "INFO: Begin login, SSID \"CafeNet\""));
    EXPECT_TRUE(contains(kept.logs[0].second, "Login complete: dns script"));
    EXPECT_FALSE(contains(kept.logs[0].second, "dir script&pass"));

    // Forgotten, the core log stays off: the next login has nothing to send.
    ASSERT_EQ(fvc({"config", "--clear"}).status, 0);
    r = login({"--ssid", "CafeNet", "--upload-log"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "upload-log: done"));
    // The simulator keeps counting over both logins, so 1 means that the second one added nothing.
    // The \"done\" line above cannot show this, as it is printed whether or not something was
    // sent.
    EXPECT_EQ(sim.service().logs.size(), 1u);
}

TEST_F(FvconnectLogin, UploadLogAloneHasOnlyItsOwnProcessToSend)
{
    start_device("open");
    // The core log belongs to the process that fills it. This one has made no login and has no
    // configuration that switches the log on, so the command succeeds without a single request.
    RunResult r = fvc({"upload-log"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "upload-log: done (sent, or the core log was off or empty)\n");
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_EQ(fvc({"upload-log", "--frobnicate"}).status, 2);
}

/* ---- The demo ---- */

// tools/demo.sh, the client side of ./run demo, against its world: it
// must reach its summary line (without the few seconds it stays online).
TEST_F(FvconnectLogin, TheDemoRunsToItsSummary)
{
    start("demo");
    std::vector<std::string> e = env();
    // The script takes its surroundings from these variables: the program to run, no waiting while
    // online, the simulator's control address, and the test's own folder for temporary files.
    e.push_back("FVCONNECT=" FVCONNECT_PATH);
    e.push_back("FV_DEMO_HOLD_SECONDS=0");
    e.push_back("FV_SIM_CONTROL_URL=" + sim.control_url());
    e.push_back("TMPDIR=" + dir);
    RunResult r = fvtest::run_program({"/bin/bash", std::string(FV_SOURCE_DIR) + "/tools/demo.sh"}, e);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, "  Login complete: dns template, local credentials\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "logout: logged out\n"));
    // The counts are exact, so a change that adds or saves a request or a DNS query during the
    // demo changes this line. The 0 s follows from FV_DEMO_HOLD_SECONDS above.
    EXPECT_TRUE(contains(last_line(r.out), "demo: signed on to CafeNet (50 LOGIN_LIVE), online, "
                                           "logged out after 0 s; the simulator saw 9 HTTP "
                                           "exchanges (1 over HTTPS) and 3 DNS queries"))
        << r.out;
}

} // namespace
