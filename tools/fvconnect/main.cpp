// fvconnect - the command-line host of the sign-on library.
#include "tools/fvconnect/fvconnect.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const struct fvc_command commands[] = {
    {"registry", cmd_registry,
     "registry set KEY NAME (--dword N | --string TEXT | --binary HEX)\n"
     "registry get KEY NAME\n"
     "registry delete KEY [NAME]\n"
     "registry list KEY\n"
     "    Edit the device registry (below HKEY_LOCAL_MACHINE; KEY as in\n"
     "    Software\\Ferravel\\Common). get prints a DWORD in decimal, a string\n"
     "    as it is stored (control bytes as \\xNN, a backslash as \\\\) and\n"
     "    binary data as hex. delete without NAME removes the\n"
     "    key with everything below it. list prints one value a line\n"
     "    (NAME TYPE VALUE) in the registry's order, then the subkeys (KEY\\).\n"},
    {"keygen", cmd_keygen,
     "keygen\n"
     "    Print a fresh random device key (Base64 of 32 bytes).\n"},
    {"uuid", cmd_uuid,
     "uuid [--namespace HEX32 --name TEXT]\n"
     "    Print a random UUID, or the name-based UUID of a 16-byte namespace\n"
     "    (32 hex digits) and a name.\n"},
    {"page", cmd_page,
     "page FILE [--url URL] [--json]\n"
     "    Show a saved portal page as the device sees it: title, first heading,\n"
     "    every form (name, id, action, method) with its inputs (type, name,\n"
     "    value, checked), and the redirect found (absolute, with the delay when\n"
     "    a meta refresh gave it), the page taken as fetched from URL (default\n"
     "    http://localhost/). Reads at most 131071 bytes, as the device does, and\n"
     "    never waits. --json prints one JSON object: {\"title\", \"heading\",\n"
     "    \"forms\": [{\"name\", \"id\", \"action\", \"method\" (0 none, 1 GET,\n"
     "    2 POST), \"inputs\": [{\"type\", \"name\", \"value\", \"checked\"}]}],\n"
     "    \"redirect\", \"delay\"}; absent texts are null, bytes that are not\n"
     "    UTF-8 are shown as U+FFFD.\n"},
    {"fetch", cmd_fetch,
     "fetch URL... [--post BODY] [--content-type TYPE] [--follow] [--close]\n"
     "      [--ignore-cert] [--header 'Name: value']... [--body]\n"
     "    Fetch each URL in order with one HTTP handle and page, as a session\n"
     "    does (cookies carry from one URL to the next), by GET or, with --post,\n"
     "    by POST of BODY (--content-type, default\n"
     "    application/x-www-form-urlencoded). --follow lets redirects be\n"
     "    followed, --close asks for \"Connection: Close\", --ignore-cert ignores\n"
     "    certificate errors, --header adds a header to a GET (not Content-Type).\n"
     "    Prints for each URL: result N, status N, url TEXT and location TEXT\n"
     "    (when present), length N; with --body then an empty line and the last\n"
     "    page's bytes. Exit status 0 when every result is 0, else 1.\n"},
    {"alive", cmd_alive,
     "alive [--stage N] [--ssid S] [--bssid B] [--stamp N] [--follow] [--title T]\n"
     "      [--heading H] [--domain D] [--location L]\n"
     "    One alive check (default stage 1, no redirects followed) with this\n"
     "    device's session. Prints \"result N\" and one word: notice, alive,\n"
     "    not-alive or error. Exit status 0 for alive (with or without a\n"
     "    notice), 1 not alive, 2 the fetch failed.\n"},
    {"directory", cmd_directory,
     "directory (script|template|probe) (--ssid S | --ssid-hex HEX) [--bssid B]\n"
     "      [--stamp N] [--credid N]\n"
     "directory credential --credid N [--reveal]\n"
     "    One directory lookup over DNS with this device's identity and key, as\n"
     "    the device makes it (FV_DIRECTORY_ZONE, FV_DNS_SERVERS). Prints\n"
     "    \"result N\" (0 an answer was verified, 1 the directory has no entry,\n"
     "    -1 failure), for a template lookup \"credid N\" (the credential id\n"
     "    after the answer; --credid sets it before, default 0), then the\n"
     "    answer's text. A credential lookup prints \"username TEXT\" and\n"
     "    \"password ****\", the password itself only with --reveal. Control\n"
     "    bytes are shown as \\xNN (the separator 0x01 as \\x01), a backslash\n"
     "    as \\\\. Exit status 0 when an answer was verified, else 1.\n"},
    {"login-cache", cmd_login_cache,
     "login-cache FILE\n"
     "    Apply a login-cache document from the service (net-footprint with\n"
     "    net-group id=N and network ssid=HEX with its template): every stored\n"
     "    template is replaced by the document's, and each group's credentials\n"
     "    are asked of the directory (FV_DIRECTORY_ZONE, FV_DNS_SERVERS) with\n"
     "    this device's identity and stored wrapped under the store key\n"
     "    (Software\\Ferravel\\Hotspot key, 16 random bytes made on first use).\n"
     "    Prints \"result N\"; exit status 0 for result 0, else 1.\n"},
    {"templates", cmd_templates,
     "templates clear\n"
     "    Remove every stored login template (the credentials stay).\n"},
    {"credentials", cmd_credentials,
     "credentials [--reveal]\n"
     "    List the stored credentials, one a line: the id, the user name and the\n"
     "    password, separated by tabs. The password shows as **** and only with\n"
     "    --reveal as it is, as (none) when it cannot be decrypted (no store key,\n"
     "    or another one). Texts are escaped as directory shows them.\n"},
};

