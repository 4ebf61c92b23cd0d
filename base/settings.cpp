// Settings from the environment, each read once, with built-in defaults.
#include "base/settings.h"

#include "base/ascii.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// The temp root leaves room below it for the longest handset path mapped
// there (\TEMP\Ferravel\fvdebug.txt and the like) within PATH_MAX.
#define FV_TEMP_MAX 3839
#define FV_TEMP_MAX_TEXT "3839"

// Built-in defaults of the service. The anonymous identity's key is agreed
// with the service and the same on every device.
#define DEFAULT_SERVICE_URL "https://service.ferravel.net/"
#define DEFAULT_LOG_HOST_LABEL "logs"
#define DEFAULT_ALIVE_HOST_LABEL "alive"
#define DEFAULT_ANONYMOUS_KEY "UjaHFnagNX61UOb7QiKFim1O8sjm7eBCUhm+EE+TGTs="

// The texts are kept in fixed storage: they must outlive every session,
// and reading them must not depend on the allocator.
struct settings_store {
    struct fv_settings values;
    char registry_file[4096];
    char temp_root[4096];
    char service_url[FV_SETTING_TEXT];
    char service_host[FV_SETTING_TEXT];
    char log_host_label[64];
    char log_base_url[FV_SETTING_TEXT];
    char alive_host[FV_SETTING_TEXT];
    char anonymous_key[FV_SETTING_TEXT];
    char invalid[512];
    // The HTTP transport.
    char ca_bundle[4096];
    char resolve[FV_SETTING_TEXT];
    char http_user[256];
    char http_password[256];
    // The directory.
    char dns_servers[FV_SETTING_TEXT];
    char directory_zone[256];
    // The wireless side.
    char wzcsapi[4096];
    // The WISPr sign-on.
    char wispr_origin[FV_SETTING_TEXT];
};

static settings_store store;
static pthread_once_t settings_once = PTHREAD_ONCE_INIT;

// env_text - the variable's value when it is set and not empty, else none.
static const char *env_text(const char *name)
{
    const char *value = getenv(name);
    return value && *value ? value : nullptr;
}

// copy_text - copies src; 0, or -1 when it does not fit.
static int copy_text(char *dst, size_t dst_size, const char *src)
{
    int n = snprintf(dst, dst_size, "%s", src);
    return n >= 0 && static_cast<size_t>(n) < dst_size ? 0 : -1;
}

// The value of a setting as its message shows it, at most this long.
#define SHOWN_VALUE_MAX 80

// secret_setting - whether the value of the setting must never be shown.
static bool secret_setting(const char *name)
{
    return strcmp(name, "FV_HTTP_PASSWORD") == 0 || strcmp(name, "FV_ANONYMOUS_KEY") == 0;
}

// shown_value - the variable's value quoted for a message: at most 80
// characters, the rest as "...", control bytes as \xNN (a value must not
// drive the terminal), '"' and '\' escaped.
static void shown_value(const char *value, char *out, size_t size)
{
    size_t o = 0, n = 0;
    out[o++] = '"';
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(value); *p; p++, n++) {
        if (n == SHOWN_VALUE_MAX) {
            memcpy(out + o, "...", 3);
            o += 3;
            break;
        }
        if (o + 6 >= size)
            break;
        if (*p == '"' || *p == '\\') {
            out[o++] = '\\';
            out[o++] = static_cast<char>(*p);
        } else if (*p < 0x20 || *p == 0x7f) {
            o += static_cast<size_t>(snprintf(out + o, size - o, "\\x%02x", *p));
        } else {
            out[o++] = static_cast<char>(*p);
        }
    }
    out[o++] = '"';
    out[o] = '\0';
}

// note_invalid - names the first setting that is not valid, with its
// value (a secret's never) and why; the host stops on it.
static void note_invalid(settings_store *s, const char *name, const char *why)
{
    char value[SHOWN_VALUE_MAX * 4 + 8];
    const char *v = getenv(name);
    if (s->invalid[0])
        return;
    if (secret_setting(name) || !v)
        snprintf(value, sizeof(value), "%s", secret_setting(name) ? "(not shown)" : "");
    else
        shown_value(v, value, sizeof(value));
    snprintf(s->invalid, sizeof(s->invalid), "setting %s%s%s %s; the command stops", name,
             secret_setting(name) || !v ? " " : "=", value, why);
}

