// Shared test facilities.
#include "tests/support/testutil.h"

#include "base/settings.h"
#include "connect/log/log.h"
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Gives tests a repeatable world and a way to run programs. World::SetUp makes a fresh folder,
// points FV_REGISTRY and FV_TEMP into it and installs a fixed clock and a recording sleep;
// TearDown restores the environment and removes the folder. The hooks are plain functions without
// an object, so they share the namespace-wide fixed_time and sleeps. The debug-log helpers read
// the file below temp_root back as lines without stamps. Child needs start first, then write_in
// and read_line as wanted, and finish last to collect output and status; its destructor runs
// finish too.
extern char **environ;

namespace fvtest {

// The clock hook copies this at each call, so a test can move the time by assigning to it. SetUp
// puts these same values back for the next test.
struct sys_time fixed_time = {2009, 3, 6, 7, 14, 5, 9, 42};
std::vector<uint32_t> sleeps;

std::string hex(const void *data, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    const uint8_t *p = static_cast<const uint8_t *>(data);
    std::string s;
    s.reserve(len * 2);
    for (size_t i = 0; i < len; i++) {
        // High half first: 0xa7 gives digits[10] and then digits[7], so "a7".
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Takes two digits per byte and ignores an odd last one: "abc" gives 0xab alone. std::stoi throws
// on a pair that does not start as a hex number.
std::vector<uint8_t> unhex(const std::string &text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

std::string read_file(const std::string &path)
{
    std::string data;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return data;
    char buf[65536];
    ssize_t n;
    // A read may return less than the buffer holds, so only 0 (the end) or an error stops the
    // loop; after an error the text read so far is returned.
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        data.append(buf, static_cast<size_t>(n));
    close(fd);
    return data;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A failed ASSERT returns from this function only, so the caller runs on with the failure
// recorded. A short write counts as a failure.
void write_file(const std::string &path, const std::string &data)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
}

std::string shared_path(const std::string &rel)
{
    if (!corpus_present())
        return std::string();
    return std::string(FV_SHARED_DIR) + "/" + rel;
}

bool corpus_present()
{
    return FV_SHARED_DIR[0] != '\0' && file_exists(std::string(FV_SHARED_DIR) + "/corpus");
}

void LogWorld::SetUp()
{
    World::SetUp();
    enable_debug_log();
}

// seen_ counts lines, not bytes, as the file is read anew each time: with 5 seen and 8 in the
// file, this returns 3 and seen_ becomes 8.
std::vector<std::string> LogWorld::new_log_lines()
{
    std::vector<std::string> lines = debug_log_lines(seen_);
    seen_ += lines.size();
    return lines;
}

std::string LogWorld::new_log()
{
    std::string text;
    for (const auto &line : new_log_lines())
        text += line;
    return text;
}

std::string owned(char *text)
{
    if (!text)
        return "(none)";
    std::string s(text);
    fv_free(text);
    return s;
}

std::string make_temp_dir(const char *tag)
{
    const char *base = getenv("TMPDIR");
    // A parameterised test's name holds "/": one folder, not a path.
    std::string name = tag;
    for (char &c : name)
        if (c == '/')
            c = '-';
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fvtest-" + name + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own end
    // zero.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return std::string();
    return std::string(buf.data());
}

// A result other than 0 makes nftw stop, so the first entry that cannot be removed ends the walk.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *)
{
    return remove(path);
}

void remove_tree(const std::string &path)
{
    // FTW_DEPTH visits a folder after its contents, as remove takes only an empty one. FTW_PHYS
    // keeps the walk from following symbolic links, so a link goes but its target stays. An empty
    // path is what make_temp_dir gives on failure.
    if (!path.empty())
        nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

static void fixed_clock(struct sys_time *t, int)
{
    *t = fixed_time;
}

static void recording_sleep(uint32_t ms)
{
    sleeps.push_back(ms);
}

// Each call saves the value it replaces, so setting a variable twice leaves two records. With X=a,
// set to b and then c, the saved values are a and b. A null value removes the variable.
void World::set_env(const char *name, const char *value)
{
    const char *old = getenv(name);
    if (old)
        saved_env_.emplace_back(name, old);
    else
        unset_env_.emplace_back(name);
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
    settings_reload();
    reg_reset();
}

void World::enable_debug_log()
{
    reg_key *key = nullptr;
    uint32_t on = 1;
    // Writes to the registry that FV_REGISTRY names, so World::SetUp must have run first, or the
    // switch would land outside the test's folder.
    ASSERT_EQ(reg_create_key(DEBUGLOG_KEY, &key, nullptr), 0);
    ASSERT_EQ(reg_set_value(key, DEBUGLOG_VALUE, REGISTRY_DWORD, &on, sizeof(on)), 0);
    reg_close_key(key);
    debuglog_reset();
}

std::string World::debug_log() const
{
    return read_file(temp_root + "/Ferravel/fvdebug.txt");
}

std::vector<std::string> World::debug_log_lines(size_t from) const
{
    std::string all = debug_log();
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t nl = all.find('\n', pos);
        size_t end = nl == std::string::npos ? all.size() : nl + 1;
        std::string line = all.substr(pos, end - pos);
        // The stamp ends at the first "] ": "[x] text" gives "text". A line without that mark is
        // kept whole.
        size_t stamp_end = line.find("] ");
        lines.push_back(stamp_end == std::string::npos ? line : line.substr(stamp_end + 2));
        pos = end;
    }
    // Without this check, a from beyond the last line would make an invalid iterator range.
    if (from >= lines.size())
        return {};
    return std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end());
}

void World::SetUp()
{
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = make_temp_dir(info ? info->name() : "world");
    ASSERT_FALSE(dir.empty());
    registry = dir + "/state/registry.db";
    temp_root = dir + "/temp";
    mkdir(temp_root.c_str(), 0700);
    set_env("FV_REGISTRY", registry.c_str());
    set_env("FV_TEMP", temp_root.c_str());
    debuglog_reset();
    fixed_time = {2009, 3, 6, 7, 14, 5, 9, 42};
    sleeps.clear();
    sys_set_clock(fixed_clock);
    sys_set_sleep(recording_sleep);
}

void World::TearDown()
{
    sys_set_clock(nullptr);
    sys_set_sleep(nullptr);
    // SetUp installs neither a random source nor an allocation failure, but a test may have, and
    // neither may reach into the next test.
    sys_set_random(nullptr);
    fv_alloc_fail_after(0);
    // Newest first, so the oldest value wins: b is put back and then a. Names that were unset at
    // first come after this loop, because a second set_env on such a name also left a saved value.
    for (auto it = saved_env_.rbegin(); it != saved_env_.rend(); ++it)
        setenv(it->first.c_str(), it->second.c_str(), 1);
    for (const auto &name : unset_env_)
        unsetenv(name.c_str());
    saved_env_.clear();
    unset_env_.clear();
    // Must follow the restored environment, or the settings would keep values read from this
    // test's variables.
    settings_reload();
    reg_reset();
    debuglog_reset();
    remove_tree(dir);
}

// drain - reads both pipes of a child until both close.
static void drain(int out_fd, int err_fd, RunResult *r)
{
    // Both pipes are watched together: reading one to its end first would hang once the child
    // filled the other and stopped.
    struct pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_fds = 2;
    char buf[65536];
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0)
            break;
        for (int i = 0; i < 2; i++) {
            // A closed pipe may report POLLHUP without POLLIN; the read then gives 0 and the
            // branch below closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, buf, sizeof(buf));
            if (n <= 0) {
                close(fds[i].fd);
                // poll passes over a negative descriptor, so the slot can stay in the array.
                fds[i].fd = -1;
                open_fds--;
            } else {
                (i == 0 ? r->out : r->err).append(buf, static_cast<size_t>(n));
            }
        }
    }
}

bool Child::start(const std::vector<std::string> &argv, const std::vector<std::string> &env)
{
    int out_pipe[2], err_pipe[2], in_pipe[2];
    // O_CLOEXEC keeps these ends out of other programs started meanwhile, where a stray write end
    // would hold off the end of output. The copies that dup2 makes as 0, 1 and 2 do not carry the
    // flag.
    if (pipe2(out_pipe, O_CLOEXEC))
        return false;
    if (pipe2(err_pipe, O_CLOEXEC)) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return false;
    }
    if (pipe2(in_pipe, O_CLOEXEC)) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[0]);
        close(err_pipe[1]);
        return false;
    }

    std::vector<std::string> env_strings;
    for (char **e = environ; *e; e++)
        env_strings.emplace_back(*e);
    for (const auto &add : env) {
        // The "=" is part of the comparison, so adding "FV=1" replaces FV but leaves FV_TEMP
        // alone. Replaced entries are emptied here and passed over below.
        std::string name = add.substr(0, add.find('='));
        for (auto &s : env_strings)
            if (s.compare(0, name.size() + 1, name + "=") == 0)
                s.clear();
        env_strings.push_back(add);
    }
    std::vector<char *> envp, args;
    // Pointers are taken only now that the list is complete, since push_back may move the strings.
    for (auto &s : env_strings)
        if (!s.empty())
            envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = memcheck_argv(argv);
    for (auto &a : argv_copy)
        args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop the child's ends: while it held a write end itself, drain would never
    // see the output close.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        // After a failed spawn pid has no defined value, and the destructor would send a kill to
        // it.
        pid = -1;
        return false;
    }
    // A child that stops reading must not kill us.
    signal(SIGPIPE, SIG_IGN);
    in_fd = in_pipe[1];
    out_fd = out_pipe[0];
    err_fd = err_pipe[0];
    return true;
}

