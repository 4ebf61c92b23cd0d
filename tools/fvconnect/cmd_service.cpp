// fvconnect register, notify, message, url-message, get, put, post-login,
// config and clear-log: the cloud service through the library's exports,
// as a host calls them.
#include "fvconnect.h"

#include "dezedarur.h"
#include "platform/registry/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// A data item read from a file.
#define ITEM_MAX (1024 * 1024)

// Exit statuses of register beyond the shared ones.
#define EXIT_PENDING 3
// Returned when the service answered REG_ERROR, so that a caller can tell this from
// FVC_EXIT_FAILURE, where no usable answer came or the state could not be kept.
#define EXIT_ERROR 4

// session_args - the command's arguments without --anonymous; at most max
// of them into out. Returns how many, or -1 when there are more.
static int session_args(int argc, char **argv, const char **out, int max)
{
    // Counts stored arguments only. With max 0 any argument other than --anonymous is therefore an
    // error, which the commands without operands rely on.
    int n = 0;
    for (int i = 0; i < argc; i++) {
        if (fvc_option_anonymous(argv[i]))
            continue;
        // Tested before the store, so out is never written past max entries: with max 2, a third
        // operand returns -1 while out holds the first two.
        if (n == max)
            return -1;
        out[n++] = argv[i];
    }
    return n;
}

// print_line - a label, then received text with its control bytes quoted.
static void print_line(const char *label, const char *text)
{
    printf("%s ", label);
    fvc_print_escaped(stdout, text);
    putchar('\n');
}

static const char *registration_name(int code)
{
    switch (code) {
    case REG_OK: return "REG_OK";
    case REG_PENDING: return "REG_PENDING";
    case REG_ERROR: return "REG_ERROR";
    default: return "REGISTRATION_FAILED";
    }
}

// keep_registration - the result as this device's Registration, the state
// its later sessions take.
static int keep_registration(int state)
{
    reg_key *key = nullptr;
    // A REGISTRY_DWORD is four bytes, so the state goes into a 32-bit variable whose address and
    // size can be handed over.
    uint32_t value = static_cast<uint32_t>(state);
    long err = reg_create_key(FVC_IDENTITY_KEY, &key, nullptr);
    // A failed open skips the write, and either error then reaches the one check that follows the
    // close.
    if (!err)
        err = reg_set_value(key, "Registration", REGISTRY_DWORD, &value, sizeof(value));
    reg_close_key(key);
    if (err)
        return fvc_reg_report("cannot store Registration in " FVC_IDENTITY_KEY, err);
    return 0;
}

// The exit status carries the answer: FVC_EXIT_OK for REG_OK, 3 for REG_PENDING, 4 for REG_ERROR.
// These three are also the only codes that reach keep_registration; any other leaves the stored
// state as it was.
int cmd_register(int argc, char **argv)
{
    // One element because an array of length zero is not standard C++; with max 0 nothing is
    // written to it.
    const char *args[1];
    if (session_args(argc, argv, args, 0) != 0)
        return fvc_usage_error("usage: register [--anonymous]");
    fv_session *s = fvc_session_open(fvc_anonymous);
    if (!s)
        return FVC_EXIT_FAILURE;
    char *message = nullptr, *url = nullptr;
    int code = DEZedarurRegisterUrl(s, &message, &url);
    // The session can end here because message and url outlive it. They belong to this function
    // and go back through the library's Free on every path below.
    DEZedarurDeinit(s);
    printf("result %d %s\n", code, registration_name(code));
    if (message)
        print_line("message", message);
    if (url)
        print_line("url", url);
    Free(message);
    Free(url);
    if (code != REG_OK && code != REG_PENDING && code != REG_ERROR) {
        fprintf(stderr, "fvconnect: register: no answer of the service (see the debug log)\n");
        return FVC_EXIT_FAILURE;
    }
    // The result is printed before it is kept: a lost line must not leave
    // a changed state behind unseen.
    if (fvc_output_failed() || keep_registration(code) != 0)
        return FVC_EXIT_FAILURE;
    return code == REG_OK ? FVC_EXIT_OK : code == REG_PENDING ? EXIT_PENDING : EXIT_ERROR;
}

