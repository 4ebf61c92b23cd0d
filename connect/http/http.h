/*
 * http.h - the HTTP road of the library: the page that every request fills,
 * the request layer (http_get, http_get_quiet, http_post) and the transport
 * under it, over the platform's internet client (platform/inet/inet.h).
 *
 * Result codes of every request operation: 0 when the exchange completed,
 * whatever the HTTP status (a 404 page is a result 0 with that page); -1
 * when memory for the request was not available (any allocation of this
 * folder: the header list, the UTF-16 URL, the host and path buffers, the
 * final URL and Location texts, the copy for a re-fetch); any other value
 * is the platform's error number for the failed step (12002 time-out,
 * 12038 certificate name mismatch, 31 a failure the platform gave no number
 * for, 12029 no connection, 8 the platform itself out of memory).
 *
 * One request at a time per HTTP handle and page.
 */
#ifndef FV_HTTP_H
#define FV_HTTP_H

#include "platform/inet/inet.h"

#include <stddef.h>
#include <stdint.h>

/* The HTTP handle: the platform's session handle, opened by http_init with
 * the agent string. Its cookies live as long as it does. */
struct http_handle;

/* One received response. */
struct http_page {
    char *data;        /* capacity bytes; after every request the body, then a NUL */
    uint32_t capacity; /* fixed when the page is made */
    uint32_t length;   /* body bytes in data; at most capacity - 1 after a request */
    char *url;         /* final URL of the last request, after redirects; or none */
    char *location;    /* Location header of the last response, or none */
    uint32_t status;   /* HTTP status of the last response */
};

/* An extra request header; the texts belong to the caller. */
struct http_header {
    const char *name;
    const char *value;
};

struct http_header_list {
    uint32_t count;
    const struct http_header *items;
};

#define HTTP_AGENT_FORMAT "Ferravel-Agent/3.0.129 (%s - %s) varnoe_wispr1"
#define HTTP_AGENT_SIZE 128       /* at most 127 characters */
#define HTTP_HEADER_LINE_SIZE 128 /* one formatted header line: 127 characters */
#define HTTP_HEADER_TEXT_SIZE 256 /* the whole block: 255 characters */
#define HTTP_HOST_BUFFER 512      /* bytes of UTF-16: 255 characters */
#define HTTP_PATH_BUFFER 2048     /* bytes of UTF-16: 1023 characters */
#define HTTP_CN_SIZE 256          /* a certificate's common name: 255 characters */
/* An empty page after redirects is fetched again at most this often. */
#define HTTP_REFETCH_MAX 5
/* The security flags of ignore_cert: revocation, unknown CA, wrong usage,
 * name and dates. */
#define HTTP_IGNORE_CERT_FLAGS 0x3380u

/* ---- Pages ---- */

/* http_page_new - a page of capacity bytes (at least 1), record and buffer
 * zero-filled, no url or location; none when memory runs out. */
struct http_page *http_page_new(uint32_t capacity);

/* http_page_free - releases the buffer, url, location and the record; none
 * is ignored. */
void http_page_free(struct http_page *page);

/* http_page_reset - releases url and location, sets length to 0 and zeroes
 * all of data; status stays. The transport calls it at the start of every
 * exchange. */
void http_page_reset(struct http_page *page);

/* http_page_body - data, with length stored into *length; none (and
 * nothing stored) without a destination for the length. */
char *http_page_body(struct http_page *page, uint32_t *length);

/* http_page_url - the page's url, may be none. */
const char *http_page_url(const struct http_page *page);

/* http_error_text - code as decimal text in a buffer of this thread,
 * valid until the next call. */
const char *http_error_text(int code);

/* ---- The request layer ---- */

/* http_get - fetches url (absolute http or https) into page and logs the
 * request and the response. follow: the platform follows redirects (http
 * and https both ways); close: the request says "Connection: Close";
 * ignore_cert: every certificate error is ignored. headers may be none;
 * a header named Content-Type is never sent with a GET. Afterwards data is
 * always NUL-terminated, also after a failure; a body that fills the page
 * loses its last byte to the terminator. */
int http_get(struct http_handle *handle, const char *url, struct http_page *page, int follow,
             int close, int ignore_cert, const struct http_header_list *headers);

/* http_get_quiet - http_get without its log lines. -1 without touching the
 * page when its header list cannot be made. */
int http_get_quiet(struct http_handle *handle, const char *url, struct http_page *page,
                   int follow, int close, int ignore_cert,
                   const struct http_header_list *headers);

/* http_post - posts body (a text, sent without its NUL) to url. The
 * request carries Accept, the content type (none:
 * "application/x-www-form-urlencoded") and the marker header, nothing
 * else of the caller's. */
int http_post(struct http_handle *handle, struct http_page *page, const char *url,
              const char *body, int follow, int ignore_cert, const char *content_type);

/* ---- The transport ---- */

