// What fvconnect and its probe program share: the command line's common
// option, its errors, numbers and addresses, and reading registry values.
#include "fvconnect.h"

#include "base/hex.h"
#include "base/settings.h"
#include "platform/registry/registry.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Turns command-line text, input files and registry values into checked data for the commands. The
// parsers return 0 or -1 and print nothing, while fvc_usage_error and fvc_reg_report print a
// message and return an exit code the caller can pass straight on. Buffers handed out by
// fvc_parse_hex, fvc_read_input, fvc_read_config and fvc_reg_read come from malloc or realloc and
// belong to the caller after success. The shared state is fvc_anonymous, which both option
// functions set and nothing here clears.
int fvc_anonymous;

// Drops the leading options by moving the rest of argv down in place and returns the new count:
// "prog --anonymous page x" with argc 4 becomes "prog page x" with 3. Callers must go on with the
// returned count, not the old one.
int fvc_strip_anonymous(int argc, char **argv)
{
    // --anonymous before the command applies to every command: the session
    // acts as the anonymous device (registration state 153). After the
    // command name it may be a value ("--string --anonymous"): the
    // command's own parser decides.
    int kept = 1, i = 1;
    for (; i < argc && strcmp(argv[i], "--anonymous") == 0; i++)
        fvc_anonymous = 1;
    for (; i < argc; i++)
        argv[kept++] = argv[i];
    // Keeps argv ending in a null pointer, as main received it, for code that walks it without the
    // count.
    argv[kept] = nullptr;
    return kept;
}

// Returns 1 when arg was the option and has been taken, 0 when the caller still has to interpret
// it.
int fvc_option_anonymous(const char *arg)
{
    if (strcmp(arg, "--anonymous") != 0)
        return 0;
    fvc_anonymous = 1;
    return 1;
}

// Adds the program prefix and the newline itself, so format should carry neither. The fixed return
// value lets a caller report and leave in one statement.
int fvc_usage_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("fvconnect: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    return FVC_EXIT_USAGE;
}

int fvc_parse_hex(const char *text, uint8_t **out, size_t *out_len)
{
    size_t n = strlen(text);
    // The extra byte keeps the request above zero for empty text, where malloc could return null
    // and look like a failure.
    uint8_t *buf = static_cast<uint8_t *>(malloc(n / 2 + 1));
    if (!buf)
        return -1;
    if (hex_decode(text, n, buf) != 0) {
        free(buf);
        return -1;
    }
    *out = buf;
    *out_len = n / 2;
    return 0;
}

// Both bounds are inclusive, and a leading minus is accepted only when min is negative. On failure
// *out keeps its old value.
int fvc_parse_number(const char *text, long long min, long long max, long long *out)
{
    // Digits only: strtoll would take white space, a "+", and with base 0
    // "0x10" and "010" (as 8).
    const char *digits = text[0] == '-' && min < 0 ? text + 1 : text;
    // Without this check empty text would pass as 0, since strtoll converts nothing and leaves end
    // at the terminator.
    if (!*digits)
        return -1;
    for (const char *p = digits; *p; p++)
        if (*p < '0' || *p > '9')
            return -1;
    char *end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a range error.
    errno = 0;
    long long v = strtoll(text, &end, 10);
    if (errno || *end || v < min || v > max)
        return -1;
    *out = v;
    return 0;
}

int fvc_parse_u32(const char *text, uint32_t *out)
{
    long long v = 0;
    // The lower bound 0 refuses "-1", which the cast below would otherwise turn into 4294967295.
    if (fvc_parse_number(text, 0, UINT32_MAX, &v) != 0)
        return -1;
    *out = static_cast<uint32_t>(v);
    return 0;
}

// Normalizes to 12 lower-case digits without separators: "AA-BB-CC-00-11-22" becomes
// "aabbcc001122". The contents of out are usable only when 0 is returned.
int fvc_parse_bssid(const char *text, char out[13])
{
    size_t n = strlen(text);
    // 12 digits, or 6 pairs with 5 separators, all the same one.
    char sep = n == 17 ? text[2] : '\0';
    out[0] = '\0';
    if (n != 12 && !(n == 17 && (sep == ':' || sep == '-')))
        return -1;
    size_t o = 0;
    for (size_t i = 0; i < n; i++) {
        // In the 17-character form the separators stand at indexes 2, 5, 8, 11 and 14, which
        // leaves exactly 12 digits for out.
        if (sep && i % 3 == 2) {
            if (text[i] != sep)
                return -1;
            continue;
        }
        int v = hex_digit_value(text[i]);
        if (v < 0)
            return -1;
        out[o++] = hex_lower_digits[v];
    }
    out[o] = '\0';
    return 0;
}

