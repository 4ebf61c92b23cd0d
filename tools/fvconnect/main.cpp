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

// Maps a command name to the function that runs it and to its help text, then hands control over.
// main copies the arguments, takes the leading --anonymous options out of argv, deals with help,
// version and a setting that is not valid, and looks the name up in this table. An entry with a
// function runs in this process; one with nullptr makes exec_probe replace the process with
// fvconnect-probe. usage prints the same table, so its order is the order of the help. A result
// that comes back to main leaves through fvc_output_end.
static const struct fvc_command commands[] = {
    {"login", cmd_login,
     "login [--ssid S | --ssid-hex HEX] [--bssid B] [--user U] [--password P]\n"
     "      [--hold] [--verbose] [--config FILE] [--upload-log] [--anonymous]\n"
     "    Sign this device on to the hotspot of the network S (1 to 32 bytes; HEX:\n"
     "    its bytes as hex digits in pairs) with access point B (12 hex digits,\n"
     "    bare or in pairs with ':' or '-'). Without --ssid the network is\n"
     "    the one the wireless library reports (FV_WLAN_STATE must name the\n"
     "    wireless world), its BSSID too unless --bssid is given. Prints each\n"
     "    step as it happens (--verbose: every line of the debug log, the HTTP\n"
     "    exchanges too; passwords show as ****), then one line\n"
     "    \"CODE NAME: words\", such as \"50 LOGIN_LIVE: signed on, the Internet is\n"
     "    reachable\". When the hotspot needs a user name or password (103 to\n"
     "    105), they are taken from --user and --password, else asked for on\n"
     "    the terminal, the user name first (the password without echo; from a\n"
     "    pipe, one line each), and the login runs again. --config applies a\n"
     "    log configuration document first (<log><id>1</id><status>1</status>\n"
     "    </log> switches the core log on); --upload-log sends the core log\n"
     "    after the login. --hold keeps the session of a device that is online\n"
     "    until the line \"logout\" on standard input, SIGINT or SIGTERM (the end\n"
     "    of standard input does not log out), then logs out and says whether\n"
     "    it worked.\n"
     "    Exit status:\n"
     "      0  online: 50 LOGIN_LIVE, 51 LOGIN_LIVE_NOTICE, 52 ALIVE_NO_LOGIN,\n"
     "         53 ALIVE_NO_LOGIN_NOTICE, 54 MAYBE_WHITELISTED_NOTICE\n"
     "      1  the session could not be made, or output could not be written\n"
     "      2  usage error\n"
     "      3  100 LOGIN_FAILED\n"
     "      4  102 NO_CREDENTIALS\n"
     "      5  103 NEED_USERNAME\n"
     "      6  104 NEED_PASSWORD\n"
     "      7  105 NEED_USERNAME_PASSWORD\n"
     "      8  255 LOGIN_NOT_DONE\n"
     "      9  online and held, but the logout at the end failed\n"},
    {"upload-log", cmd_upload_log,
     "upload-log [--config FILE] [--anonymous]\n"
     "    Send what the core log of this process holds to the service's log\n"
     "    host (after the log configuration of FILE, when given). The core log\n"
     "    lives in memory: to send the lines of a login, use login --upload-log.\n"
     "    Exit status 0 sent or nothing to send, 1 the upload failed.\n"},
    {"registry", cmd_registry,
     "registry set KEY NAME (--dword N | --string TEXT | --binary HEX)\n"
     "registry get KEY NAME\n"
     "registry delete KEY [NAME]\n"
     "registry list KEY\n"
     "    Edit the device registry (below HKEY_LOCAL_MACHINE; KEY as in\n"
     "    Software\\Ferravel\\Common, each key name at most 255 characters, a\n"
     "    value NAME at most 16383). --dword takes a decimal number from 0 to\n"
     "    4294967295, --binary hex digits in pairs. get prints a DWORD in\n"
     "    decimal, a string as it is stored (control bytes as \\xNN, a\n"
     "    backslash as \\\\) and binary data as hex. delete without NAME removes\n"
     "    the key with everything below it. list prints one value a line\n"
     "    (NAME TYPE VALUE) in the registry's order, then the subkeys (KEY\\).\n"
     "    A failure names the registry file and the cause (not found,\n"
     "    read-only, no space left, not a registry database, ...).\n"},
    {"identity", cmd_identity,
     "identity [--anonymous]\n"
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
     "page (FILE | -) [--url URL] [--json]\n"
     "    Show a saved portal page as the device sees it: title, first heading,\n"
     "    every form (name, id, action, method) with its inputs (type, name,\n"
     "    value, checked), and the redirect found (absolute, with the delay when\n"
     "    a meta refresh gave it), the page taken as fetched from URL (default\n"
     "    http://localhost/). FILE is a regular file, \"-\" standard input.\n"
     "    Reads at most 131071 bytes, as the device does (saying so on\n"
     "    standard error when there is more), and never waits: a folder, FIFO\n"
     "    or device is refused. --json prints one JSON object: {\"title\",\n"
     "    \"heading\", \"forms\": [{\"name\", \"id\", \"action\", \"method\" (0 none,\n"
     "    1 GET, 2 POST), \"inputs\": [{\"type\", \"name\", \"value\",\n"
     "    \"checked\"}]}], \"redirect\", \"delay\"}; absent texts are null, bytes\n"
     "    that are not UTF-8 are shown as U+FFFD.\n"},
    {"fetch", nullptr,
     "fetch URL... [--post BODY] [--content-type TYPE] [--follow] [--close]\n"
     "      [--ignore-cert] [--header 'Name: value']... [--body]\n"
     "    Fetch each URL in order with one HTTP handle and page, as a session\n"
     "    does (cookies carry from one URL to the next), by GET or, with --post,\n"
     "    by POST of BODY (--content-type, default\n"
     "    application/x-www-form-urlencoded). --follow lets redirects be\n"
     "    followed, --close asks for \"Connection: Close\", --ignore-cert ignores\n"
     "    certificate errors, --header adds a header line of at most 127\n"
     "    characters to a GET; a header naming Content-Type, or a header or\n"
     "    content type holding a line break, is a usage error.\n"
     "    Prints for each URL: result N (0, or the transport's number and its\n"
     "    meaning, \"12029 cannot connect\"), status N (0 after a failure), url\n"
     "    TEXT and location TEXT (when present; control bytes as \\xNN),\n"
     "    length N; with --body then an empty line and the last page's bytes\n"
     "    as they came. A body that fills the page (131071 bytes) is said to\n"
     "    be cut on standard error. Exit status 0 when every result is 0,\n"
     "    else 1.\n"},
    {"alive", nullptr,
     "alive [--stage N] [--ssid S] [--bssid B] [--stamp N] [--follow] [--title T]\n"
     "      [--heading H] [--domain D] [--location L] [--anonymous]\n"
     "    One alive check (default stage 1, no redirects followed) with this\n"
     "    device's session. --stage is 0, 1, 2 or 3, --stamp a decimal number\n"
     "    from 0 to 4294967295, --bssid " FVC_BSSID_FORMAT ",\n"
     "    sent as 12 lower-case digits. Prints \"result N\" and one word: notice,\n"
     "    alive, not-alive or error; after a failed fetch also \"fetch N\" with\n"
     "    the transport's number and its meaning. Exit status 0 for alive (with\n"
     "    or without a notice), 1 not alive, 2 a usage error, 3 the fetch\n"
     "    failed.\n"},
    {"directory", nullptr,
     "directory (script|template|probe) (--ssid S | --ssid-hex HEX) [--bssid B]\n"
     "      [--stamp N] [--credid N] [--anonymous]\n"
     "directory credential --credid N [--reveal] [--anonymous]\n"
     "    One directory lookup over DNS with this device's identity and key, as\n"
     "    the device makes it (FV_DIRECTORY_ZONE, FV_DNS_SERVERS). --bssid is\n"
     "    " FVC_BSSID_FORMAT ", --stamp a decimal number\n"
     "    from 0 to 4294967295, --credid one from -2147483648 to 2147483647.\n"
     "    Prints \"result N\" (0 an answer was verified, 1 the directory has no\n"
     "    entry, -1 failure), for a template lookup \"credid N\" (the credential\n"
     "    id after the answer; --credid sets it before, default 0), then the\n"
     "    answer's text, or \"reason WHY\" when there is none: no entry, no\n"
     "    answer, time-out, answer not verified, answer not usable, lookup not\n"
     "    made. A credential lookup prints \"username TEXT\" and \"password\n"
     "    ****\", the password itself only with --reveal. Control bytes are\n"
     "    shown as \\xNN (the separator 0x01 as \\x01), a backslash as \\\\. Exit\n"
     "    status 0 when an answer was verified, else 1.\n"},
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
     "    Uninstall_Init and Uninstall_Exit. The --failed-... options (decimal\n"
     "    numbers from 0 to 65535, default 0) are the items the installer\n"
     "    could not put in place. An upgrade keeps Software\\Ferravel\\Hotspot, a\n"
     "    removal deletes it; Install_Exit starts DIR/FerravelMobile.exe when\n"
     "    nothing failed. Prints each call with its result. Exit status 0 when\n"
     "    the installation stands (the program was started) or the removal\n"
     "    ran, 1 when Install_Exit asks to take the installation away.\n"},
    {"login-cache", cmd_login_cache,
     "login-cache FILE [--anonymous]\n"
     "    Apply a login-cache document from the service (net-footprint with\n"
     "    net-group id=N and network ssid=HEX with its template; a regular\n"
     "    file, \"-\" standard input): every stored template is replaced by the\n"
     "    document's, and each group's credentials are asked of the directory\n"
     "    (FV_DIRECTORY_ZONE, FV_DNS_SERVERS) with this device's identity and\n"
     "    stored wrapped under the store key (Software\\Ferravel\\Hotspot key,\n"
     "    16 random bytes made on first use). Prints \"result N\"; exit status\n"
     "    0 for result 0, else 1.\n"},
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

