// fvconnect's service commands against the shipped service scenario: a
// new device registers, and from then on the service verifies its
// signature on every request; what each command prints and how it ends.
#include "tests/e2e/fvconnect_sim.h"

#include <sys/stat.h>

using fvtest::RunResult;

namespace {

class FvconnectService : public fvtest::FvconnectSim {
protected:
    void SetUp() override
    {
        World::SetUp();
        start("service");
    }
    // start_text - the simulator on scenario text in place of the shipped one.
    void start_text(const std::string &json)
    {
        sim.stop();
        const std::string path = dir + "/scenario.json";
        fvtest::write_file(path, json);
        sim.start(path);
    }
    // fvc_in - fvconnect with standard input from in.
    RunResult fvc_in(std::vector<std::string> args, const std::string &in)
    {
        args.insert(args.begin(), FVCONNECT_PATH);
        std::vector<std::string> env = sim.env_entries();
        env.push_back("FV_REGISTRY=" + registry);
        env.push_back("FV_TEMP=" + temp_root);
        return fvtest::run_program(args, env, in);
    }
    std::string uuid()
    {
        RunResult r = fvc({"identity"});
        return r.out.substr(5, 36);
    }
};

TEST_F(FvconnectService, ADeviceRegistersAndTalksToTheService)
{
    // Not yet registered: the service does not know its key.
    RunResult r = fvc({"notify"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("fvconnect: notify: the request failed"), std::string::npos) << r.err;

    r = fvc({"register"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "result 150 REG_OK\nmessage Welcome to the service\n"
                     "url https://service.fv.test/welcome\n");
    EXPECT_EQ(fvc({"identity"}).out, "uuid " + uuid() + "\nregistration 150\n");

    r = fvc({"notify"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "flags 37\nregistration\nmessage\nlog\n");
    r = fvc({"message"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Maintenance tonight from 22:00\n");
    r = fvc({"url-message"});
    EXPECT_EQ(r.out, "https://service.fv.test/news?id=7&lang=en\n");

    // Data items: a file out, the bytes back, to a file or to stdout.
    const std::string item = dir + "/item.bin", back = dir + "/back.bin";
    const std::string bytes("\x00\x01\xff\nbytes", 9);
    fvtest::write_file(item, bytes);
    r = fvc({"put", "notes", item});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "result 0\nmessage stored\n");
    r = fvc({"get", "notes"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, bytes);
    r = fvc({"get", "notes", back});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "length 9\n");
    EXPECT_EQ(fvtest::read_file(back), bytes);
    struct stat st;
    ASSERT_EQ(stat(back.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Standard input, and an empty item.
    r = fvc_in({"put", "empty", "-"}, "");
    EXPECT_EQ(r.status, 0) << r.err;
    r = fvc({"get", "empty"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = fvc({"get", "missing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no item \"missing\""), std::string::npos) << r.err;

    // Every signed request verified after the registration, and the agent
    // named the device; the anonymous device too is known to the service.
    fvtest::SimService kept = sim.service();
    EXPECT_EQ(kept.rejected.size(), 1u);
    ASSERT_EQ(kept.registrations.size(), 1u);
    EXPECT_EQ(kept.registrations[0].uuid, uuid());
    r = fvc({"--anonymous", "message"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sim.service().rejected.size(), 1u);
}

TEST_F(FvconnectService, RegistrationResultsAndTheStateKept)
{
    struct Case {
        const char *answer;
        int status;
        const char *out;
        const char *state;
    } cases[] = {
        {R"({"result": "PENDING"})", 3, "result 151 REG_PENDING\n", "151"},
        {R"({"result": "ERROR", "message": "bad \u0007 type"})", 4, "result 152 REG_ERROR\nmessage bad \\x07 type\n",
         "152"},
        // No result the library knows: nothing is kept.
        {R"({"body": "<html>portal</html>"})", 1, "result 255 REGISTRATION_FAILED\n", "152"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        start_text(std::string(R"({"portal": {"kind": "open"}, "service": {"register": )") + c.answer + "}}");
        RunResult r = fvc({"register"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        r = fvc({"registry", "get", "Software\\Ferravel\\fvconnect", "Registration"});
        EXPECT_EQ(r.out, std::string(c.state) + "\n");
    }
    // The anonymous device registers the device's identity all the same.
    start_text(R"({"portal": {"kind": "open"}})");
    EXPECT_EQ(fvc({"register", "--anonymous"}).status, 0);
    fvtest::SimService kept = sim.service();
    ASSERT_EQ(kept.registrations.size(), 1u);
    EXPECT_EQ(kept.registrations[0].uuid, uuid());
}

TEST_F(FvconnectService, ConfigIsKeptForEverySession)
{
    ASSERT_EQ(fvc({"register"}).status, 0);
    const std::string on = dir + "/on.xml";
    fvtest::write_file(on, "<log><id>1</id><status>1</status></log>");
    RunResult r = fvc({"config", on});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "config kept (39 bytes): every session applies it at its start\n");
    r = fvc({"registry", "get", "Software\\Ferravel\\fvconnect", "Config"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("3c6c6f673e"), std::string::npos) << r.out; // "<log>"
    r = fvc({"config", "--clear"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fvc({"registry", "get", "Software\\Ferravel\\fvconnect", "Config"}).status, 1);
    EXPECT_EQ(fvc({"clear-log"}).status, 0);

    // A stored value of the wrong type stops every command, untouched.
    ASSERT_EQ(fvc({"registry", "set", "Software\\Ferravel\\fvconnect", "Config", "--dword", "1"}).status, 0);
    r = fvc({"notify"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fvconnect: Config in Software\\Ferravel\\fvconnect is not binary data (a "
                     "configuration document): fix or delete it\n");
}

TEST_F(FvconnectService, PostLoginAndBadInput)
{
    ASSERT_EQ(fvc({"register"}).status, 0);
    // The anonymous identity uploads nothing; without a login there is no
    // network to upload for.
    RunResult r = fvc({"post-login", "--anonymous", "--user", "u", "--password", "p"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "result 0\n");
    r = fvc({"post-login", "--user", "u", "--password", "p"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "result -1\n");
    EXPECT_NE(r.err.find("has none"), std::string::npos) << r.err;
    r = fvc_in({"post-login", "--password", "-"}, "typed secret\n");
    EXPECT_EQ(r.out, "result -1\n");
    EXPECT_EQ(r.err.find("typed secret"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char *err;
    } usage[] = {
        {{"register", "now"}, "fvconnect: usage: register [--anonymous]\n"},
        {{"notify", "--all"}, "fvconnect: usage: notify [--anonymous]\n"},
        {{"message", "x"}, "fvconnect: usage: message [--anonymous]\n"},
        {{"get"}, "fvconnect: usage: get NAME [FILE] [--anonymous]\n"},
        {{"get", "a", "b", "c"}, "fvconnect: usage: get NAME [FILE] [--anonymous]\n"},
        {{"put", "a"}, "fvconnect: usage: put NAME FILE [--anonymous]\n"},
        {{"post-login", "--user"}, "fvconnect: usage: post-login [--user U] [--password P | --password -] [--anonymous]\n"},
        {{"config"}, "fvconnect: usage: config FILE | config --clear\n"},
        {{"clear-log", "now"}, "fvconnect: usage: clear-log\n"},
    };
    for (const auto &c : usage) {
        SCOPED_TRACE(c.args[0]);
        r = fvc(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    r = fvc({"put", "a", dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fvconnect: put: cannot read " + dir + ": is a directory\n");
    r = fvc({"config", dir + "/none.xml"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fvconnect: config: cannot read " + dir + "/none.xml: No such file or directory\n");

    // Behind a portal that intercepts HTTPS: every request fails and says so.
    start_text(R"({"portal": {"kind": "redirect", "intercept_https": true}})");
    EXPECT_EQ(fvc({"notify"}).status, 1);
    EXPECT_EQ(fvc({"message"}).status, 1);
    EXPECT_EQ(fvc({"get", "notes"}).status, 1);
    r = fvc({"register"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "result 255 REGISTRATION_FAILED\n");
    // Nothing listening any more: a transport failure in words.
    std::vector<std::string> env = sim.env_entries();
    fvtest::write_file(dir + "/ca.pem", fvtest::read_file(sim.ca_file())); // it goes with the simulator
    for (auto &e : env)
        if (e.rfind("FV_CA_BUNDLE=", 0) == 0)
            e = "FV_CA_BUNDLE=" + dir + "/ca.pem";
    env.push_back("FV_REGISTRY=" + registry);
    env.push_back("FV_TEMP=" + temp_root);
    sim.stop();
    const std::string file = dir + "/data.bin";
    fvtest::write_file(file, "x");
    r = fvtest::run_program({FVCONNECT_PATH, "put", "notes", file}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.substr(0, 7), "result ") << r.err;
    EXPECT_NE(r.out.find("cannot connect"), std::string::npos) << r.out;
}

} // namespace
