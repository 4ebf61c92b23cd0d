// The core log: an in-memory copy of the debug log that the service can ask
// for, the SSID record that service requests report, and the probe mark.
//
// The store is process-wide, shared by every session and by every thread
// that logs. One lock guards buffers and flags; nothing here logs while it
// is held, because eprintf appends to the store itself.
#include "connect/log/log.h"

#include "base/hex.h"
#include "platform/system/system.h"

#include <atomic>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

struct log_buffer {
    char *storage;     // capacity + head + tail + 1 bytes, or none
    uint32_t capacity; // bytes of text
    uint32_t head;     // bytes kept free in front of the text
    uint32_t tail;     // bytes kept free after it
    uint32_t pos;      // write position, from head
};

static pthread_mutex_t store_lock = PTHREAD_MUTEX_INITIALIZER;
static log_buffer buffers[CORELOG_BUFFERS];
// Written under the lock; read without it by corelog_wants_lines.
static std::atomic<int> core_on{0};
static std::atomic<int> upload_busy{0};
// A release of the debug buffer while an upload sends it waits for the end
// of the upload, so that the storage being sent is never freed under it.
static int release_after_upload;
static corelog_random_fn random_source = sys_random;

static log_buffer *buffer_at(int n)
{
    return n >= 0 && n < CORELOG_BUFFERS && buffers[n].storage ? &buffers[n] : nullptr;
}

static int create_locked(int n, uint32_t capacity, uint32_t head, uint32_t tail)
{
    if (n < 0 || n >= CORELOG_BUFFERS || buffers[n].storage)
        return -1;
    size_t size = static_cast<size_t>(capacity) + head + tail + 1;
    char *storage = static_cast<char *>(fv_calloc(1, size));
    if (!storage)
        return -1;
    buffers[n] = {storage, capacity, head, tail, head};
    return 0;
}

static void release_locked(int n)
{
    log_buffer *b = buffer_at(n);
    if (!b)
        return;
    if (n == CORELOG_DEBUG && upload_busy) {
        release_after_upload = 1;
        return;
    }
    fv_free(b->storage);
    *b = {};
}

static void clear_locked(int n)
{
    log_buffer *b = buffer_at(n);
    if (!b)
        return;
    memset(b->storage, 0, static_cast<size_t>(b->capacity) + b->head + b->tail + 1);
    b->pos = b->head;
}

static uint32_t text_length(const log_buffer *b)
{
    return b->pos - b->head;
}

// append_locked - writes the prefix, then the text, into the room that is
// left (capacity + 1 - used, the NUL included). What does not fit is cut
// at the capacity, and the buffer then counts as full.
static int append_locked(int n, const char *prefix, const char *format, va_list args)
    __attribute__((format(printf, 3, 0)));
static int append_locked(int n, const char *prefix, const char *format, va_list args)
{
    log_buffer *b = buffer_at(n);
    if (!b)
        return -1;
    uint32_t used = text_length(b);
    if (used >= b->capacity)
        return 0; // full until cleared
    size_t room = static_cast<size_t>(b->capacity) + 1 - used;
    char *at = b->storage + b->pos;

    if (prefix) {
        size_t len = strlen(prefix);
        if (len >= room) {
            memcpy(at, prefix, room - 1);
            b->pos = b->head + b->capacity;
            return 0;
        }
        memcpy(at, prefix, len);
        at[len] = '\0';
        b->pos += static_cast<uint32_t>(len);
        at += len;
        room -= len;
    }
    int len = vsnprintf(at, room, format, args);
    if (len < 0)
        return 0;
    if (static_cast<size_t>(len) < room)
        b->pos += static_cast<uint32_t>(len);
    else
        b->pos = b->head + b->capacity;
    return 0;
}

