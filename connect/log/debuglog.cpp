// The debug log: one stamped line per call, to the debug file while the
// registry switch is on, to the core log while that is on, and to the
// host's handler while it has one.
#include "connect/log/log.h"

#include "connect/log/logmask.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"

#include <atomic>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

// One lock for the whole output of one line: the switch read, the file and
// the core-log append stay whole when several threads log.
static pthread_mutex_t line_lock = PTHREAD_MUTEX_INITIALIZER;
// Written under the lock; read without it to skip lines that no sink takes.
static std::atomic<int> switch_unread{1};
static std::atomic<uint32_t> file_enabled{0};
// The host's handler: set under the lock, read without it only to skip
// lines that no sink takes.
static std::atomic<log_handler_fn> handler_fn{nullptr};
static void *handler_ctx;
// Set while this thread runs the handler: a line it logs would wait on the
// lock its own thread holds.
static thread_local bool in_handler;

// read_switch - the first line of the process reads "fvdebug" once.
static void read_switch(void)
{
    reg_key *key = nullptr;
    uint32_t value = 0, len = sizeof(value);
    if (reg_open_key(DEBUGLOG_KEY, &key) == REGISTRY_ERROR_SUCCESS) {
        if (reg_query_value(key, DEBUGLOG_VALUE, nullptr, &value, &len) != REGISTRY_ERROR_SUCCESS ||
            len != sizeof(value))
            value = 0;
        reg_close_key(key);
    }
    if (value) {
        // Existing directories are fine; any other failure shows at open.
        sys_create_directory(DEBUGLOG_DIR_ROOT);
        sys_create_directory(DEBUGLOG_DIR);
    }
    // The switch is known before it counts as read: a line that looks
    // without the lock never sees "read" with the value still missing.
    file_enabled = value;
    switch_unread = 0;
}

static void write_file(const char *stamp, size_t stamp_len, const char *text, size_t text_len)
{
    char path[261];
    snprintf(path, sizeof(path), "%s%s", DEBUGLOG_DIR_ROOT, DEBUGLOG_FILE);
    int fd = sys_open_append(path);
    if (fd < 0)
        return;
    sys_write_all(fd, stamp, stamp_len);
    sys_write_all(fd, text, text_len);
    close(fd);
}

static int eprintf_v(const char *format, va_list args)
{
    struct sys_time t;
    char stamp[32];
    char small[1024];
    char *text = small;
    int ret;

    if (in_handler)
        return -1;
    // With the file, the core log and the handler off, the line goes
    // nowhere: not even its stamp is made (a fetch or a parse logs many
    // lines, whole pages among them).
    if (!switch_unread.load() && !file_enabled.load() && !corelog_wants_lines() &&
        !handler_fn.load())
        return 0;

    sys_local_time(&t);
    int stamp_len = snprintf(stamp, sizeof(stamp), "[%4d/%02d/%02d-%02d:%02d:%02d.%03d] ",
                             t.year, t.month, t.day, t.hour, t.minute, t.second,
                             t.milliseconds);
    if (stamp_len < 0 || stamp_len > 27)
        return -1;

    // The line is formatted once, on the stack when it fits.
    va_list again;
    va_copy(again, args);
    int text_len = vsnprintf(small, sizeof(small), format, args);
    if (text_len < 0) {
        va_end(again);
        return -1;
    }
    if (static_cast<size_t>(text_len) >= sizeof(small)) {
        char *big = static_cast<char *>(fv_malloc(static_cast<size_t>(text_len) + 1));
        if (big) {
            vsnprintf(big, static_cast<size_t>(text_len) + 1, format, again);
            text = big;
        } else if (logmask_active()) {
            // Cut, the line could end in part of a secret, which no mask
            // finds: it is dropped instead.
            va_end(again);
            explicit_bzero(small, sizeof(small));
            return -1;
        } else {
            // Out of memory: the line goes out cut rather than not at all.
            text_len = static_cast<int>(sizeof(small)) - 1;
        }
    }
    va_end(again);

    // Secrets are masked here, once, before either sink sees the line.
    char *masked = nullptr;
    size_t masked_len = 0;
    int mask = logmask_apply(text, static_cast<size_t>(text_len), &masked, &masked_len);
    if (mask) {
        explicit_bzero(text, static_cast<size_t>(text_len));
        if (text != small)
            fv_free(text);
        if (mask < 0 || masked_len > INT_MAX) {
            fv_free(masked);
            return -1;
        }
        text = masked;
        text_len = static_cast<int>(masked_len);
    }

    pthread_mutex_lock(&line_lock);
    if (switch_unread)
        read_switch();
    if (file_enabled)
        write_file(stamp, static_cast<size_t>(stamp_len), text, static_cast<size_t>(text_len));
    ret = corelog_mirror_line(stamp, text);
    if (log_handler_fn handler = handler_fn.load()) {
        in_handler = true;
        handler(handler_ctx, text);
        in_handler = false;
    }
    pthread_mutex_unlock(&line_lock);

    if (text != small)
        fv_free(text);
    return ret;
}

extern "C" DEZ_EXPORT int eprintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = eprintf_v(format, args);
    va_end(args);
    return ret;
}

// utf16_to_utf8 - the wide text as UTF-8; an unpaired surrogate becomes "?".
static char *utf16_to_utf8(const char16_t *wide)
{
    size_t units = 0;
    while (wide[units])
        units++;
    if (units > (SIZE_MAX - 1) / 3)
        return nullptr;
    // Three bytes per unit cover every case: a pair of units gives four.
    char *out = static_cast<char *>(fv_malloc(units * 3 + 1));
    if (!out)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < units; i++) {
        uint32_t c = wide[i];
        if (c >= 0xd800 && c <= 0xdbff && wide[i + 1] >= 0xdc00 && wide[i + 1] <= 0xdfff) {
            c = 0x10000 + ((c - 0xd800) << 10) + (wide[i + 1] - 0xdc00u);
            i++;
        } else if (c >= 0xd800 && c <= 0xdfff) {
            c = '?';
        }
        if (c < 0x80) {
            out[o++] = static_cast<char>(c);
        } else if (c < 0x800) {
            out[o++] = static_cast<char>(0xc0 | c >> 6);
            out[o++] = static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out[o++] = static_cast<char>(0xe0 | c >> 12);
            out[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out[o++] = static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out[o++] = static_cast<char>(0xf0 | c >> 18);
            out[o++] = static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out[o++] = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out[o++] = static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    out[o] = '\0';
    return out;
}

int log_wide_line(const char16_t *wide_text)
{
    static const char16_t empty[1] = {0};
    char *text = utf16_to_utf8(wide_text ? wide_text : empty);
    if (!text)
        return -1;
    int ret = eprintf("%s\n", text);
    fv_free(text);
    return ret;
}

void log_set_handler(log_handler_fn handler, void *ctx)
{
    // Under the line lock: a line being written finishes with the old
    // handler before the new one (or none) takes over.
    pthread_mutex_lock(&line_lock);
    handler_fn = nullptr;
    handler_ctx = ctx;
    handler_fn = handler;
    pthread_mutex_unlock(&line_lock);
}

void debuglog_reset(void)
{
    pthread_mutex_lock(&line_lock);
    switch_unread = 1;
    file_enabled = 0;
    pthread_mutex_unlock(&line_lock);
}
