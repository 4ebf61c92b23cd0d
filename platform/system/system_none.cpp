// The "none" backend: every service fails cleanly. Start a port here.
#include "platform/system/system.h"

#include <errno.h>
#include <string.h>

// Services with a hook (random bytes, clock, sleep, program start) work only through an installed
// function; the others return a fixed failure or zero. The hooks are plain pointers without
// locking, so install them before other threads make calls.
static sys_random_fn random_hook;

sys_random_fn sys_set_random(sys_random_fn fn)
{
    sys_random_fn old = random_hook;
    random_hook = fn;
    return old;
}

int sys_random(void *buf, size_t count)
{
    return random_hook ? random_hook(buf, count) : ENOSYS;
}

int sys_guid_new(struct sys_guid *guid)
{
    // The random hook is not consulted, so no GUID is produced even when one is installed.
    memset(guid, 0, sizeof(*guid));
    return ENOSYS;
}

static sys_clock_fn clock_hook;
static sys_sleep_fn sleep_hook;

static void read_clock(struct sys_time *t, int utc)
{
    // Clearing first gives an all-zero time without a hook, month and day included, and zeroes any
    // field a hook leaves unset.
    memset(t, 0, sizeof(*t));
    if (clock_hook)
        clock_hook(t, utc);
}

void sys_local_time(struct sys_time *t)
{
    read_clock(t, 0);
}

void sys_utc_time(struct sys_time *t)
{
    read_clock(t, 1);
}

int64_t sys_time_to_unix(const struct sys_time *)
{
    return 0;
}

sys_clock_fn sys_set_clock(sys_clock_fn fn)
{
    sys_clock_fn old = clock_hook;
    clock_hook = fn;
    return old;
}

void sys_sleep(uint32_t ms)
{
    if (sleep_hook)
        sleep_hook(ms);
}

sys_sleep_fn sys_set_sleep(sys_sleep_fn fn)
{
    sys_sleep_fn old = sleep_hook;
    sleep_hook = fn;
    return old;
}

int sys_map_path(const char *, char *, size_t)
{
    return ENOSYS;
}

int sys_create_directory(const char *)
{
    return ENOSYS;
}

int sys_open_append(const char *)
{
    // The caller reads the reason from errno, as the result is only -1.
    errno = ENOSYS;
    return -1;
}

int sys_write_all(int, const void *, size_t)
{
    return ENOSYS;
}

int sys_make_private_dirs(const char *)
{
    return ENOSYS;
}

static sys_shell_execute_fn shell_hook;

sys_shell_execute_fn sys_set_shell_execute(sys_shell_execute_fn fn)
{
    sys_shell_execute_fn old = shell_hook;
    shell_hook = fn;
    return old;
}

int sys_shell_execute(struct sys_shell_exec *info)
{
    // The hook gets info unchecked, null included, and process is not cleared for it.
    if (shell_hook)
        return shell_hook(info);
    if (info)
        info->process = 0;
    return ENOSYS;
}
