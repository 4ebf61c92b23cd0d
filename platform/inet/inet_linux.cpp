// The platform's HTTP client over libcurl, with the handset's semantics:
// handles, options, error numbers, and a body read in bounded pieces into
// the caller's buffer.
//
// Every request drives its own curl multi handle on the caller's thread;
// each wait is a deadline (connect, send, the answer, each read), so no
// call can hang and no thread is ever left behind. A curl write callback
// copies body bytes into the reader's buffer, keeps at most one chunk that
// did not fit, and pauses the transfer until that chunk is read: the body
// is never buffered whole.
#include "platform/inet/inet_linux.h"

#include "base/hex.h"
#include "base/settings.h"
#include "platform/system/system.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <strings.h>
#include <time.h>

// Time-outs of a handle nobody set (the transport always sets its own).
#define DEFAULT_TIMEOUT_MS 60000
#define MAX_REDIRECTS 20

static thread_local uint32_t last_error;

int inet_set_error(uint32_t error)
{
    last_error = error;
    return 0;
}

uint32_t inet_last_error(void)
{
    return last_error;
}

void inet_free(void *ptr)
{
    fv_free(ptr);
}

static pthread_once_t curl_once = PTHREAD_ONCE_INIT;
static int curl_ready;

static void curl_start(void)
{
    curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
}

static uint64_t now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

// narrow_dup - a narrow copy of units units of a wide text (up to its
// terminator), or none.
static char *narrow_dup(const inet_char *wide, size_t units)
{
    char *out = static_cast<char *>(fv_malloc(units + 1));
    if (out)
        inet_narrow(wide, units, out, units + 1);
    return out;
}

static struct inet_session *as_session(inet_handle *h)
{
    return h && h->kind == INET_KIND_SESSION ? reinterpret_cast<inet_session *>(h) : nullptr;
}

static struct inet_connection *as_connection(inet_handle *h)
{
    return h && h->kind == INET_KIND_CONNECTION ? reinterpret_cast<inet_connection *>(h) : nullptr;
}

static struct inet_request *as_request(inet_handle *h)
{
    return h && h->kind == INET_KIND_REQUEST ? reinterpret_cast<inet_request *>(h) : nullptr;
}

static int valid_handle(const inet_handle *h)
{
    return h && (h->kind == INET_KIND_SESSION || h->kind == INET_KIND_CONNECTION ||
                 h->kind == INET_KIND_REQUEST);
}

// ---- Transfers ----

static void transfer_free(struct inet_transfer *t)
{
    if (!t)
        return;
    if (t->multi)
        curl_multi_cleanup(t->multi);
    if (t->easy)
        curl_easy_cleanup(t->easy);
    fv_free(t);
}

// new_easy - an easy handle on the session's cookies, TLS sessions and
// DNS entries. The cookie engine is switched on once per easy handle, with
// no file to read; every send sets all other options.
static CURL *new_easy(struct inet_session *s)
{
    CURL *easy = curl_easy_init();
    if (easy && (curl_easy_setopt(easy, CURLOPT_SHARE, s->share) != CURLE_OK ||
                 curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "") != CURLE_OK)) {
        curl_easy_cleanup(easy);
        easy = nullptr;
    }
    return easy;
}

// transfer_get - the session's idle transfer, or a new one. Its multi
// handle, which holds the open connections, is kept from one request to
// the next; the easy handle is new for every request. curl counts the
// retries of a request whose kept connection died under it (at most 5) on
// the easy handle and never starts the count again, so an easy handle kept
// for a session would, after 5 such races in its life, fail the next
// request outright ("Connection died", 12031); a reset would lose curl's
// list of cookie files without releasing it.
static struct inet_transfer *transfer_get(struct inet_session *s)
{
    struct inet_transfer *t = s->idle;
    CURL *easy = new_easy(s);
    if (!easy)
        return nullptr;
    if (t) {
        s->idle = nullptr;
        curl_easy_cleanup(t->easy);
        t->easy = easy;
        return t;
    }
    t = static_cast<inet_transfer *>(fv_malloc(sizeof(*t)));
    if (!t) {
        curl_easy_cleanup(easy);
        return nullptr;
    }
    t->owner = nullptr;
    t->easy = easy;
    t->multi = curl_multi_init();
    if (!t->multi) {
        transfer_free(t);
        return nullptr;
    }
    return t;
}

static void transfer_put(struct inet_session *s, struct inet_transfer *t)
{
    if (!t)
        return;
    // Its options still point into the closed request; the handle is in no
    // multi handle, so nothing reads them before the next send sets them.
    if (s->idle)
        transfer_free(t);
    else
        s->idle = t;
}

// ---- Sessions and connections ----

// resolve_list - the FV_RESOLVE entries, comma-separated, as curl's list.
static int resolve_list(struct curl_slist **out)
{
    const char *pos = settings()->resolve, *item;
    size_t len;
    char entry[512];
    *out = nullptr;
    while (settings_list_item(&pos, &item, &len)) {
        if (len && len < sizeof(entry)) {
            memcpy(entry, item, len);
            entry[len] = '\0';
            struct curl_slist *next = curl_slist_append(*out, entry);
            if (!next)
                return -1;
            *out = next;
        }
    }
    return 0;
}