// Takes the stream from its caller because the same text serves two cases: main sends it to
// standard output when help was asked for, and to standard error when no command was given, so
// that a script reading the output does not take the help for a result.
static void usage(FILE *out)
{
    // This text is itself the format string and no arguments follow it, so a percent sign added
    // here has to be written twice. The same holds for the closing text below, but not for the
    // usage texts of the table, which are printed through %s.
    fprintf(out,
            "usage: fvconnect [--anonymous] COMMAND [ARGS]\n"
            "       fvconnect --help | --version\n"
            "\n"
            "Signs this device on to hotspots and talks to the service. Settings come\n"
            "from the environment (FV_...); see the README for the table. A setting\n"
            "that is not valid stops every command, naming it.\n"
            "\n"
            "--anonymous before the command, or among the options of a command that\n"
            "makes a session, makes the session act as the anonymous device. Numbers\n"
            "are decimal. The probes of the library's insides (page, fetch, alive,\n"
            "directory, credentials) run in fvconnect-probe beside this program.\n"
            "\n"
            "Commands:\n");
    // Goes through the table in its own order, which is what lets an entry with an empty usage
    // rely on the text just before it: url-message prints nothing here, because the text of
    // message already names both. Such a pair has to stay adjacent, in this order. The usage
    // pointer is read without a test for null, so an entry without a text of its own needs "" and
    // not nullptr.
    for (const auto &c : commands)
        if (*c.usage) // a command that shares the text of the one before has none
            fprintf(out, "\n%s", c.usage);
    // Tells the statuses shared by the commands. Those a command adds for itself stand in its own
    // text, such as 3 to 9 for login or 3 and 4 for register, so a changed status has to be
    // changed there too.
    fprintf(out,
            "\nExit status: 0 success, 1 failure (output that could not be written,\n"
            "\"fvconnect: cannot write output: REASON\", is one), 2 usage error;\n"
            "alive: 3 when its fetch failed.\n");
}

