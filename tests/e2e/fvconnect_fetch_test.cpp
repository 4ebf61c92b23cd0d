// fvconnect fetch, run as a user would, against the scripted test server:
// the blocks it prints, the body, cookies from one URL to the next, the
// exit status, and its debug log.
#include "tests/support/test_server.h"
#include "tests/support/testutil.h"

using fvtest::HttpReply;
using fvtest::page_reply;
using fvtest::redirect_reply;
using fvtest::run_program;
using fvtest::RunResult;
using fvtest::TestServer;
using fvtest::World;

namespace {

// Each test has a server of its own with no routes or recorded requests from another test, so the
// request counts and indexes below start from zero.
class FvconnectFetch : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        // Without a listening server the URLs in the tests mean nothing, so a failed start ends
        // the test here, before its body runs.
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        server.stop();
        World::TearDown();
    }
    // Puts the program and the command word before the arguments of the test, which therefore
    // begin with the first URL or option. The registry and temp folder are those of the fixture,
    // so a setting written by an earlier run is seen.
    RunResult fetch(std::vector<std::string> args, std::vector<std::string> env = {})
    {
        args.insert(args.begin(), {FVCONNECT_PATH, "fetch"});
        env.push_back("FV_REGISTRY=" + registry);
        env.push_back("FV_TEMP=" + temp_root);
        // Proxies of the machine running the tests must not steer them.
        for (const char *v : {"http_proxy=", "all_proxy=", "ALL_PROXY="})
            env.push_back(v);
        return run_program(args, env);
    }
    TestServer server;
};

TEST_F(FvconnectFetch, BlocksPerUrlCookiesCarryAndTheLastBody)
{
    // The cookie has the path /, so it also applies to /login, the second URL of the same run.
    HttpReply splash = redirect_reply(302, "/login");
    splash.headers.push_back({"Set-Cookie", "sid=42; Path=/"});
    server.on("/", splash);
    // The length is given because the text holds a zero byte: 6 for <form>, 1 for the zero, 6 for
    // \"binary\" and 1 for ff make 14. Without it the string would end after <form>, and the test
    // would not show that a body is passed on byte for byte.
    std::string form("<form>\0binary\xff", 14);
    server.on("/login", page_reply(form));

    std::string root = server.url("/"), login = server.url("/login");
    // There is no --follow, so the redirect is reported as it came, with its location, and /login
    // is fetched only because it is named next. The body printed after the empty line is that of
    // the last URL.
    RunResult r = fetch({root, login, "--body", "--header", "X-Probe: 1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "result 0\nstatus 302\nurl " + root + "\nlocation /login\nlength " +
                         std::to_string(splash.body.size()) + "\n"
                     "result 0\nstatus 200\nurl " + login + "\nlength 14\n"
                     "\n" + form);
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].header("X-Probe"), "1");
    EXPECT_EQ(reqs[1].header("Cookie"), "sid=42");
}

TEST_F(FvconnectFetch, FollowAndPost)
{
    server.on("/in", redirect_reply(303, "/welcome"));
    server.on("/welcome", page_reply("welcome"));
    RunResult r = fetch({server.url("/in"), "--post", "user=a&pass=b", "--content-type",
                         "application/x-test", "--follow", "--body"});
    EXPECT_EQ(r.status, 0) << r.err;
    // One block for two requests: with --follow the URL and status are those of the page the
    // redirect led to. The 303 turns the POST into a GET, which the last check below confirms.
    EXPECT_EQ(r.out, "result 0\nstatus 200\nurl " + server.url("/welcome") +
                         "\nlength 7\n\nwelcome");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].body, "user=a&pass=b");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/x-test");
    EXPECT_EQ(reqs[1].method, "GET");
}

TEST_F(FvconnectFetch, AnyFailedResultFailsTheRunAndTheLogShowsIt)
{
    // Switch the debug log on the way a user does.
    RunResult on = run_program({FVCONNECT_PATH, "registry", "set", "Software\\Ferravel\\Common",
                                "fvdebug", "--dword", "1"},
                               {"FV_REGISTRY=" + registry, "FV_TEMP=" + temp_root});
    ASSERT_EQ(on.status, 0) << on.err;
    server.on("/", page_reply("up"));
    // The good URL comes first, so the status 1 shows that a success does not hide a later
    // failure. The failed fetch still gets its block, with status 0, length 0 and no url line.
    RunResult r = fetch({server.url("/"), "ftp://nowhere/"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "result 0\nstatus 200\nurl " + server.url("/") + "\nlength 2\n"
                     "result 12006 unrecognized scheme\nstatus 0\nlength 0\n");
    std::string log = fvtest::read_file(temp_root + "/Ferravel/fvdebug.txt");
    EXPECT_NE(log.find("HTTP GET: ftp://nowhere/ (NO_FOLLOW,NO_CLOSE,NO_IGNORE_CERT)\n"),
              std::string::npos);
    EXPECT_NE(log.find("InternetCrackUrl error : 12006\n"), std::string::npos);
}

TEST_F(FvconnectFetch, UsageErrors)
{
    // Each row breaks one rule of the command line: no URL, an option in place of one, an unknown
    // option, a header without a colon, --header together with --post, --content-type without
    // --post, and --post without its value.
    for (const auto &args : std::vector<std::vector<std::string>>{
             {},
             {"--follow"},
             {"http://h/", "--bogus"},
             {"http://h/", "--header", "no colon"},
             {"http://h/", "--post", "a=1", "--header", "X: 1"},
             {"http://h/", "--content-type", "text/plain"},
             {"http://h/", "--post"},
         }) {
        RunResult r = fetch(args);
        // back() on an empty vector is undefined, and the first row is empty.
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args.back());
        EXPECT_EQ(r.out, "");
    }
    EXPECT_EQ(server.request_count(), 0u);
}

} // namespace
