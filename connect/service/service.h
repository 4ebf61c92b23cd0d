/*
 * service.h - the cloud service client: the identity in use and its
 * request signature, the shared query parameters, the URLs of the service
 * requests, the registration data and the registration request, the
 * notifications and messages, the data items and the credential upload,
 * and the core-log upload.
 *
 * The requests read two small records that the session (connect/core)
 * embeds, never the session itself: fv_service, what every service request
 * reads (the transport and its page, the identity in use, the network of
 * the last login), and fv_device, the device's own identity and the
 * registration data that the registration request sends.
 */
#ifndef FV_SERVICE_H
#define FV_SERVICE_H

#include "base/dezedarur_base.h"

#include <stddef.h>
#include <stdint.h>

struct http_handle;
struct http_page;

#define FV_KEY_SIZE 32 /* bytes of a device or anonymous key */
#define FV_ANONYMOUS_UUID "00000000-0000-0000-0000-000000000000"

/* One registration element: a name and its XML-escaped value. */
struct element_node {
    struct element_node *next;
    char *name;
    char *value;
};

/* What the service requests read. The session owns what is marked owned;
 * active_uuid and active_key refer to the device's identity (fv_device) or
 * to the anonymous one. */
struct fv_service {
    struct http_handle *http;  /* owned: the transport, agent carrying active_uuid */
    struct http_page *page;    /* owned: FV_PAGE_CAPACITY bytes, shared by every fetch */
    const char *active_uuid;   /* the UUID text in use; not owned */
    const uint8_t *active_key; /* FV_KEY_SIZE bytes of the key in use; not owned */
    char *signature;           /* owned: compute_signature of the two, or none */

    /* The network of the last login (set by the login flow). */
    uint8_t *ssid;       /* owned: 0 to 32 raw bytes */
    uint32_t ssid_len;
    char ssid_hex[65];   /* ssid as lowercase hex */
    char *bssid;         /* owned: as the host gave it */
    uint32_t attempt_stamp;
    int32_t alive_stage;
};

/* The device's own identity and what registration sends. */
struct fv_device {
    char *device_uuid;   /* owned: as the host passed it */
    uint8_t *device_key; /* owned: FV_KEY_SIZE bytes, wiped when freed */
    uint32_t device_type[4];
    struct element_node *elements;   /* owned: "locale", "devicename", the host's */
    struct element_node *properties; /* owned: "model" */
};

/* service_cleanup - releases what the record owns (page, transport,
 * signature, ssid, bssid) and zeroes it; the identity references are
 * cleared. */
void service_cleanup(struct fv_service *service);

/* device_cleanup - releases what the record owns (the key wiped first) and
 * zeroes it. */
void device_cleanup(struct fv_device *device);

/* service_anonymous_key - the anonymous identity's key (the FV_ANONYMOUS_KEY
 * setting, already checked) decoded into out. 0, or -1 when memory runs
 * out. */
int service_anonymous_key(uint8_t out[FV_KEY_SIZE]);

/* ---- Registration elements (elements.cpp) ---- */

/* element_set - sets name to the XML-escaped value in a list: replaced in
 * place when the name is there, else a new node in front. 0, or -1 (name
 * or value none, or memory short; the list is then unchanged). */
int element_set(struct element_node **list, const char *name, const char *value);
/* element_find - the node of name in a list, or none. */
struct element_node *element_find(struct element_node *list, const char *name);
/* elements_free - releases every node of a list; none is fine. */
void elements_free(struct element_node *list);

/* The host's setters: locale (at most 16 characters), device name (63) and
 * model (128, a property); a text absent or too long logs "Invalid
 * locale.\n", "Invalid devicename.\n" or "Invalid model.\n" and gives -1.
 * device_set_element sets any element, without a limit. 0 or -1. */
int device_set_locale(struct fv_device *device, const char *locale);
int device_set_devicename(struct fv_device *device, const char *name);
int device_set_model(struct fv_device *device, const char *model);
int device_set_element(struct fv_device *device, const char *name, const char *value);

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
 * when it does not fit or the record has no signature. */
int service_url_notify(const struct fv_service *s, const char *signature, char *buf,
                       size_t size);
int service_url_message(const struct fv_service *s, const char *path, char *buf, size_t size);
int service_url_get(const struct fv_service *s, const char *name, char *buf, size_t size);
int service_url_put(const struct fv_service *s, char *buf, size_t size);
int service_url_logoff_info(const struct fv_service *s, char *buf, size_t size);
int service_url_log_upload(const struct fv_service *s, char *buf, size_t size);
/* service_url_register - the base URL and "register"; no query. */
int service_url_register(char *buf, size_t size);

/* ---- Requests (request.cpp) ---- */

/* service_fetch - the signed GET of url into the record's page (follow 1,
 * close 0, ignore_cert 0, no extra headers; quiet: without the request
 * layer's log lines) and the check that the answer came from url itself.
 * 0, or -1 after "Fetch failed: %s\n" or "Apparently redirected to %s\n"
 * (a captive portal answering in the service's place). */
int service_fetch(struct fv_service *s, const char *url, int quiet);

/* service_msg_body - the body of a POST request to the service: "msg="
 * and the url_escape of document. 0 with the new text in *body; -1 when
 * the escaping failed, -2 when the body could not be allocated. The
 * document may hold a key or a password: every copy made is wiped. */
int service_msg_body(const char *document, char **body);

/* service_post - posts body to url on the record's transport (follow 1,
 * ignore_cert 0, form content type); no redirect check. The request
 * layer's result. */
int service_post(struct fv_service *s, const char *url, const char *body);

