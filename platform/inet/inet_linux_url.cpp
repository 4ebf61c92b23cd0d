// URL cracking for the libcurl backend: the parts of an http or https URL,
// read from the UTF-16 text as the handset's platform splits it.
#include "platform/inet/inet_linux.h"

static int is_alpha(inet_char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static int is_digit(inet_char c)
{
    return c >= '0' && c <= '9';
}

static inet_char lower(inet_char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<inet_char>(c + 32) : c;
}

// scheme_is - the n units at s spell name, ignoring case.
static int scheme_is(const inet_char *s, size_t n, const char *name)
{
    size_t i = 0;
    for (; i < n && name[i]; i++)
        if (lower(s[i]) != static_cast<inet_char>(name[i]))
            return 0;
    return i == n && !name[i];
}

// put - copies n units and a terminator into a buffer of *size units; on a
// buffer too small *size receives the units needed.
static int put(const inet_char *src, size_t n, inet_char *dst, uint32_t *size)
{
    if (n >= *size || !dst) {
        *size = n + 1 > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n + 1);
        return 0;
    }
    for (size_t i = 0; i < n; i++)
        dst[i] = src[i];
    dst[n] = 0;
    *size = static_cast<uint32_t>(n);
    return 1;
}

int inet_crack_url(const inet_char *url, uint32_t url_len, struct inet_url_parts *parts)
{
    if (!url || !parts)
        return inet_set_error(INET_ERROR_INVALID_PARAMETER);
    size_t len = url_len ? url_len : inet_wide_len(url);

    // Scheme: a letter, then letters, digits, "+", "-", "." up to ":".
    size_t i = 0;
    if (len == 0 || !is_alpha(url[0]))
        return inet_set_error(INET_ERROR_UNRECOGNIZED_SCHEME);
    while (i < len && (is_alpha(url[i]) || is_digit(url[i]) || url[i] == '+' || url[i] == '-' ||
                       url[i] == '.'))
        i++;
    if (i >= len || url[i] != ':')
        return inet_set_error(INET_ERROR_UNRECOGNIZED_SCHEME);
    uint32_t scheme;
    uint16_t port;
    if (scheme_is(url, i, "http")) {
        scheme = INET_SCHEME_HTTP;
        port = INET_DEFAULT_HTTP_PORT;
    } else if (scheme_is(url, i, "https")) {
        scheme = INET_SCHEME_HTTPS;
        port = INET_DEFAULT_HTTPS_PORT;
    } else {
        return inet_set_error(INET_ERROR_UNRECOGNIZED_SCHEME);
    }
    i++;
    if (i + 1 >= len || url[i] != '/' || url[i + 1] != '/')
        return inet_set_error(INET_ERROR_INVALID_URL);
    i += 2;

    // Authority: up to the path, query or fragment; user information is
    // skipped (the last "@" ends it).
    size_t auth = i, auth_end = i;
    while (auth_end < len && url[auth_end] != '/' && url[auth_end] != '?' && url[auth_end] != '#')
        auth_end++;
    for (size_t k = auth; k < auth_end; k++)
        if (url[k] == '@')
            auth = k + 1;

    size_t host = auth, host_end;
    size_t colon = auth_end; // where a port begins, if any
    if (host < auth_end && url[host] == '[') {
        host_end = host;
        while (host_end < auth_end && url[host_end] != ']')
            host_end++;
        if (host_end == auth_end)
            return inet_set_error(INET_ERROR_INVALID_URL);
        host_end++; // the "]" stays part of the host
        if (host_end < auth_end) {
            if (url[host_end] != ':')
                return inet_set_error(INET_ERROR_INVALID_URL);
            colon = host_end;
        }
    } else {
        host_end = auth_end;
        for (size_t k = host; k < auth_end; k++)
            if (url[k] == ':') {
                host_end = colon = k;
                break;
            }
    }
    if (host_end == host)
        return inet_set_error(INET_ERROR_INVALID_URL);
    for (size_t k = host; k < host_end; k++)
        if (url[k] <= ' ' || url[k] == 0x7f)
            return inet_set_error(INET_ERROR_INVALID_URL);

    if (colon < auth_end && colon + 1 < auth_end) {
        uint32_t value = 0;
        for (size_t k = colon + 1; k < auth_end; k++) {
            if (!is_digit(url[k]) || k - colon > 5)
                return inet_set_error(INET_ERROR_INVALID_URL);
            value = value * 10 + (url[k] - '0');
        }
        if (value == 0 || value > 65535)
            return inet_set_error(INET_ERROR_INVALID_URL);
        port = static_cast<uint16_t>(value);
    }

    // Path with query, without the fragment, which never goes to a server.
    size_t path = auth_end, path_end = auth_end;
    while (path_end < len && url[path_end] != '#')
        path_end++;

    static const inet_char slash[] = {'/', 0};
    uint32_t host_size = parts->host_len, path_size = parts->path_len;
    int host_ok = put(url + host, host_end - host, parts->host, &host_size);
    int path_ok;
    if (path == path_end || url[path] == '?') {
        // "/" goes in front of an empty path or a bare query.
        size_t n = path_end - path + 1;
        path_ok = n < path_size && parts->path;
        if (path_ok) {
            put(slash, 1, parts->path, &path_size);
            uint32_t rest = parts->path_len - 1;
            put(url + path, path_end - path, parts->path + 1, &rest);
            path_size = static_cast<uint32_t>(n);
        } else {
            path_size = n + 1 > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n + 1);
        }
    } else {
        path_ok = put(url + path, path_end - path, parts->path, &path_size);
    }
    parts->host_len = host_size;
    parts->path_len = path_size;
    if (!host_ok || !path_ok)
        return inet_set_error(INET_ERROR_INSUFFICIENT_BUFFER);
    parts->scheme = scheme;
    parts->port = port;
    return 1;
}
