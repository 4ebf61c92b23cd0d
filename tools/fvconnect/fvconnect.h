/*
 * fvconnect.h - the command-line host: one function per subcommand.
 *
 * fvconnect is a host like any other: it calls the exports of
 * libDEZedarur.so and uses the registry layer as its operating system's
 * registry. The probes of the library's internals (fetch, page, alive,
 * directory, credentials) live in the program fvconnect-probe beside it, built from the
 * internal library; fvconnect runs it for those commands.
 */
/*
 * How a command is written here (every command of fvconnect and of its
 * probe program keeps to this, so that a script can rely on it):
 *
 * - A command is int cmd_NAME(int argc, char **argv), given the arguments
 *   after its name, with a usage text in main.cpp's table that states the
 *   format of every value and the command's exit statuses. It returns
 *   FVC_EXIT_OK (0), FVC_EXIT_FAILURE (1), FVC_EXIT_USAGE (2, a usage
 *   error, always through fvc_usage_error) or a status of its own that
 *   --help documents (3 and up).
 * - Output goes to standard output with the stdio calls. main ends every
 *   command with fvc_output_end: the final flush is checked, and output
 *   that could not be written turns the status into 1 with "fvconnect:
 *   cannot write output: <reason>". A command that would go on to change
 *   something after printing a result the user needs first asks
 *   fvc_output_failed. Errors go to standard error, "fvconnect: " first.
 * - Numbers on the command line are decimal only (fvc_parse_number,
 *   fvc_parse_u32): no sign where the range has none, no "0x", no
 *   octal; a BSSID is fvc_parse_bssid's 12 hex digits with or without ":"
 *   or "-" between the pairs, normalised to 12 lower-case digits. Anything
 *   else is a usage error that names the option and the format.
 * - --anonymous before the command name applies to any command; after it,
 *   a command that makes a session takes it among its options
 *   (fvc_option_anonymous), never in the place of an option's value.
 * - A file named on the command line is read with fvc_read_input: a
 *   regular file or "-" (standard input), bounded; a folder, FIFO or
 *   device is refused at once, never waited on.
 * - Text that comes from outside (a server, the directory, the registry,
 *   the air) is printed with fvc_print_escaped: control bytes as \xNN.
 * - A transport number is printed with its meaning: fvc_transport_text
 *   ("12007 name not resolved").
 * - A registry failure is reported with fvc_reg_report: the operation, the
 *   registry file and the cause in words.
 * - Settings are checked before any command runs (main); a setting that is
 *   not valid stops every command with its message and status 1.
 * - Secrets (passwords, keys) are shown only where the user asks for them
 *   (--reveal), never in an error message.
 */
#ifndef FVCONNECT_H
#define FVCONNECT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* Exit statuses every command shares. */
#define FVC_EXIT_OK 0
#define FVC_EXIT_FAILURE 1
#define FVC_EXIT_USAGE 2

/* A subcommand gets the arguments after its name and returns the exit
 * status. */
struct fvc_command {
    const char *name;
    int (*run)(int argc, char **argv); /* none: a probe, run by fvconnect-probe */
    const char *usage; /* one or more lines for --help; "": told by the one before */
};

/* The host's commands. */
int cmd_registry(int argc, char **argv);
int cmd_keygen(int argc, char **argv);
int cmd_uuid(int argc, char **argv);
int cmd_identity(int argc, char **argv);
int cmd_cab(int argc, char **argv);
int cmd_wifi(int argc, char **argv);
int cmd_login_cache(int argc, char **argv);
int cmd_templates(int argc, char **argv);
int cmd_login(int argc, char **argv);
int cmd_upload_log(int argc, char **argv);

/* The service's commands (cmd_service.cpp). */
int cmd_register(int argc, char **argv);
int cmd_notify(int argc, char **argv);
int cmd_message(int argc, char **argv);
int cmd_url_message(int argc, char **argv);
int cmd_get(int argc, char **argv);
int cmd_put(int argc, char **argv);
int cmd_post_login(int argc, char **argv);
int cmd_config(int argc, char **argv);
int cmd_clear_log(int argc, char **argv);

/* The probes (probe/). */
int cmd_page(int argc, char **argv);
int cmd_fetch(int argc, char **argv);
int cmd_alive(int argc, char **argv);
int cmd_directory(int argc, char **argv);
int cmd_credentials(int argc, char **argv);

/* fvc_wifi_current - the network the wireless library says this device is
 * associated with: new SSID bytes (released with free) and their count, and
 * the BSSID as 12 lowercase hex digits, the form the login takes. Returns
 * 0, 1 when not associated (nothing returned), -1 when the wireless
 * service cannot be asked (the reason printed). */
int fvc_wifi_current(uint8_t **ssid, int *ssid_len, char bssid_text[13]);

/* The program of the probes, beside fvconnect. */
#define FVC_PROBE_PROGRAM "fvconnect-probe"

struct fv_session;

/* The identity of this device in the registry. */
#define FVC_IDENTITY_KEY "Software\\Ferravel\\fvconnect"
/* The log configuration kept by fvconnect config (binary, the document's
 * bytes), handed to every session at its start. */
#define FVC_CONFIG_VALUE "Config"