static void usage(FILE *out)
{
    fprintf(out,
            "usage: fvconnect COMMAND [ARGS]\n"
            "\n"
            "Signs this device on to hotspots and talks to the service. Settings come\n"
            "from the environment (FV_...); see the README for the table.\n"
            "\n"
            "Every command that makes a session accepts --anonymous: the session\n"
            "then acts as the anonymous device.\n"
            "\n"
            "Commands:\n");
    for (const auto &c : commands)
        fprintf(out, "\n%s", c.usage);
    fprintf(out,
            "\nExit status: 0 success, 1 failure, 2 usage error.\n");
}

int fvc_usage_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("fvconnect: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    return 2;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int fvc_parse_hex(const char *text, uint8_t **out, size_t *out_len)
{
    size_t n = strlen(text);
    if (n % 2)
        return -1;
    uint8_t *buf = static_cast<uint8_t *>(malloc(n / 2 + 1));
    if (!buf)
        return -1;
    for (size_t i = 0; i < n; i += 2) {
        int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
        if (hi < 0 || lo < 0) {
            free(buf);
            return -1;
        }
        buf[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
    }
    *out = buf;
    *out_len = n / 2;
    return 0;
}

int fvc_parse_u32(const char *text, uint32_t *out)
{
    char *end = nullptr;
    if (!*text || *text == '-' || *text == '+' || *text == ' ')
        return -1;
    errno = 0;
    unsigned long long v = strtoull(text, &end, 0);
    if (errno || *end || v > UINT32_MAX)
        return -1;
    *out = static_cast<uint32_t>(v);
    return 0;
}

int fvc_anonymous;

int main(int argc, char **argv)
{
    // --anonymous applies to every command: the session acts as the
    // anonymous device (registration state 153).
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--anonymous") == 0)
            fvc_anonymous = 1;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;

    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
        strcmp(argv[1], "help") == 0) {
        usage(stdout);
        return 0;
    }
    for (const auto &c : commands)
        if (strcmp(argv[1], c.name) == 0)
            return c.run(argc - 2, argv + 2);
    return fvc_usage_error("unknown command '%s' (see fvconnect --help)", argv[1]);
}
