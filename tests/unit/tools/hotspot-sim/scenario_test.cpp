// Scenario files: every shipped one loads and serves; a bad one stops the
// simulator at start-up with one line that names the field.
#include "sim_test.h"

#include <filesystem>

using fvtest::RunResult;
using fvtest::Sim;

namespace {

using ScenarioFiles = simtest::SimTest;

// Each case is written out as a file and given to the real program in a child process, whose exit
// status and both output streams are then compared. The Sim helper does not fit here, because its
// constructor throws when the simulator does not get ready.
TEST_F(ScenarioFiles, BadContentNamesTheField)
{
    // The lists of allowed kinds, fields, sites and flags are compared word for word and in order,
    // so adding a value to the simulator means updating the messages that list it. Positions count
    // from 1: in the first case the comma after "open" is column 27, and the brace that cannot
    // follow it is column 28.
    struct Case {
        const char *json;
        // May contain $FILE or $DIR, because the test's temporary folder is known only at run
        // time.
        const char *message; // the whole line after "hotspot-sim: scenario: "
    } cases[] = {
        // Not JSON at all.
        {"{\"portal\": {\"kind\": \"open\",}}", "$FILE: not valid JSON: parse error at line 1, column 28: "
                                                "syntax error while parsing object key - unexpected '}'; "
                                                "expected string literal"},
        {"", "$FILE: not valid JSON: parse error at line 1, column 1: syntax error while parsing value - "
             "unexpected end of input; expected '[', '{', or a literal"},
        // Values out of their set.
        {"{\"portal\": {\"kind\": \"frobnicate\"}}",
         "portal.kind: unknown kind \"frobnicate\" (expected one of open, redirect, page, meta-refresh, "
         "script, refused, closed, stall, wispr)"},
        {"{\"portal\": {\"kind\": \"redirect\", \"scheme\": \"ftp\"}}",
         "portal.scheme: \"ftp\" is neither \"http\" nor \"https\""},
        {"{\"service\": {\"host\": \"bad_host.test\"}}", "service.host: \"bad_host.test\" is not a host name"},
        {"{\"service\": {\"host\": \"localhost\"}}",
         "service.host: \"localhost\" needs two labels at least (the log host replaces the first)"},
        {"{\"alive\": {\"stages\": {\"three\": {}}}}",
         "alive.stages.three: a stage is a whole number such as \"0\" or \"3\""},
        {"{\"alive\": {\"status\": 1000}}", "alive.status: 1000 is out of range (100 to 599)"},
        {"{\"listen\": {\"https_port\": 80}}", "listen.https_port: the same port as listen.http_port"},
        {"{\"alive\": {\"host\": \"service.fv.test\"}}",
         "alive.host: \"service.fv.test\" is also the service or log host; the stage decides which host "
         "answers, so they must differ"},
        // Wrong types.
        {"[]", "the top level: expected an object, got an array"},
        {"{\"alive\": {\"stages\": {\"3\": {\"notify\": 1}}}}",
         "alive.stages.3.notify: expected a string or null, got a number"},
        {"{\"signed_on\": \"yes\"}", "signed_on: expected true or false, got a string"},
        {"{\"portal\": {\"kind\": \"redirect\", \"credentials\": {}}}",
         "portal.credentials: expected an array, got an object"},
        {"{\"listen\": {\"http_port\": 80.5}}", "listen.http_port: expected a whole number, got 80.5"},
        // Missing and unknown fields.
        {"{\"portal\": {}}",
         "portal.kind: missing (one of open, redirect, page, meta-refresh, script, refused, closed, stall, wispr)"},
        {"{\"portal\": {\"kind\": \"redirect\", \"credentials\": [{\"username\": \"u\"}]}}",
         "portal.credentials[0].password: missing (a string)"},
        {"{\"portal\": {\"kind\": \"open\", \"colour\": \"red\"}}",
         "portal.colour: unknown field (expected one of kind, host, scheme, path, title, heading, "
         "redirect_status, login_page, intercept_body, intercept_https, chunked, logout_path, site, wispr, "
         "credentials)"},
        // The WISPr gateway's section.
        {"{\"portal\": {\"kind\": \"redirect\", \"wispr\": {}}}", "portal.wispr: belongs to the kind wispr"},
        {"{\"portal\": {\"kind\": \"wispr\", \"wispr\": {\"reply\": \"maybe\"}}}",
         "portal.wispr.reply: unknown reply \"maybe\" (expected one of success, reject, pending, "
         "pending-forever, pending-without-results-url, no-block, redirect-to-block, redirect-forever)"},
        {"{\"portal\": {\"kind\": \"wispr\", \"wispr\": {\"login_host\": \"other.test\", "
         "\"login_scheme\": \"http\"}}}",
         "portal.wispr.login_host: another host than the portal's is served over https only"},
        {"{\"portal\": {\"kind\": \"wispr\", \"wispr\": {\"login_host\": \"logs.fv.test\"}}}",
         "portal.wispr.login_host: \"logs.fv.test\" is also a host of the service"},
        {"{\"portal\": {\"kind\": \"wispr\", \"wispr\": {\"origin\": \"http://a/?x=1&y=2\"}}}",
         "portal.wispr.origin: \"http://a/?x=1&y=2\" cannot stand in the form as it is"},
        {"{\"portal\": {\"kind\": \"wispr\", \"wispr\": {\"proxies\": [{\"repeat\": 0}]}}}",
         "portal.wispr.proxies[0].repeat: 0 is out of range (1 to 100)"},
        {"{\"portal\": {\"kind\": \"wispr\", \"site\": \"post\"}}",
         "portal.site: a form-login site, not for the kind wispr"},
        // A form-login site: a known one, behind an interception that leads
        // to its first page.
        {"{\"portal\": {\"kind\": \"redirect\", \"site\": \"gopher\"}}",
         "portal.site: unknown site \"gopher\" (expected one of post, get-query, hidden-cookie, "
         "two-forms, terms-checkbox, radio-plans, image-submit, action-empty, action-hash, "
         "action-query, splash-link, frame, chain, after-chain, two-step, click-through, "
         "click-through-two-step, ordered-query, refresh-forever)"},
        {"{\"portal\": {\"kind\": \"page\", \"site\": \"post\"}}",
         "portal.site: needs the kind redirect, meta-refresh or script, which lead to its first page"},
        {"{\"portal\": {\"kind\": \"stall\", \"site\": \"post\"}}",
         "portal.site: needs the kind redirect, meta-refresh or script, which lead to its first page"},
        {"{\"portal\": {\"kind\": \"redirect\", \"chunked\": 1}}",
         "portal.chunked: expected true or false, got a number"},
        {"{\"alive\": {\"stages\": {\"1\": {\"notfy\": \"1\"}}}}",
         "alive.stages.1.notfy: unknown field (expected one of notify, id, body, status, content_type, stall)"},
        {"{\"directry\": {}}",
         "directry: unknown field (expected one of name, description, signed_on, service, alive, portal, "
         "tls, listen, directory, logoff_info)"},
        {"{\"logoff_info\": {}}", "logoff_info: expected an array, got an object"},
        {"{\"logoff_info\": [{\"ssid\": \"a\", \"ssid_hex\": \"61\"}]}",
         "logoff_info[0].ssid: give either ssid (text) or ssid_hex (bytes), not both"},
        {"{\"logoff_info\": [{\"url\": 5}]}", "logoff_info[0].url: expected a string, got a number"},
        {"{\"portal\": {\"kind\": \"redirect\", \"logout_path\": \"out\"}}",
         "portal.logout_path: \"out\" must begin with \"/\""},
        // The service's answers.
        {"{\"service\": {\"register\": {\"result\": \"MAYBE\"}}}",
         "service.register.result: \"MAYBE\" is none of OK, PENDING, ERROR"},
        {"{\"service\": {\"notify\": {\"flags\": [\"registration\", \"log\"]}}}",
         "service.notify.flags[1]: unknown flag \"log\" (expected one of registration, profile, message, "
         "software, config, ads, footprint, cache, local-templates; the log flag is \"log\": true)"},
        {"{\"service\": {\"notify\": {\"flags\": \"ads\"}}}",
         "service.notify.flags: expected an array, got a string"},
        {"{\"service\": {\"mesage\": \"hi\"}}",
         "service.mesage: unknown field (expected one of host, path, log_label, register, notify, message, "
         "url_message, put_message)"},
        {"{\"portal\": {\"kind\": \"open\", \"intercept_https\": true}}",
         "portal.intercept_https: needs a portal that intercepts (redirect, page, meta-refresh, script or wispr)"},
        // Certificates the file names.
        {"{\"tls\": {\"ca\": {\"cert\": \"nowhere.pem\", \"key\": \"nowhere.key\"}}}",
         "tls.ca.cert: $DIR/nowhere.pem: cannot read: No such file or directory"},
        {"{\"tls\": {\"ca\": {\"cert\": \"nowhere.pem\"}}}",
         "tls.ca.key: missing: a certificate for \"service.fv.test\" must be made (or name its files under "
         "tls.hosts)"},
        {"{\"tls\": {\"hosts\": {\"other.test\": {\"cert\": \"c.pem\", \"key\": \"k.pem\"}}}}",
         "tls.hosts.other.test: no host of this name is served over https (served: service.fv.test, "
         "logs.fv.test)"},
    };
    // The checks in this loop are EXPECTs that print the JSON, so one failing case is identified
    // and the rest still run.
    for (const Case &c : cases) {
        // With the default name, each case reuses the same path, scenario.json in the test's
        // folder.
        const std::string file = scenario(c.json);
        std::string want = c.message;
        // Replaces the first occurrence of each placeholder, so a message can use each one once.
        // With dir /tmp/x, "$DIR/nowhere.pem" becomes "/tmp/x/nowhere.pem", as a relative
        // certificate path is resolved beside the scenario file. The first pair must spell out its
        // type, since the element type of the list is deduced from it and the second pair's bare
        // braces give none.
        for (auto [var, value] : {std::pair<std::string, std::string>{"$FILE", file}, {"$DIR", dir}})
            if (size_t at = want.find(var); at != std::string::npos)
                want.replace(at, var.size(), value);

        RunResult r = fvtest::run_program({fvtest::sim_binary(), "--scenario", file});
        // Status 2 stands for bad input, a scenario or an option; a failure to listen gives 1, as
        // the last test checks.
        EXPECT_EQ(r.status, 2) << c.json;
        // Whole-string equality, newline included, also proves that nothing else was printed to
        // the error stream.
        EXPECT_EQ(r.err, "hotspot-sim: scenario: " + want + "\n") << c.json;
        EXPECT_EQ(r.out, "") << c.json;
    }
}

// Three starts that must fail: a missing file given to the program directly, the same file through
// the Sim helper, and a good scenario with an address outside the loopback range.
TEST_F(ScenarioFiles, MissingFileAndBadOptions)
{
    // The folder exists but nothing was written under this name, so opening the file fails with
    // ENOENT, whose system text ends the message.
    RunResult r = fvtest::run_program({fvtest::sim_binary(), "--scenario", dir + "/absent.json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hotspot-sim: scenario: " + dir + "/absent.json: cannot read: No such file or directory\n");

    // The test helper passes on what the simulator said.
    try {
        // The constructor has to throw; the next line is reached only if the simulator started
        // after all.
        Sim s(dir + "/absent.json");
        ADD_FAILURE() << "started on a missing scenario";
    } catch (const std::runtime_error &e) {
        // Here r still holds the direct run above, so the helper's text must end with exactly what
        // the program printed. This check has to come before r is assigned again.
        EXPECT_EQ(std::string(e.what()), "sim: hotspot-sim did not get ready (exit status 2): " + r.err);
    }

    // A shipped scenario is used so that the address is the only thing to object to.
    r = fvtest::run_program({fvtest::sim_binary(), "--scenario", fvtest::sim_scenario("open"), "--address",
                             "10.0.0.1"});
    EXPECT_EQ(r.status, 2);
    // Only the first line is compared, so more text may follow it. Without a newline, find gives
    // npos and substr returns the whole text.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "hotspot-sim: --address 10.0.0.1 is not a loopback address (127.0.0.0/8)");
}

// Every shipped scenario starts and hands out an environment that points
// each simulated host at the simulator's address.
TEST_F(ScenarioFiles, ShippedScenariosServe)
{
    // Taken from the source tree, so a scenario added to this folder is tested without being
    // listed here.
    const std::string folder = std::string(FV_SOURCE_DIR) + "/tools/hotspot-sim/scenarios";
    // Guards against a pass that tested nothing, when the folder holds no .json file.
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".json")
            continue;
        count++;
        SCOPED_TRACE(entry.path().filename().string());
        // A scenario that does not start throws here, which ends the test with the remaining files
        // untried.
        Sim s(entry.path().string());
        // Copied into a map for lookup by name. A variable that was not handed out reads as an
        // empty string and shows up as a failed comparison.
        std::map<std::string, std::string> env(s.env().begin(), s.env().end());
        // No port in the URL means 443, which is why the service host needs a :443 entry in
        // FV_RESOLVE below.
        EXPECT_EQ(env["FV_SERVICE_URL"], "https://" + s.host("service") + "/");
        EXPECT_EQ(env["FV_ALIVE_HOST"], s.host("alive"));
        EXPECT_EQ(env["FV_CA_BUNDLE"], s.ca_file());
        EXPECT_NE(fvtest::read_file(s.ca_file()).find("-----BEGIN CERTIFICATE-----"), std::string::npos);
        const std::string a = ":" + s.address();
        std::string want = s.host("alive") + ":80" + a + "," + s.host("service") + ":80" + a + "," +
                           s.host("service") + ":443" + a + "," + s.host("log") + ":443" + a;
        // A WISPr gateway's login host speaks TLS: the portal's own, or
        // the one the scenario names.
        if (s.ready_line().find("\"portal\":\"wispr\"") != std::string::npos) {
            want += "," + s.host("portal") + ":443" + a;
            // The login host is taken from the scenario's own text by a plain search, not by
            // parsing the JSON.
            const std::string text = fvtest::read_file(entry.path().string());
            // The key runs up to the value's opening quote, so the spacing in the file must match
            // it exactly. For the value a.test with the key found at 40, the 15 characters of the
            // key put the value's start at 55; the closing quote is at 61, giving a length of 6.
            const std::string key = "\"login_host\": \"";
            if (size_t at = text.find(key); at != std::string::npos)
                want += "," + text.substr(at + key.size(), text.find('"', at + key.size()) - at - key.size()) +
                        ":443" + a;
        }
        // The portal's port 80 entry comes last, after any WISPr entries, and is left out when the
        // scenario has no portal host.
        if (!s.host("portal").empty())
            want += "," + s.host("portal") + ":80" + a;
        EXPECT_EQ(env["FV_RESOLVE"], want);
        // Stopped explicitly so that the exit status is checked for each scenario, with the
        // simulator's error output shown if it is not 0.
        EXPECT_EQ(s.stop(), 0) << s.stderr_text();
    }
    EXPECT_GT(count, 0) << "no scenarios in " << folder;
}

