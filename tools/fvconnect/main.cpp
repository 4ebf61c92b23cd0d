// fvconnect - the command-line host of the sign-on library. The probes of
// the library's internals run in fvconnect-probe, found beside this
// program, with the same arguments (as git runs its helpers): this process
// holds only the shared library's state, that one only the internal
// library's.
#include "fvconnect.h"

#include "base/constants.h"
#include "base/settings.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
    {"identity", cmd_identity,
     "identity\n"
     "    Make this device's session as every command does (the identity is\n"
     "    made on first use) and print \"uuid TEXT\" and \"registration N\" (the\n"
     "    state in use, 153 with --anonymous).\n"},
    {"keygen", cmd_keygen,
     "keygen\n"
     "    Print a fresh random device key (Base64 of 32 bytes).\n"},
    {"uuid", cmd_uuid,
     "uuid [--namespace HEX32 --name TEXT]\n"
     "    Print a random UUID, or the name-based UUID of a 16-byte namespace\n"
     "    (32 hex digits) and a name.\n"},
    {"page", nullptr,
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
    {"fetch", nullptr,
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
    {"alive", nullptr,
     "alive [--stage N] [--ssid S] [--bssid B] [--stamp N] [--follow] [--title T]\n"
     "      [--heading H] [--domain D] [--location L]\n"
     "    One alive check (default stage 1, no redirects followed) with this\n"
     "    device's session. Prints \"result N\" and one word: notice, alive,\n"
     "    not-alive or error. Exit status 0 for alive (with or without a\n"
     "    notice), 1 not alive, 2 the fetch failed.\n"},
    {"directory", nullptr,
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
    {"wifi", cmd_wifi,
     "wifi scan | list | current [--ndis] | disconnect\n"
     "wifi add SSID [--psk PASSPHRASE|-] [--wpa]\n"
     "wifi delete SSID\n"
     "    The wireless side through the wireless library (its service is\n"
     "    FV_WZCSAPI, the simulated world FV_WLAN_STATE). scan prints the\n"
     "    networks in range (SSID, BSSID, security, RSSI in dBm), list the\n"
     "    preferred list (SSID, security, whether a key is kept; never the key),\n"
     "    current the associated network's SSID and BSSID (--ndis: as the\n"
     "    adapter's driver says), disconnect leaves it for the next preferred\n"
     "    network. add appends an open network, or with --psk a WPA2-PSK (AES)\n"
     "    one, --wpa a WPA-PSK (TKIP) one, keyed from the passphrase (8 to 63\n"
     "    characters; \"-\" reads it from standard input). Control bytes of an\n"
     "    SSID are shown as \\xNN. Exit status 0 success, 1 failure or not\n"
     "    associated.\n"},
    {"cab", cmd_cab,
     "cab install DIR [--failed-dirs N] [--failed-files N] [--failed-keys N]\n"
     "      [--failed-values N] [--failed-shortcuts N]\n"
     "cab upgrade DIR [--old-dir OLD] [--failed-... N]\n"
     "cab remove DIR\n"
     "    Run the installer hooks of libFerravelMobileCABSetup.so as the\n"
     "    installer does, for an application installed in DIR: install calls\n"
     "    Install_Init and Install_Exit; upgrade calls Install_Init as an\n"
     "    upgrade, the earlier installation's Uninstall_Init (in OLD, default\n"
     "    DIR) and Uninstall_Exit, then Install_Exit; remove calls\n"
     "    Uninstall_Init and Uninstall_Exit. The --failed-... options (0 to\n"
     "    65535, default 0) are the items the installer could not put in\n"
     "    place. An upgrade keeps Software\\Ferravel\\Hotspot, a removal\n"
     "    deletes it; Install_Exit starts DIR/FerravelMobile.exe when nothing\n"
     "    failed. Prints each call with its result. Exit status 0 when the\n"
     "    installation stands (the program was started) or the removal ran,\n"
     "    1 when Install_Exit asks to take the installation away.\n"},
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
    {"register", cmd_register,
     "register\n"
     "    Register this device with the service (FV_SERVICE_URL): its UUID, key\n"
     "    and type. Prints \"result N NAME\" (150 REG_OK, 151 REG_PENDING,\n"
     "    152 REG_ERROR, 255 REGISTRATION_FAILED), then \"message TEXT\" and\n"
     "    \"url TEXT\" when the answer has them. A result of 150 to 152 is kept\n"
     "    as this device's Registration, the state of every later session\n"
     "    (--anonymous still makes one of 153). Exit status 0 REG_OK,\n"
     "    3 REG_PENDING, 4 REG_ERROR, 1 no answer.\n"},
    {"notify", cmd_notify,
     "notify\n"
     "    Ask the service what this device should do next. Prints \"flags N\"\n"
     "    and then the name of each flag set, one a line: registration (1),\n"
     "    profile (2), message (4), software (8), log (32: upload the core log),\n"
     "    config (64), ads (128), footprint (256), cache (1024),\n"
     "    local-templates (2048). Exit status 0, or 1 when the request failed\n"
     "    or was answered from elsewhere (a captive portal).\n"},
    {"message", cmd_message,
     "message\n"
     "url-message\n"
     "    Print the service's text message, or its URL message, on one line.\n"
     "    Exit status 0, or 1 when there is none or the request failed.\n"},
    {"url-message", cmd_url_message, ""},
    {"get", cmd_get,
     "get NAME [FILE]\n"
     "    Fetch this device's data item NAME (as it is, not escaped) from the\n"
     "    service: its bytes to standard output, or into FILE (made readable\n"
     "    by the user alone; then \"length N\" is printed). Exit status 0, or\n"
     "    1 when the service holds no such item or the request failed.\n"},
    {"put", cmd_put,
     "put NAME FILE\n"
     "    Store the bytes of FILE (\"-\": standard input; at most 1048576) as the\n"
     "    data item NAME. Prints \"result N\" (0, -1 local failure, or the\n"
     "    transport's number in words) and \"message TEXT\" when the service\n"
     "    answered one. Exit status 0 for result 0, else 1.\n"},
    {"post-login", cmd_post_login,
     "post-login [--user U] [--password P | --password -]\n"
     "    Upload the user name and password (\"-\": read a line of standard\n"
     "    input) as the credential of the network of this session's login, as\n"
     "    a host does after a login the user allowed it for. Prints \"result N\":\n"
     "    0 sent, or nothing to send (no user name or password, or the\n"
     "    anonymous identity); -1 when nothing could be prepared, as in a\n"
     "    session that has not logged in. Exit status 0 for 0, else 1.\n"},
    {"config", cmd_config,
     "config FILE | config --clear\n"
     "    Apply a log configuration document from the service (log elements\n"
     "    with id and status: <log><id>1</id><status>1</status></log> switches\n"
     "    the core log on) and keep it (Software\\Ferravel\\fvconnect Config):\n"
     "    every later session applies it at its start. --clear forgets it.\n"},
    {"clear-log", cmd_clear_log,
     "clear-log\n"
     "    Empty the core log (of this process: it lives in memory).\n"},
    {"credentials", nullptr,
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
            "then acts as the anonymous device. The probes of the library's insides\n"
            "(page, fetch, alive, directory) run in fvconnect-probe beside this\n"
            "program.\n"
            "\n"
            "Commands:\n");
    for (const auto &c : commands)
        if (*c.usage) // a command that shares the text of the one before has none
            fprintf(out, "\n%s", c.usage);
    fprintf(out,
            "\nExit status: 0 success, 1 failure, 2 usage error.\n");
}

// exec_probe - replaces this process with fvconnect-probe of this
// program's folder, given the original arguments. Returns only on failure.
static int exec_probe(char **argv)
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n < 0) {
        fprintf(stderr, "fvconnect: cannot find this program's folder: %s\n", strerror(errno));
        return 1;
    }
    path[n] = '\0';
    char *slash = strrchr(path, '/');
    size_t dir_len = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    if (dir_len + sizeof(FVC_PROBE_PROGRAM) > sizeof(path)) {
        fprintf(stderr, "fvconnect: the path of this program is too long\n");
        return 1;
    }
    memcpy(path + dir_len, FVC_PROBE_PROGRAM, sizeof(FVC_PROBE_PROGRAM));
    argv[0] = path;
    execv(path, argv);
    fprintf(stderr, "fvconnect: cannot run %s: %s\n", path, strerror(errno));
    return 1;
}

