// Linux backend of the system services.
#include "platform/system/system.h"

#include "base/settings.h"

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// Randomness, clock, sleep and program start each go through an atomic hook: an installed function
// takes the whole call, otherwise the kernel or libc does the work. GUIDs draw on sys_random and
// so follow its hook. File calls taking a handset path translate it with sys_map_path first, while
// sys_make_private_dirs and sys_shell_execute expect local paths. Failures come back as error
// numbers, except from sys_open_append, which sets errno.
extern char **environ;

static std::atomic<sys_random_fn> random_hook{nullptr};

sys_random_fn sys_set_random(sys_random_fn fn)
{
    return random_hook.exchange(fn);
}

int sys_random(void *buf, size_t count)
{
    // The hook is loaded once into a local, so a concurrent sys_set_random cannot turn it null
    // between the test and the call.
    if (sys_random_fn fn = random_hook.load())
        return fn(buf, count);
    uint8_t *p = static_cast<uint8_t *>(buf);
    while (count > 0) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // advances by what arrived and asks for the rest.
        ssize_t got = getrandom(p, count, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += got;
        count -= static_cast<size_t>(got);
    }
    return 0;
}

int sys_guid_new(struct sys_guid *guid)
{
    uint8_t b[16];
    int err = sys_random(b, sizeof(b));
    if (err) {
        memset(guid, 0, sizeof(*guid));
        return err;
    }
    // RFC 4122 version 4: the version nibble and the variant bits.
    b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
    // Built by shifts, first byte highest, so the result does not depend on the host's byte order:
    // bytes 12 34 56 78 (hex) give 0x12345678.
    guid->data1 = static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
                  static_cast<uint32_t>(b[2]) << 8 | b[3];
    guid->data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
    guid->data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
    memcpy(guid->data4, b + 8, 8);
    return 0;
}

/* ---- Time ---- */

static std::atomic<sys_clock_fn> clock_hook{nullptr};
static std::atomic<sys_sleep_fn> sleep_hook{nullptr};

static void real_clock(struct sys_time *t, int utc)
{
    struct timespec ts;
    struct tm tm;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (utc)
        gmtime_r(&ts.tv_sec, &tm);
    else
        localtime_r(&ts.tv_sec, &tm);
    // struct tm counts years from 1900 and months from 0; sys_time holds the calendar numbers.
    t->year = static_cast<uint16_t>(tm.tm_year + 1900);
    t->month = static_cast<uint16_t>(tm.tm_mon + 1);
    t->day_of_week = static_cast<uint16_t>(tm.tm_wday);
    t->day = static_cast<uint16_t>(tm.tm_mday);
    t->hour = static_cast<uint16_t>(tm.tm_hour);
    t->minute = static_cast<uint16_t>(tm.tm_min);
    t->second = static_cast<uint16_t>(tm.tm_sec);
    // Division truncates, so 999999999 ns gives 999 and the field never reaches 1000.
    t->milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
}

static void read_clock(struct sys_time *t, int utc)
{
    sys_clock_fn fn = clock_hook.load();
    (fn ? fn : real_clock)(t, utc);
}

void sys_local_time(struct sys_time *t)
{
    read_clock(t, 0);
}

void sys_utc_time(struct sys_time *t)
{
    read_clock(t, 1);
}

int64_t sys_time_to_unix(const struct sys_time *t)
{
    // Days from the civil date (proleptic Gregorian), independent of TZ.
    int64_t y = t->year, m = t->month, d = t->day;
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps the month formula below regular.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // Day within a year that starts on 1 March (day 0). For 1970-01-01, y is 1969, era 4, yoe 369,
    // doy 306 and doe 135080, so days is 584388 + 135080 - 719468 = 0.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days = era * 146097 + doe - 719468;
    // Milliseconds are dropped, and fields are not range-checked.
    return days * 86400 + t->hour * 3600 + t->minute * 60 + t->second;
}

sys_clock_fn sys_set_clock(sys_clock_fn fn)
{
    return clock_hook.exchange(fn);
}