// The notice flags by name, in the order of their bits.
static const struct {
    // cmd_notify tests each flag with & and also ORs them all into its mask of known bits, so a
    // new entry here gets its own line and leaves the "other" line without further changes.
    int flag;
    const char *name;
} notice_names[] = {
    {FV_NOTICE_REGISTRATION, "registration"},
    {FV_NOTICE_PROFILE, "profile"},
    {FV_NOTICE_MESSAGE, "message"},
    {FV_NOTICE_SOFTWARE, "software"},
    {FV_NOTICE_LOG, "log"},
    {FV_NOTICE_CONFIG, "config"},
    {FV_NOTICE_ADS, "ads"},
    {FV_NOTICE_FOOTPRINT, "footprint"},
    {FV_NOTICE_CACHE, "cache"},
    {FV_NOTICE_LOCAL_TEMPLATES, "local-templates"},
};

// Only a negative value is a failure. Zero is a valid answer: it prints "flags 0" alone and ends
// with FVC_EXIT_OK.
int cmd_notify(int argc, char **argv)
{
    const char *args[1];
    if (session_args(argc, argv, args, 0) != 0)
        return fvc_usage_error("usage: notify [--anonymous]");
    fv_session *s = fvc_session_open(fvc_anonymous);
    if (!s)
        return FVC_EXIT_FAILURE;
    int flags = DEZedarurNotifications(s);
    DEZedarurDeinit(s);
    if (flags < 0) {
        fprintf(stderr, "fvconnect: notify: the request failed or was answered from elsewhere "
                        "(see the debug log)\n");
        return FVC_EXIT_FAILURE;
    }
    printf("flags %d\n", flags);
    int known = 0;
    for (const auto &n : notice_names) {
        known |= n.flag;
        if (flags & n.flag)
            printf("%s\n", n.name);
    }
    // Bits without a name are still shown, as one number. For example, with known 3 and flags 5,
    // the expression 5 & ~3 gives "other 4".
    if (flags & ~known)
        printf("other %d\n", flags & ~known);
    return FVC_EXIT_OK;
}

// message_command - one kind of message, printed on a line of its own.
static int message_command(int argc, char **argv, const char *name,
                           char *(*fetch)(fv_session *))
{
    const char *args[1];
    if (session_args(argc, argv, args, 0) != 0)
        return fvc_usage_error("usage: %s [--anonymous]", name);
    fv_session *s = fvc_session_open(fvc_anonymous);
    if (!s)
        return FVC_EXIT_FAILURE;
    // The fetch function is the only thing in which the two callers differ, besides the name used
    // in errors. It returns null both when nothing waits and when the request failed, so the two
    // cannot be told apart here.
    char *text = fetch(s);
    DEZedarurDeinit(s);
    if (!text) {
        fprintf(stderr, "fvconnect: %s: no message (none waits, or the request failed: see the "
                        "debug log)\n", name);
        return FVC_EXIT_FAILURE;
    }
    fvc_print_escaped(stdout, text);
    putchar('\n');
    Free(text);
    return FVC_EXIT_OK;
}

int cmd_message(int argc, char **argv)
{
    return message_command(argc, argv, "message", DEZedarurMessage);
}

int cmd_url_message(int argc, char **argv)
{
    return message_command(argc, argv, "url-message", DEZedarurUrlMessage);
}

