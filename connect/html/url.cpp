// URL utilities: telling absolute from relative URLs, resolving a page's
// references, taking hosts out, the authentication-domain check and query
// escaping.
#include "connect/html/html.h"

#include "base/ascii.h"
#include "base/hex.h"
#include "connect/crypto/crypto.h"
#include "connect/log/log.h"
#include "connect/xml/xml.h"
#include "platform/system/system.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

int is_relative_url(const char *url)
{
    if (!url)
        return 1;
    return ascii_starts_with(url, "https://") || ascii_starts_with(url, "http://") ? 0 : 1;
}

// A piece of a URL being put together.
struct url_piece {
    const char *text;
    size_t len;
};

// join - the pieces as one new text, or none when memory runs out.
static char *join(const url_piece *pieces, size_t count)
{
    size_t total = 1;
    for (size_t i = 0; i < count; i++) {
        if (pieces[i].len > SIZE_MAX - total)
            return nullptr;
        total += pieces[i].len;
    }
    char *out = static_cast<char *>(fv_malloc(total));
    if (!out)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < count; i++) {
        memcpy(out + o, pieces[i].text, pieces[i].len);
        o += pieces[i].len;
    }
    out[o] = '\0';
    return out;
}

static url_piece piece(const char *text)
{
    return {text, strlen(text)};
}

char *absolute_url(const char *page_url, const char *relative)
{
    url_piece p[7];
    size_t n = 0;

    if (!page_url || !relative)
        return nullptr;
    const char *colon = strchr(page_url, ':');
    // The host starts after "://"; a shorter tail leaves no host to join to.
    if (!colon || strlen(colon) < 3)
        return nullptr;
    const url_piece scheme = {page_url, static_cast<size_t>(colon - page_url)};
    const char *host = colon + 3;
    const char *slash = strchr(host, '/');
    const url_piece host_part = {host, slash ? static_cast<size_t>(slash - host)
                                             : strcspn(host, "?")};

    if (relative[0] == '/' && relative[1] == '/') {
        // Scheme-relative: another host under the page's scheme.
        p[n++] = scheme;
        p[n++] = piece(":");
        p[n++] = piece(relative);
    } else if (relative[0] == '?') {
        // Only a query: the page's path with the new query.
        p[n++] = {page_url, static_cast<size_t>(host - page_url) + strcspn(host, "?#")};
        p[n++] = piece(relative);
    } else if (relative[0] == '#' || relative[0] == '\0') {
        // Only a fragment, or nothing: the page itself, which is fetched
        // without its fragment.
        p[n++] = {page_url, static_cast<size_t>(host - page_url) + strcspn(host, "#")};
    } else if (relative[0] == '/') {
        p[n++] = scheme;
        p[n++] = piece("://");
        p[n++] = host_part;
        p[n++] = piece(relative);
    } else {
        // The directory: the path before any query, up to its last '/'.
        url_piece dir = {nullptr, 0};
        if (slash) {
            const char *path = slash + 1;
            size_t path_len = strcspn(path, "?");
            for (size_t i = path_len; i > 0; i--) {
                if (path[i - 1] == '/') {
                    dir = {path, i - 1};
                    break;
                }
            }
        }
        p[n++] = scheme;
        p[n++] = piece("://");
        p[n++] = host_part;
        p[n++] = piece("/");
        if (dir.text) {
            p[n++] = dir;
            p[n++] = piece("/");
        }
        p[n++] = piece(relative);
    }

    char *joined = join(p, n);
    if (!joined)
        return nullptr;
    // Pages write "&amp;" in their links; short of memory the raw URL is
    // still better than none.
    char *decoded = xml_unescape(joined);
    if (!decoded)
        return joined;
    fv_free(joined);
    return decoded;
}

char *full_url(const char *page_url, const char *url)
{
    if (!url)
        return nullptr;
    if (!is_relative_url(url))
        return xml_unescape(url);
    return absolute_url(page_url, url);
}

char *url_host(const char *url)
{
    if (!url)
        return nullptr;
    const char *colon = strchr(url, ':');
    if (!colon || strlen(colon) < 3)
        return nullptr;
    const char *host = colon + 3;
    return fv_strndup(host, strcspn(host, ":/"));
}

// domain_matches - host is entry, or a name below it ("x." entry).
static bool domain_matches(const char *host, size_t host_len, const char *entry, size_t len)
{
    if (host_len == len)
        return memcmp(host, entry, len) == 0;
    return host_len >= len + 2 && host[host_len - len - 1] == '.' &&
           memcmp(host + host_len - len, entry, len) == 0;
}

int check_auth_domain(const char *url, const char *domains)
{
    int ret = -1;
    char *host = nullptr;

    if (!url) {
        eprintf("HTTP ERROR: authentication domain no URL\n");
        goto out;
    }
    if (!domains) {
        ret = 0;
        goto out;
    }
    if (strncmp(url, "https://", 8) != 0) {
        eprintf("HTTP ERROR: authentication domain https required\n");
        goto out;
    }
    if (strcmp(domains, "*") == 0) {
        ret = 0;
        goto out;
    }
    host = url_host(url);
    if (!host) {
        eprintf("HTTP ERROR: authentication domain cannot determine host\n");
        goto out;
    }
    {
        size_t host_len = strlen(host);
        for (const char *entry = domains;;) {
            size_t len = strcspn(entry, ",");
            if (domain_matches(host, host_len, entry, len)) {
                ret = 0;
                goto out;
            }
            // A trailing comma ends the list; it adds no empty entry.
            if (entry[len] == '\0' || entry[len + 1] == '\0')
                break;
            entry += len + 1;
        }
    }
    eprintf("HTTP ERROR: authentication domain mismatch\n");
out:
    fv_free(host);
    return ret;
}

static bool url_unreserved(unsigned char c)
{
    return ascii_is_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

// url_escape_piece - a space as "+", unreserved bytes as they are, every other
// byte as "%" and two upper-case hex digits.
static size_t url_escape_piece(unsigned char c, char out[8])
{
    if (c == ' ') {
        out[0] = '+';
        return 1;
    }
    if (url_unreserved(c)) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    out[0] = '%';
    out[1] = hex_upper_digits[c >> 4];
    out[2] = hex_upper_digits[c & 0x0f];
    return 3;
}

char *url_escape(const char *text)
{
    return escape_text(text, url_escape_piece);
}
