/*
 * fvconnect.h - the command-line host: one function per subcommand.
 *
 * fvconnect is a host like any other: it calls the exports of
 * libDEZedarur.so and uses the registry layer as its operating system's
 * registry. The probes of the library's internals (fetch, page, alive,
 * directory) live in the program fvconnect-probe beside it, built from the
 * internal library; fvconnect runs it for those commands.
 */
#ifndef FVCONNECT_H
#define FVCONNECT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* A subcommand gets the arguments after its name and returns the exit
 * status. */
struct fvc_command {
    const char *name;
    int (*run)(int argc, char **argv); /* none: a probe, run by fvconnect-probe */
    const char *usage; /* one or more lines for --help */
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

/* fvc_session_open - the session of this device: its identity from the
 * registry (FVC_IDENTITY_KEY: DeviceUUID, DeviceKey, made when absent;
 * Registration, default 151), or the anonymous identity when anonymous is
 * non-zero. A stored value of the wrong type or form is reported and left
 * as it is. Prints why and gives none on failure. */
struct fv_session *fvc_session_open(int anonymous);

/* fvc_strip_anonymous - takes every "--anonymous" out of argv (setting
 * fvc_anonymous) and returns the new argc; argv stays NULL-terminated. */
int fvc_strip_anonymous(int argc, char **argv);

/* fvc_anonymous - set by --anonymous on the command line. */
extern int fvc_anonymous;

/* fvc_usage_error - prints "fvconnect: " and the message to stderr and
 * returns the exit status of a usage error (2). */
int fvc_usage_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* fvc_read_document - the whole file into a new buffer (malloc) of at most
 * INT_MAX / 2 bytes, the length in *out_len. 0, or -1 with errno. */
int fvc_read_document(const char *path, char **out, size_t *out_len);

/* fvc_parse_hex - decodes hex text (an even number of digits, nothing else)
 * into a new buffer (malloc). Returns 0, or -1 for text that is not hex. */
int fvc_parse_hex(const char *text, uint8_t **out, size_t *out_len);

/* fvc_parse_u32 - a decimal (or 0x hex) number of at most 32 bits. */
int fvc_parse_u32(const char *text, uint32_t *out);

/* fvc_reg_read - the whole value name of an open key into a new buffer
 * (malloc, at least one byte) with its type and length. 0 or the
 * registry's number (REGISTRY_ERROR_FILE_NOT_FOUND when absent). */
struct reg_key;
long fvc_reg_read(struct reg_key *key, const char *name, uint32_t *type, uint8_t **data,
                  uint32_t *len);

/* fvc_reg_error_text - the registry's number in words. */
const char *fvc_reg_error_text(long err);

/* fvc_print_escaped - text as it is, but control bytes as \xNN and "\"
 * as "\\": stored or received text must not drive the terminal, and
 * separators such as 0x01 stay visible. No line end. */
void fvc_print_escaped(FILE *out, const char *text);

/* fvc_store_key_ensure - makes the key-encryption key of the credential
 * store (Software\Ferravel\Hotspot "key", 16 random bytes) when there is
 * none. Prints why and returns -1 when it cannot. */
int fvc_store_key_ensure(void);

#endif /* FVCONNECT_H */
