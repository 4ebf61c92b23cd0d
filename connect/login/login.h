/*
 * login.h - the login engine: the alive check (and, later, the login
 * decision flow, the sign-on dispatch and logout).
 */
#ifndef FV_LOGIN_H
#define FV_LOGIN_H

#include <stddef.h>
#include <stdint.h>

struct http_handle;
struct http_page;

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

#endif /* FV_LOGIN_H */