static int append_text_locked(int n, const char *prefix, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
static int append_text_locked(int n, const char *prefix, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = append_locked(n, prefix, format, args);
    va_end(args);
    return ret;
}

int corelog_create(int n, uint32_t capacity, uint32_t head, uint32_t tail)
{
    pthread_mutex_lock(&store_lock);
    int ret = create_locked(n, capacity, head, tail);
    pthread_mutex_unlock(&store_lock);
    return ret;
}

void corelog_release(int n)
{
    pthread_mutex_lock(&store_lock);
    release_locked(n);
    pthread_mutex_unlock(&store_lock);
}

void corelog_clear(int n)
{
    pthread_mutex_lock(&store_lock);
    clear_locked(n);
    pthread_mutex_unlock(&store_lock);
}

int corelog_append(int n, const char *prefix, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    pthread_mutex_lock(&store_lock);
    int ret = append_locked(n, prefix, format, args);
    pthread_mutex_unlock(&store_lock);
    va_end(args);
    return ret;
}

int corelog_exists(int n)
{
    pthread_mutex_lock(&store_lock);
    int ret = buffer_at(n) != nullptr;
    pthread_mutex_unlock(&store_lock);
    return ret;
}

int corelog_copy_text(int n, char *out, size_t out_size)
{
    int ret = -1;
    pthread_mutex_lock(&store_lock);
    log_buffer *b = buffer_at(n);
    if (b && text_length(b) < out_size) {
        memcpy(out, b->storage + b->head, text_length(b));
        out[text_length(b)] = '\0';
        ret = static_cast<int>(text_length(b));
    }
    pthread_mutex_unlock(&store_lock);
    return ret;
}

int corelog_text_length(int n)
{
    pthread_mutex_lock(&store_lock);
    log_buffer *b = buffer_at(n);
    int ret = b ? static_cast<int>(text_length(b)) : -1;
    pthread_mutex_unlock(&store_lock);
    return ret;
}

int corelog_is_on(void)
{
    pthread_mutex_lock(&store_lock);
    int ret = core_on && !upload_busy;
    pthread_mutex_unlock(&store_lock);
    return ret;
}

static void on_locked(void)
{
    release_after_upload = 0; // still in use: keep it
    create_locked(CORELOG_DEBUG, CORELOG_DEBUG_CAPACITY, CORELOG_DEBUG_HEAD, CORELOG_DEBUG_TAIL);
    create_locked(CORELOG_SSID, CORELOG_SSID_CAPACITY, 0, 0);
    core_on = 1;
}

void corelog_on(void)
{
    pthread_mutex_lock(&store_lock);
    on_locked();
    pthread_mutex_unlock(&store_lock);
}

void corelog_off_by_config(void)
{
    pthread_mutex_lock(&store_lock);
    create_locked(CORELOG_PROBE, 1, 0, 0);
    log_buffer *probe = buffer_at(CORELOG_PROBE);
    int marked = probe && text_length(probe) > 0;
    release_locked(CORELOG_PROBE);
    if (marked) {
        // A probe switched it on: it stays on, now without the mark.
        on_locked();
    } else {
        core_on = 0;
        clear_locked(CORELOG_DEBUG);
        clear_locked(CORELOG_SSID);
        release_locked(CORELOG_DEBUG);
        release_locked(CORELOG_SSID);
    }
    pthread_mutex_unlock(&store_lock);
}

void corelog_probe_start(void)
{
    pthread_mutex_lock(&store_lock);
    if (!core_on) {
        on_locked();
        create_locked(CORELOG_PROBE, 1, 0, 0);
        append_text_locked(CORELOG_PROBE, nullptr, "%s", "1");
    }
    pthread_mutex_unlock(&store_lock);
}

int corelog_wants_lines(void)
{
    return core_on.load(std::memory_order_relaxed) && !upload_busy.load(std::memory_order_relaxed);
}

int corelog_mirror_line(const char *stamp, const char *text)
{
    int ret = 0;
    pthread_mutex_lock(&store_lock);
    if (core_on && !upload_busy)
        ret = append_text_locked(CORELOG_DEBUG, stamp, "%s", text);
    pthread_mutex_unlock(&store_lock);
    return ret;
}

int corelog_record_ssid(const uint8_t *ssid, size_t ssid_len)
{
    pthread_mutex_lock(&store_lock);
    int active = core_on && !upload_busy;
    log_buffer *record = buffer_at(CORELOG_SSID);
    int held = record && text_length(record) > 0;
    corelog_random_fn draw = random_source;
    pthread_mutex_unlock(&store_lock);
    if (!active)
        return 0;

    // A new SSID replaces an older one with probability one half.
    if (held) {
        uint8_t coin = 0;
        if (draw(&coin, 1) == 0 && (coin & 1))
            return 0;
    }
    if (!ssid || ssid_len > 32)
        return -1;

    char hex[65];
    hex_encode(ssid, ssid_len, hex);

    pthread_mutex_lock(&store_lock);
    clear_locked(CORELOG_SSID);
    if (ssid_len)
        append_text_locked(CORELOG_SSID, nullptr, "%s", hex);
    pthread_mutex_unlock(&store_lock);
    return 0;
}

void corelog_clear_log(void)
{
    pthread_mutex_lock(&store_lock);
    if (core_on && !upload_busy) {
        clear_locked(CORELOG_DEBUG);
        clear_locked(CORELOG_SSID);
        log_buffer *probe = buffer_at(CORELOG_PROBE);
        if (probe && text_length(probe) > 0) {
            // On only for a probe: the probe is over.
            core_on = 0;
            release_locked(CORELOG_DEBUG);
            release_locked(CORELOG_SSID);
            clear_locked(CORELOG_PROBE);
            release_locked(CORELOG_PROBE);
        }
    }
    pthread_mutex_unlock(&store_lock);
}

void corelog_session_end(void)
{
    pthread_mutex_lock(&store_lock);
    release_locked(CORELOG_DEBUG);
    release_locked(CORELOG_GENERAL);
    pthread_mutex_unlock(&store_lock);
}

void corelog_set_random(corelog_random_fn fn)
{
    pthread_mutex_lock(&store_lock);
    random_source = fn ? fn : sys_random;
    pthread_mutex_unlock(&store_lock);
}

int corelog_draw(void *buf, size_t count)
{
    pthread_mutex_lock(&store_lock);
    corelog_random_fn draw = random_source;
    pthread_mutex_unlock(&store_lock);
    return draw(buf, count);
}

/* ---- Upload support ---- */

// upload_begin - takes the debug buffer for an upload: the flag stops the
// mirror, the record and the clear. Gives the storage (head reserve
// included) and the text length, or none when there is nothing to send.
char *upload_begin(uint32_t *text_len)
{
    char *storage = nullptr;
    pthread_mutex_lock(&store_lock);
    log_buffer *b = buffer_at(CORELOG_DEBUG);
    if (core_on && !upload_busy && b && text_length(b) > 0) {
        upload_busy = 1;
        storage = b->storage;
        *text_len = text_length(b);
    }
    pthread_mutex_unlock(&store_lock);
    return storage;
}

void upload_end(void)
{
    pthread_mutex_lock(&store_lock);
    upload_busy = 0;
    if (release_after_upload) {
        release_after_upload = 0;
        release_locked(CORELOG_DEBUG);
    }
    pthread_mutex_unlock(&store_lock);
}