/* http_init - opens the HTTP handle with the agent string of platform_name
 * and identity (the identity text in use). None on failure (logged). */
struct http_handle *http_init(const char *platform_name, const char *identity);

/* http_init_calls - how many times http_init was called in this process. */
uint32_t http_init_calls(void);

/* http_close - closes the handle and forgets its cookies; none is ignored. */
void http_close(struct http_handle *handle);

/* wininet_get - one GET exchange into page: resets it, then fills data,
 * length, url, status and location. Sends the list's headers in order
 * except one named Content-Type (any case), after "Connection: Close" when
 * close is 1. A redirected answer that arrives empty is fetched once more
 * from the final URL, at most HTTP_REFETCH_MAX times in a row. Does not
 * terminate the body: the request layer does. */
int wininet_get(struct http_handle *handle, const char *url, struct http_page *page, int follow,
                int close, int ignore_cert, const struct http_header_list *headers);

/* wininet_post - one POST exchange with the same effects; sends
 * the Accept line of any type and then every header of the list; the body is sent up
 * to its NUL. An empty page at the end of a redirect is fetched again with
 * a GET. */
int wininet_post(struct http_handle *handle, struct http_page *page, const char *url,
                 const char *body, int follow, int ignore_cert,
                 const struct http_header_list *headers);

/* http_header_text - the header block into out (HTTP_HEADER_TEXT_SIZE
 * bytes): first (a fixed line with its "\r\n", or none), then "%s: %s\r\n"
 * for each header in order, each line cut to 127 characters, the block cut
 * to 255. With skip_content_type, headers named Content-Type (any case)
 * are left out. Returns the length of the block. */
size_t http_header_text(char *out, const char *first, const struct http_header_list *headers,
                        int skip_content_type);

/* wininet_request - one exchange (internal): body none means GET.
 * header_text is the UTF-16 header block or none; headers the caller's
 * list, handed on to a re-fetch; refetches counts the re-fetches before
 * this one. */
int wininet_request(struct http_handle *handle, const char *url, struct http_page *page,
                    const inet_char *header_text, const struct http_header_list *headers,
                    const char *body, int follow, int ignore_cert, int refetches);

/* wininet_read_body - the read loop of one exchange into page (internal).
 * workaround is non-zero when the final URL differs from the requested
 * one. */
int wininet_read_body(struct http_handle *handle, inet_handle *request, struct http_page *page,
                      int follow, int workaround, int ignore_cert,
                      const struct http_header_list *headers, int refetches);

/* getUrl - the request's final URL as a new text into *url. Returns 0,
 * -1 when memory runs out, or the platform's number. */
int getUrl(inet_handle *request, char **url);

/* get_location - the response's Location header as a new text, or none;
 * *error receives 0 (also when there is none), -1 when memory runs out, or
 * the platform's number. */
char *get_location(inet_handle *request, int *error);

/* The wildcard rule (wildcard.cpp), pure functions of texts. The retry of
 * the transport reads the certificate and the final URL and asks them. */

/* wildcard_common_name - the common name of a certificate subject (its
 * last line; lines end at runs of CR and LF) into cn (HTTP_CN_SIZE bytes,
 * cut to 255), logged. Returns 1 when it holds a "*", else 0 (logged). */
int wildcard_common_name(const char *subject, char *cn);

/* wildcard_host_match - 1 when the wildcard name cn covers the host of
 * the https URL by exactly one label ("*.D" covers "host.D", neither "D"
 * nor "a.b.D"), else 0; logged, the host shown in the "site=[...]" line as
 * compared. The comparison is case-sensitive; the host is taken without
 * its port (a certificate names hosts, not ports). */
int wildcard_host_match(const char *cn, const char *url);

/* set_timeouts - the connect, receive and send time-outs of the settings
 * on a handle; failures are logged and change nothing else. */
void set_timeouts(inet_handle *handle);

/* add_security_flags - ORs flags into the request's security flags.
 * 1 on success, 0 (logged) on failure. */
int add_security_flags(inet_handle *request, uint32_t flags);

/* fvInternetConnect - a connection handle for host and port, whose
 * connect is bounded by limit_ms; none (logged) on failure. */
inet_handle *fvInternetConnect(inet_handle *session, const inet_char *host, uint16_t port,
                               uint32_t limit_ms);

/* fvHttpSendRequest - sends the request with the header block and body;
 * 0 or the platform's number (31 when it gave none). Bounded by the
 * request's send and receive time-outs. */
int fvHttpSendRequest(inet_handle *request, const inet_char *header_text, const char *body,
                      uint32_t body_len);

/* fvInternetReadFile - reads up to size body bytes into dst, waiting at
 * most limit_ms for data; *read receives how many. 0, 12002 when the
 * limit passed, or the platform's number. */
int fvInternetReadFile(inet_handle *request, void *dst, uint32_t size, uint32_t *read,
                       uint32_t limit_ms);

#endif /* FV_HTTP_H */
