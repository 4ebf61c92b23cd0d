/*
 * fvconnect.h - the command-line host: one function per subcommand.
 */
#ifndef FVCONNECT_H
#define FVCONNECT_H

#include <stddef.h>
#include <stdint.h>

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
int cmd_wifi(int argc, char **argv);

/* fvc_wifi_current - the network the wireless library says this device is
 * associated with: new SSID bytes (released with free) and their count, and
 * the BSSID as 12 lowercase hex digits, the form the login takes. Returns
 * 0, 1 when not associated (nothing returned), -1 when the wireless
 * service cannot be asked (the reason printed). */
int fvc_wifi_current(uint8_t **ssid, int *ssid_len, char bssid_text[13]);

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

#endif /* FVCONNECT_H */
