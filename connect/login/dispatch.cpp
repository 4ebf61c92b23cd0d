// The portal sign-on dispatch: WISPr first, which works wherever the
// portal's page carries a gateway message, then the form login, one step
// of the script after another. Neither fetches a page of its own first:
// both start from the page the last request left.
#include "connect/login/login.h"

#include "connect/log/log.h"
#include "connect/service/service.h"
#include "connect/uam/uam.h"
#include "connect/wispr/wispr.h"
#include "platform/system/system.h"

static void drop_text(char **text)
{
    fv_free(*text);
    *text = nullptr;
}

int portal_sign_on(struct fv_service *service, struct login_state *login,
                   const char *instructions, char **title, char **heading, char **login_url)
{
    const char *position = instructions ? instructions : "";
    int ret;

    ret = wispr_login(service->http, service->page, position, &login->logout_url,
                      &login->location_name, &login->access_location, &login->hotspot_message,
                      login_url);
    login->wispr_result = ret;
    if (ret == 0) {
        eprintf("WISPr login complete.\n");
        return 0;
    }
    drop_text(title);
    drop_text(heading);
    drop_text(login_url);

    // Every step runs, whatever the one before gave; the first one also on
    // an empty text. A place keeps the first value a step reported.
    do {
        ret = uam_login(service->http, service->page, &position, *title ? nullptr : title,
                        *heading ? nullptr : heading, *login_url ? nullptr : login_url);
    } while (*position);
    eprintf("UAM login complete.\n");
    return ret;
}
