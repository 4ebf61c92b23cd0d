/*
 * inet.h - the platform's HTTP client, shaped like the handset's internet
 * client calls so that the transport above it reads as it would there: a
 * session handle, connection handles below it, request handles below
 * those; options set and queried per handle; UTF-16 texts; the handset's
 * error numbers.
 *
 * Calls report success as 1 (or a handle) and failure as 0 (or none); the
 * error number of a failure is then inet_last_error(), kept per thread, as
 * the handset's GetLastError. A successful call may leave it unchanged.
 *
 * Texts at this seam are UTF-16 units in host order, NUL-terminated unless
 * a length comes with them. Narrow texts convert one byte per unit
 * (inet_widen, inet_narrow), as the C runtime's conversions do in the "C"
 * locale, so that any byte string survives the round trip.
 *
 * Buffer lengths are in bytes. A query whose answer does not fit (or that
 * passes no buffer) fails with INET_ERROR_INSUFFICIENT_BUFFER and stores
 * the bytes needed, the terminator of a text included.
 *
 * Handles are closed child first: requests, then their connection, then
 * the session. A handle is used by one thread at a time.
 *
 * One backend per platform: inet_linux.cpp (libcurl), inet_none.cpp
 * (every call fails with INET_ERROR_NOT_SUPPORTED).
 */
#ifndef FV_PLATFORM_INET_H
#define FV_PLATFORM_INET_H

#include <stddef.h>
#include <stdint.h>

typedef uint16_t inet_char;

/* A session, connection or request handle. */
typedef struct inet_handle inet_handle;

/* ---- Values of the handset's interface ---- */

#define INET_OPEN_TYPE_PRECONFIG 0 /* the configured proxies */
#define INET_SERVICE_HTTP 3

#define INET_SCHEME_HTTP 3
#define INET_SCHEME_HTTPS 4
#define INET_DEFAULT_HTTP_PORT 80
#define INET_DEFAULT_HTTPS_PORT 443

/* Request flags (inet_open_request). */
#define INET_FLAG_RELOAD 0x80000000u
#define INET_FLAG_SECURE 0x00800000u
#define INET_FLAG_NO_AUTO_REDIRECT 0x00200000u
#define INET_FLAG_IGNORE_REDIRECT_TO_HTTP 0x00008000u
#define INET_FLAG_IGNORE_REDIRECT_TO_HTTPS 0x00004000u
#define INET_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000u
#define INET_FLAG_IGNORE_CERT_CN_INVALID 0x00001000u
#define INET_FLAG_PRAGMA_NOCACHE 0x00000100u

/* Security flags (option INET_OPTION_SECURITY_FLAGS). */
#define INET_SECURITY_FLAG_IGNORE_REVOCATION 0x00000080u
#define INET_SECURITY_FLAG_IGNORE_UNKNOWN_CA 0x00000100u
#define INET_SECURITY_FLAG_IGNORE_WRONG_USAGE 0x00000200u
#define INET_SECURITY_FLAG_IGNORE_CERT_CN_INVALID 0x00001000u
#define INET_SECURITY_FLAG_IGNORE_CERT_DATE_INVALID 0x00002000u

/* Options: time-outs (4 bytes, milliseconds, any handle; children take
 * their parent's values when they are made), the security flags (4 bytes,
 * requests), the server certificate (struct inet_certificate_info,
 * requests, query only) and the request's final URL (UTF-16, query only). */
#define INET_OPTION_CONNECT_TIMEOUT 2
#define INET_OPTION_SEND_TIMEOUT 5
#define INET_OPTION_RECEIVE_TIMEOUT 6
#define INET_OPTION_SECURITY_FLAGS 31
#define INET_OPTION_SECURITY_CERTIFICATE_STRUCT 32
#define INET_OPTION_URL 34

/* Queries of a response (inet_query_info). */
#define INET_QUERY_STATUS_CODE 19
#define INET_QUERY_LOCATION 33
#define INET_QUERY_FLAG_NUMBER 0x20000000u /* the answer as a 4-byte number */

