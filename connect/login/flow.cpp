// The login decision flow: one call of DEZedarurLogin from the alive checks
// to the verdict. Whether the network is already online, whether the
// service has a notice for this access point, and, behind a portal, one
// source of login instructions after another until one signs on, the
// confirming alive check deciding.
#include "connect/login/login.h"

#include "base/hex.h"
#include "connect/directory/directory.h"
#include "connect/html/html.h"
#include "connect/log/log.h"
#include "connect/log/logmask.h"
#include "connect/service/service.h"
#include "connect/store/store.h"
#include "connect/uam/uam.h"
#include "platform/system/system.h"

#include <string.h>

// What the ladder hands on: a rung signed on and the confirmation follows.
#define SIGNED_ON (-1)

// A secret registered with the log masking for this call.
struct secret_node {
    struct secret_node *next;
    char *text;
};

// The values that live for one call; all released at its end.
struct login_call {
    struct fv_service *service;
    struct login_state *login;
    const uint8_t *ssid; // as given; none without an SSID
    size_t ssid_len;
    const char *bssid;
    char display[SSID_TEXT_BYTES + 1];
    char hex[2 * SSID_TEXT_BYTES + 1];
    int32_t cred_id;
    int result;
    // The rung's texts in hand: instructions, user name, password.
    char *text;
    char *user;
    char *password;
    // What the sign-ons reported, kept for the confirmation of a later rung.
    char *title;
    char *heading;
    char *login_url;
    // The template of rung 5, for rung 6.
    char *dir_template;
    struct secret_node *secrets;
};

void ssid_display_text(const uint8_t *ssid, size_t ssid_len, char out[SSID_TEXT_BYTES + 1])
{
    size_t n = ssid_len < SSID_TEXT_BYTES ? ssid_len : SSID_TEXT_BYTES;
    for (size_t i = 0; i < n; i++)
        out[i] = ssid[i] >= 0x20 && ssid[i] <= 0x7e ? static_cast<char>(ssid[i]) : '?';
    out[n] = '\0';
}

void ssid_hex_text(const uint8_t *ssid, size_t ssid_len, char out[2 * SSID_TEXT_BYTES + 1])
{
    hex_encode(ssid, ssid_len < SSID_TEXT_BYTES ? ssid_len : SSID_TEXT_BYTES, out);
}

/* ---- Secrets of the call ---- */

// secret_use - masks secret (len bytes) in every log line until the call
// ends. 0, or -1 when memory ran out: the secret must then not be used.
static int secret_use(struct login_call *c, const char *secret, size_t len)
{
    if (!secret || !len)
        return 0;
    struct secret_node *node = static_cast<struct secret_node *>(fv_calloc(1, sizeof(*node)));
    char *copy = fv_strndup(secret, len);
    if (!node || !copy || logmask_register(copy) != 0) {
        fv_free(node);
        fv_str_clear_free(copy);
        eprintf("Allocation error (secret)\n");
        return -1;
    }
    node->text = copy;
    node->next = c->secrets;
    c->secrets = node;
    return 0;
}

static int password_use(struct login_call *c, const char *password)
{
    return secret_use(c, password, password ? strlen(password) : 0);
}

// has_word - name (len bytes) contains word, ASCII case ignored.
static bool has_word(const char *name, size_t len, const char *word)
{
    const size_t word_len = strlen(word);
    for (size_t i = 0; i + word_len <= len; i++) {
        size_t k = 0;
        while (k < word_len && (name[i + k] | 0x20) == word[k])
            k++;
        if (k == word_len)
            return true;
    }
    return false;
}

int script_password_values(const char *script, script_value_fn fn, void *ctx)
{
    for (const char *p = script; p && *p;) {
        const char *end = strchr(p, SCRIPT_SEPARATOR);
        if (!end)
            end = p + strlen(p);
        const char *eq = static_cast<const char *>(memchr(p, '=', static_cast<size_t>(end - p)));
        if (eq) {
            const size_t name_len = static_cast<size_t>(eq - p);
            if (has_word(p, name_len, "pass") || has_word(p, name_len, "pwd")) {
                int ret = fn(ctx, eq + 1, static_cast<size_t>(end - eq - 1));
                if (ret)
                    return ret;
            }
        }
        p = *end ? end + 1 : end;
    }
    return 0;
}

