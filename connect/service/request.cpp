// The two shapes of a service request: a signed GET whose answer counts
// only when it came from the URL asked, and a POST of one XML document in
// the form body "msg=".
#include "connect/service/service.h"

#include "connect/html/html.h"
#include "connect/http/http.h"
#include "connect/log/log.h"
#include "platform/system/system.h"

#include <string.h>

int service_fetch(struct fv_service *s, const char *url, int quiet)
{
    if (!s->http || !s->page) {
        eprintf("Fetch failed: no transport\n");
        return -1;
    }
    int r = quiet ? http_get_quiet(s->http, url, s->page, 1, 0, 0, nullptr)
                  : http_get(s->http, url, s->page, 1, 0, 0, nullptr);
    if (r != 0) {
        eprintf("Fetch failed: %s\n", http_error_text(r));
        return -1;
    }
    // A captive portal that intercepts the request answers from its own
    // address: whatever its page holds, it is not the service's answer.
    const char *final_url = http_page_url(s->page);
    if (!final_url || strcmp(final_url, url) != 0) {
        eprintf("Apparently redirected to %s\n", final_url ? final_url : "(no address)");
        return -1;
    }
    return 0;
}

int service_msg_body(const char *document, char **body)
{
    *body = nullptr;
    char *escaped = url_escape(document);
    if (!escaped)
        return -1;
    size_t len = strlen(escaped);
    char *out = static_cast<char *>(fv_malloc(len + sizeof("msg=")));
    if (!out) {
        fv_clear_free(escaped, len);
        return -2;
    }
    memcpy(out, "msg=", 4);
    memcpy(out + 4, escaped, len + 1);
    fv_clear_free(escaped, len);
    *body = out;
    return 0;
}

int service_post(struct fv_service *s, const char *url, const char *body)
{
    if (!s->http || !s->page)
        return -1;
    return http_post(s->http, s->page, url, body, 1, 0, "application/x-www-form-urlencoded");
}