// Simulators side by side each take their own address; one asked for a
// taken address says so and fails.
TEST_F(ScenarioFiles, ParallelSimulatorsAndATakenAddress)
{
    // Both are locals because the fixture's sim holds one simulator at a time and start() stops
    // the previous one. No address is given, so each has to find a free one while the other is
    // running.
    Sim one(fvtest::sim_scenario("open")), two(fvtest::sim_scenario("open"));
    EXPECT_NE(one.address(), two.address());
    // Both answer on port 80 at the same time, which works because their loopback addresses
    // differ.
    EXPECT_EQ(fvtest::http_get(one.address(), 80, "alive.fv.test", "/alive?id=1&a=1").status, 200);
    EXPECT_EQ(fvtest::http_get(two.address(), 80, "alive.fv.test", "/alive?id=2&a=1").status, 200);
    // One request in each record shows that neither simulator saw or recorded the other's traffic.
    EXPECT_EQ(one.requests().size(), 1u);
    EXPECT_EQ(two.requests().size(), 1u);

    // The first simulator is still running and holds port 80 on this address, so the new process
    // cannot bind it.
    RunResult r = fvtest::run_program(
        {fvtest::sim_binary(), "--scenario", fvtest::sim_scenario("open"), "--address", one.address()});
    // The scenario and the options are good, so this is status 1 and not the 2 given for bad
    // input.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hotspot-sim: cannot listen on " + one.address() + ":80: Address already in use\n");
}

} // namespace
