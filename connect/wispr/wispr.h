/*
 * wispr.h - the WISPr smart-client: the gateway's messages read from the
 * WISPAccessGatewayParam block of a page, the sign-on (discovery, Proxy
 * messages, the login post, the authentication reply and its polling) and
 * the logoff.
 *
 * The readers are pure functions of a text: they take [begin, end) of a
 * gateway block that is NUL-terminated at or after end (a page buffer
 * always is), read it with the XML helpers (names without regard to case
 * and as prefixes, no nesting understood) and log the message's dump.
 * Each field is looked up from just after the message's opening tag to the
 * end of the block, so a field is not confined to its own element.
 *
 * The sign-on and logoff work on the transport handle and page they are
 * given, never on a session. Every text given back comes from fv_malloc
 * and belongs to the caller.
 */
#ifndef FV_WISPR_H
#define FV_WISPR_H

#include <stddef.h>
#include <stdint.h>

struct http_handle;
struct http_page;

/* Codes of the WISPr protocol the sign-on acts on. */
#define WISPR_MT_PROXY_NOTIFICATION 110
#define WISPR_MT_LOGOFF_NOTIFICATION 130
#define WISPR_RC_LOGIN_SUCCEEDED 50
#define WISPR_RC_PROXY_DETECTION 200
#define WISPR_RC_AUTH_PENDING 201
#define WISPR_RC_LOGOFF_SUCCEEDED 150

/* Limits of the sign-on. */
#define WISPR_DISCOVERY_REDIRECTS 20 /* redirect pages before the login post */
#define WISPR_PROXY_MAX 10           /* Proxy messages; the tenth ends the sign-on */
#define WISPR_POLL_MAX 50            /* fetches of the login-results URL */
#define WISPR_REPLY_REDIRECTS 20     /* redirect pages in a row after the post or a poll */
#define WISPR_DELAY_CAP 60           /* seconds of one gateway delay at most */

/* The Redirect message; texts entity-decoded and owned, none when absent;
 * numbers 0 when absent. */
struct wispr_redirect {
    char *access_procedure;
    char *access_location;
    char *location_name;
    char *login_url;
    char *abort_login_url;
    uint32_t message_type;
    uint32_t response_code;
};

/* The AuthenticationReply or AuthenticationPollReply message. */
struct wispr_auth_reply {
    uint32_t message_type;
    uint32_t response_code;
    char *reply_message;
    char *login_results_url;
    char *logoff_url;
    uint32_t delay; /* seconds */
};

/* The Proxy message. */
struct wispr_proxy {
    uint32_t message_type;
    uint32_t response_code;
    char *next_url;
    uint32_t delay; /* seconds */
};

/* The LogoffReply message. */
struct wispr_logoff_reply {
    uint32_t message_type;
    uint32_t response_code;
};

/* ---- The messages ---- */

/* wispr_find_block - the gateway block of a page body of length bytes
 * (NUL-terminated after them): its start, just after the first opening tag
 * "WISPAccessGatewayParam", or none when there is none. *block_end
 * receives the position just after its closing tag, or body + length when
 * it has none. */
const char *wispr_find_block(const char *body, uint32_t length, const char **block_end);

/* wispr_parse_redirect - fills *redirect from the first "Redirect" tag of
 * the block [begin, end) and logs its dump. 0 when the tag was found; -1
 * without a record or a tag (the record is then untouched). The record is
 * zero-filled first: release earlier texts with wispr_redirect_clear. */
int wispr_parse_redirect(const char *begin, const char *end, struct wispr_redirect *redirect);

/* wispr_parse_auth_reply - the same for the first "AuthenticationReply"
 * tag, or when there is none the first "AuthenticationPollReply". */
int wispr_parse_auth_reply(const char *begin, const char *end, struct wispr_auth_reply *reply);

/* wispr_parse_proxy - the same for the first "Proxy" tag; logs the Proxy
 * dump. */
int wispr_parse_proxy(const char *begin, const char *end, struct wispr_proxy *proxy);

/* wispr_parse_logoff_reply - the same for the first "LogoffReply" tag;
 * logs the LogoffReply dump. */
int wispr_parse_logoff_reply(const char *begin, const char *end,
                             struct wispr_logoff_reply *reply);

/* wispr_redirect_clear, wispr_auth_reply_clear, wispr_proxy_clear -
 * release the texts of a record and zero it; none is fine. */
void wispr_redirect_clear(struct wispr_redirect *redirect);
void wispr_auth_reply_clear(struct wispr_auth_reply *reply);
void wispr_proxy_clear(struct wispr_proxy *proxy);

/* wispr_shown - how a text field stands in a log line: an absent one as
 * "(null)". */
const char *wispr_shown(const char *text);

/* ---- Sign-on and logoff ---- */

/* wispr_login - signs on from the page that page holds with the first
 * step of the login script text (its "UserName", "Password", domains and
 * certificate flag): walks to the gateway's Redirect message (redirect
 * pages and Proxy messages), posts the credentials to its LoginURL when
 * check_auth_domain allows it, and reads the authentication reply, polling
 * while it is pending. The form's originating server is the setting
 * FV_WISPR_ORIGIN.
 *
 * The places (each may be none; a text held there is released before it
 * is replaced): logout_url receives a copy of the reply's LogoffURL, only
 * on success; location_name and access_location a copy of the Redirect
 * message's, when it had one; hotspot_message the ReplyMessage of the last
 * reply read, or none; login_url the Redirect message's LoginURL, or none.
 * All but logout_url are written on every way out once the script's step
 * was read.
 *
 * Returns 0 when signed on (response code 50), and also when the gateway
 * gave no verdict after the post (no block and no next address, no
 * authentication reply, or still pending after WISPR_POLL_MAX polls, or
 * WISPR_REPLY_REDIRECTS redirect pages in a row): the caller's alive check
 * decides then. -1 when it failed before the post or the gateway refused
 * with code 0; the request's result when the post or a redirect page after
 * it failed; 201 when a pending login could not be polled; else the
 * gateway's response code. */
int32_t wispr_login(struct http_handle *handle, struct http_page *page, const char *script,
                    char **logout_url, char **location_name, char **access_location,
                    char **hotspot_message, char **login_url);

/* wispr_logoff - fetches logoff_url (following redirects) and reads the
 * gateway's LogoffReply: 0 for message type 130 with response code 150,
 * -1 otherwise (a failed fetch, no block, no LogoffReply, another code). */
int wispr_logoff(struct http_handle *handle, struct http_page *page, const char *logoff_url);

#endif /* FV_WISPR_H */
