// The transport: one HTTP exchange over the platform's internet client,
// with the system's request flags, its two certificate retries, the final
// URL and status, the body read into the session's page, and the explicit
// re-fetch of a redirected page that arrived empty.
#include "connect/http/http.h"

#include "base/settings.h"
#include "connect/log/log.h"
#include "platform/system/system.h"

#include <atomic>
#include <stdio.h>
#include <string.h>

// Spelling the texts out character by character makes them arrays of inet_char with their own
// closing 0, without relying on a string literal prefix that matches that type.
static const inet_char verb_get[] = {'G', 'E', 'T', 0};
static const inet_char verb_post[] = {'P', 'O', 'S', 'T', 0};
static const inet_char http_1_0[] = {'H', 'T', 'T', 'P', '/', '1', '.', '0', 0};

// The HTTP handle is the platform's session handle under its own name.
static inet_handle *session_of(struct http_handle *handle)
{
    return reinterpret_cast<inet_handle *>(handle);
}

// The error logs print with %lu, which requires an unsigned long, and uint32_t need not be that
// type.
static unsigned long ul(uint32_t n)
{
    return static_cast<unsigned long>(n);
}

// last_error - the platform's number for a call that failed, 31 when it
// gave none.
static uint32_t last_error(void)
{
    // Zero means success throughout these functions, so a failed call that left no error number
    // must not hand its 0 upwards; the substitute keeps a failure visible as one.
    uint32_t err = inet_last_error();
    return err ? err : INET_ERROR_GEN_FAILURE;
}

// Transports opened in this process: the session's identity switch opens a
// new one only when the identity changes, and tests count them.
static std::atomic<uint32_t> init_calls{0};

uint32_t http_init_calls(void)
{
    return init_calls.load();
}

