// The wildcard rule: a certificate whose common name is "*.D" vouches for a
// host "label.D" that the platform's own name check refused. Pure functions
// of texts (the subject, the name, the final URL); the transport fetches
// them (wildcard_cert_match in transport.cpp).
//
// The wildcard stands for exactly one label, as RFC 6125 has it: "*.D"
// covers "host.D" but neither "D" nor "a.b.D". A certificate for one level
// of subdomains must not vouch for every host deeper down. A certificate
// names hosts, not ports: "host.D:8443" is the host "host.D".
#include "connect/http/http.h"

#include "connect/log/log.h"

#include <string.h>

int wildcard_common_name(const char *subject, char *cn)
{
    // The common name is the last line; each line overwrites the last.
    cn[0] = '\0';
    for (const char *p = subject; *p;) {
        p += strspn(p, "\r\n");
        size_t n = strcspn(p, "\r\n");
        if (!n)
            break;
        size_t k = n < HTTP_CN_SIZE - 1 ? n : HTTP_CN_SIZE - 1;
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

// host_extent - the length of the host at host, which ends at a "/" or the
// end: without its port, an IPv6 literal with its brackets.
static size_t host_extent(const char *host)
{
    size_t n = strcspn(host, "/");
    if (host[0] == '[') {
        const char *close = static_cast<const char *>(memchr(host, ']', n));
        return close ? static_cast<size_t>(close - host) + 1 : n;
    }
    const char *colon = static_cast<const char *>(memchr(host, ':', n));
    return colon ? static_cast<size_t>(colon - host) : n;
}

int wildcard_host_match(const char *cn, const char *url)
{
    static const char prefix[] = "https://";
    char site[HTTP_CN_SIZE];
    size_t n = 0;
    if (strncmp(url, prefix, sizeof(prefix) - 1) == 0)
        n = host_extent(url + sizeof(prefix) - 1);
    if (n == 0) {
        eprintf("Could not get host from cert\n");
        return 0;
    }
    if (n > HTTP_CN_SIZE - 1)
        n = HTTP_CN_SIZE - 1;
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
