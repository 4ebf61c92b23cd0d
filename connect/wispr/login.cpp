// The WISPr sign-on: from the page a gateway left to its Redirect message
// (redirect pages and Proxy messages on the way), the login post, and the
// authentication reply with its polling while the login is pending.
#include "connect/wispr/wispr.h"

#include "base/settings.h"
#include "connect/crypto/crypto.h"
#include "connect/html/html.h"
#include "connect/http/http.h"
#include "connect/log/log.h"
#include "connect/log/logmask.h"
#include "connect/uam/uam.h"
#include "platform/system/system.h"

#include <string.h>

#define FORM_CONTENT_TYPE "application/x-www-form-urlencoded"

// What one sign-on holds; everything is released at its end.
struct signon {
    http_handle *handle;
    http_page *page;
    template_entry *list;
    char *domains;
    int ignore_cert;
    const char *password;     // in list; registered with the log masking
    char *user_escaped;
    char *password_escaped;
    char *form;
    wispr_redirect redirect;
    wispr_auth_reply reply;
    char *results_url;        // the first LoginResultsURL, polled throughout
    char *proxy_url;          // the URL of the last Proxy message followed
};

// gateway_wait - one delay the gateway asked for, through the replaceable
// sleep; a gateway cannot hold the caller longer than WISPR_DELAY_CAP
// seconds at a time.
static void gateway_wait(uint32_t seconds)
{
    if (seconds > WISPR_DELAY_CAP) {
        eprintf("Gateway delay of %u seconds capped at %u\n", seconds, WISPR_DELAY_CAP);
        seconds = WISPR_DELAY_CAP;
    }
    sys_sleep(seconds * 1000u);
}

// take_place - hands text (owned, may be none) to a place, releasing what
// the place held; without a place the text is released.
static void take_place(char **place, char **text)
{
    if (!place)
        return;
    fv_free(*place);
    *place = *text;
    *text = nullptr;
}

// prepare - the credentials of the step, escaped. 0, or -1 (logged).
static int prepare(signon *s)
{
    const char *user = template_find(s->list, "UserName");
    if (!user) {
        eprintf("No WISPr username provided by server\n");
        return -1;
    }
    s->user_escaped = url_escape(user);
    if (!s->user_escaped) {
        eprintf("Error escaping username\n");
        return -1;
    }
    s->password = template_find(s->list, "Password");
    if (!s->password) {
        eprintf("No password provided by server\n");
        return -1;
    }
    // Masked in every line from here on, whoever called; a password that
    // cannot be masked is not used.
    if (logmask_register(s->password) != 0) {
        s->password = nullptr;
        eprintf("Error registering password with the log\n");
        return -1;
    }
    s->password_escaped = url_escape(s->password);
    if (!s->password_escaped) {
        eprintf("Error escaping password\n");
        return -1;
    }
    return 0;
}

// follow_proxy - one Proxy message of the block [block, end): waits and
// fetches its next URL. 0 when fetched, -1 when the sign-on ends.
static int follow_proxy(signon *s, const char *block, const char *end)
{
    int ret = -1;
    wispr_proxy proxy = {};
    char *next = nullptr;

    if (wispr_parse_proxy(block, end, &proxy) != 0)
        goto out;
    next = proxy.next_url;
    proxy.next_url = nullptr;
    if (!next && s->proxy_url) {
        next = s->proxy_url;
        s->proxy_url = nullptr;
    } else if (!next && http_page_url(s->page)) {
        next = fv_strdup(http_page_url(s->page));
        if (!next)
            eprintf("Failed to allocate memory for proxy URL\n");
    }
    if (!next)
        goto out;
    if (proxy.message_type != WISPR_MT_PROXY_NOTIFICATION ||
        proxy.response_code != WISPR_RC_PROXY_DETECTION) {
        eprintf("Invalid proxy message\n");
        goto out;
    }
    gateway_wait(proxy.delay);
    if (http_get(s->handle, next, s->page, 1, 0, s->ignore_cert, nullptr) != 0) {
        eprintf("Failed to fetch proxy URL\n");
        goto out;
    }
    fv_free(s->proxy_url);
    s->proxy_url = next;
    next = nullptr;
    ret = 0;
out:
    fv_free(next);
    wispr_proxy_clear(&proxy);
    return ret;
}

// discover - walks from the page to the Redirect message, read into
// s->redirect. 0 to go on with the post (also when the redirect pages ran
// out: the post then fails for want of a login URL), -1 when the sign-on
// ends.
static int discover(signon *s)
{
    uint32_t redirects = 0, proxies = 0;

    for (;;) {
        if (redirects >= WISPR_DISCOVERY_REDIRECTS)
            return 0;
        const char *end = nullptr;
        const char *block = wispr_find_block(s->page->data, s->page->length, &end);
        if (!block) {
            eprintf("No WISPAccessGatewayParam tag found\n");
            char *next = find_redirect(s->page);
            if (!next)
                return -1;
            eprintf("Trying redirection page %s\n", next);
            int fetched = http_get(s->handle, next, s->page, 1, 0, s->ignore_cert, nullptr);
            fv_free(next);
            if (fetched != 0) {
                eprintf("Failed to fetch redirect\n");
                return -1;
            }
            redirects++;
            continue;
        }
        if (wispr_parse_redirect(block, end, &s->redirect) == 0)
            return 0;
        if (follow_proxy(s, block, end) != 0)
            return -1;
        if (++proxies >= WISPR_PROXY_MAX)
            return -1;
    }
}

