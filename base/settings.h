/*
 * settings.h - every setting of the library, read once per process from the
 * environment ("FV_..."), each with a built-in default. The README holds the
 * table of all of them.
 *
 * Reading them needs the C library only: no allocator, no other floor. A
 * text that must be decoded (the anonymous key) is checked here and kept
 * as text; its user decodes it.
 */
#ifndef FV_BASE_SETTINGS_H
#define FV_BASE_SETTINGS_H

#include <stddef.h>
#include <stdint.h>

#define FV_SETTING_TEXT 1024

struct fv_settings {
    const char *registry_file; /* FV_REGISTRY: the registry database */
    const char *temp_root;     /* FV_TEMP: where the handset's \TEMP lives */

    /* The service. */
    const char *service_url;    /* FV_SERVICE_URL: https, ends in "/" */
    const char *service_host;   /* its host (and port) */
    const char *log_host_label; /* FV_LOG_HOST_LABEL */
    const char *log_base_url;   /* service_url with the first host label replaced */
    const char *alive_host;     /* FV_ALIVE_HOST */
    const char *anonymous_key;  /* FV_ANONYMOUS_KEY: Base64 that decodes to 32 bytes */

    /* The first setting that was not valid, as a message naming it, or the
     * empty text; such a setting keeps its built-in default. */
    const char *invalid;

    /* The HTTP transport. Texts are empty when unset. */
    uint32_t connect_timeout_ms; /* FV_CONNECT_TIMEOUT_MS: bound of a connect */
    uint32_t read_timeout_ms;    /* FV_READ_TIMEOUT_MS: bound of a read, a send, the answer */
    const char *ca_bundle;       /* FV_CA_BUNDLE: CAs trusted beside the system's */
    const char *resolve;         /* FV_RESOLVE: "host:port:address,..." overrides */
    const char *http_user;       /* FV_HTTP_USER: the connection user name */
    const char *http_password;   /* FV_HTTP_PASSWORD: its password; never logged */

    /* The directory. */
    const char *dns_servers;    /* FV_DNS_SERVERS: c-ares' "host:port,..." list; empty: the
                                 * resolver's own configuration */
    const char *directory_zone; /* FV_DIRECTORY_ZONE: the zone of the directory's names */
    uint32_t dns_timeout_ms;    /* FV_DNS_TIMEOUT_MS: the resolver's first wait for an answer */

    /* The wireless side. */
    const char *wzcsapi; /* FV_WZCSAPI: the wireless service library Aerol loads */

    /* The WISPr sign-on. */
    const char *wispr_origin; /* FV_WISPR_ORIGIN: the login form's OriginatingServer */
};

/* settings - the process's settings, read from the environment on the first
 * call. Never none; the texts live until the process ends. */
const struct fv_settings *settings(void);

/* settings_b64_length - how many bytes the tolerant Base64 decoder
 * (b64_decode, connect/crypto) makes of text: bytes outside the alphabet
 * are skipped, the alphabet characters and "=" must come in groups of
 * four, and an "=" counts as padding only in the last group's last two
 * places. -1 when the count is not a multiple of four. */
long settings_b64_length(const char *text);

/* settings_list_item - the next item of a comma-separated list setting
 * (FV_RESOLVE), without the spaces and tabs around it: 1 with its start
 * and length (0 for an empty item), *pos moved past it; 0 after the last.
 * *pos starts at the list's text. */
int settings_list_item(const char **pos, const char **item, size_t *len);

/* settings_reload - reads the environment again. For tests that change a
 * setting; not safe while another thread reads the settings. */
void settings_reload(void);

#endif /* FV_BASE_SETTINGS_H */