// Returns null when the wide agent text cannot be allocated or the session cannot be opened. A
// non-null handle belongs to the caller and is given back with http_close. The agent text is cut
// to HTTP_AGENT_SIZE, closing NUL included, by snprintf.
struct http_handle *http_init(const char *platform_name, const char *identity)
{
    // Counted before anything can fail, so the counter gives attempts to open a transport, not
    // successful ones.
    init_calls.fetch_add(1);
    char agent[HTTP_AGENT_SIZE];
    snprintf(agent, sizeof(agent), HTTP_AGENT_FORMAT, platform_name ? platform_name : "",
             identity ? identity : "");
    inet_char *wide = static_cast<inet_char *>(fv_calloc(HTTP_AGENT_SIZE, sizeof(inet_char)));
    if (!wide)
        return nullptr;
    inet_widen(agent, wide, HTTP_AGENT_SIZE);
    // Preconfigured proxies, no flags: every call is synchronous.
    inet_handle *session = inet_open(wide, INET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    fv_free(wide);
    if (!session) {
        eprintf("InternetOpen failed: %lu\n", ul(last_error()));
        return nullptr;
    }
    set_timeouts(session);
    return reinterpret_cast<struct http_handle *>(session);
}

void http_close(struct http_handle *handle)
{
    if (handle)
        inet_close_handle(session_of(handle));
}

// Applied to the session, to each connection and to the first request handle. A refused option is
// only logged and the remaining ones are still tried, so a caller cannot tell from here that a
// limit is missing. Sending has no setting of its own and shares the read time-out.
void set_timeouts(inet_handle *handle)
{
    const struct fv_settings *s = settings();
    uint32_t connect = s->connect_timeout_ms, receive = s->read_timeout_ms,
             send = s->read_timeout_ms;
    if (!inet_set_option(handle, INET_OPTION_CONNECT_TIMEOUT, &connect, sizeof(connect)))
        eprintf("InternetSetOption CONNECT_TIMEOUT to %d failed\n", static_cast<int>(connect));
    if (!inet_set_option(handle, INET_OPTION_RECEIVE_TIMEOUT, &receive, sizeof(receive)))
        eprintf("InternetSetOption RECEIVE_TIMEOUT to %d failed\n", static_cast<int>(receive));
    if (!inet_set_option(handle, INET_OPTION_SEND_TIMEOUT, &send, sizeof(send)))
        eprintf("InternetSetOption SEND_TIMEOUT to %d failed\n", static_cast<int>(send));
}

// Returns 1 when the flags are set and 0 when either platform call failed, the reverse of the
// 0-for-success convention of the functions around it.
int add_security_flags(inet_handle *request, uint32_t flags)
{
    uint32_t value = 0, len = sizeof(value);
    if (!inet_query_option(request, INET_OPTION_SECURITY_FLAGS, &value, &len)) {
        eprintf("InternetQueryOption failed %lu\n", ul(last_error()));
        return 0;
    }
    // The current value is read first and extended, because the option is written as a whole: with
    // 4 already set, adding 1 must store 5, and storing 1 alone would drop the earlier flag.
    value |= flags;
    if (!inet_set_option(request, INET_OPTION_SECURITY_FLAGS, &value, sizeof(value))) {
        eprintf("InternetSetOption failed %lu\n", ul(last_error()));
        return 0;
    }
    return 1;
}

// Gives the URL the request ended at, which after followed redirects can differ from the one asked
// for. Returns 0, -1 when memory ran out, or the platform's error number. Only on 0 is *url
// written, and the text is then the caller's to free; on failure it keeps its old value, so
// callers start it at null.
int getUrl(inet_handle *request, char **url)
{
    uint32_t size = 0;
    inet_char *wide = nullptr;
    char *text = nullptr;
    int ret;

    // The size first: the platform must answer that no buffer is too small.
    uint32_t err = inet_query_option(request, INET_OPTION_URL, nullptr, &size)
                       ? INET_ERROR_GEN_FAILURE
                       : last_error();
    if (err != INET_ERROR_INSUFFICIENT_BUFFER) {
        eprintf("InternetQueryOption (URL length) error: %lu\n", ul(err));
        return static_cast<int>(err);
    }
    // The room is counted in bytes, two for each inet_char, with two characters to spare. A
    // reported size of 20 gives 44 bytes, thus 22 wide characters, and the narrow copy below gets
    // 23 bytes so that a NUL fits after all 22.
    size_t bytes = (static_cast<size_t>(size) + 2) * 2;
    // The platform takes a 32-bit length, so a larger buffer is announced as UINT32_MAX rather
    // than as a wrapped, much smaller number.
    uint32_t len = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
    wide = static_cast<inet_char *>(fv_calloc(bytes, 1));
    if (!wide)
        return -1;
    if (!inet_query_option(request, INET_OPTION_URL, wide, &len)) {
        err = last_error();
        eprintf("InternetQueryOption (URL) error: %lu\n", ul(err));
        ret = static_cast<int>(err);
        goto out;
    }
    text = static_cast<char *>(fv_calloc(bytes / 2 + 1, 1));
    if (!text) {
        ret = -1;
        goto out;
    }
    inet_narrow(wide, bytes / 2, text, bytes / 2 + 1);
    eprintf("Actual URL (%d): %s\n", static_cast<int>(strlen(text)), text);
    *url = text;
    ret = 0;
// Success and failure both leave through here, since the wide copy is temporary either way; only
// the narrow text outlives the call.
out:
    fv_free(wide);
    return ret;
}

// A null result has two meanings, told apart by *error: 0 says the answer carries no Location
// header, which is normal, while -1 (no memory) or a platform number says the lookup failed. A
// non-null text comes with *error 0 and is the caller's to free.
char *get_location(inet_handle *request, int *error)
{
    uint32_t size = 0;
    uint32_t err = inet_query_info(request, INET_QUERY_LOCATION, nullptr, &size)
                       ? INET_ERROR_GEN_FAILURE
                       : last_error();
    if (err == INET_ERROR_HEADER_NOT_FOUND) {
        *error = 0;
        return nullptr;
    }
    if (err != INET_ERROR_INSUFFICIENT_BUFFER) {
        eprintf("Error getting size of location header: %lu\n", ul(err));
        *error = static_cast<int>(err);
        return nullptr;
    }
    // One spare character here: a size of 20 gives 42 bytes, or 21 wide characters, and 21 bytes
    // for the narrow text.
    size_t bytes = (static_cast<size_t>(size) + 1) * 2;
    uint32_t len = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
    inet_char *wide = static_cast<inet_char *>(fv_calloc(bytes, 1));
    char *text = nullptr;
    if (!wide) {
        *error = -1;
        return nullptr;
    }
    if (!inet_query_info(request, INET_QUERY_LOCATION, wide, &len)) {
        err = last_error();
        eprintf("Error getting location header: %lu\n", ul(err));
        *error = static_cast<int>(err);
        goto out;
    }
    text = static_cast<char *>(fv_calloc(static_cast<size_t>(size) + 1, 1));
    if (!text) {
        *error = -1;
        goto out;
    }
    inet_narrow(wide, bytes / 2, text, static_cast<size_t>(size) + 1);
    eprintf("Location: %s\n", text);
    *error = 0;
out:
    fv_free(wide);
    return text;
}

// Declared ahead because the calls form a cycle: this function runs wininet_request, which reads
// the body, which may call refetch, which comes back here with the counter raised by one.
static int wininet_get_counted(struct http_handle *handle, const char *url,
                               struct http_page *page, int follow, int close, int ignore_cert,
                               const struct http_header_list *headers, int refetches);

// refetch - fetches the page's final URL again with a GET; the copy is
// needed since the new exchange begins by emptying the page.
static int refetch(struct http_handle *handle, struct http_page *page, int follow,
                   int ignore_cert, const struct http_header_list *headers, int refetches)
{
    // The counter is what ends the recursion. Each nested exchange runs while the outer one still
    // holds its request and connection open, so the limit also bounds how many are open at once.
    // Reaching it is not an error: 0 is returned and the page stays as the last exchange left it.
    if (refetches >= HTTP_REFETCH_MAX) {
        // A server that keeps redirecting to empty pages gets no more.
        eprintf("Not fetching %s again: %d explicit fetches made\n",
                page->url ? page->url : "", refetches);
        return 0;
    }
    char *copy = fv_strdup(page->url);
    if (!copy)
        return -1;
    int ret = wininet_get_counted(handle, copy, page, follow, 0, ignore_cert, headers,
                                  refetches + 1);
    fv_free(copy);
    return ret;
}

// Appends to page->data from page->length on, until the server has no more or the page is full.
// Returns 0, -1 when memory ran out for a re-fetch, or an error number. The caller must have
// filled page->url first, because a re-fetch starts from it. After a re-fetch the page holds the
// nested exchange's body, status and URL, not those of this request.
int wininet_read_body(struct http_handle *handle, inet_handle *request, struct http_page *page,
                      int follow, int workaround, int ignore_cert,
                      const struct http_header_list *headers, int refetches)
{
    // This limit is handed to each read separately, so it does not bound the time for the whole
    // body.
    uint32_t read_limit = settings()->read_timeout_ms;
    for (;;) {
        // A page without room, including one with capacity 0, ends as success before the platform
        // is asked, and so never reaches the empty-page re-fetch below.
        if (page->length >= page->capacity)
            return 0;
        uint32_t available = 0;
        if (!inet_query_data_available(request, &available)) {
            uint32_t err = last_error();
            eprintf("InternetQueryDataAvailable error : %lu\n", ul(err));
            return static_cast<int>(err);
        }
        if (available == 0)
            break;
        // The read is cut to the space left. With capacity 4096, length 4000 and 500 bytes
        // available, 96 are requested; once they arrive the page is full and the function returns
        // 0.
        uint32_t room = page->capacity - page->length;
        if (available > room)
            available = room;
        eprintf("Trying to read %lu bytes from the server\n", ul(available));
        uint32_t got = 0;
        int err = fvInternetReadFile(request, page->data + page->length, available, &got,
                                     read_limit);
        if (err) {
            eprintf("fvInternetReadFile error: %lu\n", ul(static_cast<uint32_t>(err)));
            return err;
        }
        if (got == 0) {
            // Bytes were announced and none came: with redirects followed,
            // the final page is asked for again.
            if (!follow)
                return 0;
            // Whatever was read so far is given up, since the new exchange empties the page before
            // it starts.
            return refetch(handle, page, follow, ignore_cert, headers, refetches);
        }
        page->length += got;
        eprintf("Read %d bytes (total now %d)\n", static_cast<int>(available),
                static_cast<int>(page->length));
        if (page->length >= page->capacity)
            return 0; // the rest of the body stays unread
    }
    // An empty answer after a redirect may be the platform's failure to
    // deliver the final page rather than an empty page.
    if (page->length == 0 && workaround) {
        // The message is held back at the limit, where refetch makes no fetch and logs its own
        // refusal.
        if (refetches < HTTP_REFETCH_MAX)
            eprintf("Trying explicit fetch of %s in case of WININET bug\n",
                    page->url ? page->url : "");
        return refetch(handle, page, follow, ignore_cert, headers, refetches);
    }
    return 0;
}

// Accepts null, so cleanup can run whatever was opened. A failed close is only logged, because the
// caller's result is already settled by then.
static void close_handle(inet_handle *h)
{
    if (h && !inet_close_handle(h))
        eprintf("InternetCloseHandle failed: %d\n", static_cast<int>(last_error()));
}

static void release_texts(struct inet_certificate_info *info)
{
    inet_free(info->subject);
    inet_free(info->issuer);
    inet_free(info->protocol);
    inet_free(info->signature_algorithm);
    inet_free(info->encryption_algorithm);
}

// wildcard_cert_match - 1 when the server certificate's common name is a
// wildcard that covers the request's https host by the wildcard rule, else
// 0; -1 when memory for the final URL ran out. Logs each step.
static int wildcard_cert_match(inet_handle *request)
{
    struct inet_certificate_info info;
    uint32_t len = sizeof(info);
    char cn[HTTP_CN_SIZE];
    char *url = nullptr;

    // The early exits below pass the structure to release_texts, so its pointers must be null, not
    // leftover stack contents, where the platform filled nothing in.
    memset(&info, 0, sizeof(info));
    if (!inet_query_option(request, INET_OPTION_SECURITY_CERTIFICATE_STRUCT, &info, &len)) {
        uint32_t err = inet_last_error();
        eprintf("Could not get certificate info: %lu\n",
                static_cast<unsigned long>(err ? err : INET_ERROR_GEN_FAILURE));
        return 0;
    }
    // The platform reports in len how much it wrote; less than the full structure means the fields
    // cannot be relied on.
    if (len < sizeof(info)) {
        eprintf("Certificate info was empty: %lu", static_cast<unsigned long>(len));
        release_texts(&info);
        return 0;
    }
    if (!info.subject || !info.subject[0]) {
        eprintf("Subject field was empty\n");
        release_texts(&info);
        return 0;
    }
    // The name is copied into cn, which is why the certificate's texts can be released right
    // after, before the match uses it.
    int wildcard = wildcard_common_name(info.subject, cn);
    release_texts(&info);
    if (!wildcard)
        return 0;
    int err = getUrl(request, &url);
    if (err != 0) {
        eprintf("Failed to getUrl\n");
        // Only the memory failure is passed on. If the platform cannot name the URL, that counts
        // as no match, and the caller keeps the original certificate error.
        return err == -1 ? -1 : 0;
    }
    int match = wildcard_host_match(cn, url);
    fv_free(url);
    return match;
}

// send_with_retries - the send and its certificate retries. *request may
// be replaced by a new handle (the wildcard retry).
static int send_with_retries(inet_handle *conn, inet_handle **request, const inet_char *path,
                             uint32_t flags, const inet_char *verb,
                             const inet_char *header_text, const char *body, uint32_t body_len)
{
    int err = fvHttpSendRequest(*request, header_text, body, body_len);
    if (err == 0)
        return 0;
    // A failed revocation check is retried once on the same handle with that check switched off.
    // If the flag cannot be set, the first error stands.
    if (err == INET_ERROR_SEC_CERT_REV_FAILED) {
        if (!add_security_flags(*request, INET_SECURITY_FLAG_IGNORE_REVOCATION))
            return INET_ERROR_SEC_CERT_REV_FAILED;
        err = fvHttpSendRequest(*request, header_text, body, body_len);
        if (err)
            eprintf("fvHttpSendRequest error (retry ignoring revocation): %lu\n",
                    ul(static_cast<uint32_t>(err)));
        // The retries do not chain: a name mismatch that shows up only in this second send is
        // returned as an error, without the wildcard check.
        return err;
    }
    if (err == INET_ERROR_SEC_CERT_CN_INVALID) {
        int match = wildcard_cert_match(*request);
        // Negative means memory ran out, which is reported as -1 and not as a verdict on the
        // certificate.
        if (match < 0)
            return -1;
        if (!match) {
            eprintf("WM5 wildcard cert match failed\n");
            return INET_ERROR_SEC_CERT_CN_INVALID;
        }
        close_handle(*request);
        // The new handle has the time-outs of its connection and no
        // security flags of its own.
        *request = inet_open_request(conn, verb, path, http_1_0, nullptr, nullptr,
                                     flags | INET_FLAG_IGNORE_CERT_CN_INVALID);
        // The old handle is already closed and *request is now null, so the caller's cleanup does
        // not close it a second time.
        if (!*request) {
            uint32_t open_err = last_error();
            eprintf("HttpOpenRequest failed (retry ignoring CN errors): %lu\n", ul(open_err));
            return static_cast<int>(open_err);
        }
        err = fvHttpSendRequest(*request, header_text, body, body_len);
        if (err)
            eprintf("fvHttpSendRequest failed (retry ignoring CN errors): %lu\n",
                    ul(static_cast<uint32_t>(err)));
        return err;
    }
    eprintf("fvHttpSendRequest error: %lu\n", ul(static_cast<uint32_t>(err)));
    return err;
}

// Runs one exchange from URL to filled page and returns 0, -1 when memory ran out, or an error
// number. A non-null body makes it a POST, even an empty one. header_text is what gets sent;
// headers is only carried along so that a re-fetch can build its own header text. A failure late
// in the exchange can leave the page partly filled.
int wininet_request(struct http_handle *handle, const char *url, struct http_page *page,
                    const inet_char *header_text, const struct http_header_list *headers,
                    const char *body, int follow, int ignore_cert, int refetches)
{
    int ret = -1;
    inet_char *wide_url = nullptr, *host = nullptr, *path = nullptr;
    inet_handle *conn = nullptr, *request = nullptr;
    struct inet_url_parts parts;
    uint32_t flags, err, body_len = 0;
    const inet_char *verb;
    int workaround, location_err = 0;
    char *location;

    // Comes first so that no return leaves an earlier exchange's result in the page. For the same
    // reason url must not point into the page itself, which is why refetch passes a copy.
    http_page_reset(page);
    if (!url)
        url = "";

    size_t url_len = strlen(url);
    wide_url = static_cast<inet_char *>(fv_calloc(url_len + 1, sizeof(inet_char)));
    if (!wide_url)
        return -1;
    inet_widen(url, wide_url, url_len + 1);
    host = static_cast<inet_char *>(fv_calloc(HTTP_HOST_BUFFER, 1));
    path = static_cast<inet_char *>(fv_calloc(HTTP_PATH_BUFFER, 1));
    if (!host || !path)
        goto out;

    // The lengths are in characters, hence half of the byte sizes. The zeros are the scheme and
    // port, which the platform fills in from the URL.
    parts = {0, host, HTTP_HOST_BUFFER / 2, 0, path, HTTP_PATH_BUFFER / 2};
    if (!inet_crack_url(wide_url, 0, &parts)) {
        err = last_error();
        eprintf("InternetCrackUrl error : %lu\n", ul(err));
        ret = static_cast<int>(err);
        goto out;
    }

    conn = fvInternetConnect(session_of(handle), host, parts.port,
                             settings()->connect_timeout_ms);
    // The host is not needed after the connect, while path stays until the end because the
    // wildcard retry opens a second request with it. Setting host to null keeps the cleanup from
    // freeing it twice.
    fv_free(host);
    host = nullptr;
    if (!conn) {
        // The platform's number for the connect, as for every other step
        // (its connect is lazy: a refused connection shows at the send).
        err = last_error();
        eprintf("hConnect is NULL\n");
        ret = static_cast<int>(err);
        goto out;
    }
    // These also serve the wildcard retry, whose new request handle gets no set_timeouts call of
    // its own.
    set_timeouts(conn);

    // Reload and no-cache ask for a fresh answer from the server. Without follow, automatic
    // redirects are off, so the redirect answer itself becomes the page and its Location is
    // reported.
    flags = INET_FLAG_RELOAD | INET_FLAG_PRAGMA_NOCACHE;
    flags |= follow ? INET_FLAG_IGNORE_REDIRECT_TO_HTTP | INET_FLAG_IGNORE_REDIRECT_TO_HTTPS
                    : INET_FLAG_NO_AUTO_REDIRECT;
    if (parts.scheme == INET_SCHEME_HTTPS)
        flags |= INET_FLAG_SECURE;
    verb = body ? verb_post : verb_get;
    // The body is measured as a C string, so it ends at its first NUL.
    if (body) {
        size_t n = strlen(body);
        body_len = n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
    }

    request = inet_open_request(conn, verb, path, http_1_0, nullptr, nullptr, flags);
    if (!request) {
        err = last_error();
        eprintf("HttpOpenRequest failed: %lu\n", ul(err));
        ret = static_cast<int>(err);
        goto out;
    }
    set_timeouts(request);
    if (ignore_cert)
        add_security_flags(request, HTTP_IGNORE_CERT_FLAGS);

    // The handle is passed by address because the wildcard retry may replace it; everything from
    // here on, cleanup included, must use the current value.
    ret = send_with_retries(conn, &request, path, flags, verb, header_text, body, body_len);
    if (ret)
        goto out;

    // Has to precede the body: both the redirect test and a possible re-fetch read page->url.
    ret = getUrl(request, &page->url);
    if (ret) {
        eprintf("getUrl failed\n");
        goto out;
    }

    {
        uint32_t status = 0, len = sizeof(status);
        if (!inet_query_info(request, INET_QUERY_STATUS_CODE | INET_QUERY_FLAG_NUMBER, &status,
                             &len)) {
            err = last_error();
            eprintf("Error getting response code: %lu\n", ul(err));
            ret = static_cast<int>(err);
            goto out;
        }
        page->status = status;
    }

    workaround = strcmp(page->url, url);
    eprintf("winInetWorkaround = %d\n", workaround);

    ret = wininet_read_body(handle, request, page, follow, workaround, ignore_cert, headers,
                            refetches);
    if (ret)
        goto out;

    // Asked of this exchange's own request, even if a nested one has since rewritten the page. If
    // the lookup fails, its error is returned although status and body are already in the page.
    location = get_location(request, &location_err);
    // A re-fetch may have left its own; this exchange's answer counts.
    fv_free(page->location);
    page->location = location;
    if (location) {
        eprintf("Location: %s\n", location);
        ret = 0;
    } else if (location_err) {
        eprintf("Error getting the location header URL: %d\n", location_err);
        ret = location_err;
    } else {
        ret = 0;
    }

out:
    // The request is closed before the connection it was opened on. Every path after the wide URL
    // was allocated ends here.
    close_handle(request);
    close_handle(conn);
    fv_free(path);
    fv_free(host);
    fv_free(wide_url);
    return ret;
}

static int wininet_get_counted(struct http_handle *handle, const char *url,
                               struct http_page *page, int follow, int close, int ignore_cert,
                               const struct http_header_list *headers, int refetches)
{
    char text[HTTP_HEADER_TEXT_SIZE];
    inet_char wide[HTTP_HEADER_TEXT_SIZE];
    size_t len = http_header_text(text, close ? "Connection: Close\r\n" : nullptr, headers, 1);
    inet_widen(text, wide, HTTP_HEADER_TEXT_SIZE);
    // With no header text at all, null is passed instead of an empty string.
    return wininet_request(handle, url, page, len ? wide : nullptr, headers, nullptr, follow,
                           ignore_cert, refetches);
}

int wininet_get(struct http_handle *handle, const char *url, struct http_page *page, int follow,
                int close, int ignore_cert, const struct http_header_list *headers)
{
    // A caller's request starts the re-fetch count at 0; only refetch raises it.
    return wininet_get_counted(handle, url, page, follow, close, ignore_cert, headers, 0);
}

int wininet_post(struct http_handle *handle, struct http_page *page, const char *url,
                 const char *body, int follow, int ignore_cert,
                 const struct http_header_list *headers)
{
    char text[HTTP_HEADER_TEXT_SIZE];
    inet_char wide[HTTP_HEADER_TEXT_SIZE];
    // Never "Connection: Close" with a POST.
    http_header_text(text, "Accept: */*\r\n", headers, 0);
    inet_widen(text, wide, HTTP_HEADER_TEXT_SIZE);
    // A missing body becomes an empty text, since a null one would make wininet_request send a
    // GET. A re-fetch after this POST is a GET and does not send the body again.
    return wininet_request(handle, url, page, wide, headers, body ? body : "", follow,
                           ignore_cert, 0);
}