// Reads a regular file, or standard input for "-", and keeps at most max bytes plus a terminator.
// Returns null on success, otherwise the reason as text that the caller must not free. Longer
// input is no error here: *cut tells the caller that the data is incomplete.
const char *fvc_read_input(const char *path, size_t max, char **data, size_t *len, int *cut)
{
    const char *why = nullptr;
    int fd = 0;
    struct stat st;
    char *buf = nullptr;
    size_t got = 0, cap = 0;

    *data = nullptr;
    *len = 0;
    *cut = 0;
    // A FIFO or a device would block or never end: refused before a read.
    if (strcmp(path, "-") != 0) {
        // O_NONBLOCK matters for the open itself: opening a FIFO for reading would otherwise wait
        // for a writer before fstat could refuse it.
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return strerror(errno);
        if (fstat(fd, &st) != 0)
            why = strerror(errno);
        else if (S_ISDIR(st.st_mode))
            why = "is a directory";
        else if (!S_ISREG(st.st_mode))
            why = "not a regular file";
        if (why)
            goto out;
    }
    // One byte more than kept tells whether there was more; the buffer
    // grows with what comes, up to that.
    while (got < max + 1) {
        if (got == cap) {
            size_t want = cap ? cap * 2 : 65536;
            cap = want < max + 1 ? want : max + 1;
            // cap counts data bytes, and the one added here is for the terminator. If realloc
            // fails, buf still owns the old block, which is freed at out.
            char *grown = static_cast<char *>(realloc(buf, cap + 1));
            if (!grown) {
                why = strerror(ENOMEM);
                goto out;
            }
            buf = grown;
        }
        ssize_t n = read(fd, buf + got, cap - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            why = strerror(errno);
            goto out;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (!buf && !(buf = static_cast<char *>(malloc(1)))) {
        why = strerror(ENOMEM);
        goto out;
    }
    *cut = got > max;
    *len = got > max ? max : got;
    buf[*len] = '\0';
    *data = buf;
    // Ownership has passed to *data, so the shared exit below must find nothing to free.
    buf = nullptr;
out:
    free(buf);
    // Descriptor 0 stands for standard input here and stays open.
    if (fd > 0)
        close(fd);
    return why;
}

int fvc_read_config(const char *command, const char *path, char **doc, size_t *len)
{
    int cut = 0;
    if (const char *why = fvc_read_input(path, FVC_CONFIG_MAX, doc, len, &cut)) {
        fprintf(stderr, "fvconnect: %s: cannot read %s: %s\n", command, path, why);
        return -1;
    }
    // A configuration cut off at the limit is refused rather than used in part. The read itself
    // succeeded, so the buffer has to be freed here.
    if (cut) {
        fprintf(stderr, "fvconnect: %s: %s is longer than %d bytes: no log configuration\n",
                command, path, FVC_CONFIG_MAX);
        free(*doc);
        *doc = nullptr;
        *len = 0;
        return -1;
    }
    return 0;
}

// Asks for the size, allocates, then reads, and starts over if the value grew between the two
// queries. Returns 0 or the registry's error, and *data stays null on an error.
long fvc_reg_read(reg_key *key, const char *name, uint32_t *type, uint8_t **data, uint32_t *len)
{
    *data = nullptr;
    for (;;) {
        uint32_t size = 0;
        long err = reg_query_value(key, name, type, nullptr, &size);
        if (err)
            return err;
        // An empty value still gets a real block, so a null *data means failure and not zero
        // length.
        uint8_t *buf = static_cast<uint8_t *>(malloc(size ? size : 1));
        if (!buf)
            return REGISTRY_ERROR_NOT_ENOUGH_MEMORY;
        err = reg_query_value(key, name, type, buf, &size);
        if (err == REGISTRY_ERROR_MORE_DATA) { // changed in between: again
            free(buf);
            continue;
        }
        if (err) {
            free(buf);
            return err;
        }
        *data = buf;
        *len = size;
        return 0;
    }
}

const char *fvc_reg_error_text(long err)
{
    switch (err) {
    case REGISTRY_ERROR_FILE_NOT_FOUND:
        return "not found";
    case REGISTRY_ERROR_ACCESS_DENIED:
        return "access denied (the registry file cannot be read or written)";
    case REGISTRY_ERROR_NOT_ENOUGH_MEMORY:
        return "out of memory";
    case REGISTRY_ERROR_INVALID_PARAMETER:
        return "invalid parameter";
    case REGISTRY_ERROR_REGISTRY_CORRUPT:
        return "the registry file is not a registry database";
    case REGISTRY_ERROR_BADDB:
        return "the registry database cannot be used";
    case REGISTRY_ERROR_KEY_DELETED:
        return "the key was deleted";
    case REGISTRY_ERROR_WRITE_PROTECT:
        return "read-only (the registry file cannot be written)";
    case REGISTRY_ERROR_DISK_FULL:
        return "no space left for the registry file";
    default:
        return "error";
    }
}

// Always returns FVC_EXIT_FAILURE, whatever err is, so a command can return the call's result.
int fvc_reg_report(const char *what, long err)
{
    const char *file = settings()->registry_file;
    const char *cause = fvc_reg_error_text(err);
    struct stat st;
    if (err == REGISTRY_ERROR_FILE_NOT_FOUND) {
        fprintf(stderr, "fvconnect: %s: not found in %s (%ld)\n", what, file, err);
        return FVC_EXIT_FAILURE;
    }
    // The registry gives the handset's number; what the file is, is said
    // here.
    if (err == REGISTRY_ERROR_ACCESS_DENIED && stat(file, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            cause = "is a directory, not a registry file";
        else if (!S_ISREG(st.st_mode))
            cause = "not a regular file";
    }
    fprintf(stderr, "fvconnect: %s: %s: %s (%ld)\n", what, file, cause, err);
    return FVC_EXIT_FAILURE;
}
