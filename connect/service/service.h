/*
 * service.h - the cloud service client: the request signature, the shared
 * query parameters and the URLs of the service requests.
 */
#ifndef FV_SERVICE_H
#define FV_SERVICE_H

#include <stddef.h>
#include <stdint.h>

struct fv_session;

/* Sizes of the URL buffers, the NUL included. */
#define SERVICE_URL_LONG 256  /* notify, message, url_message, logoff_info */
#define SERVICE_URL_SHORT 128 /* get, put, log_upload */
#define LOG_PARAM_SIZE 70

/* compute_signature - the request signature of an identity: HMAC-SHA1 of
 * the UUID text under the second half of the 32-byte key, Base64 without
 * its line feed, URL-escaped. Returns a new text for "sig=", or none (uuid
 * or key none, or memory short). */
char *compute_signature(const char *uuid, const uint8_t *key);

/* append_log_param - writes "&l=1s" and the recorded SSID into buf (of size
 * bytes) while the core log is on and holds a record; the empty text when
 * the record is empty or the parameter does not fit. Leaves buf untouched
 * while the core log is off or uploading, so callers clear it first. */
void append_log_param(char *buf, size_t size);

/* build_url - formats a URL into buf of size bytes. A URL that does not fit
 * is refused (a cut URL is a wrong request): -1, logged, buf empty. */
int build_url(char *buf, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/* The URLs of the signed requests, each in a buffer of its size:
 * notify (with the log parameter), message and url_message (path names the
 * request), get of a data item, put, logoff_info and log_upload. 0, or -1
 * when it does not fit or the session has no signature. */
int service_url_notify(const struct fv_session *s, const char *signature, char *buf,
                       size_t size);
int service_url_message(const struct fv_session *s, const char *path, char *buf, size_t size);
int service_url_get(const struct fv_session *s, const char *name, char *buf, size_t size);
int service_url_put(const struct fv_session *s, char *buf, size_t size);
int service_url_logoff_info(const struct fv_session *s, char *buf, size_t size);
int service_url_log_upload(const struct fv_session *s, char *buf, size_t size);
/* service_url_register - the base URL and "register"; no query. */
int service_url_register(char *buf, size_t size);

#endif /* FV_SERVICE_H */