// post_login - the login form to the Redirect message's login URL. 0 when
// posted, -1 or the request's result when not (logged).
static int32_t post_login(signon *s)
{
    if (alloc_printf(&s->form, "UserName=%s&Password=%s&button=Login&FNAME=0&OriginatingServer=%s",
                     s->user_escaped, s->password_escaped, settings()->wispr_origin) < 0) {
        eprintf("Failed to allocate memory for post string\n");
        return -1;
    }
    if (check_auth_domain(s->redirect.login_url, s->domains) != 0)
        return -1;
    int posted = http_post(s->handle, s->page, s->redirect.login_url, s->form, 0, s->ignore_cert,
                           FORM_CONTENT_TYPE);
    if (posted != 0) {
        eprintf("Error posting WISPr form (%s)\n", http_error_text(posted));
        return posted;
    }
    return 0;
}

// read_reply - the gateway's answer to the post and to each poll; the
// result of the sign-on. logout_url receives the LogoffURL on success.
static int32_t read_reply(signon *s, char **logout_url)
{
    uint32_t polls = 0, redirects = 0;

    for (;;) {
        eprintf("------------------------------------------------\n%s\n"
                "------------------------------------------------\n",
                s->page->data);
        const char *end = nullptr;
        const char *block = wispr_find_block(s->page->data, s->page->length, &end);
        if (!block) {
            char *next = find_redirect(s->page);
            if (!next) {
                eprintf("No WISPAccessGatewayParam tag found in response\n");
                return 0;
            }
            // A gateway that only ever redirects gives no verdict.
            if (redirects >= WISPR_REPLY_REDIRECTS) {
                eprintf("No WISPAccessGatewayParam tag found after %u redirects\n", redirects);
                fv_free(next);
                return 0;
            }
            int fetched = http_get(s->handle, next, s->page, 1, 0, s->ignore_cert, nullptr);
            if (fetched != 0) {
                eprintf("Error fetching redir page (%s): %s\n", next, http_error_text(fetched));
                fv_free(next);
                return fetched;
            }
            fv_free(next);
            redirects++;
            continue;
        }
        if (wispr_parse_auth_reply(block, end, &s->reply) != 0) {
            eprintf("No auth reply found\n");
            return 0;
        }
        const uint32_t code = s->reply.response_code;
        if (code == WISPR_RC_LOGIN_SUCCEEDED) {
            eprintf("Login successful\n");
            if (s->reply.logoff_url)
                take_place(logout_url, &s->reply.logoff_url);
            return 0;
        }
        if (code != WISPR_RC_AUTH_PENDING) {
            eprintf("Login failed: %s (%u)\n", wispr_shown(s->reply.reply_message), code);
            return code == 0 ? -1 : static_cast<int32_t>(code);
        }
        eprintf("Login pending\n");
        if (!s->results_url) {
            s->results_url = s->reply.login_results_url;
            s->reply.login_results_url = nullptr;
        }
        if (!s->results_url) {
            eprintf("No LoginResultsURL supplied for polling\n");
            eprintf("Login failed: %s (%u)\n", wispr_shown(s->reply.reply_message), code);
            return WISPR_RC_AUTH_PENDING;
        }
        // The answer to the last poll has been read: still pending, the
        // gateway gives no verdict.
        if (polls >= WISPR_POLL_MAX) {
            eprintf("Login still pending after %u polls\n", polls);
            return 0;
        }
        if (s->reply.delay > 0)
            gateway_wait(s->reply.delay);
        int fetched = http_get(s->handle, s->results_url, s->page, 0, 0, s->ignore_cert, nullptr);
        if (fetched != 0) {
            eprintf("Error fetching login results URL (%s): %s\n", s->results_url,
                    http_error_text(fetched));
            eprintf("Login failed: %s (%u)\n", wispr_shown(s->reply.reply_message), code);
            return WISPR_RC_AUTH_PENDING;
        }
        wispr_auth_reply_clear(&s->reply);
        polls++;
        redirects = 0;
    }
}

int32_t wispr_login(http_handle *handle, http_page *page, const char *script, char **logout_url,
                    char **location_name, char **access_location, char **hotspot_message,
                    char **login_url)
{
    int32_t ret = -1;
    signon s = {};
    const char *cursor = script;

    if (!handle || !page || !script)
        return -1;
    s.handle = handle;
    s.page = page;
    s.list = parse_script_step(&cursor);
    if (!s.list)
        return -1;
    s.domains = template_auth_domains(&s.list, &s.ignore_cert);

    if (prepare(&s) != 0 || discover(&s) != 0)
        goto out;
    ret = post_login(&s);
    if (ret != 0)
        goto out;
    ret = read_reply(&s, logout_url);
out:
    // The places are written on every way out, so that a failed attempt
    // still tells where the hotspot is.
    if (s.redirect.location_name)
        take_place(location_name, &s.redirect.location_name);
    if (s.redirect.access_location)
        take_place(access_location, &s.redirect.access_location);
    take_place(hotspot_message, &s.reply.reply_message);
    take_place(login_url, &s.redirect.login_url);

    if (s.password)
        logmask_unregister(s.password);
    wispr_redirect_clear(&s.redirect);
    wispr_auth_reply_clear(&s.reply);
    fv_free(s.results_url);
    fv_free(s.proxy_url);
    fv_free(s.user_escaped);
    fv_str_clear_free(s.password_escaped);
    fv_str_clear_free(s.form);
    fv_free(s.domains);
    template_free(s.list);
    return ret;
}