// write_item - the bytes into a new file (or one replaced), readable by
// the user alone: an item may be a credential. 0, or -1 with errno.
static int write_item(const char *path, const uint8_t *data, size_t len)
{
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    size_t done = 0;
    // write may take fewer bytes than asked, so each round resumes at data + done: of 1000 bytes,
    // a first write of 600 leaves 400 for the next. An interrupted call wrote nothing and is
    // repeated. With len 0 the loop is skipped and the file stays empty.
    while (done < len) {
        ssize_t n = write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close may change errno, and cmd_get prints strerror(errno), so the cause of the
            // failed write is carried over the close.
            int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    // close can report a write error that was delayed until now, so its result decides whether the
    // item counts as written.
    return close(fd);
}

int cmd_get(int argc, char **argv)
{
    const char *args[2];
    int n = session_args(argc, argv, args, 2);
    // Covers both a missing name (0) and too many arguments (-1); past this point n is 1 or 2.
    if (n < 1)
        return fvc_usage_error("usage: get NAME [FILE] [--anonymous]");
    fv_session *s = fvc_session_open(fvc_anonymous);
    if (!s)
        return FVC_EXIT_FAILURE;
    int length = 0;
    uint8_t *data = DEZedarurGetData(s, args[0], &length);
    DEZedarurDeinit(s);
    if (!data) {
        fprintf(stderr, "fvconnect: get: no item \"%s\" (the service holds none, or the request "
                        "failed: see the debug log)\n", args[0]);
        return FVC_EXIT_FAILURE;
    }
    int ret = FVC_EXIT_OK;
    // With a FILE, standard output gets only the length line. Without one it gets the raw bytes
    // and nothing else, so that the item can be piped on unchanged.
    if (n == 2) {
        if (write_item(args[1], data, static_cast<size_t>(length)) != 0) {
            fprintf(stderr, "fvconnect: get: cannot write %s: %s\n", args[1], strerror(errno));
            ret = FVC_EXIT_FAILURE;
        } else {
            printf("length %d\n", length);
        }
    } else {
        fwrite(data, 1, static_cast<size_t>(length), stdout);
    }
    // Must follow the output and precede Free. explicit_bzero is used because the compiler may
    // drop a plain memset on memory that is not read again.
    explicit_bzero(data, static_cast<size_t>(length));
    Free(data);
    return ret;
}

int cmd_put(int argc, char **argv)
{
    const char *args[2];
    char *data = nullptr;
    size_t len = 0;
    int cut = 0;
    if (session_args(argc, argv, args, 2) != 2)
        return fvc_usage_error("usage: put NAME FILE [--anonymous]");
    // The file is read before a session is opened, so an unreadable one costs no session.
    if (const char *why = fvc_read_input(args[1], ITEM_MAX, &data, &len, &cut)) {
        fprintf(stderr, "fvconnect: put: cannot read %s: %s\n", args[1], why);
        return FVC_EXIT_FAILURE;
    }
    // A file over the limit is refused rather than sent in part. The limit of 1048576 bytes also
    // keeps len within int for the cast in the upload call.
    if (cut) {
        fprintf(stderr, "fvconnect: put: %s is longer than %d bytes\n", args[1], ITEM_MAX);
        free(data);
        return FVC_EXIT_FAILURE;
    }
    fv_session *s = fvc_session_open(fvc_anonymous);
    if (!s) {
        free(data);
        return FVC_EXIT_FAILURE;
    }
    char *message = nullptr, number[64];
    int r = DEZedarurPutData(s, args[0], reinterpret_cast<const uint8_t *>(data),
                             static_cast<int>(len), &message);
    DEZedarurDeinit(s);
    explicit_bzero(data, len);
    free(data);
    // The value -1 is named here because it is a failure on this side and not a transport result;
    // number is the buffer handed to fvc_transport_text for the other codes.
    printf("result %s\n", r == -1 ? "-1 local failure" : fvc_transport_text(r, number));
    if (message)
        print_line("message", message);
    Free(message);
    return r == 0 ? FVC_EXIT_OK : FVC_EXIT_FAILURE;
}

// read_password - one line of standard input, without its line end, into
// buf. 0, or -1 at the end of input.
static int read_password(char *buf, size_t size)
{
    if (!fgets(buf, static_cast<int>(size), stdin))
        return -1;
    // fgets keeps the line end, which is cut here: "abc\r\n" becomes "abc", and a last line
    // without an end stays as it is. An empty line gives an empty password, not an error.
    buf[strcspn(buf, "\r\n")] = '\0';
    return 0;
}

int cmd_post_login(int argc, char **argv)
{
    const char *user = nullptr, *password = nullptr;
    char typed[512];
    const char *usage = "usage: post-login [--user U] [--password P | --password -] [--anonymous]";
    int ret = FVC_EXIT_FAILURE;

    // Parsed here and not by session_args, because two options take a value. An option given last
    // has no value and so falls through to the usage error.
    for (int i = 0; i < argc; i++) {
        if (fvc_option_anonymous(argv[i]))
            continue;
        if (strcmp(argv[i], "--user") == 0 && i + 1 < argc)
            user = argv[++i];
        else if (strcmp(argv[i], "--password") == 0 && i + 1 < argc)
            password = argv[++i];
        else
            return fvc_usage_error("%s", usage);
    }
    // From here password may point into typed, so that buffer has to stay intact until the session
    // is closed; the wipe at the end comes after DEZedarurDeinit for that reason.
    if (password && strcmp(password, "-") == 0) {
        if (read_password(typed, sizeof(typed)) != 0) {
            fprintf(stderr, "fvconnect: post-login: no password on standard input\n");
            return FVC_EXIT_FAILURE;
        }
        password = typed;
    }
    fv_session *s = fvc_session_open(fvc_anonymous);
    if (s) {
        // The user allows the upload by running the command.
        DEZedarurSetCredential(s, user, password, 1);
        int r = DEZedarurPostLogin(s);
        DEZedarurDeinit(s);
        printf("result %d\n", r);
        if (r == 0)
            ret = FVC_EXIT_OK;
        else
            fprintf(stderr, "fvconnect: post-login: nothing could be prepared: the upload goes with "
                            "the network of a login in the same session, and this one has none, or "
                            "the profile is over 511 characters\n");
    }
    explicit_bzero(typed, sizeof(typed));
    return ret;
}

int cmd_config(int argc, char **argv)
{
    char *doc = nullptr;
    size_t len = 0;
    if (argc != 1)
        return fvc_usage_error("usage: config FILE | config --clear");
    // Opened before the argument is looked at, since both forms need it. Each path from here on
    // has to close the key before it returns.
    reg_key *key = nullptr;
    long err = reg_create_key(FVC_IDENTITY_KEY, &key, nullptr);
    if (err)
        return fvc_reg_report("cannot open the registry key " FVC_IDENTITY_KEY, err);
    if (strcmp(argv[0], "--clear") == 0) {
        err = reg_delete_value(key, FVC_CONFIG_VALUE);
        reg_close_key(key);
        // A value that was not there counts as cleared, so the command can be repeated without an
        // error.
        if (err && err != REGISTRY_ERROR_FILE_NOT_FOUND)
            return fvc_reg_report("cannot delete " FVC_CONFIG_VALUE " in " FVC_IDENTITY_KEY, err);
        printf("config cleared: sessions take the defaults\n");
        return FVC_EXIT_OK;
    }
    if (fvc_read_config("config", argv[0], &doc, &len) != 0) {
        reg_close_key(key);
        return FVC_EXIT_FAILURE;
    }
    // Applied now, and kept: every later session takes it at its start, as
    // the handset's host hands the service's configuration to each session.
    DEZedarurUpdateConfig(nullptr, doc, static_cast<int>(len));
    // Stored as binary with an explicit length, so the document needs no terminator. doc is
    // released only after this second use.
    err = reg_set_value(key, FVC_CONFIG_VALUE, REGISTRY_BINARY, doc, static_cast<uint32_t>(len));
    reg_close_key(key);
    free(doc);
    if (err)
        return fvc_reg_report("cannot store " FVC_CONFIG_VALUE " in " FVC_IDENTITY_KEY, err);
    printf("config kept (%zu bytes): every session applies it at its start\n", len);
    return FVC_EXIT_OK;
}

int cmd_clear_log(int argc, char **)
{
    if (argc != 0)
        return fvc_usage_error("usage: clear-log");
    // Works without a session, hence the null argument, and hence no --anonymous option here.
    DEZedarurCoreLogClear(nullptr);
    return FVC_EXIT_OK;
}
