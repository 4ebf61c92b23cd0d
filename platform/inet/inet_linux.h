/*
 * inet_linux.h - internals of the libcurl backend of inet.h shared by its
 * files: the handle records and the certificate checks.
 */
#ifndef FV_PLATFORM_INET_LINUX_H
#define FV_PLATFORM_INET_LINUX_H

#include "platform/inet/inet.h"

#include <curl/curl.h>
#include <openssl/x509.h>

/* Kinds of handle; distinct values catch a handle of the wrong kind. */
#define INET_KIND_SESSION 0x5e551011u
#define INET_KIND_CONNECTION 0xc0111ec7u
#define INET_KIND_REQUEST 0x4e9ae571u

/* What every handle starts with. */
struct inet_handle {
    uint32_t kind;
    uint32_t connect_timeout; /* ms */
    uint32_t send_timeout;
    uint32_t receive_timeout;
};

/* One curl transfer: an easy handle in a multi handle of its own, so that a
 * nested request (made while another one of the session is open) never
 * drives the other's transfer. hold keeps the one chunk of body that did
 * not fit into the reader's buffer. The session keeps one for reuse, with
 * its TLS sessions and DNS entries. */
struct inet_transfer {
    CURL *easy;
    CURLM *multi;
    /* The request using it, none while idle. TLS contexts point here, not
     * at a request: a connection kept in the multi handle outlives the
     * request that opened it. */
    struct inet_request *owner;
    char hold[CURL_MAX_WRITE_SIZE];
};

struct inet_session {
    struct inet_handle h;
    char *agent;
    CURLSH *share;                /* cookies, TLS sessions, DNS */
    struct curl_slist *resolve;   /* FV_RESOLVE entries */
    X509_STORE *store;            /* trusted CAs, made at the first TLS handshake */
    struct inet_transfer *idle;   /* kept for the next request */
    uint32_t children;
};

struct inet_connection {
    struct inet_handle h;
    struct inet_session *session;
    char *host;
    uint16_t port;
    char *user;     /* none: no credentials */
    char *password;
    uint32_t children;
};

struct inet_request {
    struct inet_handle h;
    struct inet_connection *conn;
    uint32_t flags;
    uint32_t security_flags;
    int http10;
    char *verb;
    char *url;          /* what curl fetches: the object percent-encoded */
    char *plain_url;    /* the request's URL as the platform reports it */
    char *accept;       /* "Accept: ..." from accept_types, or none */
    char *referrer;
    struct inet_transfer *xfer;
    struct curl_slist *headers;

    /* The exchange. */
    int in_multi;
    int headers_final;  /* the final response's headers are in */
    int done;           /* curl finished the transfer */
    CURLcode result;
    uint32_t failure;   /* a time-out ends the request for good */
    int connected;      /* the current hop's connection is up */
    uint64_t last_activity;
    curl_off_t last_upload;
    long status;
    char *location;       /* Location of the final response */
    char *block_location; /* Location of the response being read */
    int block_challenge;  /* it asked for authentication */
    int auth_tried;
    int blocks;           /* response header blocks seen */
    int oom;              /* a callback ran out of memory */

    /* The body: at most one chunk held, then curl is paused. */
    size_t hold_off;
    size_t hold_len;
    int paused;
    char *reader;       /* the caller's buffer during a read */
    size_t reader_room;
    size_t reader_got;

    /* TLS. */
    int verify_peer;    /* the chain is checked */
    int verify_name;    /* and the host name, exactly */
    X509 *leaf;         /* the server's certificate of the last handshake */
    int verify_error;   /* the first X509_V_ERR_ of the last handshake */
};

/* inet_set_error - records the thread's error number; returns 0 for the
 * caller's failure result. */
int inet_set_error(uint32_t error);

/* inet_tls_setup - the SSL_CTX callback of curl: puts the session's CA
 * store into the context and the certificate checks of the transfer's
 * request. */
CURLcode inet_tls_setup(CURL *easy, void *ssl_ctx, void *transfer);

/* inet_tls_error - the error number of a verification failure recorded in
 * the request, 0 when there is none. */
uint32_t inet_tls_error(const struct inet_request *req);

/* inet_certificate - fills info from the request's server certificate.
 * Returns 0 or an error number. */
uint32_t inet_certificate(const struct inet_request *req, struct inet_certificate_info *info);

/* inet_store_free - releases a session's CA store; none is ignored. */
void inet_store_free(X509_STORE *store);

#endif /* FV_PLATFORM_INET_LINUX_H */
