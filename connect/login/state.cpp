// What one login leaves for the next, and the host's setters and getters
// of it.
#include "connect/login/login.h"

#include "platform/system/system.h"

#include <string.h>

// Releases, replaces and reads the login_state that login_run fills and login_logout uses; zeroing
// the record after the release leaves no dangling pointers for a later call.
void login_state_cleanup(struct login_state *login)
{
    fv_free(login->logout_url);
    fv_free(login->location_name);
    fv_free(login->access_location);
    fv_free(login->hotspot_message);
    fv_free(login->pending_template);
    fv_str_clear_free(login->cred_user);
    fv_str_clear_free(login->cred_password);
    memset(login, 0, sizeof(*login));
}

int login_set_credential(struct login_state *login, const char *user, const char *password,
                         int upload)
{
    // The old texts go first, so user and password must not point into this record.
    // pending_template stays: the next login_run on the same SSID fills it with these values.
    fv_str_clear_free(login->cred_user);
    fv_str_clear_free(login->cred_password);
    login->cred_user = fv_strdup(user);
    login->cred_password = fv_strdup(password);
    login->cred_upload = upload ? 1 : 0;
    return 0;
}

int login_can_log_out(const struct login_state *login)
{
    return login->logout_url ? 1 : 0;
}

char *login_hotspot_message(const struct login_state *login)
{
    if (!login || !login->hotspot_message)
        return nullptr;
    // The caller owns the copy, which outlives the next login_run dropping the message.
    return fv_strdup(login->hotspot_message);
}
