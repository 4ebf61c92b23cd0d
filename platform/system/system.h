/*
 * system.h - operating-system services the library uses: memory, random
 * bytes, GUIDs, clocks, sleeping, the files below the temp root and the
 * shell's execute call.
 *
 * One backend per platform (system_linux.cpp, system_none.cpp). Results are
 * the platform's own numbers: 0 for success, else an errno value.
 */
#ifndef FV_PLATFORM_SYSTEM_H
#define FV_PLATFORM_SYSTEM_H

#include <stddef.h>
#include <stdint.h>

/* ---- Memory ----
 * Everything the library hands to the host comes from this one family, the
 * same that the exported Free releases. A test build can make the n-th
 * allocation from now fail (fv_alloc_fail_after), to walk error paths. */
void *fv_malloc(size_t size);
void *fv_calloc(size_t count, size_t size);
void *fv_realloc(void *ptr, size_t size);
void fv_free(void *ptr);
/* fv_strdup - copy of text, or none when text is none or memory runs out. */
char *fv_strdup(const char *text);
/* fv_strndup - copy of at most len bytes of text, NUL-terminated. */
char *fv_strndup(const char *text, size_t len);
void *fv_memdup(const void *data, size_t len);
/* fv_set_text - replaces the owned text *field with a copy of text (none
 * clears it). 0, or -1 when the copy cannot be made (the field then keeps
 * its old text). */
int fv_set_text(char **field, const char *text);
/* fv_clear_free - wipes len bytes, then frees; for keys and passwords. */
void fv_clear_free(void *ptr, size_t len);
/* fv_str_clear_free - wipes a text up to its NUL, then frees it. */
void fv_str_clear_free(char *text);
/* fv_alloc_fail_after - the n-th allocation of this thread from now (1 =
 * the next) fails, and every later one succeeds again; 0 turns the
 * injection off. Returns how many allocations this thread made since its
 * last call. Tests only. */
long fv_alloc_fail_after(long n);

/* ---- Random bytes and GUIDs ---- */

/* sys_random - fills buf with count bytes from the kernel's generator.
 * Returns 0, or the errno of the failure. */
int sys_random(void *buf, size_t count);

/* The random seam: tests install a function that fills the buffer instead
 * (0 or an error number). None restores the kernel's generator. Returns
 * the previously installed function. */
typedef int (*sys_random_fn)(void *buf, size_t count);
sys_random_fn sys_set_random(sys_random_fn fn);

/* A GUID in the platform's layout: three numeric fields and eight bytes. */
struct sys_guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

/* sys_guid_new - a random version-4 GUID. Returns 0 or an errno value; the
 * GUID is zeroed on failure. */
int sys_guid_new(struct sys_guid *guid);

/* ---- Time ---- */

/* The calendar time in the platform's layout (fields of 16 bits). */
struct sys_time {
    uint16_t year;
    uint16_t month;        /* 1 to 12 */
    uint16_t day_of_week;  /* 0 Sunday to 6 */
    uint16_t day;          /* 1 to 31 */
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};

void sys_local_time(struct sys_time *t);
void sys_utc_time(struct sys_time *t);
/* sys_time_to_unix - seconds since 1970-01-01 00:00:00 of a UTC time. */
int64_t sys_time_to_unix(const struct sys_time *t);

/* The clock seam: tests install a function that fills the time. utc is 1
 * for UTC, 0 for local time. None restores the real clock. Returns the
 * previously installed function (none for the real clock). */
typedef void (*sys_clock_fn)(struct sys_time *t, int utc);
sys_clock_fn sys_set_clock(sys_clock_fn fn);

/* sys_sleep - blocks the caller for ms milliseconds, through the sleep
 * seam: tests install a function that records the delay instead. */
void sys_sleep(uint32_t ms);
typedef void (*sys_sleep_fn)(uint32_t ms);
/* sys_set_sleep - installs fn (none restores the real sleep); returns the
 * previously installed function (none for the real one). */
sys_sleep_fn sys_set_sleep(sys_sleep_fn fn);

/* ---- Files ----
 * Handset paths are written with backslashes below "\TEMP" and map below
 * the temp root setting: "\TEMP\Ferravel\fvdebug.txt" becomes
 * "<temp root>/Ferravel/fvdebug.txt". */

/* sys_map_path - writes the local path of handset_path into out (of
 * out_size bytes). Returns 0; ENOENT when the path is not below "\TEMP";
 * EINVAL for a ".." segment; ENAMETOOLONG when out is too small. */
int sys_map_path(const char *handset_path, char *out, size_t out_size);

/* sys_create_directory - creates one directory (mode 0700) at a handset
 * path. Returns 0 or errno (EEXIST when it exists). */
int sys_create_directory(const char *handset_path);

/* sys_open_append - opens a handset path for appending, creating it with
 * mode 0600. Returns a file descriptor, or -1 with errno set. */
int sys_open_append(const char *handset_path);

/* sys_write_all - writes len bytes to fd, retrying short writes. Returns 0
 * or an errno value. */
int sys_write_all(int fd, const void *data, size_t len);

/* sys_make_private_dirs - creates every missing directory of a local path
 * (a file's folder when the path does not end in "/") with mode 0700.
 * Returns 0 or errno. */
int sys_make_private_dirs(const char *local_path);

/* ---- Starting programs ----
 * The shell's execute call, shaped like the handset's: the program named by
 * file starts as a process of its own (a new session, a clear signal mask,
 * every signal at its default action, the caller's environment and
 * standard files), and the caller goes on without waiting for it. owner
 * (the window that owns what the shell shows) and show (how the program's
 * window appears) mean nothing on Linux; they reach the execute seam for
 * other backends and for tests. */
#define SYS_SW_SHOW 5
/* flags: the caller keeps the new process and waits for it itself. */
#define SYS_EXEC_KEEP_PROCESS 0x1u

struct sys_shell_exec {
    uint32_t flags;         /* SYS_EXEC_... */
    void *owner;            /* the owner window, opaque; may be none */
    const char *verb;       /* none or "open": run the program */
    const char *file;       /* the program's local path */
    const char *parameters; /* none, or one argument given as it is (no shell) */
    const char *directory;  /* its working directory; none: the caller's */
    int32_t show;           /* SYS_SW_SHOW */
    int64_t process;        /* out: with SYS_EXEC_KEEP_PROCESS the new process's id,
                             * which the caller must wait for; else 0 */
};

/* sys_shell_execute - starts info->file through the execute seam. Returns 0
 * when the program runs, else an errno value: EINVAL for none info or file,
 * or a verb other than "open"; ENOENT when there is no such file; EACCES
 * for a folder or a file without execute permission; ENOEXEC for a file
 * that is no program. Without SYS_EXEC_KEEP_PROCESS nobody waits for the
 * process here: a long-lived caller reaps its children as it does others. */
int sys_shell_execute(struct sys_shell_exec *info);

/* The execute seam: tests install a function that records the call instead
 * (0 or an errno value). None restores the real start. Returns the
 * previously installed function (none for the real one). */
typedef int (*sys_shell_execute_fn)(struct sys_shell_exec *info);
sys_shell_execute_fn sys_set_shell_execute(sys_shell_execute_fn fn);

#endif /* FV_PLATFORM_SYSTEM_H */
