/*
 * login.h - the login engine: the alive check and what one login leaves for
 * the next (and, later, the login decision flow, the sign-on dispatch and
 * logout).
 *
 * The engine reads and writes two records of the session: fv_service
 * (connect/service/service.h: the transport, the identity in use, the
 * network of the last login) and login_state below; never the session.
 */
#ifndef FV_LOGIN_H
#define FV_LOGIN_H

#include <stddef.h>
#include <stdint.h>

struct http_handle;
struct http_page;

/* ---- What one login leaves for the next ---- */

/* The login state of a session: the logout address, the WISPr data of the
 * current hotspot, a template waiting for credentials, the credentials the
 * user typed in, the notice check and the last result. Every text owned;
 * the passwords and user names wiped when released. */
struct login_state {
    char *logout_url;
    char *location_name;   /* WISPr LocationName */
    char *access_location; /* WISPr AccessLocation */
    char *hotspot_message; /* WISPr ReplyMessage of the last sign-on */
    int32_t wispr_result;  /* 0: signed on by WISPr, else the form login was used */
    char *pending_template;
    char *cred_user;
    char *cred_password;
    uint32_t cred_upload;  /* 1: the user allowed uploading the credentials */
    char notice_bssid[18]; /* BSSID of the last notice check, or empty */
    uint32_t notice_seen;
    int32_t login_result;
};

/* login_state_cleanup - releases every text of the record (credentials
 * wiped first) and zeroes it. */
void login_state_cleanup(struct login_state *login);

/* login_set_credential - replaces the credentials with copies of user and
 * password (either may be none) and sets cred_upload to 1 when upload is
 * non-zero, else 0 (DEZedarurSetCredential). Returns 0. */
int login_set_credential(struct login_state *login, const char *user, const char *password,
                         int upload);

/* login_can_log_out - 1 when a logout URL is known, else 0. */
int login_can_log_out(const struct login_state *login);

/* login_hotspot_message - a new copy of the hotspot's last reply message,
 * or none (no record, no message, or memory short). */
char *login_hotspot_message(const struct login_state *login);

/* ---- The alive check ---- */

/* Stages of the alive check (the a parameter). */
#define ALIVE_STAGE_LOGOUT 0 /* after logout */
#define ALIVE_STAGE_BEFORE 1 /* before sign-on, and during a probe */
#define ALIVE_STAGE_AFTER 2  /* after sign-on */
#define ALIVE_STAGE_NOTICE 3 /* notice check on a new access point */

/* Results of the alive check. */
#define ALIVE_NOTICE 1      /* alive, and the service has a notice */
#define ALIVE_OK 0          /* alive */
#define ALIVE_NOT_ALIVE (-1) /* the answer came from elsewhere or is no alive answer */
#define ALIVE_FETCH_FAILED (-2)

/* alive_check - fetches the alive page of the stage's host with a fresh
 * random identifier and judges the answer. ssid (ssid_len bytes), bssid,
 * title, heading, domain and location may each be none; follow is the
 * redirect flag (1 only after sign-on). The page holds the answer after.
 * Returns one of the ALIVE_ results. */
int alive_check(struct http_handle *http, struct http_page *page, const uint8_t *ssid,
                size_t ssid_len, const char *bssid, uint32_t stamp, int stage, int follow,
                const char *title, const char *heading, const char *domain,
                const char *location);

/* alive_check_fetched - alive_check that also gives the fetch's request
 * result in *fetched (0, -1 or the platform's number; may be none). */
int alive_check_fetched(struct http_handle *http, struct http_page *page, const uint8_t *ssid,
                        size_t ssid_len, const char *bssid, uint32_t stamp, int stage,
                        int follow, const char *title, const char *heading, const char *domain,
                        const char *location, int *fetched);

/* alive_verdict - the judgement of a fetched alive page, a function of the
 * page and the request alone: fetched is the request's result, url the
 * requested URL, id the identifier sent. A failed fetch gives
 * ALIVE_FETCH_FAILED; a page whose final URL is not url, or whose body does
 * not begin with "<alive ", or whose tag does not echo id (hex, the last
 * "id..." attribute) gives ALIVE_NOT_ALIVE; else ALIVE_NOTICE when the last
 * "notify..." attribute reads as 1, ALIVE_OK otherwise. Each verdict but
 * the alive ones is logged. */
int alive_verdict(int fetched, const struct http_page *page, const char *url, unsigned id);

#endif /* FV_LOGIN_H */