// default_registry_file - the registry below the user's state folder; 0, or
// -1 when that path does not fit.
static int default_registry_file(char *dst, size_t dst_size)
{
    const char *state = env_text("XDG_STATE_HOME");
    const char *home = env_text("HOME");
    int n = state ? snprintf(dst, dst_size, "%s/DEZedarur/registry.db", state)
                  : snprintf(dst, dst_size, "%s/.local/state/DEZedarur/registry.db",
                             home ? home : ".");
    return n >= 0 && static_cast<size_t>(n) < dst_size ? 0 : -1;
}

// file_kind - what stands at path: 0 nothing, 'f' a regular file, 'd' a
// folder, 'o' anything else (a FIFO, a device, a socket).
static char file_kind(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return 0;
    return S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : 'o';
}

// split_service_url - checks an https URL that ends in "/" and gives the
// extent of its host (with port) and of the host's first label.
static int split_service_url(const char *url, const char **host, size_t *host_len,
                             size_t *label_len)
{
    static const char scheme[] = "https://";
    size_t n = strlen(url);
    if (strncmp(url, scheme, sizeof(scheme) - 1) != 0 || n < sizeof(scheme) || url[n - 1] != '/')
        return -1;
    *host = url + sizeof(scheme) - 1;
    *host_len = strcspn(*host, "/?#");
    *label_len = strcspn(*host, "./:?#");
    if (*host_len == 0 || (*host)[*host_len] != '/' || (*host)[*label_len] != '.')
        return -1;
    return 0;
}

static void read_service(settings_store *s)
{
    const char *v, *host;
    size_t host_len, label_len;

    v = env_text("FV_SERVICE_URL");
    if (v && (split_service_url(v, &host, &host_len, &label_len) != 0 ||
              copy_text(s->service_url, sizeof(s->service_url), v) != 0)) {
        note_invalid(s, "FV_SERVICE_URL", "is not an https URL with a dotted host ending in /");
        v = nullptr;
    }
    if (!v)
        copy_text(s->service_url, sizeof(s->service_url), DEFAULT_SERVICE_URL);
    split_service_url(s->service_url, &host, &host_len, &label_len);
    snprintf(s->service_host, sizeof(s->service_host), "%.*s", static_cast<int>(host_len), host);

    v = env_text("FV_LOG_HOST_LABEL");
    if (v && (strpbrk(v, "./:?#@") || copy_text(s->log_host_label, sizeof(s->log_host_label), v))) {
        note_invalid(s, "FV_LOG_HOST_LABEL", "is not one host label");
        v = nullptr;
    }
    if (!v)
        copy_text(s->log_host_label, sizeof(s->log_host_label), DEFAULT_LOG_HOST_LABEL);

    // The log and alive hosts are the service host with its first label
    // replaced.
    const char *rest = host + label_len;
    snprintf(s->log_base_url, sizeof(s->log_base_url), "https://%s%s", s->log_host_label, rest);

    v = env_text("FV_ALIVE_HOST");
    if (v && (strpbrk(v, "/?#@ ") || copy_text(s->alive_host, sizeof(s->alive_host), v))) {
        note_invalid(s, "FV_ALIVE_HOST", "is not a host name");
        v = nullptr;
    }
    if (!v)
        snprintf(s->alive_host, sizeof(s->alive_host), "%s%.*s", DEFAULT_ALIVE_HOST_LABEL,
                 static_cast<int>(host_len - label_len), rest);

    v = env_text("FV_ANONYMOUS_KEY");
    if (v && (settings_b64_length(v) != 32 ||
              copy_text(s->anonymous_key, sizeof(s->anonymous_key), v) != 0)) {
        note_invalid(s, "FV_ANONYMOUS_KEY", "is not Base64 of 32 bytes");
        v = nullptr;
    }
    if (!v)
        copy_text(s->anonymous_key, sizeof(s->anonymous_key), DEFAULT_ANONYMOUS_KEY);
}

