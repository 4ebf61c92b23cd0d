// fvconnect login: one login as a host makes it, the steps shown as the
// library logs them, the user asked for what the hotspot needs, and with
// --hold the session kept until a logout. fvconnect upload-log: the core
// log to the service.
#include "fvconnect.h"

#include "dezedarur.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

// Exit statuses beyond 0 (online), 1 (failure) and 2 (usage error).
#define STATUS_LOGOUT_FAILED 9

// How often the user is asked before the result stands.
#define ASK_ROUNDS 3

#define LINE_MAX_BYTES 4096

struct result_name {
    int code;
    const char *name;
    const char *words;
    int status;
};

static const struct result_name results[] = {
    {DEZ_LOGIN_LIVE, "LOGIN_LIVE", "signed on, the Internet is reachable", 0},
    {DEZ_LOGIN_LIVE_NOTICE, "LOGIN_LIVE_NOTICE",
     "signed on, the Internet is reachable, and the service has a notice", 0},
    {DEZ_ALIVE_NO_LOGIN, "ALIVE_NO_LOGIN", "the Internet is reachable without signing on", 0},
    {DEZ_ALIVE_NO_LOGIN_NOTICE, "ALIVE_NO_LOGIN_NOTICE",
     "the Internet is reachable without signing on, and the service has a notice", 0},
    {DEZ_MAYBE_WHITELISTED_NOTICE, "MAYBE_WHITELISTED_NOTICE",
     "the service answered on this new access point and has a notice", 0},
    {DEZ_LOGIN_FAILED, "LOGIN_FAILED", "signing on failed", 3},
    {DEZ_NO_CREDENTIALS, "NO_CREDENTIALS", "no login instructions are known for this network", 4},
    {DEZ_NEED_USERNAME, "NEED_USERNAME", "the hotspot needs your user name", 5},
    {DEZ_NEED_PASSWORD, "NEED_PASSWORD", "the hotspot needs your password", 6},
    {DEZ_NEED_USERNAME_PASSWORD, "NEED_USERNAME_PASSWORD",
     "the hotspot needs your user name and password", 7},
    {DEZ_LOGIN_NOT_DONE, "LOGIN_NOT_DONE",
     "no verdict: no network answered, no SSID, or memory ran out", 8},
};

static const struct result_name *result_of(int code)
{
    for (const auto &r : results)
        if (r.code == code)
            return &r;
    return nullptr;
}

/* ---- Output ---- */

// out_line - one line of output, flushed at once: the result line must be
// seen while the session is held. A write that fails leaves the error flag
// of standard output set, which the end of the command reports.
static void out_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
static void out_line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    fflush(stdout);
    va_end(args);
}

// The lines of the log that are steps a person follows; the rest (the
// HTTP exchanges, the parsing) only with --verbose.
static const char *const step_prefixes[] = {
    "INFO: ",
    "Login complete",
    "Login failed",
    "Failed to login",
    "Failed in script_update",
    "Cannot retrieve",
    "WISPr login complete",
    "UAM login complete",
    "Found login form",
    "Submitting form to",
    "Trying to fetch redirection page",
    "Trying redirection page",
    "No redirects - skipping login",
    "Redirect limit",
    "Problem posting form",
    "Problem getting form",
    "Login successful",
    "Login pending",
    "Fetch failed",
    "Apparently redirected",
    "Not an alive tag",
    "Mismatched ID",
    "Ignoring notifications.",
    "Allocation error",
    "Your internet connection is live",
    "http_get_logout_info",
    "No logout_url",
    "wispr_logoff returned failure",
    "WISPr logoff",
    "Log out was not successful",
    "Will retest",
    "Logout successful",
};

static bool is_step(const char *line)
{
    for (const char *prefix : step_prefixes)
        if (strncmp(line, prefix, strlen(prefix)) == 0)
            return true;
    return false;
}

// print_line - the log handler: a step as one line, indented, control
// bytes shown as \xNN (pages and portals choose these texts); with
// --verbose every line, the lines of a page indented too.
static void print_line(void *ctx, const char *line)
{
    const bool verbose = *static_cast<const int *>(ctx);
    if (!verbose && !is_step(line))
        return;
    size_t len = strlen(line);
    if (len && line[len - 1] == '\n')
        len--;
    fputs("  ", stdout);
    for (size_t i = 0; i < len; i++) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (c == '\n' && verbose)
            fputs("\n  ", stdout);
        else if ((c < 0x20 && c != '\t') || c == 0x7f)
            printf("\\x%02x", c);
        else
            fputc(c, stdout);
    }
    out_line("\n");
}

