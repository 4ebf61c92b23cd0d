/*
 * log.h - the library's logging: the debug log (eprintf, the one log
 * function of every floor above this one) and the core log, the in-memory
 * copy of the debug log that the service can ask for, with its SSID record
 * and probe mark.
 *
 * eprintf is an export of the library and is defined here, not in
 * connect/core: every floor logs through it, and connect/core stands on top
 * of them all. The public header declares it for hosts.
 *
 * The core-log store is process-wide. One lock guards it; no function here
 * logs while holding it, since eprintf itself appends to the store. The
 * debug log's line lock is always taken before the store lock.
 */
#ifndef FV_LOG_H
#define FV_LOG_H

#include "base/dezedarur_base.h"

#include <stddef.h>
#include <stdint.h>

/* ---- The debug log ---- */

/* Debug log file and switch. */
#define DEBUGLOG_DIR_ROOT "\\TEMP"
#define DEBUGLOG_DIR "\\TEMP\\Ferravel"
#define DEBUGLOG_FILE "\\Ferravel\\fvdebug.txt"
#define DEBUGLOG_KEY "Software\\Ferravel\\Common"
#define DEBUGLOG_VALUE "fvdebug"

#ifdef __cplusplus
extern "C" {
#endif
/* eprintf - writes one stamped line to the debug file (while the registry
 * switch "fvdebug" is set) and to the core log (while that is on). Returns
 * 0, or -1 when the line was dropped. Any thread. */
DEZ_EXPORT int eprintf(const char *format, ...) DEZ_PRINTF(1, 2);
#ifdef __cplusplus
}
#endif

/* log_wide_line - logs the UTF-16 text (none: the empty text) as UTF-8
 * followed by a line feed; an unpaired surrogate becomes "?". Returns what
 * eprintf returns, or -1 when memory runs out. */
int log_wide_line(const char16_t *wide_text);

/* log_set_handler - every line eprintf formats is also handed to handler
 * (its text, masked, without the stamp) with ctx, on the thread that logged
 * it, in the order of the debug file, whether or not the file is on. None
 * removes it. Once this returns, the previous handler is not called any
 * more. A line the handler itself logs is dropped (eprintf gives -1): it
 * runs under the line lock. (DEZedarurSetLogHandler) */
typedef void (*log_handler_fn)(void *ctx, const char *line);
void log_set_handler(log_handler_fn handler, void *ctx);

/* debuglog_reset - forgets the switch read, so that the next line reads the
 * registry again. Tests only. */
void debuglog_reset(void);

/* ---- The core-log store ---- */

/* The buffers of the store. */
#define CORELOG_GENERAL 0 /* kept or released by configuration; unused */
#define CORELOG_DEBUG 1   /* the core log: every debug line while on */
#define CORELOG_SSID 2    /* hex SSID of the latest failed or probed login */
#define CORELOG_PROBE 3   /* "1" while a probe switched the core log on */
#define CORELOG_BUFFERS 4

#define CORELOG_DEBUG_CAPACITY 262144
#define CORELOG_DEBUG_HEAD 166 /* the multipart part head */
#define CORELOG_DEBUG_TAIL 73  /* the closing boundary line and its NUL */
#define CORELOG_SSID_CAPACITY 65
#define CORELOG_GENERAL_CAPACITY 8192
#define CORELOG_GENERAL_RESERVE 15

/* corelog_create - makes buffer n with its capacity and reserves, zero
 * filled. -1 when it exists already (it stays unchanged) or memory runs out. */
int corelog_create(int n, uint32_t capacity, uint32_t head, uint32_t tail);
/* corelog_release - frees buffer n; it no longer exists. */
void corelog_release(int n);
/* corelog_clear - empties buffer n. */
void corelog_clear(int n);
/* corelog_append - appends the prefix (may be none), then the formatted
 * text; what does not fit is cut and the buffer is full until cleared.
 * -1 when the buffer does not exist, else 0. */
int corelog_append(int n, const char *prefix, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
/* corelog_exists - 1 when buffer n exists. */
int corelog_exists(int n);
/* corelog_copy_text - copies the text of buffer n (without reserves) into
 * out of out_size bytes, NUL-terminated. Returns the text length, or -1
 * when the buffer does not exist or the text does not fit. */
int corelog_copy_text(int n, char *out, size_t out_size);
/* corelog_text_length - the text length of buffer n, or -1 without it. */
int corelog_text_length(int n);

/* corelog_is_on - 1 while the core log is on and no upload runs. */
int corelog_is_on(void);
/* corelog_on - makes buffers 1 and 2 (keeping their text) and switches on. */
void corelog_on(void);
/* corelog_off_by_config - the configuration says off: off and emptied,
 * unless a probe switched it on, which consumes the probe mark. */
void corelog_off_by_config(void);
/* corelog_probe_start - a probe runs: switches the core log on with a probe
 * mark when it was off; nothing changes when it was on. */
void corelog_probe_start(void);
/* corelog_wants_lines - a quick look, without the lock, whether debug lines
 * would be kept now; eprintf skips formatting a line that no sink takes. */
int corelog_wants_lines(void);
/* corelog_mirror_line - appends one debug line (its stamp, then its text)
 * while the core log is on and no upload runs. Called by eprintf under its
 * line lock. Returns 0, or -1 when the debug buffer does not exist. */
int corelog_mirror_line(const char *stamp, const char *text);
/* corelog_record_ssid - records the SSID of a failed or probed login; an
 * older record is replaced with probability one half. -1 for no SSID or
 * more than 32 bytes; 0 otherwise (also when off). */
int corelog_record_ssid(const uint8_t *ssid, size_t ssid_len);
/* corelog_clear_log - the host's clear: empties buffers 1 and 2, and ends
 * the core log when only a probe had switched it on. */
void corelog_clear_log(void);
/* corelog_session_end - a session ends: buffers 1 and 0 are released. */
void corelog_session_end(void);

/* corelog_set_random - replaces the random source of the SSID record and of
 * the upload boundary, for tests (none restores sys_random). */
typedef int (*corelog_random_fn)(void *buf, size_t count);
void corelog_set_random(corelog_random_fn fn);
/* corelog_draw - count bytes from that source: 0 or the platform's error. */
int corelog_draw(void *buf, size_t count);

/* upload_begin - marks an upload as running and gives the debug buffer's
 * storage (its head reserve first) and text length, or none when the core
 * log is off, busy or empty. While it runs, debug lines are not mirrored and
 * the record and the clear do nothing. upload_end ends it. The upload
 * itself is a service request (connect/service). */
char *upload_begin(uint32_t *text_len);
void upload_end(void);

#endif /* FV_LOG_H */