bool Child::write_in(const std::string &text)
{
    return in_fd >= 0 && write(in_fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void Child::close_in()
{
    if (in_fd >= 0)
        close(in_fd);
    in_fd = -1;
}

bool Child::read_line(std::string *line, int limit_ms)
{
    for (;;) {
        // out_seen holds what no call has returned yet, while out keeps everything for finish.
        // After "a\nb" this returns "a\n" and leaves "b"; a last line without an end is never
        // returned here but still reaches finish.
        size_t nl = out_seen.find('\n');
        if (nl != std::string::npos) {
            *line = out_seen.substr(0, nl + 1);
            out_seen.erase(0, nl + 1);
            return true;
        }
        struct pollfd fd = {out_fd, POLLIN, 0};
        if (out_fd < 0 || poll(&fd, 1, limit_ms) <= 0)
            return false;
        char buf[4096];
        ssize_t n = read(out_fd, buf, sizeof(buf));
        if (n <= 0)
            return false;
        out.append(buf, static_cast<size_t>(n));
        out_seen.append(buf, static_cast<size_t>(n));
    }
}

RunResult Child::finish()
{
    RunResult r;
    // The order matters: closing the input lets a child that reads to the end go on, and draining
    // before waitpid keeps it from blocking on a full pipe. Clearing the descriptors and pid makes
    // a second call, as from the destructor, harmless.
    close_in();
    r.out = out;
    if (out_fd >= 0 && err_fd >= 0)
        drain(out_fd, err_fd, &r);
    out_fd = err_fd = -1;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid)
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid = -1;
    return r;
}

Child::~Child()
{
    // Without the kill, finish would wait for as long as the child cared to run. After an earlier
    // finish pid is -1 and nothing is signalled.
    if (pid > 0)
        kill(pid, SIGKILL);
    finish();
}

RunResult run_program(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                      const std::string &in)
{
    Child child;
    if (!child.start(argv, env)) {
        RunResult r;
        r.err = "cannot start " + argv[0];
        return r;
    }
    // Small inputs only: the pipe holds them without a reader.
    RunResult failed_write;
    if (!in.empty() && !child.write_in(in))
        failed_write.err = "write to child failed\n";
    RunResult r = child.finish();
    r.err = failed_write.err + r.err;
    return r;
}

} // namespace fvtest