/* ---- Standard input, read line by line without stdio, so that what
 * follows a line stays for the next read (the password, then "logout"). */

struct line_input {
    char buf[LINE_MAX_BYTES];
    size_t len;
    bool eof;
};

// input_take - the first whole line in the buffer into line (without its
// end), or at end of input what is left. 1 taken, 0 none yet.
static int input_take(struct line_input *in, char *line, size_t size)
{
    char *nl = static_cast<char *>(memchr(in->buf, '\n', in->len));
    if (!nl && !(in->eof && in->len) && in->len < sizeof(in->buf))
        return 0;
    size_t n = nl ? static_cast<size_t>(nl - in->buf) : in->len;
    size_t used = nl ? n + 1 : n;
    size_t copy = n < size - 1 ? n : size - 1;
    memcpy(line, in->buf, copy);
    line[copy] = '\0';
    if (copy && line[copy - 1] == '\r')
        line[copy - 1] = '\0';
    memmove(in->buf, in->buf + used, in->len - used);
    explicit_bzero(in->buf + in->len - used, used);
    in->len -= used;
    return FVC_EXIT_FAILURE;
}

// input_fill - one read into the buffer; 0, or -1 when nothing more comes.
static int input_fill(struct line_input *in)
{
    if (in->eof)
        return -1;
    ssize_t n;
    do
        n = read(STDIN_FILENO, in->buf + in->len, sizeof(in->buf) - in->len);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        in->eof = true;
        return in->len ? 0 : -1;
    }
    in->len += static_cast<size_t>(n);
    return 0;
}

// input_line - the next line, waiting for it. 0, or -1 at end of input.
static int input_line(struct line_input *in, char *line, size_t size)
{
    for (;;) {
        if (input_take(in, line, size))
            return 0;
        if (input_fill(in) != 0)
            return -1;
    }
}

// ask - prompts on standard error and reads one line; a secret without
// echo when standard input is a terminal. 0, or -1 at end of input.
static int ask(struct line_input *in, const char *prompt, bool secret, char *answer, size_t size)
{
    struct termios saved, quiet;
    bool restore = false;
    fprintf(stderr, "%s", prompt);
    fflush(stderr);
    if (secret && isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0) {
        quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        restore = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    int ret = input_line(in, answer, size);
    if (restore) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        fputc('\n', stderr);
    }
    if (ret != 0)
        fprintf(stderr, "\n");
    return ret;
}

/* ---- The command line ---- */

struct login_options {
    uint8_t *ssid; // malloc
    size_t ssid_len;
    bool ssid_given;
    char bssid[13];
    bool bssid_given;
    const char *user;
    const char *password;
    const char *config;
    bool hold;
    int verbose;
    bool upload_log;
};

static int parse_login_options(int argc, char **argv, struct login_options *o)
{
    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        const bool has_value = i + 1 < argc;
        if (fvc_option_anonymous(a)) {
            continue;
        } else if (strcmp(a, "--hold") == 0) {
            o->hold = true;
        } else if (strcmp(a, "--verbose") == 0) {
            o->verbose = 1;
        } else if (strcmp(a, "--upload-log") == 0) {
            o->upload_log = true;
        } else if (!has_value && (strcmp(a, "--ssid") == 0 || strcmp(a, "--ssid-hex") == 0 ||
                                  strcmp(a, "--bssid") == 0 || strcmp(a, "--user") == 0 ||
                                  strcmp(a, "--password") == 0 || strcmp(a, "--config") == 0)) {
            return fvc_usage_error("login: %s needs a value", a);
        } else if (strcmp(a, "--ssid") == 0 || strcmp(a, "--ssid-hex") == 0) {
            if (o->ssid_given)
                return fvc_usage_error("login: give the SSID once, by --ssid or --ssid-hex");
            const char *v = argv[++i];
            if (strcmp(a, "--ssid") == 0) {
                o->ssid_len = strlen(v);
                o->ssid = static_cast<uint8_t *>(malloc(o->ssid_len + 1));
                if (o->ssid)
                    memcpy(o->ssid, v, o->ssid_len);
            } else if (fvc_parse_hex(v, &o->ssid, &o->ssid_len) != 0) {
                return fvc_usage_error("login: --ssid-hex '%s' is not hex digits in pairs", v);
            }
            if (!o->ssid) {
                fprintf(stderr, "fvconnect: out of memory\n");
                return FVC_EXIT_FAILURE;
            }
            if (o->ssid_len < 1 || o->ssid_len > 32)
                return fvc_usage_error("login: an SSID is 1 to 32 bytes, not %zu", o->ssid_len);
            o->ssid_given = true;
        } else if (strcmp(a, "--bssid") == 0) {
            if (fvc_parse_bssid(argv[++i], o->bssid) != 0)
                return fvc_usage_error("login: --bssid '%s' is not a BSSID (" FVC_BSSID_FORMAT ")",
                                       argv[i]);
            o->bssid_given = true;
        } else if (strcmp(a, "--user") == 0) {
            o->user = argv[++i];
        } else if (strcmp(a, "--password") == 0) {
            o->password = argv[++i];
        } else if (strcmp(a, "--config") == 0) {
            o->config = argv[++i];
        } else {
            return fvc_usage_error("login: unknown argument '%s' (see fvconnect --help)", a);
        }
    }
    return 0;
}