static bool b64_alphabet(char c)
{
    return ascii_is_alnum(c) || c == '+' || c == '/';
}

long settings_b64_length(const char *text)
{
    size_t count = 0;
    char last = 0, before_last = 0; // the last two characters that count
    for (const char *p = text; *p; p++) {
        if (!b64_alphabet(*p) && *p != '=')
            continue;
        count++;
        before_last = last;
        last = *p;
    }
    if (count % 4)
        return -1;
    long n = static_cast<long>(count / 4 * 3);
    if (n && before_last == '=')
        n -= 2;
    else if (n && last == '=')
        n -= 1;
    return n;
}

// ---- The HTTP transport ----

// valid_port - 1 to 65535 in decimal digits.
static int valid_port(const char *p, size_t len)
{
    unsigned long n = 0;
    if (len == 0 || len > 5)
        return -1;
    for (size_t i = 0; i < len; i++) {
        if (!ascii_is_digit(p[i]))
            return -1;
        n = n * 10 + static_cast<unsigned long>(p[i] - '0');
    }
    return n >= 1 && n <= 65535 ? 0 : -1;
}


#define DEFAULT_CONNECT_TIMEOUT_MS 10000
#define DEFAULT_READ_TIMEOUT_MS 45000
#define DEFAULT_DNS_TIMEOUT_MS 1000

// read_ms - a bound in milliseconds: a decimal number from 1 to max
// (2^31 - 1 unless less is given).
static uint32_t read_ms(settings_store *s, const char *name, uint32_t fallback,
                        uint32_t max = 0x7fffffff)
{
    const char *v = env_text(name);
    if (!v)
        return fallback;
    char *end = nullptr;
    unsigned long long n = v[0] >= '0' && v[0] <= '9' ? strtoull(v, &end, 10) : 0;
    if (!end || *end || n == 0 || n > max) {
        char why[64];
        snprintf(why, sizeof(why), "is not a number of milliseconds from 1 to %u", max);
        note_invalid(s, name, why);
        return fallback;
    }
    return static_cast<uint32_t>(n);
}

// read_http_text - a text setting; one too long counts as unset rather
// than cut, since a cut name or password would fail in a way hard to see.
static void read_http_text(settings_store *s, const char *name, char *dst, size_t dst_size)
{
    const char *v = env_text(name);
    dst[0] = '\0';
    if (v && copy_text(dst, dst_size, v) != 0) {
        note_invalid(s, name, "is too long");
        memset(dst, 0, dst_size);
    }
}

// has_certificate - whether the open file holds a PEM certificate; read in
// pieces, so that a marker across two pieces is found too.
static bool has_certificate(int fd)
{
    static const char marker[] = "-----BEGIN ";
    char buf[8192 + sizeof(marker)];
    size_t kept = 0;
    for (;;) {
        ssize_t n = read(fd, buf + kept, sizeof(buf) - 1 - kept);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        size_t len = kept + static_cast<size_t>(n);
        buf[len] = '\0';
        for (const char *p = buf; (p = strstr(p, marker)); p++) {
            const char *kind = p + sizeof(marker) - 1;
            if (strncmp(kind, "CERTIFICATE-----", 16) == 0 ||
                strncmp(kind, "TRUSTED CERTIFICATE-----", 24) == 0 ||
                strncmp(kind, "X509 CERTIFICATE-----", 21) == 0)
                return true;
        }
        // The tail may hold the start of a marker and its kind.
        kept = len < 40 ? len : 40;
        memmove(buf, buf + len - kept, kept);
        if (memchr(buf, '\0', kept))
            kept = 0;
    }
}