/* ---- Device registration (register.cpp) ---- */

#define REGISTER_DOCUMENT_SIZE 1024 /* the document and its NUL */
#define REGISTER_FAILED 255          /* no result: the request or its answer failed */

/* registration_document - the registration document of the device into
 * out (REGISTER_DOCUMENT_SIZE bytes): the head with the UUID, the Base64
 * key and the type words, the elements in list order, the properties when
 * there are any, the closing tag. 0, or -1 (logged by the step that did
 * not fit, or the key's encoding) with out wiped. */
int registration_document(const struct fv_device *device, char *out);

/* registration_answer - the result code of a registration answer (len
 * bytes, NUL-terminated after them): REG_OK, REG_PENDING or REG_ERROR by
 * its start, else REGISTER_FAILED. *message and, when url is given, *url
 * receive the new texts of the "message" and "url" elements (none when
 * missing), both none for REGISTER_FAILED. */
int registration_answer(const char *answer, uint32_t len, char **message, char **url);

/* service_register - sends the registration of the device over the
 * record's transport and reads the answer (DEZedarurRegister,
 * DEZedarurRegisterUrl): REG_OK, REG_PENDING, REG_ERROR or
 * REGISTER_FAILED. message is required, url may be none; they receive what
 * registration_answer gives, none on every failure. */
int service_register(struct fv_service *s, const struct fv_device *device, char **message,
                     char **url);

/* ---- Notifications and messages (notify.cpp) ---- */

/* The two kinds of service message. */
#define MESSAGE_TEXT 0 /* "message", its "text" element */
#define MESSAGE_URL 1  /* "url_message", its "url" element */

/* notify_flags - the notice flag word (FV_NOTICE_) of a notify answer of
 * len bytes: every marker found anywhere in it, the log flag only for a
 * "log" element of exactly "1". -1 ("Not a notify tag\n") unless the
 * answer begins with "<notify". */
int notify_flags(const char *answer, uint32_t len);

/* message_answer - the value of the kind's element of a message answer of
 * len bytes, as a new text; none ("Not a message tag\n") unless the answer
 * begins with "<message", or when the element is missing. */
char *message_answer(const char *answer, uint32_t len, int kind);

/* service_notify - the notify request with a signature computed afresh
 * from the identity in use (DEZedarurNotifications): the flag word, or -1
 * on any failure. */
int service_notify(struct fv_service *s);

/* service_message - the message request of a kind (DEZedarurMessage,
 * DEZedarurUrlMessage): the message as a new text, or none on any failure
 * and when there is no message. Another kind logs "invalid message
 * type.\n". */
char *service_message(struct fv_service *s, int kind);

/* ---- Data items and the credential upload (data.cpp) ---- */

#define PROFILE_DOCUMENT_SIZE 512 /* the credential profile and its NUL */
#define CREDENTIAL_ITEM "credential/xml/1"

/* data_content - the bytes of a get-data answer of len bytes: the Base64
 * value of its "content" element, decoded. New bytes (at least one byte
 * allocated, so an empty item is not none) and their count in *count, or
 * none with *count 0 when there is no content element or it does not
 * decode. */
uint8_t *data_content(const char *answer, uint32_t len, uint32_t *count);

/* service_get_data - the data item name (inserted in the URL unchanged)
 * of this device (DEZedarurGetData): new bytes and their count in *count,
 * or none with *count 0 on any failure. */
uint8_t *service_get_data(struct fv_service *s, const char *name, int *count);

/* service_put_data - stores count bytes of data as the item name
 * (DEZedarurPutData). *message first receives none, then the answer's
 * "message" element when there is one. 0, -1 on a local failure, or the
 * request layer's number when the POST failed. */
int service_put_data(struct fv_service *s, const char *name, const uint8_t *data, int count,
                     char **message);

/* profile_document - the credential profile of a network (ssid_hex) with
 * the user name and password (either may be none, both XML-escaped) into
 * out (PROFILE_DOCUMENT_SIZE bytes); with_password 0 leaves the password
 * element out (the form that is logged). 0, or -1 when an escape fails or
 * the document does not fit (out then wiped). */
int profile_document(const char *ssid_hex, const char *user, const char *password,
                     int with_password, char *out);

/* service_post_login - uploads the credentials the user allowed to upload
 * as the item CREDENTIAL_ITEM, under the device identity only
 * (DEZedarurPostLogin; user, password and upload are the login state's).
 * 0 when there is nothing to upload or it was sent (whatever the answer),
 * -1 when there is no network of a login or the profile cannot be made. */
int service_post_login(struct fv_service *s, const struct fv_device *device, const char *user,
                       const char *password, uint32_t upload);

/* ---- The logout information (logoff_info.cpp) ---- */

/* http_get_logout_info - asks the service for the logout URL of the
 * network of the last login (ssid_hex, bssid). A new text, or none when
 * the request cannot be made or fails, or the answer names no URL. */
char *http_get_logout_info(const struct fv_service *service);

/* ---- The core-log upload (upload.cpp) ---- */

/* corelog_upload - sends the core log to the log host over the record's
 * transport and empties it. 0 when nothing was to be sent or it was sent,
 * -1 when the request failed (the log stays for a later attempt). */
int corelog_upload(struct fv_service *service);

/* upload_boundary - 64 random characters of the multipart boundary
 * alphabet, none of whose occurrences is in text (of text_len bytes).
 * Returns 0, or -1 when no random bytes could be had. */
int upload_boundary(char out[65], const char *text, size_t text_len);

#endif /* FV_SERVICE_H */