static int secret_value_use(void *call, const char *value, size_t value_len)
{
    return secret_use(static_cast<struct login_call *>(call), value, value_len);
}

// script_secrets_use - a script from the directory carries its
// credentials as they are: its passwords are masked. 0, or -1 when memory
// ran out.
static int script_secrets_use(struct login_call *c, const char *script)
{
    return script_password_values(script, secret_value_use, c);
}

static void secrets_release(struct login_call *c)
{
    while (c->secrets) {
        struct secret_node *next = c->secrets->next;
        logmask_unregister(c->secrets->text);
        fv_str_clear_free(c->secrets->text);
        fv_free(c->secrets);
        c->secrets = next;
    }
}

/* ---- Small steps ---- */

static void drop_text(char **text)
{
    fv_free(*text);
    *text = nullptr;
}

static void drop_secret(char **text)
{
    fv_str_clear_free(*text);
    *text = nullptr;
}

static void drop_credentials(struct login_state *login)
{
    drop_secret(&login->cred_user);
    drop_secret(&login->cred_password);
    login->cred_upload = 0;
}

// hand_release - the rung's instructions, user name and password.
static void hand_release(struct login_call *c)
{
    drop_secret(&c->text);
    drop_secret(&c->user);
    drop_secret(&c->password);
}

static uint32_t current_stamp(void)
{
    struct sys_time now;
    sys_utc_time(&now);
    return static_cast<uint32_t>(sys_time_to_unix(&now) - LOGIN_STAMP_EPOCH);
}

// sign_on - the instructions in hand to the portal; 1 when signed on.
static int sign_on(struct login_call *c)
{
    return portal_sign_on(c->service, c->login, c->text, &c->title, &c->heading,
                          &c->login_url) == 0;
}

// The directory lookups, with the identity in use and the network stored.
static char *template_lookup(struct login_call *c)
{
    struct fv_service *s = c->service;
    return dns_template_lookup(s->active_uuid, s->ssid, s->ssid_len, s->bssid,
                               s->attempt_stamp, s->active_key, &c->cred_id);
}

static char *script_lookup(struct login_call *c)
{
    struct fv_service *s = c->service;
    return dns_script_lookup(s->active_uuid, s->ssid, s->ssid_len, s->bssid, s->attempt_stamp,
                             s->active_key);
}

static char *probe_lookup(struct login_call *c)
{
    struct fv_service *s = c->service;
    return dns_probe_lookup(s->active_uuid, s->ssid, s->ssid_len, s->bssid, s->attempt_stamp,
                            s->active_key);
}

/* ---- The ladder ---- */

// fill_and_sign_on - the rung's template with its stored user name and
// password put in, then the sign-on, each step's failure logged (done and
// failed are the rung's lines). SIGNED_ON, LOGIN_NOT_DONE when the password
// could not be masked, or 0 when the rung did not sign on.
static int fill_and_sign_on(struct login_call *c, const char *done, const char *failed)
{
    if (password_use(c, c->password) != 0)
        return LOGIN_NOT_DONE;
    if (script_update(&c->text, c->user, c->password) != SCRIPT_UPDATE_OK) {
        eprintf("Failed in script_update\n");
        return 0;
    }
    if (sign_on(c)) {
        eprintf("%s", done);
        return SIGNED_ON;
    }
    eprintf("%s", failed);
    return 0;
}