// check_ca_bundle - why the CA file or folder cannot serve, or none. Opened
// without waiting: a FIFO would hold every request up.
static const char *check_ca_bundle(const char *path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? "names no file" : "cannot be read";
    struct stat st;
    const char *why = nullptr;
    if (fstat(fd, &st) != 0)
        why = "cannot be read";
    else if (S_ISDIR(st.st_mode))
        why = access(path, R_OK | X_OK) == 0 ? nullptr : "is a folder that cannot be read";
    else if (!S_ISREG(st.st_mode))
        why = "is not a regular file or a folder";
    else if (!has_certificate(fd))
        why = "holds no PEM certificate";
    close(fd);
    return why;
}

int settings_list_item(const char **pos, const char **item, size_t *len)
{
    const char *p = *pos;
    if (!p)
        return 0;
    size_t n = strcspn(p, ","), b = 0, e = n;
    while (b < e && (p[b] == ' ' || p[b] == '\t'))
        b++;
    while (e > b && (p[e - 1] == ' ' || p[e - 1] == '\t'))
        e--;
    *item = p + b;
    *len = e - b;
    *pos = p[n] ? p + n + 1 : nullptr;
    return 1;
}

// valid_resolve - curl's "host:port:address" entries, separated by commas
// (white space around an entry is allowed): a host name, a port from 1 to
// 65535, an IPv4 or IPv6 address (bare or in brackets).
static int valid_resolve(const char *list)
{
    const char *pos = list, *item;
    size_t len;
    while (settings_list_item(&pos, &item, &len)) {
        if (len && item[0] == '+') { // curl's mark for an entry that times out
            item++;
            len--;
        }
        const char *c1 = static_cast<const char *>(memchr(item, ':', len));
        const char *c2 = c1 ? static_cast<const char *>(memchr(c1 + 1, ':', len - (c1 + 1 - item)))
                            : nullptr;
        if (!c1 || !c2 || c1 == item || c1 - item > 253)
            return -1;
        if (valid_port(c1 + 1, static_cast<size_t>(c2 - c1 - 1)) != 0)
            return -1;
        const char *addr = c2 + 1;
        size_t addr_len = len - static_cast<size_t>(addr - item);
        char text[64];
        unsigned char buf[16];
        if (addr_len >= 2 && addr[0] == '[' && addr[addr_len - 1] == ']') {
            addr++;
            addr_len -= 2;
        }
        if (addr_len == 0 || addr_len >= sizeof(text))
            return -1;
        memcpy(text, addr, addr_len);
        text[addr_len] = '\0';
        if (inet_pton(AF_INET, text, buf) != 1 && inet_pton(AF_INET6, text, buf) != 1)
            return -1;
    }
    return 0;
}

static void read_http(settings_store *s)
{
    const char *why;
    s->values.connect_timeout_ms = read_ms(s, "FV_CONNECT_TIMEOUT_MS", DEFAULT_CONNECT_TIMEOUT_MS);
    s->values.read_timeout_ms = read_ms(s, "FV_READ_TIMEOUT_MS", DEFAULT_READ_TIMEOUT_MS);
    read_http_text(s, "FV_CA_BUNDLE", s->ca_bundle, sizeof(s->ca_bundle));
    if (s->ca_bundle[0] && (why = check_ca_bundle(s->ca_bundle))) {
        note_invalid(s, "FV_CA_BUNDLE", why);
        s->ca_bundle[0] = '\0';
    }
    read_http_text(s, "FV_RESOLVE", s->resolve, sizeof(s->resolve));
    if (s->resolve[0] && valid_resolve(s->resolve) != 0) {
        note_invalid(s, "FV_RESOLVE", "is not a list of host:port:address entries");
        s->resolve[0] = '\0';
    }
    read_http_text(s, "FV_HTTP_USER", s->http_user, sizeof(s->http_user));
    read_http_text(s, "FV_HTTP_PASSWORD", s->http_password, sizeof(s->http_password));
    s->values.ca_bundle = s->ca_bundle;
    s->values.resolve = s->resolve;
    s->values.http_user = s->http_user;
    s->values.http_password = s->http_password;
}

// ---- The directory ----

#define DEFAULT_DIRECTORY_ZONE "dir.ferravel.net"

