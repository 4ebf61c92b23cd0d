// The alive check: is the Internet really reachable, and has the service a
// notice? Only an answer from the requested address that begins with the
// alive tag and echoes our random identifier counts.
#include "connect/login/login.h"

#include "base/hex.h"
#include "base/settings.h"
#include "connect/crypto/crypto.h"
#include "connect/html/html.h"
#include "connect/http/http.h"
#include "connect/log/log.h"
#include "connect/service/service.h"
#include "platform/system/system.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define ALIVE_URL_SIZE 256
#define ALIVE_TAG "<alive "

// info_header - "title,heading,location", each URL-escaped (an absent or
// unescapable value is empty), or none when memory runs out.
static char *info_header(const char *title, const char *heading, const char *location)
{
    char *t = url_escape(title), *h = url_escape(heading), *l = url_escape(location);
    char *value = nullptr;
    if (alloc_printf(&value, "%s,%s,%s", t ? t : "", h ? h : "", l ? l : "") < 0)
        value = nullptr;
    fv_free(t);
    fv_free(h);
    fv_free(l);
    return value;
}

int alive_verdict(int fetched, const struct http_page *page, const char *url, unsigned id)
{
    char id_text[8] = "", notify_text[8] = "";
    const char *final_url = page->url;
    const char *body = page->data;
    uint32_t length = page->length;

    if (fetched != 0) {
        eprintf("Fetch failed: %s / code %i\n", http_error_text(fetched), fetched);
        return ALIVE_FETCH_FAILED;
    }
    if (!final_url || strcmp(final_url, url) != 0) {
        eprintf("Apparently redirected to %s\n", final_url ? final_url : "");
        return ALIVE_NOT_ALIVE;
    }
    if (length < sizeof(ALIVE_TAG) - 1 || memcmp(body, ALIVE_TAG, sizeof(ALIVE_TAG) - 1) != 0) {
        eprintf("Not an alive tag\n");
        return ALIVE_NOT_ALIVE;
    }
    const char *attrs = body + sizeof(ALIVE_TAG) - 1;
    scan_attributes(alive_id_attribute, id_text, attrs, body + length);
    scan_attributes(alive_notify_attribute, notify_text, attrs, body + length);
    unsigned long echoed = strtoul(id_text, nullptr, 16);
    if (echoed != id) {
        eprintf("Mismatched ID code returned: %04lx, expected %04x\n", echoed, id);
        return ALIVE_NOT_ALIVE;
    }
    return strtoul(notify_text, nullptr, 16) == 1 ? ALIVE_NOTICE : ALIVE_OK;
}

int alive_check(struct http_handle *http, struct http_page *page, const uint8_t *ssid,
                size_t ssid_len, const char *bssid, uint32_t stamp, int stage, int follow,
                const char *title, const char *heading, const char *domain,
                const char *location)
{
    return alive_check_fetched(http, page, ssid, ssid_len, bssid, stamp, stage, follow, title,
                               heading, domain, location, nullptr);
}

int alive_check_fetched(struct http_handle *http, struct http_page *page, const uint8_t *ssid,
                        size_t ssid_len, const char *bssid, uint32_t stamp, int stage,
                        int follow, const char *title, const char *heading, const char *domain,
                        const char *location, int *fetched_out)
{
    if (fetched_out)
        *fetched_out = 0;
    char url[ALIVE_URL_SIZE];
    char ssid_hex[65] = "";
    char log_param[LOG_PARAM_SIZE] = "";
    struct http_header headers[2];
    struct http_header_list list = {0, headers};
    char *info = nullptr;
    uint32_t draw;

    if (!http)
        return ALIVE_NOT_ALIVE;
    if (random_fill(&draw, sizeof(draw)) != 0)
        return ALIVE_NOT_ALIVE;
    unsigned id = draw & 0xffff;

    if (ssid && ssid_len <= 32)
        hex_encode(ssid, ssid_len, ssid_hex);
    append_log_param(log_param, sizeof(log_param));

    const char *host = stage == ALIVE_STAGE_NOTICE ? settings()->service_host
                                                   : settings()->alive_host;
    // The URL has room for 255 characters; what is longer is cut.
    snprintf(url, sizeof(url), "http://%.63s/alive?id=%04x&s=%s&b=%s&q=%lu&a=%d%s", host, id,
             ssid_hex, bssid ? bssid : "", static_cast<unsigned long>(stamp), stage, log_param);

    if (title || heading || location) {
        info = info_header(title, heading, location);
        if (info)
            headers[list.count++] = {"X-FV-INFO", info};
    }
    if (domain)
        headers[list.count++] = {"X-FV-DOMAIN", domain};

    int fetched = http_get(http, url, page, follow, 1, 0, list.count ? &list : nullptr);
    if (fetched_out)
        *fetched_out = fetched;
    fv_free(info);
    return alive_verdict(fetched, page, url, id);
}