// current_network - the SSID and BSSID the wireless library reports, for a
// login without --ssid. 0, or the exit status.
static int current_network(struct login_options *o)
{
    const char *world = getenv("FV_WLAN_STATE");
    if (!world || !*world)
        return fvc_usage_error("login: no --ssid given, and no wireless service to ask for the "
                               "current network (FV_WLAN_STATE is not set): give --ssid or "
                               "--ssid-hex");
    int len = 0;
    char bssid[13];
    int got = fvc_wifi_current(&o->ssid, &len, bssid);
    if (got < 0)
        return FVC_EXIT_FAILURE;
    if (got > 0)
        return fvc_usage_error("login: the device is not associated with a network: join one, "
                               "or give --ssid");
    o->ssid_len = static_cast<size_t>(len);
    if (!o->bssid_given)
        memcpy(o->bssid, bssid, sizeof(o->bssid));
    o->bssid_given = true;
    return 0;
}

static int apply_config(fv_session *s, const char *command, const char *path)
{
    char *doc = nullptr;
    size_t len = 0;
    if (fvc_read_config(command, path, &doc, &len) != 0)
        return -1;
    DEZedarurUpdateConfig(s, doc, static_cast<int>(len));
    free(doc);
    return 0;
}

// upload_log - the core log to the log host; 0, or -1 when it failed.
static int upload_log(fv_session *s)
{
    if (DEZedarurCoreLogUpload(s) == 0) {
        out_line("upload-log: done (sent, or the core log was off or empty)\n");
        return 0;
    }
    out_line("upload-log: the upload failed; the core log stays for another attempt\n");
    return -1;
}

/* ---- Asking the user ---- */

static void wipe(char *text, size_t size)
{
    explicit_bzero(text, size);
}

// ask_credentials - what the result says is missing, from the options or
// at the terminal, handed to the library. 0, or -1 at end of input.
static int ask_credentials(fv_session *s, int result, const struct login_options *o,
                           struct line_input *in)
{
    char user[LINE_MAX_BYTES] = "", password[LINE_MAX_BYTES] = "";
    const bool need_user = result == DEZ_NEED_USERNAME || result == DEZ_NEED_USERNAME_PASSWORD;
    const bool need_password = result == DEZ_NEED_PASSWORD || result == DEZ_NEED_USERNAME_PASSWORD;
    int ret = -1;

    if (o->user)
        snprintf(user, sizeof(user), "%s", o->user);
    else if (need_user && ask(in, "User name: ", false, user, sizeof(user)) != 0)
        goto out;
    if (o->password)
        snprintf(password, sizeof(password), "%s", o->password);
    else if (need_password && ask(in, "Password: ", true, password, sizeof(password)) != 0)
        goto out;
    DEZedarurSetCredential(s, user[0] || need_user ? user : nullptr,
                           password[0] || need_password ? password : nullptr, 0);
    ret = 0;
out:
    wipe(user, sizeof(user));
    wipe(password, sizeof(password));
    return ret;
}

/* ---- Holding the session ---- */