// valid_server - one entry of the name-server list as c-ares reads it: an
// IPv4 address with an optional ":port", a bare IPv6 address, or
// "[IPv6]:port".
static int valid_server(const char *item, size_t len)
{
    char addr[64];
    unsigned char buf[16];
    const char *a = item, *port = nullptr;
    size_t a_len = len, port_len = 0;
    int family = AF_INET;

    if (len && item[0] == '[') {
        const char *close = static_cast<const char *>(memchr(item, ']', len));
        if (!close || static_cast<size_t>(close - item) + 1 >= len || close[1] != ':')
            return -1;
        a = item + 1;
        a_len = static_cast<size_t>(close - a);
        port = close + 2;
        port_len = static_cast<size_t>(item + len - port);
        family = AF_INET6;
    } else if (const char *colon = static_cast<const char *>(memchr(item, ':', len))) {
        if (memchr(colon + 1, ':', static_cast<size_t>(item + len - colon - 1))) {
            family = AF_INET6;
        } else {
            a_len = static_cast<size_t>(colon - item);
            port = colon + 1;
            port_len = static_cast<size_t>(item + len - port);
        }
    }
    if (a_len == 0 || a_len >= sizeof(addr))
        return -1;
    memcpy(addr, a, a_len);
    addr[a_len] = '\0';
    if (inet_pton(family, addr, buf) != 1)
        return -1;
    return port ? valid_port(port, port_len) : 0;
}

static int valid_servers(const char *list)
{
    for (const char *p = list;;) {
        size_t len = strcspn(p, ",");
        if (valid_server(p, len) != 0)
            return -1;
        if (!p[len])
            return 0;
        p += len + 1;
    }
}

// valid_zone - a domain name: labels of letters, digits, "-" and "_", 1 to
// 63 characters each, 253 at most in all, no dot at either end.
static int valid_zone(const char *zone)
{
    size_t n = strlen(zone), label = 0;
    if (n == 0 || n > 253)
        return -1;
    for (size_t i = 0; i <= n; i++) {
        char c = zone[i];
        if (c == '.' || c == '\0') {
            if (label == 0 || label > 63)
                return -1;
            label = 0;
        } else if (ascii_is_alnum(c) || c == '-' || c == '_') {
            label++;
        } else {
            return -1;
        }
    }
    return 0;
}

static void read_directory(settings_store *s)
{
    // The resolver doubles its wait for each round of tries, in an int.
    s->values.dns_timeout_ms = read_ms(s, "FV_DNS_TIMEOUT_MS", DEFAULT_DNS_TIMEOUT_MS, 60000);
    const char *v = env_text("FV_DNS_SERVERS");
    s->dns_servers[0] = '\0';
    if (v && (valid_servers(v) != 0 || copy_text(s->dns_servers, sizeof(s->dns_servers), v))) {
        note_invalid(s, "FV_DNS_SERVERS", "is not a list of address[:port] entries");
        s->dns_servers[0] = '\0';
    }
    v = env_text("FV_DIRECTORY_ZONE");
    if (v && (valid_zone(v) != 0 || copy_text(s->directory_zone, sizeof(s->directory_zone), v))) {
        note_invalid(s, "FV_DIRECTORY_ZONE", "is not a domain name");
        v = nullptr;
    }
    if (!v)
        copy_text(s->directory_zone, sizeof(s->directory_zone), DEFAULT_DIRECTORY_ZONE);
    s->values.dns_servers = s->dns_servers;
    s->values.directory_zone = s->directory_zone;
}

// The wireless service library; the stand-in reads its own world file.
static void read_wireless(settings_store *s)
{
    const char *v = env_text("FV_WZCSAPI");
    if (!v || copy_text(s->wzcsapi, sizeof(s->wzcsapi), v)) {
        if (v)
            note_invalid(s, "FV_WZCSAPI", "is too long");
        copy_text(s->wzcsapi, sizeof(s->wzcsapi), "libwzcsapi.so");
    }
    s->values.wzcsapi = s->wzcsapi;
}

// ---- The WISPr sign-on ----