static void session_free(struct inet_session *s)
{
    if (!s)
        return;
    transfer_free(s->idle);
    if (s->share)
        curl_share_cleanup(s->share);
    curl_slist_free_all(s->resolve);
    inet_store_free(s->store);
    fv_free(s->agent);
    s->h.kind = 0;
    fv_free(s);
}

inet_handle *inet_open(const inet_char *agent, uint32_t access_type, const inet_char *proxy,
                       const inet_char *proxy_bypass, uint32_t flags)
{
    struct inet_session *s = nullptr;
    if (access_type != INET_OPEN_TYPE_PRECONFIG || proxy || proxy_bypass || flags) {
        inet_set_error(INET_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    pthread_once(&curl_once, curl_start);
    if (!curl_ready) {
        inet_set_error(INET_ERROR_INTERNAL);
        return nullptr;
    }
    s = static_cast<inet_session *>(fv_calloc(1, sizeof(*s)));
    if (!s)
        goto oom;
    s->h.kind = INET_KIND_SESSION;
    s->h.connect_timeout = s->h.send_timeout = s->h.receive_timeout = DEFAULT_TIMEOUT_MS;
    s->agent = agent ? narrow_dup(agent, inet_wide_len(agent)) : fv_strdup("");
    s->share = curl_share_init();
    if (!s->agent || !s->share)
        goto oom;
    // One cookie store per session, in memory only, gone when it closes;
    // TLS sessions and name lookups are shared by its requests too.
    if (curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) != CURLSHE_OK ||
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK ||
        curl_share_setopt(s->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) != CURLSHE_OK)
        goto oom;
    if (resolve_list(&s->resolve) != 0)
        goto oom;
    return &s->h;
oom:
    session_free(s);
    inet_set_error(INET_ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

static void connection_free(struct inet_connection *c)
{
    if (!c)
        return;
    fv_free(c->host);
    fv_free(c->user);
    fv_str_clear_free(c->password);
    c->h.kind = 0;
    fv_free(c);
}

inet_handle *inet_connect(inet_handle *session, const inet_char *host, uint16_t port,
                          const inet_char *user, const inet_char *password, uint32_t service,
                          uint32_t flags)
{
    struct inet_session *s = as_session(session);
    if (!s) {
        inet_set_error(INET_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!host || !host[0] || service != INET_SERVICE_HTTP || flags) {
        inet_set_error(INET_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    struct inet_connection *c = static_cast<inet_connection *>(fv_calloc(1, sizeof(*c)));
    if (!c) {
        inet_set_error(INET_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    c->h = s->h;
    c->h.kind = INET_KIND_CONNECTION;
    c->session = s;
    c->port = port;
    c->host = narrow_dup(host, inet_wide_len(host));
    int ok = c->host != nullptr;
    if (ok && user && user[0]) {
        c->user = narrow_dup(user, inet_wide_len(user));
        c->password = password ? narrow_dup(password, inet_wide_len(password)) : fv_strdup("");
        ok = c->user && c->password;
    }
    if (!ok) {
        connection_free(c);
        inet_set_error(INET_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    s->children++;
    return &c->h;
}

// ---- Requests ----

static int wide_is(const inet_char *wide, const char *text)
{
    size_t i = 0;
    for (; text[i]; i++)
        if (wide[i] != static_cast<unsigned char>(text[i]))
            return 0;
    return wide[i] == 0;
}

// request_url - scheme://host[:port]object, the port left out when it is
// the scheme's. With encode, the bytes a URL cannot carry as they are
// (controls, space, DEL, non-ASCII) are percent-encoded, as a browser does.
static char *request_url(const struct inet_request *req, const char *object, int encode)
{
    int secure = (req->flags & INET_FLAG_SECURE) != 0;
    uint16_t port = req->conn->port;
    char port_text[8] = "";
    if (port != (secure ? INET_DEFAULT_HTTPS_PORT : INET_DEFAULT_HTTP_PORT))
        snprintf(port_text, sizeof(port_text), ":%u", static_cast<unsigned>(port));
    const char *slash = object[0] == '/' ? "" : "/";
    size_t size = strlen(req->conn->host) + strlen(object) * 3 + 32;
    char *url = static_cast<char *>(fv_malloc(size));
    if (!url)
        return nullptr;
    int n = snprintf(url, size, "%s://%s%s%s", secure ? "https" : "http", req->conn->host,
                     port_text, slash);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        fv_free(url);
        return nullptr;
    }
    char *o = url + n;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(object); *p; p++) {
        if (encode && (*p <= ' ' || *p >= 0x7f)) {
            *o++ = '%';
            *o++ = hex_upper_digits[*p >> 4];
            *o++ = hex_upper_digits[*p & 15];
        } else {
            *o++ = static_cast<char>(*p);
        }
    }
    *o = '\0';
    return url;
}

static void request_reset_exchange(struct inet_request *req)
{
    fv_free(req->location);
    fv_free(req->block_location);
    req->location = req->block_location = nullptr;
    X509_free(req->leaf);
    req->leaf = nullptr;
    req->verify_error = 0;
    req->headers_final = req->done = req->connected = req->paused = 0;
    req->block_challenge = req->auth_tried = req->blocks = req->oom = 0;
    req->result = CURLE_OK;
    req->failure = 0;
    req->status = 0;
    req->hold_off = req->hold_len = 0;
    req->reader = nullptr;
    req->reader_room = req->reader_got = 0;
    req->last_upload = 0;
}

static void request_free(struct inet_request *req)
{
    if (!req)
        return;
    if (req->xfer && req->in_multi)
        curl_multi_remove_handle(req->xfer->multi, req->xfer->easy);
    req->in_multi = 0;
    request_reset_exchange(req);
    if (req->xfer) {
        req->xfer->owner = nullptr;
        transfer_put(req->conn->session, req->xfer);
    }
    curl_slist_free_all(req->headers);
    fv_free(req->verb);
    fv_free(req->url);
    fv_free(req->plain_url);
    fv_free(req->accept);
    fv_free(req->referrer);
    req->h.kind = 0;
    fv_free(req);
}

inet_handle *inet_open_request(inet_handle *connection, const inet_char *verb,
                               const inet_char *object, const inet_char *version,
                               const inet_char *referrer, const inet_char *const *accept_types,
                               uint32_t flags)
{
    struct inet_connection *c = as_connection(connection);
    if (!c) {
        inet_set_error(INET_ERROR_INVALID_HANDLE);
        return nullptr;
    }
    struct inet_request *req = static_cast<inet_request *>(fv_calloc(1, sizeof(*req)));
    char *object_text = nullptr;
    int ok = 0;
    if (!req)
        goto out;
    req->h = c->h;
    req->h.kind = INET_KIND_REQUEST;
    req->conn = c;
    req->flags = flags;
    // The two certificate flags of a request count as security flags.
    req->security_flags = flags & (INET_FLAG_IGNORE_CERT_CN_INVALID |
                                   INET_FLAG_IGNORE_CERT_DATE_INVALID);
    req->http10 = version && wide_is(version, "HTTP/1.0");
    req->verb = verb && verb[0] ? narrow_dup(verb, inet_wide_len(verb)) : fv_strdup("GET");
    object_text = object && object[0] ? narrow_dup(object, inet_wide_len(object)) : fv_strdup("/");
    if (!req->verb || !object_text)
        goto out;
    req->url = request_url(req, object_text, 1);
    req->plain_url = request_url(req, object_text, 0);
    if (!req->url || !req->plain_url)
        goto out;
    if (referrer && referrer[0] && !(req->referrer = narrow_dup(referrer, inet_wide_len(referrer))))
        goto out;
    if (accept_types && accept_types[0]) {
        size_t size = sizeof("Accept: ");
        for (size_t i = 0; accept_types[i]; i++)
            size += inet_wide_len(accept_types[i]) + 2;
        if (!(req->accept = static_cast<char *>(fv_malloc(size))))
            goto out;
        size_t n = static_cast<size_t>(snprintf(req->accept, size, "Accept: "));
        for (size_t i = 0; accept_types[i]; i++) {
            if (i) {
                memcpy(req->accept + n, ", ", 2);
                n += 2;
            }
            long w = inet_narrow(accept_types[i], inet_wide_len(accept_types[i]), req->accept + n,
                                 size - n);
            n += w > 0 ? static_cast<size_t>(w) : 0;
        }
    }
    ok = 1;
out:
    fv_free(object_text);
    if (!ok) {
        request_free(req);
        inet_set_error(INET_ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    c->children++;
    return &req->h;
}

// header_name_is - the header line begins with name and a colon.
static int header_name_is(const char *line, size_t n, const char *name)
{
    size_t k = strlen(name);
    return n > k && line[k] == ':' && strncasecmp(line, name, k) == 0;
}

// build_headers - curl's list from the header text: one entry a line. A
// header with an empty value is written "Name;", curl's form for it (it
// would drop "Name:"). Removal entries keep curl from adding headers of
// its own: Accept unless the text has one, and for a body Content-Type and
// Expect.
static int build_headers(struct inet_request *req, const inet_char *text, uint32_t units,
                         int has_body)
{
    curl_slist_free_all(req->headers);
    req->headers = nullptr;
    char *narrow = nullptr;
    int have_accept = 0, have_type = 0, ret = -1;
    if (text && units) {
        if (!(narrow = narrow_dup(text, units)))
            return -1;
        char *p = narrow;
        while (*p) {
            size_t n = strcspn(p, "\n");
            char *next = p + n + (p[n] == '\n');
            size_t len = n;
            if (len && p[len - 1] == '\r')
                len--;
            p[len] = '\0';
            char *colon = static_cast<char *>(memchr(p, ':', len));
            if (colon && colon != p) {
                have_accept |= header_name_is(p, len, "Accept");
                have_type |= header_name_is(p, len, "Content-Type");
                const char *v = colon + 1;
                while (*v == ' ' || *v == '\t')
                    v++;
                if (!*v) {
                    *colon = ';';
                    colon[1] = '\0';
                }
                struct curl_slist *l = curl_slist_append(req->headers, p);
                if (!l)
                    goto out;
                req->headers = l;
            }
            p = next;
        }
    }
    {
        const char *extra[3] = {nullptr, nullptr, nullptr};
        if (!have_accept)
            extra[0] = req->accept ? req->accept : "Accept:";
        if (has_body && !have_type)
            extra[1] = "Content-Type:";
        if (has_body)
            extra[2] = "Expect:";
        for (const char *e : extra) {
            if (!e)
                continue;
            struct curl_slist *l = curl_slist_append(req->headers, e);
            if (!l)
                goto out;
            req->headers = l;
        }
    }
    ret = 0;
out:
    fv_free(narrow);
    return ret;
}

// ---- curl callbacks ----

static void end_of_header_block(struct inet_request *req)
{
    long code = 0;
    curl_easy_getinfo(req->xfer->easy, CURLINFO_RESPONSE_CODE, &code);
    int follow = !(req->flags & INET_FLAG_NO_AUTO_REDIRECT);
    // curl goes on by itself after an interim answer, a redirect it
    // follows, and a first authentication challenge it can answer; the
    // answer the caller sees is the one after those.
    int more = (code >= 100 && code < 200 && code != 101) ||
               (follow && code >= 300 && code < 400 && req->block_location &&
                req->block_location[0]) ||
               (code == 401 && req->conn->user && req->block_challenge && !req->auth_tried);
    if (code == 401 && more)
        req->auth_tried = 1;
    if (more) {
        req->connected = 0;
        fv_free(req->block_location);
        req->block_location = nullptr;
        return;
    }
    req->headers_final = 1;
    req->status = code;
    fv_free(req->location);
    req->location = req->block_location;
    req->block_location = nullptr;
}

static size_t header_callback(char *line, size_t size, size_t count, void *data)
{
    struct inet_request *req = static_cast<inet_request *>(data);
    size_t n = size * count;
    req->last_activity = now_ms();
    if (n >= 5 && memcmp(line, "HTTP/", 5) == 0) {
        req->blocks++;
        req->block_challenge = 0;
        fv_free(req->block_location);
        req->block_location = nullptr;
    } else if (n <= 2 && n > 0 && (line[0] == '\r' || line[0] == '\n')) {
        end_of_header_block(req);
    } else if (header_name_is(line, n, "Location") && !req->block_location) {
        // The value as the server wrote it, without the white space around.
        size_t b = sizeof("Location:") - 1, e = n;
        while (b < e && (line[b] == ' ' || line[b] == '\t'))
            b++;
        while (e > b && (line[e - 1] == '\r' || line[e - 1] == '\n' || line[e - 1] == ' ' ||
                         line[e - 1] == '\t'))
            e--;
        if (!(req->block_location = fv_strndup(line + b, e - b))) {
            req->oom = 1;
            return 0;
        }
    } else if (header_name_is(line, n, "WWW-Authenticate")) {
        req->block_challenge = 1;
    }
    return n;
}

static size_t write_callback(char *data, size_t size, size_t count, void *arg)
{
    struct inet_request *req = static_cast<inet_request *>(arg);
    size_t n = size * count;
    if (!req->headers_final) {
        // A body without its own end of headers (never from curl): the
        // answer is the final one.
        curl_easy_getinfo(req->xfer->easy, CURLINFO_RESPONSE_CODE, &req->status);
        req->headers_final = 1;
    }
    if (req->hold_len) {
        req->paused = 1;
        return CURL_WRITEFUNC_PAUSE;
    }
    size_t room = req->reader ? req->reader_room - req->reader_got : 0;
    size_t take = n < room ? n : room;
    // curl hands out at most CURL_MAX_WRITE_SIZE bytes at once, so the rest
    // always fits the hold; if it ever did not, curl keeps the chunk.
    if (n - take > sizeof(req->xfer->hold)) {
        req->paused = 1;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (take) {
        memcpy(req->reader + req->reader_got, data, take);
        req->reader_got += take;
    }
    if (n > take) {
        memcpy(req->xfer->hold, data + take, n - take);
        req->hold_off = 0;
        req->hold_len = n - take;
    }
    req->last_activity = now_ms();
    return n;
}

static int prereq_callback(void *data, char *, char *, int, int)
{
    struct inet_request *req = static_cast<inet_request *>(data);
    req->connected = 1;
    req->last_activity = now_ms();
    return CURL_PREREQFUNC_OK;
}

static int progress_callback(void *data, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow)
{
    struct inet_request *req = static_cast<inet_request *>(data);
    if (ulnow != req->last_upload) {
        req->last_upload = ulnow;
        req->last_activity = now_ms();
    }
    return 0;
}

// ---- Driving a transfer ----

enum wait_for { WAIT_HEADERS, WAIT_DATA };

static int ready(const struct inet_request *req, enum wait_for what)
{
    if (req->done || req->failure)
        return 1;
    if (what == WAIT_HEADERS)
        return req->headers_final;
    return req->hold_len > 0 || req->reader_got > 0;
}

// pump - runs the transfer until what it waits for has come, it ended, or
// nothing happened for the bound: the connect time-out while connecting,
// then the send and receive time-outs. A time-out ends the request.
// Returns 0, or an error number of the multi interface.
static uint32_t pump(struct inet_request *req, enum wait_for what)
{
    CURLM *multi = req->xfer->multi;
    uint32_t io = req->h.receive_timeout;
    if (what == WAIT_HEADERS && req->h.send_timeout > io)
        io = req->h.send_timeout;
    req->last_activity = now_ms();
    for (;;) {
        if (req->paused && req->hold_len == 0) {
            req->paused = 0;
            // May hand the kept chunk to the write callback at once.
            curl_easy_pause(req->xfer->easy, CURLPAUSE_CONT);
        }
        if (ready(req, what))
            return 0;
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK)
            return mc == CURLM_OUT_OF_MEMORY ? INET_ERROR_NOT_ENOUGH_MEMORY : INET_ERROR_INTERNAL;
        CURLMsg *msg;
        int left;
        while ((msg = curl_multi_info_read(multi, &left)))
            if (msg->msg == CURLMSG_DONE) {
                req->done = 1;
                req->result = msg->data.result;
            }
        if (ready(req, what))
            return 0;
        uint64_t bound = req->connected ? io : static_cast<uint64_t>(req->h.connect_timeout) + io;
        uint64_t idle = now_ms() - req->last_activity;
        if (idle >= bound) {
            req->failure = INET_ERROR_TIMEOUT;
            return 0;
        }
        uint64_t wait = bound - idle;
        mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait < 1000 ? wait : 1000), nullptr);
        if (mc != CURLM_OK)
            return INET_ERROR_INTERNAL;
    }
}

// transfer_error - the handset's number for how the transfer failed.
static uint32_t transfer_error(const struct inet_request *req)
{
    if (req->failure)
        return req->failure;
    uint32_t tls = inet_tls_error(req);
    long os_errno = 0;
    switch (req->result) {
    case CURLE_OK:
        return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
        // After a response: a redirect to a scheme that is not followed;
        // before any: an answer that is not HTTP.
        return req->blocks ? INET_ERROR_REDIRECT_FAILED : INET_ERROR_INVALID_SERVER_RESPONSE;
    case CURLE_URL_MALFORMAT:
        return req->blocks ? INET_ERROR_REDIRECT_FAILED : INET_ERROR_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
        return INET_ERROR_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
        return INET_ERROR_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
        return INET_ERROR_TIMEOUT;
    case CURLE_OUT_OF_MEMORY:
        return INET_ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_TOO_MANY_REDIRECTS:
        return INET_ERROR_REDIRECT_FAILED;
    case CURLE_WEIRD_SERVER_REPLY:
        return INET_ERROR_INVALID_SERVER_RESPONSE;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return INET_ERROR_CONNECTION_ABORTED;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        curl_easy_getinfo(req->xfer->easy, CURLINFO_OS_ERRNO, &os_errno);
        return os_errno == ECONNRESET ? INET_ERROR_CONNECTION_RESET
                                      : INET_ERROR_CONNECTION_ABORTED;
    case CURLE_PEER_FAILED_VERIFICATION:
        // Without a finding of ours, curl's own name check failed.
        return tls ? tls : INET_ERROR_SEC_CERT_CN_INVALID;
    case CURLE_WRITE_ERROR:
        return req->oom ? INET_ERROR_NOT_ENOUGH_MEMORY : INET_ERROR_INTERNAL;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_USE_SSL_FAILED:
        return tls ? tls : INET_ERROR_SECURE_FAILURE;
    default:
        return tls ? tls : INET_ERROR_INTERNAL;
    }
}

// configure - every option of the transfer for this send.
static int configure(struct inet_request *req, const void *body, uint32_t body_len)
{
    CURL *e = req->xfer->easy;
    struct inet_connection *c = req->conn;
    uint32_t sec = req->security_flags;
    // curl cannot ignore the certificate's authority, dates or usage one at
    // a time: any of them turns the chain check off, and the name check
    // with it. Revocation is not checked at all, so ignoring it changes
    // nothing.
    int peer = !(sec & (INET_SECURITY_FLAG_IGNORE_UNKNOWN_CA | INET_SECURITY_FLAG_IGNORE_WRONG_USAGE |
                        INET_SECURITY_FLAG_IGNORE_CERT_DATE_INVALID));
    int name = peer && !(sec & INET_SECURITY_FLAG_IGNORE_CERT_CN_INVALID);
    req->verify_peer = peer;
    req->verify_name = name;

    int bad = 0;
    bad |= curl_easy_setopt(e, CURLOPT_URL, req->url);
    bad |= curl_easy_setopt(e, CURLOPT_PRIVATE, req);
    bad |= curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    bad |= curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                            req->http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    bad |= curl_easy_setopt(e, CURLOPT_USERAGENT, c->session->agent);
    bad |= curl_easy_setopt(e, CURLOPT_HTTPHEADER, req->headers);
    bad |= curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    bad |= curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    bad |= curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION,
                            (req->flags & INET_FLAG_NO_AUTO_REDIRECT) ? 0L : 1L);
    bad |= curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(MAX_REDIRECTS));
    // The handle may come from an earlier request: what this one does not
    // use is set back.
    int get = strcmp(req->verb, "GET") == 0, head = strcmp(req->verb, "HEAD") == 0;
    bad |= curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST,
                            get || head || strcmp(req->verb, "POST") == 0
                                ? static_cast<char *>(nullptr)
                                : req->verb);
    if (get || head) {
        bad |= curl_easy_setopt(e, CURLOPT_POSTFIELDS, static_cast<char *>(nullptr));
        bad |= curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
        bad |= curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        bad |= curl_easy_setopt(e, CURLOPT_NOBODY, head ? 1L : 0L);
    } else {
        // A POST that is answered with 301, 302 or 303 goes on as a GET,
        // as in a browser (curl's default).
        bad |= curl_easy_setopt(e, CURLOPT_NOBODY, 0L);
        bad |= curl_easy_setopt(e, CURLOPT_POST, 1L);
        bad |= curl_easy_setopt(e, CURLOPT_POSTFIELDS, body ? body : "");
        bad |= curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_len));
    }
    bad |= curl_easy_setopt(e, CURLOPT_POSTREDIR, 0L);
    bad |= curl_easy_setopt(e, CURLOPT_REFERER, req->referrer);
    bad |= curl_easy_setopt(e, CURLOPT_RESOLVE, c->session->resolve);
    bad |= curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(req->h.connect_timeout));
    bad |= curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, write_callback);
    bad |= curl_easy_setopt(e, CURLOPT_WRITEDATA, req);
    bad |= curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, header_callback);
    bad |= curl_easy_setopt(e, CURLOPT_HEADERDATA, req);
    bad |= curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, prereq_callback);
    bad |= curl_easy_setopt(e, CURLOPT_PREREQDATA, req);
    // Progress tells of a body going out (activity while sending); a GET
    // sends none and saves curl the bookkeeping.
    bad |= curl_easy_setopt(e, CURLOPT_NOPROGRESS, get || head ? 1L : 0L);
    bad |= curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, progress_callback);
    bad |= curl_easy_setopt(e, CURLOPT_XFERINFODATA, req);
    bad |= curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The session's store replaces curl's CA file and folder, which it
    // would load again for every connection.
    bad |= curl_easy_setopt(e, CURLOPT_CAINFO, static_cast<char *>(nullptr));
    bad |= curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char *>(nullptr));
    bad |= curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, inet_tls_setup);
    bad |= curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, req->xfer);
    bad |= curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, peer ? 1L : 0L);
    // Our own check is stricter; curl's stays on so that a TLS session made
    // without a name check is never resumed for a request that has one.
    bad |= curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, name ? 2L : 0L);
    // With several methods allowed, curl first asks without credentials
    // and sends them only to answer a challenge.
    bad |= curl_easy_setopt(e, CURLOPT_USERNAME, c->user);
    bad |= curl_easy_setopt(e, CURLOPT_PASSWORD, c->password);
    bad |= curl_easy_setopt(e, CURLOPT_HTTPAUTH,
                            static_cast<unsigned long>(c->user ? CURLAUTH_ANY : CURLAUTH_BASIC));
    return bad ? -1 : 0;
}