int main(int argc, char **argv)
{
    // The probe gets the arguments as they were given, --anonymous included.
    char **given = static_cast<char **>(calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
    if (!given) {
        fprintf(stderr, "fvconnect: out of memory\n");
        return 1;
    }
    memcpy(given, argv, static_cast<size_t>(argc) * sizeof(char *));
    argc = fvc_strip_anonymous(argc, argv);

    int ret;
    if (argc < 2) {
        usage(stderr);
        ret = FVC_EXIT_USAGE;
    } else if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
               strcmp(argv[1], "help") == 0) {
        usage(stdout);
        ret = FVC_EXIT_OK;
    } else if (strcmp(argv[1], "--version") == 0) {
        printf("fvconnect %s\n", FV_VERSION_TEXT);
        ret = FVC_EXIT_OK;
    } else if (*settings()->invalid) {
        // Every command stops on a setting that is not valid: going on with
        // the default (another registry, another temp root) would act on
        // what the user did not name.
        fprintf(stderr, "fvconnect: %s\n", settings()->invalid);
        ret = FVC_EXIT_FAILURE;
    } else {
        const struct fvc_command *found = nullptr;
        for (const auto &c : commands)
            if (strcmp(argv[1], c.name) == 0)
                found = &c;
        if (!found)
            ret = fvc_usage_error("unknown command '%s' (see fvconnect --help)", argv[1]);
        else if (!found->run)
            ret = exec_probe(given);
        else
            ret = found->run(argc - 2, argv + 2);
    }
    free(given);
    return fvc_output_end(ret);
}