static void real_sleep(uint32_t ms)
{
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // On a signal nanosleep stores the unslept time back in ts, so the loop sleeps only the
    // remainder instead of starting over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void sys_sleep(uint32_t ms)
{
    sys_sleep_fn fn = sleep_hook.load();
    (fn ? fn : real_sleep)(ms);
}

sys_sleep_fn sys_set_sleep(sys_sleep_fn fn)
{
    return sleep_hook.exchange(fn);
}

/* ---- Files ---- */

int sys_map_path(const char *handset_path, char *out, size_t out_size)
{
    static const char root[] = "\\TEMP";
    if (!handset_path || strncasecmp(handset_path, root, sizeof(root) - 1) != 0)
        return ENOENT;
    const char *rest = handset_path + sizeof(root) - 1;
    // The prefix must end at a separator or the end of the text: "\TEMPORARY" is refused, while
    // "\temp" alone maps to the root itself.
    if (*rest != '\0' && *rest != '\\' && *rest != '/')
        return ENOENT;

    const char *temp = settings()->temp_root;
    size_t n = strlen(temp);
    if (n + 1 > out_size)
        return ENAMETOOLONG;
    memcpy(out, temp, n);

    // Copy the rest segment by segment; a ".." would leave the temp root.
    while (*rest) {
        // Runs of separators collapse and a trailing one is dropped, so "\TEMP\\a\" becomes the
        // root plus "/a".
        while (*rest == '\\' || *rest == '/')
            rest++;
        if (!*rest)
            break;
        const char *end = rest;
        while (*end && *end != '\\' && *end != '/')
            end++;
        size_t seg = static_cast<size_t>(end - rest);
        if (seg == 2 && rest[0] == '.' && rest[1] == '.')
            return EINVAL;
        // Room for the slash, the segment and the final NUL: with n = 4 and a segment of 3, out
        // needs 9 bytes.
        if (n + 1 + seg + 1 > out_size)
            return ENAMETOOLONG;
        out[n++] = '/';
        memcpy(out + n, rest, seg);
        n += seg;
        rest = end;
    }
    out[n] = '\0';
    return 0;
}

int sys_create_directory(const char *handset_path)
{
    char path[4096];
    int err = sys_map_path(handset_path, path, sizeof(path));
    if (err)
        return err;
    return mkdir(path, 0700) == 0 ? 0 : errno;
}

int sys_open_append(const char *handset_path)
{
    char path[4096];
    int err = sys_map_path(handset_path, path, sizeof(path));
    if (err) {
        errno = err;
        return -1;
    }
    // O_CLOEXEC keeps the descriptor out of programs started by sys_shell_execute, and O_NOFOLLOW
    // makes the open fail when the last segment is a symbolic link.
    return open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int sys_write_all(int fd, const void *data, size_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (len > 0) {
        ssize_t n = write(fd, p, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

int sys_make_private_dirs(const char *local_path)
{
    char path[4096];
    size_t n = strlen(local_path);
    if (n + 1 > sizeof(path))
        return ENAMETOOLONG;
    memcpy(path, local_path, n + 1);
    // Only folders are made: cut the last segment unless the path ends in "/".
    char *last = strrchr(path, '/');
    if (!last)
        return 0;
    last[1] = '\0';
    // Starts past the first character so that a leading "/" is not cut to an empty path.
    // "/a/b/f.txt", shortened to "/a/b/", makes "/a" and then "/a/b".
    for (char *p = path + 1; *p; p++) {
        if (*p != '/')
            continue;
        *p = '\0';
        // Existing folders are accepted and keep their mode.
        if (mkdir(path, 0700) != 0 && errno != EEXIST)
            return errno;
        *p = '/';
    }
    return 0;
}

/* ---- Starting programs ---- */

static std::atomic<sys_shell_execute_fn> shell_hook{nullptr};

sys_shell_execute_fn sys_set_shell_execute(sys_shell_execute_fn fn)
{
    return shell_hook.exchange(fn);
}

int sys_shell_execute(struct sys_shell_exec *info)
{
    // The hook comes before all checks, so it may receive a null info and must set process itself.
    if (sys_shell_execute_fn fn = shell_hook.load())
        return fn(info);
    if (!info)
        return EINVAL;
    info->process = 0;
    if (!info->file || (info->verb && *info->verb && strcasecmp(info->verb, "open") != 0))
        return EINVAL;

    // The parameters text is passed whole, without splitting: "-a b" reaches the program as one
    // argument.
    char *argv[3] = {const_cast<char *>(info->file), nullptr, nullptr};
    if (info->parameters && *info->parameters)
        argv[1] = const_cast<char *>(info->parameters);

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    sigset_t empty, all;
    pid_t pid = 0;
    int err = posix_spawnattr_init(&attr);
    if (err)
        return err;
    err = posix_spawn_file_actions_init(&actions);
    if (err) {
        posix_spawnattr_destroy(&attr);
        return err;
    }
    // An application of its own: out of the caller's session, so that its
    // terminal's signals do not reach it, and without the signals that the
    // caller blocks or ignores (an ignored SIGPIPE would outlive the exec).
    sigemptyset(&empty);
    sigfillset(&all);
    err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                              POSIX_SPAWN_SETSIGDEF);
    // The first error skips the remaining steps, but control still reaches both destroy calls. The
    // posix_spawn family returns its error instead of setting errno.
    if (!err)
        err = posix_spawnattr_setsigmask(&attr, &empty);
    if (!err)
        err = posix_spawnattr_setsigdefault(&attr, &all);
    if (!err && info->directory)
        err = posix_spawn_file_actions_addchdir_np(&actions, info->directory);
    // glibc reports a failed exec as the result, so a start that did not
    // happen is never taken for one that did.
    if (!err)
        err = posix_spawn(&pid, info->file, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Without the flag the process id is dropped and process stays 0.
    if (!err && (info->flags & SYS_EXEC_KEEP_PROCESS))
        info->process = pid;
    return err;
}
