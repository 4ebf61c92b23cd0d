// Logout: a WISPr logoff where WISPr signed on, else a fetch of the logout
// URL; the device counts as logged out once the alive check no longer
// reaches the Internet.
#include "connect/login/login.h"

#include "connect/http/http.h"
#include "connect/log/log.h"
#include "connect/service/service.h"
#include "connect/wispr/wispr.h"
#include "platform/system/system.h"

// Checks after the logout: the wait doubles from 2 seconds; after the one
// of 4 seconds comes the last check.
#define RETEST_LAST 4

int login_logout(struct fv_service *service, struct login_state *login)
{
    if (!login->logout_url) {
        eprintf("No logout_url, cannot log out\n");
        return -1;
    }

    int logged_off = -1;
    if (login->wispr_result == 0) {
        logged_off = wispr_logoff(service->http, service->page, login->logout_url);
        if (logged_off != 0)
            eprintf("wispr_logoff returned failure\n");
    } else {
        int fetched = http_get(service->http, login->logout_url, service->page, 1, 0, 0, nullptr);
        if (fetched != 0) {
            eprintf("Fetch failed: %s\n", http_error_text(fetched));
            return -1;
        }
    }

    // A gateway that confirmed the logoff needs no check; otherwise the
    // Internet being out of reach is the proof.
    for (int delay = 1; logged_off != 0;) {
        service->alive_stage = ALIVE_STAGE_LOGOUT;
        int alive = alive_check(service->http, service->page, service->ssid, service->ssid_len,
                                service->bssid, service->attempt_stamp, ALIVE_STAGE_LOGOUT, 0,
                                nullptr, nullptr, nullptr, nullptr);
        if (alive < 0)
            break;
        eprintf("Log out was not successful\n");
        if (delay >= RETEST_LAST)
            return -1;
        delay *= 2;
        eprintf("Will retest connecion in %d seconds\n", delay);
        sys_sleep(static_cast<uint32_t>(delay) * 1000);
    }
    eprintf("Logout successful\n");
    fv_free(login->logout_url);
    login->logout_url = nullptr;
    return 0;
}
