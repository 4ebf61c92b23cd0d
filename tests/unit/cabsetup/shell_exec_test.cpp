// The execute call of platform/system: a real start with posix_spawn, its
// arguments and working directory, the process state the program begins
// with, and the error numbers of starts that cannot happen.
#include "tests/support/host_app.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using fvtest::World;

namespace {

// Starts real programs through sys_shell_execute and checks what they were given. Each successful
// test installs the host app, fills a sys_shell_exec, lets start() run it and wait for its end,
// and only then reads the record the app left behind. That order matters, because the record is
// complete only once the process is gone. Starts that must fail call sys_shell_execute directly,
// since start() treats an error as a test failure.
class ShellExecute : public World {
protected:
    // start - runs info and waits for the program's end; its exit status.
    int start(struct sys_shell_exec *info)
    {
        // Without this flag the test could not count on a process id in info->process, which
        // waitpid needs below.
        info->flags |= SYS_EXEC_KEEP_PROCESS;
        int err = sys_shell_execute(info);
        EXPECT_EQ(err, 0) << strerror(err);
        if (err)
            return -1;
        EXPECT_GT(info->process, 0);
        int status = -1;
        EXPECT_EQ(waitpid(static_cast<pid_t>(info->process), &status, 0), info->process);
        // This is the raw wait status, not a decoded exit code: 0 means a normal exit with code 0,
        // while a death by signal gives a nonzero value.
        return status;
    }
};

TEST_F(ShellExecute, StartsTheProgramAsAProcessOfItsOwn)
{
    std::string app = dir + "/app";
    std::string path = fvtest::install_host_app(app);

    // The caller's blocked and ignored signals stay with the caller.
    sigset_t block, old_mask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &block, &old_mask), 0);
    // Blocked and ignored signals are inherited across exec by default. With SIGUSR1 blocked and
    // SIGPIPE ignored here, the zeros recorded by the child show that the start reset both.
    void (*old_pipe)(int) = signal(SIGPIPE, SIG_IGN);

    struct sys_shell_exec info = {};
    info.file = path.c_str();
    info.show = SYS_SW_SHOW;
    EXPECT_EQ(start(&info), 0);

    signal(SIGPIPE, old_pipe);
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);

    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    auto rec = fvtest::host_app_record(app);
    EXPECT_EQ(rec["argc"], "1");
    EXPECT_EQ(rec["argv"], path);
    EXPECT_EQ(rec["cwd"], cwd);
    EXPECT_EQ(rec["session-leader"], "1");
    EXPECT_EQ(rec["sigpipe-ignored"], "0");
    EXPECT_EQ(rec["signals-blocked"], "0");
}

TEST_F(ShellExecute, ParametersAreOneArgumentAndTheDirectoryIsItsOwn)
{
    std::string app = dir + "/app";
    std::string path = fvtest::install_host_app(app);
    struct sys_shell_exec info = {};
    info.verb = "Open";
    info.file = path.c_str();
    // A shell would split this text at the space and the semicolon and run the part in
    // parentheses. Arriving whole as the second argument shows that no shell took part.
    info.parameters = "two words; $(not run)";
    info.directory = temp_root.c_str();
    EXPECT_EQ(start(&info), 0);
    auto rec = fvtest::host_app_record(app);
    EXPECT_EQ(rec["argc"], "2");
    EXPECT_EQ(rec["argv"], path + "|two words; $(not run)");
    EXPECT_EQ(rec["cwd"], temp_root);
}

TEST_F(ShellExecute, StartsThatCannotHappenSayWhy)
{
    std::string text = dir + "/text", plain = dir + "/plain", missing = dir + "/missing";
    fvtest::write_file(text, "no program, no #! line\n");
    chmod(text.c_str(), 0700);
    fvtest::write_file(plain, "#!/bin/sh\n");
    chmod(plain.c_str(), 0600);
    std::string app = fvtest::install_host_app(dir + "/app");
    struct Case {
        const char *what;
        const char *file, *verb, *directory;
        int err;
    } cases[] = {
        {"no file", nullptr, nullptr, nullptr, EINVAL},
        {"another verb", app.c_str(), "print", nullptr, EINVAL},
        {"missing", missing.c_str(), nullptr, nullptr, ENOENT},
        {"empty path", "", nullptr, nullptr, ENOENT},
        {"a folder", dir.c_str(), nullptr, nullptr, EACCES},
        {"not executable", plain.c_str(), nullptr, nullptr, EACCES},
        {"no program", text.c_str(), nullptr, nullptr, ENOEXEC},
        {"no such directory", app.c_str(), nullptr, "/nonexistent/dir", ENOENT},
    };
    for (const auto &c : cases) {
        struct sys_shell_exec info = {};
        info.flags = SYS_EXEC_KEEP_PROCESS;
        info.file = c.file;
        info.verb = c.verb;
        info.directory = c.directory;
        // A value that no failed start may leave behind, so the zero checked below must have been
        // written by the call.
        info.process = 99;
        EXPECT_EQ(sys_shell_execute(&info), c.err) << c.what;
        EXPECT_EQ(info.process, 0) << c.what;
    }
    EXPECT_EQ(sys_shell_execute(nullptr), EINVAL);
    EXPECT_TRUE(fvtest::host_app_record(dir + "/app").empty());
}

} // namespace
