/*
 * sleep_record.c - the recording sleep for a program the tests run, loaded
 * before it (LD_PRELOAD). The library's sleep seam (sys_sleep) lives inside
 * libDEZedarur.so, out of reach of a test in another process; its one real
 * wait is nanosleep, which this takes instead: with FV_TEST_SLEEP_RECORD
 * set, every wait asked for is appended to that file as a line of
 * milliseconds and returns at once, so the test sees every delay and none
 * costs it time. Without the variable the real nanosleep runs.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

__attribute__((visibility("default"))) int nanosleep(const struct timespec *req, struct timespec *rem)
{
    const char *file = getenv("FV_TEST_SLEEP_RECORD");
    if (!file || !*file) {
        int (*real)(const struct timespec *, struct timespec *) =
            (int (*)(const struct timespec *, struct timespec *))dlsym(RTLD_NEXT, "nanosleep");
        if (!real) {
            errno = ENOSYS;
            return -1;
        }
        return real(req, rem);
    }
    if (!req || req->tv_nsec < 0 || req->tv_nsec > 999999999 || req->tv_sec < 0) {
        errno = EINVAL;
        return -1;
    }
    char line[32];
    int n = snprintf(line, sizeof(line), "%lld\n",
                     (long long)req->tv_sec * 1000 + req->tv_nsec / 1000000);
    int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        /* One write of a short line: appends of several threads stay whole. */
        ssize_t written = write(fd, line, (size_t)n);
        (void)written;
        close(fd);
    }
    if (rem) {
        rem->tv_sec = 0;
        rem->tv_nsec = 0;
    }
    return 0;
}