// The web address the login form names as where the user was going: a
// page of the service's own domain.
#define DEFAULT_WISPR_ORIGIN "http://www.ferravel.net/"

// valid_origin - an http or https URL with a host, of printable ASCII
// without spaces. It is appended to the login form as it stands, so it
// must not hold the "&" that would start another field there.
static int valid_origin(const char *url)
{
    size_t scheme = strncmp(url, "http://", 7) == 0 ? 7 : strncmp(url, "https://", 8) == 0 ? 8 : 0;
    if (!scheme || !url[scheme] || url[scheme] == '/')
        return -1;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(url); *p; p++)
        if (*p <= ' ' || *p >= 0x7f || *p == '&')
            return -1;
    return 0;
}

static void read_wispr(settings_store *s)
{
    const char *v = env_text("FV_WISPR_ORIGIN");
    if (v && (valid_origin(v) != 0 || copy_text(s->wispr_origin, sizeof(s->wispr_origin), v))) {
        note_invalid(s, "FV_WISPR_ORIGIN", "is not an http or https URL without spaces or &");
        v = nullptr;
    }
    if (!v)
        copy_text(s->wispr_origin, sizeof(s->wispr_origin), DEFAULT_WISPR_ORIGIN);
    s->values.wispr_origin = s->wispr_origin;
}

static void settings_read(void)
{
    settings_store *s = &store;
    const char *v;
    s->invalid[0] = '\0';

    // A registry path that cannot serve leaves no registry at all rather
    // than the default: what was meant for one file must not go to another.
    v = env_text("FV_REGISTRY");
    if (v && copy_text(s->registry_file, sizeof(s->registry_file), v) != 0) {
        note_invalid(s, "FV_REGISTRY", "is longer than 4095 characters");
        s->registry_file[0] = '\0';
    } else if (!v && default_registry_file(s->registry_file, sizeof(s->registry_file)) != 0) {
        note_invalid(s, "HOME", "makes a registry path longer than 4095 characters");
        s->registry_file[0] = '\0';
    }
    if (char kind = s->registry_file[0] ? file_kind(s->registry_file) : 0; kind == 'd' || kind == 'o') {
        note_invalid(s, v ? "FV_REGISTRY" : "HOME",
                     kind == 'd' ? "names a folder, not a registry file" : "names no regular file");
        s->registry_file[0] = '\0';
    }

    v = env_text("FV_TEMP");
    if (v && (copy_text(s->temp_root, sizeof(s->temp_root), v) != 0 || strlen(v) > FV_TEMP_MAX)) {
        note_invalid(s, "FV_TEMP", "is longer than " FV_TEMP_MAX_TEXT " characters (room is kept for the paths below it)");
        v = nullptr;
    } else if (v && file_kind(v) && file_kind(v) != 'd') {
        note_invalid(s, "FV_TEMP", "names something that is not a folder");
        v = nullptr;
    }
    if (!v && (!(v = env_text("TMPDIR")) || copy_text(s->temp_root, sizeof(s->temp_root), v)))
        copy_text(s->temp_root, sizeof(s->temp_root), "/tmp");
    // "/tmp/" and "/tmp" name the same root; paths are joined with "/".
    size_t n = strlen(s->temp_root);
    while (n > 1 && s->temp_root[n - 1] == '/')
        s->temp_root[--n] = '\0';

    read_service(s);
    read_wireless(s);

    s->values.registry_file = s->registry_file;
    s->values.temp_root = s->temp_root;
    s->values.service_url = s->service_url;
    s->values.service_host = s->service_host;
    s->values.log_host_label = s->log_host_label;
    s->values.log_base_url = s->log_base_url;
    s->values.alive_host = s->alive_host;
    s->values.anonymous_key = s->anonymous_key;
    s->values.invalid = s->invalid;

    read_http(s);

    read_directory(s);

    read_wispr(s);
}

const struct fv_settings *settings(void)
{
    pthread_once(&settings_once, settings_read);
    return &store.values;
}

void settings_reload(void)
{
    pthread_once(&settings_once, settings_read);
    settings_read();
}
