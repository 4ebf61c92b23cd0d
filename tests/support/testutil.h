/*
 * testutil.h - shared test facilities: a private world per test (registry
 * file and temp root in a fresh folder), hex dumps, a fixed clock, a sleep
 * that records, and running programs.
 */
#ifndef FV_TESTUTIL_H
#define FV_TESTUTIL_H

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/types.h>
#include <string>
#include <vector>

#include "platform/system/system.h"

namespace fvtest {

/* hex - lowercase hex of bytes, for readable mismatches. */
std::string hex(const void *data, size_t len);
inline std::string hex(const std::vector<uint8_t> &v) { return hex(v.data(), v.size()); }
std::vector<uint8_t> unhex(const std::string &text);

/* contains - whether part stands anywhere in text. */
inline bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

/* read_file - the whole file, or an empty string when absent. */
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
void write_file(const std::string &path, const std::string &data);

/* shared_path - a path below the shared folder beside the repository;
 * "" when there is none (see corpus_present). */
std::string shared_path(const std::string &rel);

/* The fixed clock: sys_local_time and sys_utc_time return this time while
 * a World is alive. */
extern struct sys_time fixed_time;

/* The recording sleep: every requested delay, in milliseconds. */
extern std::vector<uint32_t> sleeps;

/* World - a test fixture with its own registry file and temp root in a new
 * folder (removed afterwards), settings re-read, the registry connection and
 * the debug-log switch reset, the clock fixed and the sleep recorded. */
class World : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    std::string dir;       /* the test's folder */
    std::string registry;  /* FV_REGISTRY */
    std::string temp_root; /* FV_TEMP */

    /* set_env - sets a variable for this test and re-reads the settings;
     * restored at tear-down. */
    void set_env(const char *name, const char *value);

    /* enable_debug_log - sets the registry switch "fvdebug" to 1 and makes
     * the next line read it, so that lines reach debug_log(). */
    void enable_debug_log();
    /* debug_log - the debug file's text so far. */
    std::string debug_log() const;
    /* debug_log_lines - its lines from number from on, each without its
     * stamp and with its line end. */
    std::vector<std::string> debug_log_lines(size_t from = 0) const;

private:
    std::vector<std::pair<std::string, std::string>> saved_env_;
    std::vector<std::string> unset_env_;
};

/* LogWorld - a World with the debug log switched on, to read the lines
 * logged: new_log_lines gives those since its last call, each without its
 * stamp; new_log the same joined; log_lines all of them. */
class LogWorld : public World {
protected:
    void SetUp() override;

public:
    std::vector<std::string> new_log_lines();
    std::string new_log();
    std::vector<std::string> log_lines() const { return debug_log_lines(); }

private:
    size_t seen_ = 0;
};

/* owned - a text the library gave (none: "(none)"), which it frees. */
std::string owned(char *text);

/* first_success - fails allocation n = 1, 2, ... of call (which gives a
 * new text or none) until it succeeds; every failure must give none (the
 * sanitizer's leak check sees what a failure leaves behind). The numbers
 * of the failed allocations go to failed (may be none). Returns the text
 * of the first success. */
template <typename F> std::string first_success(F call, std::vector<long> *failed = nullptr)
{
    for (long n = 1; n < 100; n++) {
        fv_alloc_fail_after(n);
        char *out = call();
        long made = fv_alloc_fail_after(0);
        if (made < n)
            return owned(out); // no allocation failed: the success
        EXPECT_EQ(out, nullptr) << "allocation " << n;
        fv_free(out);
        if (failed)
            failed->push_back(n);
    }
    ADD_FAILURE() << "never succeeded";
    return "";
}

/* corpus_present - whether the shared corpus is beside the repository
 * (../shared/corpus); FV_REQUIRE_CORPUS skips a test with one line when it
 * is not. */
bool corpus_present();
#define FV_REQUIRE_CORPUS()                                                                     \
    do {                                                                                        \
        if (!fvtest::corpus_present())                                                          \
            GTEST_SKIP() << "the shared corpus (../shared/corpus beside the repository) is "    \
                            "missing: this test reads it";                                      \
    } while (0)

/* make_temp_dir - a new private folder below $TMPDIR or /tmp. */
std::string make_temp_dir(const char *tag);
void remove_tree(const std::string &path);

/* Result of running a program. */
struct RunResult {
    int status = -1;    /* exit status, or -1 when it did not exit */
    std::string out;    /* its standard output */
    std::string err;    /* its standard error */
};

/* Child - a program running beside the test, its standard input, output
 * and error on pipes. */
class Child {
public:
    Child() = default;
    ~Child(); /* kills a child still running */
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    /* start - runs argv with extra environment entries ("NAME=value") added
     * to the current environment. false when it cannot be started. */
    bool start(const std::vector<std::string> &argv, const std::vector<std::string> &env = {});
    /* write_in - text to its standard input; close_in - closes that. */
    bool write_in(const std::string &text);
    void close_in();
    /* read_line - the next line of its output (with its end), waiting at
     * most limit_ms; false when none came. */
    bool read_line(std::string *line, int limit_ms = 10000);
    /* finish - closes its input, reads its output and error to the end and
     * waits for it. out holds everything it wrote, the lines read too. */
    RunResult finish();

    pid_t pid = -1;

private:
    int in_fd = -1, out_fd = -1, err_fd = -1;
    std::string out, out_seen;
};

/* memcheck_argv - argv as it is run: when $FV_VALGRIND names a wrapper
 * (./run memcheck sets it) and argv[0] is a program of this build, the
 * wrapper comes first, so that every program of ours a test starts runs
 * under memcheck. Child::start and the simulator start through it (in the
 * header: the benchmarks take the simulator's client alone). */
inline std::vector<std::string> memcheck_argv(const std::vector<std::string> &argv)
{
    const char *wrapper = getenv("FV_VALGRIND");
    if (!wrapper || !*wrapper || argv.empty())
        return argv;
#if defined(FV_BINARY_DIR)
    const std::string ours = FV_BINARY_DIR "/";
    if (argv[0].compare(0, ours.size(), ours) != 0)
        return argv;
#endif
    std::vector<std::string> wrapped = {wrapper};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

/* run_program - runs argv with extra environment entries ("NAME=value")
 * added to the current environment, standard input from in. */
RunResult run_program(const std::vector<std::string> &argv,
                      const std::vector<std::string> &env = {}, const std::string &in = "");

} // namespace fvtest

#endif /* FV_TESTUTIL_H */