int inet_send_request(inet_handle *request, const inet_char *headers, uint32_t headers_len,
                      const void *body, uint32_t body_len)
{
    struct inet_request *req = as_request(request);
    if (!req)
        return inet_set_error(INET_ERROR_INVALID_HANDLE);
    if (!req->xfer && !(req->xfer = transfer_get(req->conn->session)))
        return inet_set_error(INET_ERROR_NOT_ENOUGH_MEMORY);
    req->xfer->owner = req;
    if (req->in_multi) {
        curl_multi_remove_handle(req->xfer->multi, req->xfer->easy);
        req->in_multi = 0;
    }
    request_reset_exchange(req);
    int has_body = strcmp(req->verb, "GET") != 0 && strcmp(req->verb, "HEAD") != 0;
    if (build_headers(req, headers, headers_len, has_body) != 0 ||
        configure(req, body, body_len) != 0)
        return inet_set_error(INET_ERROR_NOT_ENOUGH_MEMORY);
    CURLMcode mc = curl_multi_add_handle(req->xfer->multi, req->xfer->easy);
    if (mc != CURLM_OK)
        return inet_set_error(mc == CURLM_OUT_OF_MEMORY ? INET_ERROR_NOT_ENOUGH_MEMORY
                                                        : INET_ERROR_INTERNAL);
    req->in_multi = 1;
    uint32_t err = pump(req, WAIT_HEADERS);
    if (err)
        return inet_set_error(err);
    // A failure after the headers shows when the body is read, after the
    // bytes that came before it.
    if (!req->headers_final && (req->failure || (req->done && req->result != CURLE_OK)))
        return inet_set_error(transfer_error(req));
    // curl ends some answers cut inside their head (a close after a whole
    // field line) as if they were complete: without the blank line that
    // ends a head there is no answer to read.
    if (!req->headers_final && req->done)
        return inet_set_error(INET_ERROR_INVALID_SERVER_RESPONSE);
    if (!req->headers_final) {
        curl_easy_getinfo(req->xfer->easy, CURLINFO_RESPONSE_CODE, &req->status);
        req->headers_final = 1;
    }
    return 1;
}

