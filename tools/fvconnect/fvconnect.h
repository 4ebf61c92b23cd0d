/*
 * fvconnect.h - the command-line host: one function per subcommand.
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
    int (*run)(int argc, char **argv);
    const char *usage; /* one or more lines for --help */
};

int cmd_registry(int argc, char **argv);
int cmd_keygen(int argc, char **argv);
int cmd_uuid(int argc, char **argv);
int cmd_page(int argc, char **argv);
int cmd_fetch(int argc, char **argv);
int cmd_alive(int argc, char **argv);
int cmd_directory(int argc, char **argv);
int cmd_login_cache(int argc, char **argv);
int cmd_templates(int argc, char **argv);
int cmd_credentials(int argc, char **argv);

struct fv_session;

/* fvc_session_open - the session of this device: its identity from the
 * registry (Software\Ferravel\fvconnect: DeviceUUID, DeviceKey, made on
 * first use; Registration, default 151), or the anonymous identity when
 * anonymous is non-zero. Prints why and gives none on failure. */
struct fv_session *fvc_session_open(int anonymous);

/* fvc_anonymous - set by --anonymous on the command line. */
extern int fvc_anonymous;

/* fvc_usage_error - prints "fvconnect: " and the message to stderr and
 * returns the exit status of a usage error (2). */
int fvc_usage_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

/* fvc_parse_hex - decodes hex text (an even number of digits, nothing else)
 * into a new buffer. Returns 0, or -1 for text that is not hex. */
int fvc_parse_hex(const char *text, uint8_t **out, size_t *out_len);

/* fvc_parse_u32 - a decimal (or 0x hex) number of at most 32 bits. */
int fvc_parse_u32(const char *text, uint32_t *out);

/* fvc_print_escaped - text as it is, but control bytes as \xNN and "\"
 * as "\\": stored or received text must not drive the terminal, and
 * separators such as 0x01 stay visible. No line end. */
void fvc_print_escaped(FILE *out, const char *text);

/* fvc_store_key_ensure - makes the key-encryption key of the credential
 * store (Software\Ferravel\Hotspot "key", 16 random bytes) when there is
 * none. Prints why and returns -1 when it cannot. */
int fvc_store_key_ensure(void);

#endif /* FVCONNECT_H */
