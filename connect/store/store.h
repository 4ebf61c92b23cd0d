/*
 * store.h - the local store in the registry: hotspot credentials with
 * wrapped passwords, login templates keyed by network, and the login cache
 * that the service sends.
 *
 * Credentials live below Software\Ferravel\Corvend\Credentials, one REGISTRY_SZ
 * value per credential id ("%08d"): the user name, U+0001, the password
 * wrapped (RFC 3394) under the first 16 bytes of Software\Ferravel\Hotspot
 * "key" and written as Base64. Templates live below
 * Software\Ferravel\Corvend\Scripts, one REGISTRY_SZ value per network key (the
 * SSID as lowercase hex, or a pattern of it with "%" for any run): the
 * credential id as eight characters ("%08d"), then the template.
 *
 * Nothing here reads a session: callers pass the identity and key that a
 * directory lookup needs. Texts given back come from fv_malloc and belong
 * to the caller; passwords are released with fv_str_clear_free.
 */
#ifndef FV_STORE_H
#define FV_STORE_H

#include <stddef.h>
#include <stdint.h>

#define STORE_HOTSPOT_KEY "Software\\Ferravel\\Hotspot"
#define STORE_KEY_VALUE "key"
#define STORE_CREDENTIALS_KEY "Software\\Ferravel\\Corvend\\Credentials"
#define STORE_SCRIPTS_KEY "Software\\Ferravel\\Corvend\\Scripts"

#define STORE_KEY_MAX 1024          /* bytes of "key" read at most */
#define STORE_KEK_SIZE 16           /* the AES-128 key: the first bytes of "key" */
#define STORE_CREDENTIAL_DATA 2048  /* bytes of a credential value read at most */
#define STORE_NETWORK_KEY_MAX 127   /* characters of a template's value name */
#define STORE_SCRIPT_DATA_MAX 1023  /* characters of a template's data */
#define STORE_SCRIPT_DATA 2048      /* bytes of a template value read at most */
#define STORE_NAME_ROOM 255         /* a value name of 254 characters and its NUL */
#define STORE_CRED_ID_CHARS 8       /* "%08d" at the head of a template's data */

/* ---- Credentials (credentials.cpp) ---- */

/* read_key - a new copy of the raw bytes of "key" (its count in *len),
 * whatever the value's type; none when the key or value is missing, larger
 * than 1024 bytes or shorter than the 16 bytes a wrap needs (logged).
 * Release with fv_clear_free(key, *len). */
uint8_t *read_key(size_t *len);

/* encrypt_password - the password zero-filled to the next multiple of 8
 * above its length, wrapped under "key" and in Base64 (lines of 72
 * characters, each ended by a line feed). New text, or none without a key
 * or password. */
char *encrypt_password(const char *password);

/* decrypt_password - the inverse: the password up to its first zero byte,
 * or none when the text is no wrapped password under the current "key". */
char *decrypt_password(const char *text);

/* save_credential - stores the user name (none: empty) and the wrapped
 * password under cred_id, replacing what was there. Returns 0 when the
 * value was written or the registry write failed (logged); -1 when the key
 * can be neither opened nor created, the password cannot be wrapped, or the
 * credential cannot be stored so that it reads back (logged). */
int save_credential(int32_t cred_id, const char *user, const char *password);

/* read_credential - the credential of cred_id: 0 with new texts in *user
 * and *password (*password none when it cannot be decrypted); -1 when
 * there is no such value, places untouched. */
int read_credential(int32_t cred_id, char **user, char **password);

/* credential_value_name - the value name of cred_id ("%08d") into out. */
void credential_value_name(int32_t cred_id, char out[16]);

/* ---- Templates (scripts.cpp) ---- */

/* save_script - stores the template under the network key with its
 * credential id, replacing a value of that name. Returns 0 (a failed
 * registry write is not reported), or -1 when the Scripts key can be
 * neither opened nor created, or the value cannot be stored so that it
 * reads back: a network key over 127 characters, data over 1023, a
 * credential id that does not fit eight characters (logged). */
int save_script(const char *network_key, const char *script, int32_t cred_id);

/* clear_scripts - deletes the Scripts key with every template. */
void clear_scripts(void);

/* local_script_lookup - the template of the network whose SSID is ssid_hex:
 * first a value named exactly so, then the first value whose name matches
 * it as a pattern, in the registry's order. 0 with a new copy of the
 * template in *script and its id in *cred_id, or -1 (places untouched). */
int local_script_lookup(const char *ssid_hex, char **script, int32_t *cred_id);

/* match_pattern - 1 when text matches pattern, where "%" stands for any run
 * of characters (the empty run included) and every other character for
 * itself (case matters); else 0. Linear in the lengths' product at worst,
 * never exponential in the number of "%". */
int match_pattern(const char *pattern, const char *text);

/* ---- Login cache (login_cache.cpp) ---- */

/* The credential lookup of a group: dns_credential_lookup's contract. */
typedef int (*credential_lookup_fn)(const char *identity, const uint8_t *key, int32_t cred_id,
                                    char **username, char **password);

/* update_login_cache - replaces every stored template by those of the
 * document (length bytes, need not be terminated): for each "net-group"
 * with a decimal "id" whose credentials lookup (none: dns_credential_lookup
 * with identity and key) gives, the credential and the templates of its
 * "network" elements are stored. The store is emptied first, whatever
 * follows. Returns 0, or -1 for a negative length or a document without
 * "net-footprint". */
int update_login_cache(const char *identity, const uint8_t *key, const char *document,
                       int length, credential_lookup_fn lookup);

/* parse_cred_id - text read as strtol in base 10 reads it (leading blanks,
 * a sign, at least one digit) with nothing after the number and a value of
 * 32 bits. 0 with the id in *out, or -1. */
int parse_cred_id(const char *text, int32_t *out);

#endif /* FV_STORE_H */