// sent - the request has its response headers.
static int sent(const struct inet_request *req)
{
    return req->xfer && req->in_multi && req->headers_final;
}

int inet_query_data_available(inet_handle *request, uint32_t *available)
{
    struct inet_request *req = as_request(request);
    if (!req)
        return inet_set_error(INET_ERROR_INVALID_HANDLE);
    if (!available)
        return inet_set_error(INET_ERROR_INVALID_PARAMETER);
    if (!sent(req))
        return inet_set_error(INET_ERROR_INCORRECT_HANDLE_STATE);
    *available = 0;
    if (!req->hold_len && !req->done && !req->failure) {
        uint32_t err = pump(req, WAIT_DATA);
        if (err)
            return inet_set_error(err);
    }
    if (req->hold_len) {
        *available = static_cast<uint32_t>(req->hold_len);
        return 1;
    }
    uint32_t err = transfer_error(req);
    return err ? inet_set_error(err) : 1;
}

// take_held - moves held body bytes into buf.
static size_t take_held(struct inet_request *req, char *buf, size_t size)
{
    size_t n = req->hold_len < size ? req->hold_len : size;
    memcpy(buf, req->xfer->hold + req->hold_off, n);
    req->hold_off += n;
    req->hold_len -= n;
    if (!req->hold_len)
        req->hold_off = 0;
    return n;
}

