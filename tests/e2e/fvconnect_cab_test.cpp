// fvconnect cab: the installer's calls of libFerravelMobileCABSetup.so, run
// as a person would, with a real program installed and started.
#include "tests/e2e/fvconnect_test.h"
#include "tests/support/host_app.h"

#include <stdlib.h>

using fvtest::RunResult;

namespace {

class FvconnectCab : public fvtest::Fvconnect {
protected:
    std::string app() const { return dir + "/app"; }

    // own_lines - fvconnect's output without the started program's line:
    // the program writes into the same pipe whenever it runs, so its line
    // may stand anywhere among fvconnect's. Fails when it is missing.
    static std::string own_lines(std::string out)
    {
        const std::string line = "FerravelMobile started\n";
        size_t at = out.find(line);
        EXPECT_NE(at, std::string::npos) << out;
        if (at != std::string::npos)
            out.erase(at, line.size());
        return out;
    }
};

// The program inherits fvconnect's output: run_program returns once every
// writer of that pipe is gone, the started program included, so its record
// is complete by then (no waiting on a clock).
TEST_F(FvconnectCab, InstallStartsTheInstalledProgram)
{
    std::string path = fvtest::install_host_app(app());
    RunResult r = fvc({"cab", "install", app()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(own_lines(r.out),
              "Install_Init 0\nInstall_Exit 0\ninstalled: FerravelMobile.exe started\n");
    auto rec = fvtest::host_app_record(app());
    EXPECT_EQ(rec["argv"], path);
    EXPECT_EQ(rec["session-leader"], "1");

    // A first installation leaves no mark behind (and makes no key).
    r = fvc({"registry", "list", "Software\\Ferravel\\Hotspot"});
    EXPECT_EQ(r.status, 1);
}

TEST_F(FvconnectCab, AFailedItemStartsNothing)
{
    fvtest::install_host_app(app());
    RunResult r = fvc({"cab", "install", app(), "--failed-files", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Install_Exit 1\nfailed:"), std::string::npos) << r.out;
    EXPECT_TRUE(fvtest::host_app_record(app()).empty());
}

TEST_F(FvconnectCab, AMissingProgramFailsTheInstall)
{
    // valgrind runs the child of posix_spawn as a fork, which cannot hand a
    // failed exec back: under ./run memcheck every start looks done.
    if (getenv("FV_VALGRIND"))
        GTEST_SKIP() << "under valgrind posix_spawn cannot report a failed exec";
    // No program in the directory: the start fails, with the answer of a
    // failed item.
    RunResult r = fvc({"cab", "install", dir + "/empty"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Install_Exit 1\n"), std::string::npos) << r.out;
}

TEST_F(FvconnectCab, UpgradeKeepsTheSettingsAndRemovalDeletesThem)
{
    const std::string key = "Software\\Ferravel\\Hotspot";
    fvtest::install_host_app(app());
    ASSERT_EQ(fvc({"registry", "set", key, "key", "--binary", "000102030405060708090a0b0c0d0e0f"})
                  .status,
              0);
    RunResult r = fvc({"cab", "upgrade", app(), "--old-dir", dir + "/old"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(own_lines(r.out).find("Install_Init 0\nUninstall_Init 0\nUninstall_Exit 0\nInstall_Exit 0\n"),
              0u)
        << r.out;
    EXPECT_FALSE(fvtest::host_app_record(app()).empty());
    r = fvc({"registry", "list", key});
    EXPECT_EQ(r.out, "key\tREG_BINARY\t000102030405060708090a0b0c0d0e0f\n");

    r = fvc({"cab", "remove", app()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Uninstall_Init 0\nUninstall_Exit 0\nremoved\n");
    EXPECT_EQ(fvc({"registry", "list", key}).status, 1);
}

TEST_F(FvconnectCab, UsageErrorsSayWhat)
{
    struct Case {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"cab"}, "needs install, upgrade or remove"},
        {{"cab", "reinstall", "D"}, "unknown verb"},
        {{"cab", "install"}, "needs the installation directory"},
        {{"cab", "install", "D", "E"}, "one DIR only"},
        {{"cab", "install", "D", "--failed-files", "65536"}, "from 0 to 65535"},
        {{"cab", "install", "D", "--failed-dirs", "-1"}, "from 0 to 65535"},
        {{"cab", "install", "D", "--failed-keys"}, "needs a value"},
        {{"cab", "install", "D", "--old-dir", "O"}, "unknown option"},
        {{"cab", "remove", "D", "--failed-files", "1"}, "unknown option"},
    };
    for (const auto &c : cases) {
        RunResult r = fvc(c.args);
        EXPECT_EQ(r.status, 2) << c.args.back();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    RunResult help = fvc({"--help"});
    EXPECT_NE(help.out.find("cab upgrade DIR"), std::string::npos);
}

} // namespace