/* fvc_session_open - the session of this device: its identity from the
 * registry (FVC_IDENTITY_KEY: DeviceUUID, DeviceKey, made when absent;
 * Registration, default 151; Config, the log configuration the session
 * applies first, none by default), or the anonymous identity when anonymous is
 * non-zero. A stored value of the wrong type or form is reported and left
 * as it is. Prints why and gives none on failure. */
struct fv_session *fvc_session_open(int anonymous);

/* fvc_strip_anonymous - takes the "--anonymous" options that stand before
 * the command name out of argv (setting fvc_anonymous) and returns the
 * new argc; argv stays NULL-terminated. What follows the command name is
 * the command's own. */
int fvc_strip_anonymous(int argc, char **argv);

/* fvc_option_anonymous - 1 (and fvc_anonymous set) when arg is the option
 * "--anonymous", else 0: for the option loop of a command that makes a
 * session. */
int fvc_option_anonymous(const char *arg);

/* fvc_anonymous - set by --anonymous on the command line. */
extern int fvc_anonymous;

/* fvc_usage_error - prints "fvconnect: " and the message to stderr and
 * returns the exit status of a usage error (FVC_EXIT_USAGE). */
int fvc_usage_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* fvc_parse_hex - decodes hex text (an even number of digits, nothing else)
 * into a new buffer (malloc). Returns 0, or -1 for text that is not hex. */
int fvc_parse_hex(const char *text, uint8_t **out, size_t *out_len);

/* fvc_parse_number - a decimal number from min to max: digits only, with
 * one leading "-" when min is below 0 (leading zeros are decimal too).
 * Returns 0, or -1 for anything else (nothing stored). */
int fvc_parse_number(const char *text, long long min, long long max, long long *out);

/* fvc_parse_u32 - a decimal number from 0 to 4294967295. */
int fvc_parse_u32(const char *text, uint32_t *out);

/* fvc_parse_bssid - 12 hex digits, bare or with the same ":" or "-"
 * between all six pairs, into 12 lower-case digits and a NUL. Returns 0,
 * or -1 (out the empty text). */
int fvc_parse_bssid(const char *text, char out[13]);

/* FVC_BSSID_FORMAT - the format as the usage texts state it. */
#define FVC_BSSID_FORMAT "12 hex digits, bare or in pairs with ':' or '-' (00:11:22:aa:bb:cc)"

/* fvc_read_input - the bytes of a file named on the command line, "-" for
 * standard input, into a new buffer (malloc, NUL-terminated): at most max
 * bytes, *cut set when there was more. Only a regular file is read (or
 * standard input), and opening it never waits. Returns none, or why it
 * cannot be read ("is a directory", "not a regular file", strerror's
 * text); the buffer is then none. */
const char *fvc_read_input(const char *path, size_t max, char **data, size_t *len, int *cut);

/* FVC_CONFIG_MAX - a log configuration document is a few lines; more is
 * no configuration. */
#define FVC_CONFIG_MAX 65536

/* fvc_read_config - a log configuration document named on the command line
 * (fvc_read_input, at most FVC_CONFIG_MAX bytes) for command. Returns 0
 * with the new buffer in *doc, or -1 (*doc none) after "fvconnect:
 * COMMAND: cannot read PATH: why" or the line that it is too long. */
int fvc_read_config(const char *command, const char *path, char **doc, size_t *len);

/* fvc_output_end - the end of every command: flushes standard output and
 * returns status, or FVC_EXIT_FAILURE after "fvconnect: cannot write
 * output: <reason>" when anything written to it was lost. */
int fvc_output_end(int status);

/* fvc_output_failed - 1 when output was lost so far (the buffer flushed
 * to find out), else 0. */
int fvc_output_failed(void);

/* fvc_transport_words - what a transport number (the platform's error
 * numbers, -1 for a local shortage of memory) means, as a few words;
 * "error" for one not known. */
const char *fvc_transport_words(long number);

/* fvc_transport_text - "N words" ("12007 name not resolved"), "0" for 0,
 * into out. Returns out. */
char *fvc_transport_text(long number, char out[64]);

/* fvc_reg_read - the whole value name of an open key into a new buffer
 * (malloc, at least one byte) with its type and length. 0 or the
 * registry's number (REGISTRY_ERROR_FILE_NOT_FOUND when absent). */
struct reg_key;
long fvc_reg_read(struct reg_key *key, const char *name, uint32_t *type, uint8_t **data,
                  uint32_t *len);

/* fvc_reg_error_text - the registry's number in words. */
const char *fvc_reg_error_text(long err);

/* fvc_reg_report - prints "fvconnect: WHAT: FILE: cause (N)" for a
 * registry failure, FILE the registry file of the settings, the cause in
 * words (for a file that cannot be opened, what the file is: a folder, no
 * regular file); returns FVC_EXIT_FAILURE. */
int fvc_reg_report(const char *what, long err);

/* fvc_print_escaped - text as it is, but control bytes as \xNN and "\"
 * as "\\": stored or received text must not drive the terminal, and
 * separators such as 0x01 stay visible. No line end. */
void fvc_print_escaped(FILE *out, const char *text);

/* fvc_store_key_ensure - makes the key-encryption key of the credential
 * store (Software\Ferravel\Hotspot "key", 16 random bytes) when there is
 * none. Prints why and returns -1 when it cannot. */
int fvc_store_key_ensure(void);

#endif /* FVCONNECT_H */