int inet_read_file(inet_handle *request, void *buf, uint32_t to_read, uint32_t *read)
{
    struct inet_request *req = as_request(request);
    if (!req)
        return inet_set_error(INET_ERROR_INVALID_HANDLE);
    if (!read || (!buf && to_read))
        return inet_set_error(INET_ERROR_INVALID_PARAMETER);
    *read = 0;
    if (!sent(req))
        return inet_set_error(INET_ERROR_INCORRECT_HANDLE_STATE);
    if (!to_read)
        return 1;
    char *dst = static_cast<char *>(buf);
    size_t got = take_held(req, dst, to_read);
    if (!got && !req->done && !req->failure) {
        // Straight into the caller's buffer.
        req->reader = dst;
        req->reader_room = to_read;
        req->reader_got = 0;
        uint32_t err = pump(req, WAIT_DATA);
        got = req->reader_got;
        req->reader = nullptr;
        req->reader_room = req->reader_got = 0;
        if (err)
            return inet_set_error(err);
        if (!got)
            got = take_held(req, dst, to_read);
    }
    if (!got) {
        uint32_t err = transfer_error(req);
        if (err)
            return inet_set_error(err);
    }
    *read = static_cast<uint32_t>(got);
    return 1;
}

int inet_query_info(inet_handle *request, uint32_t info, void *buf, uint32_t *len)
{
    struct inet_request *req = as_request(request);
    if (!req)
        return inet_set_error(INET_ERROR_INVALID_HANDLE);
    if (!len)
        return inet_set_error(INET_ERROR_INVALID_PARAMETER);
    if (!sent(req))
        return inet_set_error(INET_ERROR_INCORRECT_HANDLE_STATE);
    if (info == (INET_QUERY_STATUS_CODE | INET_QUERY_FLAG_NUMBER)) {
        if (!buf || *len < sizeof(uint32_t)) {
            *len = sizeof(uint32_t);
            return inet_set_error(INET_ERROR_INSUFFICIENT_BUFFER);
        }
        uint32_t status = static_cast<uint32_t>(req->status);
        memcpy(buf, &status, sizeof(status));
        *len = sizeof(status);
        return 1;
    }
    if (info == INET_QUERY_LOCATION) {
        if (!req->location)
            return inet_set_error(INET_ERROR_HEADER_NOT_FOUND);
        size_t n = strlen(req->location);
        if (n > (UINT32_MAX / 2) - 1)
            return inet_set_error(INET_ERROR_INVALID_SERVER_RESPONSE);
        uint32_t need = static_cast<uint32_t>((n + 1) * 2);
        if (!buf || *len < need) {
            *len = need;
            return inet_set_error(INET_ERROR_INSUFFICIENT_BUFFER);
        }
        inet_widen(req->location, static_cast<inet_char *>(buf), n + 1);
        *len = need - 2;
        return 1;
    }
    return inet_set_error(INET_ERROR_INVALID_PARAMETER);
}