// ladder - the sources of login instructions in their order. SIGNED_ON
// with the signing rung's values still in hand, or the call's result.
static int ladder(struct login_call *c)
{
    struct login_state *login = c->login;
    struct fv_service *s = c->service;
    int32_t script_id = 0;
    int ret;

    // 1. A template that waited for the user's credentials.
    if (login->pending_template && (login->cred_user || login->cred_password)) {
        if (password_use(c, login->cred_password) != 0)
            return LOGIN_NOT_DONE;
        char *text = login->pending_template;
        if (script_update(&text, login->cred_user, login->cred_password) == SCRIPT_UPDATE_OK) {
            login->pending_template = nullptr;
            c->text = text;
            if (sign_on(c)) {
                eprintf("Login complete: dns template, cred entry\n");
                return SIGNED_ON;
            }
            eprintf("Login failed: dns template, cred entry\n");
            return LOGIN_FAILED;
        }
    }

    // 2. A script stored on the device, with its stored credential.
    if (local_script_lookup(s->ssid_hex, &c->text, &script_id) != 0) {
        eprintf("Cannot retrieve local script [%d]\n", c->cred_id);
    } else if (read_credential(script_id, &c->user, &c->password) != 0) {
        eprintf("Cannot retrieve local credential [%d]\n", script_id);
    } else if ((ret = fill_and_sign_on(c, "Login complete: local script\n",
                                       "Failed to login using local script\n")) != 0) {
        return ret;
    }
    hand_release(c);
    c->cred_id = 0;

    // 3. The default stored credential with the directory's template.
    if (read_credential(0, &c->user, &c->password) != 0) {
        eprintf("Cannot retrieve default local credential [%d]\n", 0);
    } else {
        c->text = template_lookup(c);
        if (!c->text) {
            eprintf("INFO: DNS failure (template lookup)\n");
            c->result = LOGIN_FAILED;
        } else if (!*c->text) {
            eprintf("INFO: DNS failure (template lookup)\n");
        } else if ((ret = fill_and_sign_on(
                        c, "Login complete: default local creds, DNS template\n",
                        "Failed to login, default local creds, DNS template\n")) != 0) {
            return ret;
        }
        hand_release(c);
    }

    // 4. The directory's script, as it stands.
    c->text = script_lookup(c);
    if (!c->text) {
        eprintf("INFO: DNS failure (script lookup)\n");
        c->result = LOGIN_FAILED;
    } else if (*c->text) {
        if (script_secrets_use(c, c->text) != 0)
            return LOGIN_NOT_DONE;
        if (sign_on(c)) {
            eprintf("Login complete: dns script\n");
            return SIGNED_ON;
        }
    }
    hand_release(c);

    // 5. The directory's template with the stored credential it names.
    c->dir_template = template_lookup(c);
    if (!c->dir_template) {
        eprintf("INFO: DNS failure (template lookup)\n");
        c->result = LOGIN_FAILED;
    } else if (*c->dir_template && read_credential(c->cred_id, &c->user, &c->password) == 0) {
        if (password_use(c, c->password) != 0)
            return LOGIN_NOT_DONE;
        // A copy: the template itself stays for rung 6.
        c->text = fv_strdup(c->dir_template);
        if (c->text && script_update(&c->text, c->user, c->password) == SCRIPT_UPDATE_OK &&
            sign_on(c)) {
            eprintf("Login complete: dns template, local credentials\n");
            return SIGNED_ON;
        }
    }
    hand_release(c);

    // 6. Ask the user, through the host, for what the template needs.
    if (c->dir_template && *c->dir_template) {
        drop_secret(&login->cred_user);
        drop_secret(&login->cred_password);
        c->result = script_update(&c->dir_template, nullptr, nullptr);
        if (c->result == NEED_USERNAME || c->result == NEED_PASSWORD ||
            c->result == NEED_USERNAME_PASSWORD) {
            drop_text(&login->pending_template);
            login->pending_template = c->dir_template;
            c->dir_template = nullptr;
            return c->result;
        }
        return LOGIN_FAILED;
    }

    // 7. The probe: the directory's script run with the core log on, so
    // that the service learns what this portal does.
    c->text = probe_lookup(c);
    if (!c->text) {
        eprintf("INFO: DNS failure (probe lookup)\n");
        eprintf("INFO: Login failed\n");
        return LOGIN_FAILED;
    }
    if (*c->text) {
        corelog_probe_start();
        eprintf("INFO: Probing, SSID \"%s\" (%s) BSSID \"%s\"\n", c->display, c->hex,
                c->bssid ? c->bssid : "FFFFFFFFFFFF");
        // The script is logged as it stands: its passwords are masked first.
        if (script_secrets_use(c, c->text) != 0)
            return LOGIN_NOT_DONE;
        eprintf("INFO: probe script \"%s\"\n", c->text);
        s->alive_stage = ALIVE_STAGE_BEFORE;
        alive_check(s->http, s->page, c->ssid, c->ssid_len, c->bssid, s->attempt_stamp,
                    ALIVE_STAGE_BEFORE, 0, nullptr, nullptr, nullptr, nullptr);
        sign_on(c);
        corelog_record_ssid(s->ssid, s->ssid_len);
    }
    hand_release(c);
    if (c->result == LOGIN_FAILED) {
        eprintf("INFO: Login failed\n");
        return LOGIN_FAILED;
    }
    eprintf("INFO: No credentials available for this network\n");
    return NO_CREDENTIALS;
}