// hold - waits for "logout" on standard input, SIGINT or SIGTERM; the end
// of input only stops the reading. Returns when a logout is asked for.
static void hold(struct line_input *in)
{
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    int sfd = signalfd(-1, &stop, SFD_CLOEXEC);
    char line[LINE_MAX_BYTES];

    out_line("hold: the session stays; type logout (or press Ctrl-C) to log out\n");
    for (;;) {
        while (input_take(in, line, sizeof(line))) {
            if (strcmp(line, "logout") == 0) {
                out_line("hold: logout asked for\n");
                goto out;
            }
            if (line[0])
                fprintf(stderr, "fvconnect: hold: type logout to log out\n");
        }
        struct pollfd fds[2];
        nfds_t count = 0;
        int sig_at = -1, in_at = -1;
        if (sfd >= 0) {
            sig_at = static_cast<int>(count);
            fds[count++] = {sfd, POLLIN, 0};
        }
        if (!in->eof) {
            in_at = static_cast<int>(count);
            fds[count++] = {STDIN_FILENO, POLLIN, 0};
        }
        if (count == 0) {
            // No signal descriptor and no input left: a signal ends it.
            int sig = 0;
            sigwait(&stop, &sig);
            out_line("hold: %s, logging out\n", sig == SIGINT ? "interrupted" : "terminated");
            goto out;
        }
        if (poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            goto out;
        }
        if (sig_at >= 0 && (fds[sig_at].revents & POLLIN)) {
            struct signalfd_siginfo info = {};
            ssize_t n = read(sfd, &info, sizeof(info));
            out_line("hold: %s, logging out\n",
                     n == sizeof(info) && info.ssi_signo == SIGINT ? "interrupted" : "terminated");
            goto out;
        }
        if (in_at >= 0 && fds[in_at].revents) {
            input_fill(in);
            if (in->eof)
                out_line("hold: standard input ended; Ctrl-C or SIGTERM logs out\n");
        }
    }
out:
    if (sfd >= 0)
        close(sfd);
    wipe(line, sizeof(line));
}

// logout - the logout at the end of a hold; the exit status it leaves.
static int logout(fv_session *s, int status)
{
    if (!DEZedarurCanLogOut(s)) {
        out_line("logout: nothing to log out of: no logout URL is known for this hotspot\n");
        return status;
    }
    if (DEZedarurLogout(s) == 0) {
        out_line("logout: logged out\n");
        return status;
    }
    out_line("logout: failed: the Internet is still reachable, or the logout page did not "
             "answer\n");
    return STATUS_LOGOUT_FAILED;
}

int cmd_login(int argc, char **argv)
{
    struct login_options o = {};
    struct line_input *in = nullptr;
    fv_session *s = nullptr;
    int status = parse_login_options(argc, argv, &o);
    int result = DEZ_LOGIN_NOT_DONE;
    const struct result_name *name = nullptr;

    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (status != 0)
        goto out;
    if (!o.ssid_given && (status = current_network(&o)) != 0)
        goto out;
    status = FVC_EXIT_FAILURE;
    in = static_cast<struct line_input *>(calloc(1, sizeof(*in)));
    if (!in) {
        fprintf(stderr, "fvconnect: out of memory\n");
        goto out;
    }
    s = fvc_session_open(fvc_anonymous);
    if (!s)
        goto out;
    if (o.config && apply_config(s, "login", o.config) != 0)
        goto out;

    DEZedarurSetLogHandler(print_line, &o.verbose);
    result = DEZedarurLogin(s, o.ssid, static_cast<int>(o.ssid_len),
                            o.bssid_given ? o.bssid : nullptr);
    for (int round = 0; round < ASK_ROUNDS && result >= DEZ_NEED_USERNAME &&
                        result <= DEZ_NEED_USERNAME_PASSWORD;
         round++) {
        out_line("ask: %s\n", result_of(result)->words);
        if (ask_credentials(s, result, &o, in) != 0)
            break;
        result = DEZedarurLogin(s, o.ssid, static_cast<int>(o.ssid_len),
                                o.bssid_given ? o.bssid : nullptr);
        // Credentials given on the command line are tried once.
        if (o.user || o.password)
            break;
    }
    name = result_of(result);
    if (name)
        out_line("%d %s: %s\n", result, name->name, name->words);
    else
        out_line("%d UNKNOWN: a result this program does not know\n", result);
    status = name ? name->status : 1;

    if (o.upload_log)
        upload_log(s);
    if (o.hold && status == 0) {
        hold(in);
        status = logout(s, status);
    }
    DEZedarurSetLogHandler(nullptr, nullptr);

out:
    DEZedarurDeinit(s);
    if (in)
        explicit_bzero(in, sizeof(*in));
    free(in);
    free(o.ssid);
    return status;
}

int cmd_upload_log(int argc, char **argv)
{
    const char *config = nullptr;
    int status = FVC_EXIT_FAILURE;
    for (int i = 0; i < argc; i++) {
        if (fvc_option_anonymous(argv[i]))
            continue;
        if (strcmp(argv[i], "--config") == 0 && i + 1 < argc)
            config = argv[++i];
        else
            return fvc_usage_error("upload-log: unknown argument '%s' (upload-log [--config FILE])",
                                   argv[i]);
    }
    setvbuf(stdout, nullptr, _IOLBF, 0);
    fv_session *s = fvc_session_open(fvc_anonymous);
    if (!s)
        return FVC_EXIT_FAILURE;
    if (!config || apply_config(s, "upload-log", config) == 0)
        status = upload_log(s) == 0 ? 0 : 1;
    DEZedarurDeinit(s);
    return status;
}