/* Error numbers. */
#define INET_ERROR_GEN_FAILURE 31
#define INET_ERROR_NOT_ENOUGH_MEMORY 8
#define INET_ERROR_INVALID_HANDLE 6
#define INET_ERROR_NOT_SUPPORTED 50
#define INET_ERROR_INVALID_PARAMETER 87
#define INET_ERROR_INSUFFICIENT_BUFFER 122
#define INET_ERROR_TIMEOUT 12002
#define INET_ERROR_INTERNAL 12004
#define INET_ERROR_INVALID_URL 12005
#define INET_ERROR_UNRECOGNIZED_SCHEME 12006
#define INET_ERROR_NAME_NOT_RESOLVED 12007
#define INET_ERROR_INVALID_OPTION 12009
#define INET_ERROR_INCORRECT_HANDLE_STATE 12019
#define INET_ERROR_CANNOT_CONNECT 12029
#define INET_ERROR_CONNECTION_ABORTED 12030
#define INET_ERROR_CONNECTION_RESET 12031
#define INET_ERROR_SEC_CERT_DATE_INVALID 12037
#define INET_ERROR_SEC_CERT_CN_INVALID 12038
#define INET_ERROR_SEC_INVALID_CERT 12044
#define INET_ERROR_INVALID_CA 12045
#define INET_ERROR_SEC_CERT_REV_FAILED 12057
#define INET_ERROR_HEADER_NOT_FOUND 12150
#define INET_ERROR_INVALID_SERVER_RESPONSE 12152
#define INET_ERROR_REDIRECT_FAILED 12156
#define INET_ERROR_SECURE_FAILURE 12175

/* The server certificate of a request. The texts are narrow, as the
 * handset's platform hands them out, and are released with inet_free; any
 * of them may be none. Each text lists one name field per line ("\r\n"
 * between lines), values only, the common name last. */
struct inet_certificate_info {
    uint64_t expiry; /* 100-ns intervals since 1601-01-01, UTC */
    uint64_t start;
    char *subject;
    char *issuer;
    char *protocol;
    char *signature_algorithm;
    char *encryption_algorithm;
    uint32_t key_size;
};

/* The parts of a URL (inet_crack_url). The caller gives the two buffers and
 * their sizes in units, terminator included; the lengths come back without
 * the terminator. */
struct inet_url_parts {
    uint32_t scheme;  /* INET_SCHEME_HTTP or INET_SCHEME_HTTPS */
    inet_char *host;  /* the host as written, "[...]" kept for IPv6 */
    uint32_t host_len;
    uint16_t port;    /* the scheme's default when the URL has none */
    inet_char *path;  /* the path with the query; "/" when empty; no fragment */
    uint32_t path_len;
};

/* ---- Operations ---- */

/* inet_open - a session handle for agent (the User-Agent text). access_type
 * INET_OPEN_TYPE_PRECONFIG takes the proxies the system is configured
 * with; proxy, proxy_bypass and flags must be none and 0 (calls are
 * synchronous). Cookies live in the session, in memory, until it closes. */
inet_handle *inet_open(const inet_char *agent, uint32_t access_type, const inet_char *proxy,
                       const inet_char *proxy_bypass, uint32_t flags);

/* inet_set_option - sets option of handle from len bytes of buf. */
int inet_set_option(inet_handle *handle, uint32_t option, const void *buf, uint32_t len);

/* inet_query_option - reads option of handle into buf (of *len bytes);
 * *len receives the bytes written, without the terminator of a text. A
 * certificate's texts then belong to the caller. The certificate is the
 * last one the request's server presented, also when the send failed
 * because of it; INET_ERROR_INCORRECT_HANDLE_STATE when there is none. */
int inet_query_option(inet_handle *handle, uint32_t option, void *buf, uint32_t *len);

/* inet_crack_url - splits an http or https URL of url_len units (0: up to
 * its NUL) into parts. INET_ERROR_UNRECOGNIZED_SCHEME for another scheme,
 * INET_ERROR_INVALID_URL for a malformed one, INET_ERROR_INSUFFICIENT_BUFFER
 * when the host or the path does not fit (the *_len fields then hold the
 * units needed, terminator included). */
int inet_crack_url(const inet_char *url, uint32_t url_len, struct inet_url_parts *parts);

/* inet_connect - a connection handle for host and port. user and password
 * (none: none) answer an authentication challenge of the server; they are
 * never sent unasked. service must be INET_SERVICE_HTTP, flags 0. The
 * connection itself is made when a request is sent, within the connect
 * time-out. */