// confirm - the alive check after a sign-on, once repeated: 50, 51 or 100.
static int confirm(struct login_call *c)
{
    struct fv_service *s = c->service;
    char *domain = c->login_url ? url_host(c->login_url) : nullptr;
    int alive = 0;

    for (int round = 0; round < 2; round++) {
        s->alive_stage = ALIVE_STAGE_AFTER;
        alive = alive_check(s->http, s->page, c->ssid, c->ssid_len, c->bssid, s->attempt_stamp,
                            ALIVE_STAGE_AFTER, 1, c->title, c->heading, domain,
                            c->login->location_name);
        if (alive >= 0) {
            if (round > 0)
                eprintf("INFO: Connection is actually live after another alive check.\n");
            break;
        }
        if (round == 0)
            eprintf("INFO: Alive check after login failed - try again\n");
        else
            eprintf("INFO: Authentication failed; connection still not live\n");
    }
    fv_free(domain);
    if (alive < 0)
        return LOGIN_FAILED;
    return alive == ALIVE_NOTICE ? LOGIN_LIVE_NOTICE : LOGIN_LIVE;
}

// store_network - the network of this call becomes the session's. 0, or
// -1 when memory ran out (logged).
static int store_network(struct login_call *c)
{
    struct fv_service *s = c->service;
    drop_text(&s->bssid);
    fv_free(s->ssid);
    s->ssid = nullptr;
    s->ssid_len = 0;
    s->ssid_hex[0] = '\0';
    if (c->ssid) {
        s->ssid = static_cast<uint8_t *>(fv_memdup(c->ssid, c->ssid_len));
        if (!s->ssid) {
            eprintf("Allocation error (ssid)\n");
            return -1;
        }
        s->ssid_len = static_cast<uint32_t>(c->ssid_len);
        memcpy(s->ssid_hex, c->hex, sizeof(s->ssid_hex));
    }
    if (c->bssid) {
        s->bssid = fv_strdup(c->bssid);
        if (!s->bssid) {
            eprintf("Allocation error (bssid)\n");
            return -1;
        }
    }
    return 0;
}

// live_finish - the connection is live: said so, and the way to log out
// learned when it is not known yet.
static void live_finish(struct login_call *c)
{
    eprintf("Your internet connection is live\n");
    if (c->result != MAYBE_WHITELISTED_NOTICE && !c->login->logout_url && c->service->ssid)
        c->login->logout_url = http_get_logout_info(c->service);
}

// verdict - the result of the alive checks before any sign-on.
static int verdict(struct login_call *c, int alive, bool ignore_notices)
{
    if (alive == ALIVE_NOTICE && ignore_notices) {
        eprintf("Ignoring notifications.\n");
        alive = ALIVE_OK;
    }
    if (alive == ALIVE_OK) {
        eprintf("INFO: Alive, no login\n");
        return ALIVE_NO_LOGIN;
    }
    if (alive == ALIVE_NOTICE) {
        eprintf("INFO: Alive, no login, notice\n");
        return ALIVE_NO_LOGIN_NOTICE;
    }
    if (alive == ALIVE_FETCH_FAILED) {
        eprintf("INFO: Not alive, no network\n");
        return LOGIN_NOT_DONE;
    }
    eprintf("INFO: Not alive - trying to login\n");
    drop_text(&c->login->logout_url);
    if (!c->ssid)
        return LOGIN_NOT_DONE;
    int result = ladder(c);
    if (result == SIGNED_ON)
        result = confirm(c);
    return result;
}