// exec_probe - replaces this process with fvconnect-probe of this
// program's folder, given the original arguments. Returns only on failure.
static int exec_probe(char **argv)
{
    // Holds first the path of this program and then, built in place over its last component, the
    // path of the probe. It may live on the stack because execv copies the path and the arguments
    // before it replaces the process.
    char path[PATH_MAX];
    // The link /proc/self/exe leads to the file that is really running, whatever argv[0] says and
    // even when the program was started through a symbolic link or found by way of PATH. The probe
    // is therefore looked for beside the real program. One byte of the buffer is held back for the
    // NUL.
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n < 0) {
        fprintf(stderr, "fvconnect: cannot find this program's folder: %s\n", strerror(errno));
        return 1;
    }
    // readlink does not terminate what it stores, and strrchr below needs a terminated string. The
    // index is at most sizeof(path) - 1, because of the byte held back above.
    path[n] = '\0';
    char *slash = strrchr(path, '/');
    // The length counts the slash itself, so the probe's name can be written straight after it.
    // For /opt/fv/fvconnect the last slash is at index 7 and dir_len is 8.
    size_t dir_len = slash ? static_cast<size_t>(slash - path) + 1 : 0;
    // sizeof of the name counts its NUL: fvconnect-probe has 15 characters, so 16 bytes must fit
    // after the folder. The probe's name is longer than fvconnect, so a path that fitted for this
    // program may still be too long for the probe.
    if (dir_len + sizeof(FVC_PROBE_PROGRAM) > sizeof(path)) {
        fprintf(stderr, "fvconnect: the path of this program is too long\n");
        return 1;
    }
    // Overwrites the program's name and brings the terminating NUL along, so nothing of the old
    // name is left behind: with dir_len 8, bytes 8 to 23 are written and the path becomes
    // /opt/fv/fvconnect-probe.
    memcpy(path + dir_len, FVC_PROBE_PROGRAM, sizeof(FVC_PROBE_PROGRAM));
    // Here argv is the copy main made, so main's own argv keeps its first entry. The probe sees
    // its own full path as its name, and the entries after it stay as the user typed them.
    argv[0] = path;
    // On success this does not return: the probe keeps the process number, the open standard
    // streams and the environment, so the FV_ settings reach it and its exit status goes straight
    // to the caller. Neither free nor fvc_output_end in main is run then. Text still in the stdio
    // buffer of this process would be lost, so nothing should be printed to standard output on the
    // way here.
    execv(path, argv);
    // Reached only when execv failed, for instance because the probe is not installed beside this
    // program. errno still holds the cause, as no other call comes between; one that is added must
    // not disturb it.
    fprintf(stderr, "fvconnect: cannot run %s: %s\n", path, strerror(errno));
    return 1;
}