inet_handle *inet_connect(inet_handle *session, const inet_char *host, uint16_t port,
                          const inet_char *user, const inet_char *password, uint32_t service,
                          uint32_t flags);

/* inet_open_request - a request handle for verb ("GET", "POST", ...) and
 * object (path with query) on a connection. version "HTTP/1.0" or none
 * (HTTP/1.1); referrer and accept_types (none-terminated list) may be none.
 * flags are the INET_FLAG_ values. */
inet_handle *inet_open_request(inet_handle *connection, const inet_char *verb,
                               const inet_char *object, const inet_char *version,
                               const inet_char *referrer, const inet_char *const *accept_types,
                               uint32_t flags);

/* inet_send_request - sends the request with headers (headers_len units of
 * "Name: value\r\n" lines, none for none) and body_len bytes of body, and
 * waits for the response headers, after the redirects it follows. body
 * must stay valid until the request is closed. The only headers added are
 * Host, User-Agent, Content-Length for a body, Cookie from the session's
 * cookies and an Authorization answering a challenge. Each wait is bounded:
 * connecting by the connect time-out, sending and waiting for the answer
 * by the send and receive time-outs (INET_ERROR_TIMEOUT). A request may be
 * sent again, for example after its security flags changed. */
int inet_send_request(inet_handle *request, const inet_char *headers, uint32_t headers_len,
                      const void *body, uint32_t body_len);

/* inet_query_info - the status code (INET_QUERY_STATUS_CODE with
 * INET_QUERY_FLAG_NUMBER: 4 bytes) or the Location header of the response
 * (INET_QUERY_LOCATION: UTF-16 text; INET_ERROR_HEADER_NOT_FOUND when
 * absent). */
int inet_query_info(inet_handle *request, uint32_t info, void *buf, uint32_t *len);

/* inet_query_data_available - *available receives the number of body bytes
 * that a read gives at once; 0 at the end of the body. Waits for data at
 * most the receive time-out (INET_ERROR_TIMEOUT). */
int inet_query_data_available(inet_handle *request, uint32_t *available);

/* inet_read_file - reads up to to_read body bytes into buf; *read receives
 * how many (0 at the end). Waits for data at most the receive time-out. */
int inet_read_file(inet_handle *request, void *buf, uint32_t to_read, uint32_t *read);

/* inet_close_handle - closes a handle; a request still receiving stops. */
int inet_close_handle(inet_handle *handle);

/* inet_last_error - the error number of this thread's last failed call. */
uint32_t inet_last_error(void);

/* inet_free - releases a text the platform handed out; none is ignored. */
void inet_free(void *ptr);

/* ---- Text conversion, one byte per unit ---- */

/* inet_widen - copies the narrow text into out (out_units units, room for
 * the terminator included) and terminates it. Returns the units written
 * without the terminator, or -1 when the text does not fit (out then holds
 * as much as fits). */
static inline long inet_widen(const char *text, inet_char *out, size_t out_units)
{
    size_t i = 0;
    if (!out_units)
        return -1;
    for (; text[i]; i++) {
        if (i + 1 >= out_units) {
            out[i] = 0;
            return -1;
        }
        out[i] = (inet_char)(unsigned char)text[i];
    }
    out[i] = 0;
    return (long)i;
}

/* inet_narrow - copies at most wide_units units of the wide text (up to its
 * terminator) into out (out_size bytes, room for the NUL included); a unit
 * above 0xff becomes '?'. Returns the bytes written without the NUL, or -1
 * when the text was cut. */
static inline long inet_narrow(const inet_char *wide, size_t wide_units, char *out,
                               size_t out_size)
{
    size_t i = 0;
    if (!out_size)
        return -1;
    for (; i < wide_units && wide[i]; i++) {
        if (i + 1 >= out_size) {
            out[i] = '\0';
            return -1;
        }
        out[i] = wide[i] > 0xff ? '?' : (char)wide[i];
    }
    out[i] = '\0';
    return (long)i;
}

/* inet_wide_len - units before the terminator. */
static inline size_t inet_wide_len(const inet_char *wide)
{
    size_t n = 0;
    while (wide[n])
        n++;
    return n;
}

#endif /* FV_PLATFORM_INET_H */