int login_run(struct fv_service *service, struct login_state *login, const uint8_t *ssid,
              int ssid_len, const char *bssid)
{
    struct login_call call = {};
    struct login_call *c = &call;
    c->service = service;
    c->login = login;
    c->result = LOGIN_NOT_DONE;
    c->bssid = bssid;
    login->login_result = LOGIN_NOT_DONE;

    // Preparation.
    if (ssid && ssid_len > 0) {
        c->ssid = ssid;
        c->ssid_len = static_cast<size_t>(ssid_len);
        ssid_display_text(ssid, c->ssid_len, c->display);
        ssid_hex_text(ssid, c->ssid_len, c->hex);
        eprintf("INFO: Begin login, SSID \"%s\" (%s)\n", c->display, c->hex);
    } else {
        eprintf("INFO: Begin login, no SSID\n");
    }

    // The notice decisions come from what the previous call left.
    const bool notice_check = bssid && c->ssid && strcmp(bssid, login->notice_bssid) != 0;
    const bool ignore_notices = bssid && strcmp(bssid, login->notice_bssid) == 0 &&
                                login->notice_seen;
    login->notice_bssid[0] = '\0';
    login->notice_seen = 0;

    const bool new_network = !(c->ssid && service->ssid && c->ssid_len == service->ssid_len &&
                               memcmp(c->ssid, service->ssid, c->ssid_len) == 0);
    if (new_network) {
        drop_credentials(login);
        drop_text(&login->pending_template);
    }
    if (!(bssid && service->bssid && strcmp(bssid, service->bssid) == 0)) {
        drop_text(&login->location_name);
        drop_text(&login->access_location);
    }
    drop_text(&login->hotspot_message);
    // A follow-up call that brings the user's credentials asks the
    // directory with the stamp of the call that asked for them.
    if (!login->pending_template && notice_check)
        service->attempt_stamp = current_stamp();

    // The alive checks: the notice check on a new access point, then the
    // check before sign-on.
    int alive = ALIVE_NOT_ALIVE;
    if (notice_check) {
        service->alive_stage = ALIVE_STAGE_NOTICE;
        alive = alive_check(service->http, service->page, c->ssid, c->ssid_len, bssid,
                            service->attempt_stamp, ALIVE_STAGE_NOTICE, 0, nullptr, nullptr,
                            nullptr, nullptr);
        if (alive == ALIVE_OK || alive == ALIVE_NOTICE) {
            strncpy(login->notice_bssid, bssid, sizeof(login->notice_bssid) - 1);
            login->notice_bssid[sizeof(login->notice_bssid) - 1] = '\0';
        }
        if (alive == ALIVE_NOTICE) {
            // Only the access point is taken: the SSID stays the last one.
            char *copy = fv_strdup(bssid);
            if (!copy) {
                eprintf("Allocation error (bssid)\n");
                goto finish;
            }
            fv_free(service->bssid);
            service->bssid = copy;
            eprintf("INFO: maybe whitelisted, notice\n");
            login->notice_seen = 1;
            c->result = MAYBE_WHITELISTED_NOTICE;
            live_finish(c);
            goto finish;
        }
    }
    if (!notice_check || alive == ALIVE_OK || alive == ALIVE_FETCH_FAILED) {
        service->alive_stage = ALIVE_STAGE_BEFORE;
        alive = alive_check(service->http, service->page, c->ssid, c->ssid_len, bssid,
                            service->attempt_stamp, ALIVE_STAGE_BEFORE, 0, nullptr, nullptr,
                            nullptr, nullptr);
    }
    if ((alive == ALIVE_OK || alive == ALIVE_NOTICE) && new_network)
        drop_text(&login->logout_url);

    if (store_network(c) != 0)
        goto finish;

    c->result = verdict(c, alive, ignore_notices);
    if (c->result >= LOGIN_LIVE && c->result <= ALIVE_NO_LOGIN_NOTICE)
        live_finish(c);

finish:
    // Only a live connection on the same network keeps what the user typed.
    if (c->result < LOGIN_LIVE || c->result > ALIVE_NO_LOGIN_NOTICE)
        drop_credentials(login);
    hand_release(c);
    drop_text(&c->dir_template);
    drop_text(&c->title);
    drop_text(&c->heading);
    drop_text(&c->login_url);
    if (c->result == LOGIN_FAILED)
        corelog_record_ssid(service->ssid, service->ssid_len);
    secrets_release(c);
    login->login_result = c->result;
    return c->result;
}
