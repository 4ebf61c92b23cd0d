// The wildcard rule: a certificate whose common name is "*.D" vouches for a
// host "label.D" that the platform's own name check refused.
//
// The wildcard stands for exactly one label, as RFC 6125 has it: "*.D"
// covers "host.D" but neither "D" nor "a.b.D". A certificate for one level
// of subdomains must not vouch for every host deeper down.
#include "connect/http/http.h"

#include "connect/core/dezedarur.h"
#include "platform/system/system.h"

#include <string.h>

#define NAME_SIZE 256 /* 255 characters */

int wildcard_common_name(const char *subject, char *cn)
{
    // The common name is the last line; each line overwrites the last.
    cn[0] = '\0';
    for (const char *p = subject; *p;) {
        p += strspn(p, "\r\n");
        size_t n = strcspn(p, "\r\n");
        if (!n)
            break;
        size_t k = n < NAME_SIZE - 1 ? n : NAME_SIZE - 1;
        memcpy(cn, p, k);
        cn[k] = '\0';
        p += n;
    }
    if (!cn[0]) {
        eprintf("CN is blank\n");
        return 0;
    }
    eprintf("  CN=[%s], cPos=%d\n", cn, static_cast<int>(strlen(cn)) - 1);
    if (!strchr(cn, '*')) {
        eprintf("Cert is not wildcard\n");
        return 0;
    }
    return 1;
}

int wildcard_host_match(const char *cn, const char *url)
{
    static const char prefix[] = "https://";
    char site[NAME_SIZE];
    size_t n = 0;
    if (strncmp(url, prefix, sizeof(prefix) - 1) == 0)
        n = strcspn(url + sizeof(prefix) - 1, "/");
    if (n == 0) {
        eprintf("Could not get host from cert\n");
        return 0;
    }
    if (n > NAME_SIZE - 1)
        n = NAME_SIZE - 1;
    memcpy(site, url + sizeof(prefix) - 1, n);
    site[n] = '\0';
    eprintf("site=[%s], sPos=%d\n", site, static_cast<int>(n) - 1);

    // From the last characters backwards while both agree.
    long i = static_cast<long>(strlen(cn)) - 1, j = static_cast<long>(n) - 1;
    while (i >= 0 && j >= 0 && cn[i] == site[j]) {
        i--;
        j--;
    }
    // The "*" must be the name's whole first label and stand for one label
    // of the host: nothing in front of it, a "." after it, and no "." in
    // the part of the host it covers.
    int match = i == 0 && j >= 0 && cn[0] == '*' && cn[1] == '.' &&
                !memchr(site, '.', static_cast<size_t>(j) + 1);
    if (match)
        eprintf("Wildcard for cert matched\n");
    else
        eprintf("Wildcard for cert not matched\n");
    return match;
}

static void release_texts(struct inet_certificate_info *info)
{
    inet_free(info->subject);
    inet_free(info->issuer);
    inet_free(info->protocol);
    inet_free(info->signature_algorithm);
    inet_free(info->encryption_algorithm);
}

int wildcard_cert_match(inet_handle *request)
{
    struct inet_certificate_info info;
    uint32_t len = sizeof(info);
    char cn[NAME_SIZE];
    char *url = nullptr;

    memset(&info, 0, sizeof(info));
    if (!inet_query_option(request, INET_OPTION_SECURITY_CERTIFICATE_STRUCT, &info, &len)) {
        uint32_t err = inet_last_error();
        eprintf("Could not get certificate info: %lu\n",
                static_cast<unsigned long>(err ? err : INET_ERROR_GEN_FAILURE));
        return 0;
    }
    if (len < sizeof(info)) {
        eprintf("Certificate info was empty: %lu", static_cast<unsigned long>(len));
        release_texts(&info);
        return 0;
    }
    if (!info.subject || !info.subject[0]) {
        eprintf("Subject field was empty\n");
        release_texts(&info);
        return 0;
    }
    int wildcard = wildcard_common_name(info.subject, cn);
    release_texts(&info);
    if (!wildcard)
        return 0;
    if (getUrl(request, &url) != 0) {
        eprintf("Failed to getUrl\n");
        return 0;
    }
    int match = wildcard_host_match(cn, url);
    fv_free(url);
    return match;
}