// The order of the steps matters: the copy is made before argv is changed, the options are
// stripped before argv[1] is taken for the command name, and the settings are judged before a
// command is looked up or a probe is started.
int main(int argc, char **argv)
{
    // The probe gets the arguments as they were given, --anonymous included.
    char **given = static_cast<char **>(calloc(static_cast<size_t>(argc) + 1, sizeof(char *)));
    // Returns directly, without fvc_output_end, as nothing has been written to standard output
    // yet.
    if (!given) {
        fprintf(stderr, "fvconnect: out of memory\n");
        return 1;
    }
    // Copies the pointers and not the strings, so freeing the array later leaves the arguments
    // themselves alone. calloc made room for one entry more than argc, and that entry stays null:
    // it is the terminator execv needs.
    memcpy(given, argv, static_cast<size_t>(argc) * sizeof(char *));
    // From here on argc and argv are without the leading --anonymous options: "fvconnect
    // --anonymous uuid" goes from argc 3 to argc 2 with uuid in argv[1]. The option lives on in
    // fvc_anonymous, which belongs to this process and does not survive execv; this is why the
    // probe is given the untouched copy and reads the option again.
    argc = fvc_strip_anonymous(argc, argv);

    // Has no starting value on purpose of none being needed: each branch below sets it, and a new
    // branch must do so too, since fvc_output_end is given it at the end.
    int ret;
    // Counted after the stripping, so "fvconnect --anonymous" with no command also ends here, with
    // the usage on standard error and status 2. The test also guards the reads of argv[1] in the
    // branches that follow.
    if (argc < 2) {
        usage(stderr);
        ret = FVC_EXIT_USAGE;
    } else if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0 ||
               strcmp(argv[1], "help") == 0) {
        // Help and the version are answered before the settings are looked at, so a user whose FV_
        // variable is not valid can still read how to set it right.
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
        // Stands before the lookup, so an unknown command name together with a setting that is not
        // valid gives the message about the setting and status 1, not the usage error and status
        // 2. The probes are stopped here too, before execv.
        ret = FVC_EXIT_FAILURE;
    } else {
        const struct fvc_command *found = nullptr;
        // The name must match exactly, with no abbreviations and with case counting. The loop runs
        // on after a match, so if two entries had the same name the later one would win; the names
        // in the table are all different.
        for (const auto &c : commands)
            if (strcmp(argv[1], c.name) == 0)
                found = &c;
        // The three outcomes are tested in this order because found must not be null when run is
        // read. A command gets what follows its name: for "fvconnect uuid --name x" argc is 4, and
        // cmd_uuid is given 2 arguments, the first being --name. Without arguments it gets a count
        // of 0 and a pointer to the closing null.
        if (!found)
            ret = fvc_usage_error("unknown command '%s' (see fvconnect --help)", argv[1]);
        else if (!found->run)
            ret = exec_probe(given);
        else
            ret = found->run(argc - 2, argv + 2);
    }
    // Also reached when exec_probe came back with its failure status, as the copy is still owned
    // by main then.
    free(given);
    // Has the last word on the status, since output may sit in the buffer until now and fail only
    // when it is flushed: "fvconnect --version" with its output sent to /dev/full sets ret to 0
    // but ends with 1.
    return fvc_output_end(ret);
}