// ---- Options ----

// final_url - the request's URL, or where curl's redirects ended.
static const char *final_url(const struct inet_request *req)
{
    long redirects = 0;
    char *url = nullptr;
    if (req->xfer && req->in_multi &&
        curl_easy_getinfo(req->xfer->easy, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK &&
        redirects > 0 &&
        curl_easy_getinfo(req->xfer->easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url)
        return url;
    return req->plain_url;
}

static uint32_t *timeout_field(inet_handle *h, uint32_t option)
{
    switch (option) {
    case INET_OPTION_CONNECT_TIMEOUT:
        return &h->connect_timeout;
    case INET_OPTION_SEND_TIMEOUT:
        return &h->send_timeout;
    case INET_OPTION_RECEIVE_TIMEOUT:
        return &h->receive_timeout;
    default:
        return nullptr;
    }
}

int inet_set_option(inet_handle *handle, uint32_t option, const void *buf, uint32_t len)
{
    if (!valid_handle(handle))
        return inet_set_error(INET_ERROR_INVALID_HANDLE);
    uint32_t value = 0;
    uint32_t *field = timeout_field(handle, option);
    struct inet_request *req = as_request(handle);
    if (!field && !(option == INET_OPTION_SECURITY_FLAGS && req))
        return inet_set_error(INET_ERROR_INVALID_OPTION);
    if (!buf || len < sizeof(value))
        return inet_set_error(INET_ERROR_INVALID_PARAMETER);
    memcpy(&value, buf, sizeof(value));
    if (field)
        *field = value;
    else
        req->security_flags = value;
    return 1;
}

int inet_query_option(inet_handle *handle, uint32_t option, void *buf, uint32_t *len)
{
    if (!valid_handle(handle))
        return inet_set_error(INET_ERROR_INVALID_HANDLE);
    if (!len)
        return inet_set_error(INET_ERROR_INVALID_PARAMETER);
    struct inet_request *req = as_request(handle);
    uint32_t *field = timeout_field(handle, option);
    if (field || (option == INET_OPTION_SECURITY_FLAGS && req)) {
        if (!buf || *len < sizeof(uint32_t)) {
            *len = sizeof(uint32_t);
            return inet_set_error(INET_ERROR_INSUFFICIENT_BUFFER);
        }
        uint32_t value = field ? *field : req->security_flags;
        memcpy(buf, &value, sizeof(value));
        *len = sizeof(value);
        return 1;
    }
    if (option == INET_OPTION_URL && req) {
        const char *url = final_url(req);
        size_t n = strlen(url);
        if (n > (UINT32_MAX / 2) - 1)
            return inet_set_error(INET_ERROR_INVALID_URL);
        uint32_t need = static_cast<uint32_t>((n + 1) * 2);
        if (!buf || *len < need) {
            *len = need;
            return inet_set_error(INET_ERROR_INSUFFICIENT_BUFFER);
        }
        inet_widen(url, static_cast<inet_char *>(buf), n + 1);
        *len = need - 2;
        return 1;
    }
    if (option == INET_OPTION_SECURITY_CERTIFICATE_STRUCT && req) {
        if (!buf || *len < sizeof(struct inet_certificate_info)) {
            *len = sizeof(struct inet_certificate_info);
            return inet_set_error(INET_ERROR_INSUFFICIENT_BUFFER);
        }
        uint32_t err = inet_certificate(req, static_cast<inet_certificate_info *>(buf));
        if (err)
            return inet_set_error(err);
        *len = sizeof(struct inet_certificate_info);
        return 1;
    }
    return inet_set_error(INET_ERROR_INVALID_OPTION);
}

// ---- Closing ----

int inet_close_handle(inet_handle *handle)
{
    struct inet_session *s = as_session(handle);
    struct inet_connection *c = as_connection(handle);
    struct inet_request *req = as_request(handle);
    if (s) {
        // Children hold on to the session's share and store.
        if (s->children)
            return inet_set_error(INET_ERROR_INCORRECT_HANDLE_STATE);
        session_free(s);
        return 1;
    }
    if (c) {
        if (c->children)
            return inet_set_error(INET_ERROR_INCORRECT_HANDLE_STATE);
        c->session->children--;
        connection_free(c);
        return 1;
    }
    if (req) {
        struct inet_connection *parent = req->conn;
        request_free(req);
        parent->children--;
        return 1;
    }
    return inet_set_error(INET_ERROR_INVALID_HANDLE);
}
