// The request signature and the shared query parameters of the service.
#include "connect/service/service.h"

#include "base/settings.h"
#include "connect/crypto/crypto.h"
#include "connect/html/html.h"
#include "connect/log/log.h"
#include "platform/system/system.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Builds the service's request URLs and the signature most of them carry. The signature is an
// HMAC-SHA1 over the UUID text, turned into Base64 and then escaped for a query. The URL functions
// do not compute it: they take it from the session or as an argument, and refuse with -1 before
// touching the buffer when it is missing. Otherwise they format through build_url, which leaves
// either a whole URL or an empty string.
char *compute_signature(const char *uuid, const uint8_t *key)
{
    uint8_t mac[SHA1_DIGEST_SIZE];
    char *encoded, *escaped;
    size_t len = 0;

    if (!uuid || !key)
        return nullptr;
    // Only the second half of the key signs; the first wraps directory data.
    hmac_sha1_buffer(key + 16, 16, reinterpret_cast<const uint8_t *>(uuid), strlen(uuid), mac);
    encoded = b64_encode(mac, sizeof(mac), &len);
    if (!encoded)
        return nullptr;
    // The 20 bytes of the MAC give 28 Base64 characters on one line, so len is 29 and index 28 is
    // cut.
    if (len > 0)
        encoded[len - 1] = '\0'; // the encoder's line feed
    // Base64 can hold "+", "/" and "=", which have their own meaning in a query; build_url inserts
    // its arguments without escaping.
    escaped = url_escape(encoded);
    fv_free(encoded);
    if (!escaped)
        eprintf("Problem escaping signature\n");
    return escaped;
}

// Writes from the start of buf, and leaves it untouched while the log is off, so the caller must
// pass an initialised string.
void append_log_param(char *buf, size_t size)
{
    char record[CORELOG_SSID_CAPACITY + 1];
    if (!corelog_is_on())
        return;
    int len = corelog_copy_text(CORELOG_SSID, record, sizeof(record));
    // snprintf returns the length it needed without the NUL, so a result equal to size is already
    // cut; the parameter is then dropped whole.
    if (len <= 0 || snprintf(buf, size, "&l=1s%s", record) >= static_cast<int>(size)) {
        if (size)
            buf[0] = '\0';
    }
}

int build_url(char *buf, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buf, size, format, args);
    va_end(args);
    // With size 100, a URL of 99 characters fits and one of 100 does not.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        if (size)
            buf[0] = '\0';
        eprintf("Service URL too long (%d bytes, room for %zu)\n", n, size ? size - 1 : 0);
        return -1;
    }
    return 0;
}

static const char *text_or_empty(const char *text)
{
    return text ? text : "";
}

// no_signature - a signed request without a signature (its computation
// failed at the last identity change) is not sent.
static int no_signature(void)
{
    eprintf("No signature for the service request\n");
    return -1;
}

// The signature is an argument here, so the one sent need not be that stored in s.
int service_url_notify(const struct fv_service *s, const char *signature, char *buf,
                       size_t size)
{
    char log_param[LOG_PARAM_SIZE] = "";
    if (!signature)
        return no_signature();
    append_log_param(log_param, sizeof(log_param));
    return build_url(buf, size, "%snotify?sig=%s&s=%s&b=%s&q=%lu&a=%d%s",
                     settings()->service_url, signature, s->ssid_hex,
                     text_or_empty(s->bssid), static_cast<unsigned long>(s->attempt_stamp),
                     s->alive_stage, log_param);
}

int service_url_message(const struct fv_service *s, const char *path, char *buf, size_t size)
{
    if (!s->signature)
        return no_signature();
    return build_url(buf, size, "%s%s?sig=%s&s=%s&b=%s&q=%lu&a=%d", settings()->service_url,
                     path, s->signature, s->ssid_hex, text_or_empty(s->bssid),
                     static_cast<unsigned long>(s->attempt_stamp), s->alive_stage);
}

int service_url_get(const struct fv_service *s, const char *name, char *buf, size_t size)
{
    if (!s->signature)
        return no_signature();
    return build_url(buf, size, "%s%s?name=%s&sig=%s", settings()->service_url, "get",
                     text_or_empty(name), s->signature);
}

int service_url_put(const struct fv_service *s, char *buf, size_t size)
{
    if (!s->signature)
        return no_signature();
    return build_url(buf, size, "%s%s?sig=%s", settings()->service_url, "put", s->signature);
}

int service_url_logoff_info(const struct fv_service *s, char *buf, size_t size)
{
    if (!s->signature)
        return no_signature();
    return build_url(buf, size, "%slogoff_info?s=%s&b=%s&sig=%s", settings()->service_url,
                     s->ssid_hex, text_or_empty(s->bssid), s->signature);
}

// Uses the log host's base address, not service_url.
int service_url_log_upload(const struct fv_service *s, char *buf, size_t size)
{
    if (!s->signature)
        return no_signature();
    return build_url(buf, size, "%slog_upload?sig=%s", settings()->log_base_url, s->signature);
}

// Needs neither session nor signature, so it can be built before either exists.
int service_url_register(char *buf, size_t size)
{
    return build_url(buf, size, "%sregister", settings()->service_url);
}
