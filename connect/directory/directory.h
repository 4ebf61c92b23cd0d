/*
 * directory.h - the hotspot directory over DNS: the signed query names of
 * the four lookups, the verification and reading of the wrapped answers,
 * and their retrieval as TXT records with c-ares.
 *
 * Keys are the session's 32 bytes: 0-15 the AES key of the wraps, 16-31
 * the HMAC-SHA1 key of the lookup tokens. Every text returned is new, from
 * fv_malloc, and the caller's to release.
 */
#ifndef FV_DIRECTORY_H
#define FV_DIRECTORY_H

#include <stddef.h>
#include <stdint.h>

/* The kind labels. */
#define DIR_KIND_SCRIPT "v1"
#define DIR_KIND_TEMPLATE "t1"
#define DIR_KIND_PROBE "p1"
#define DIR_KIND_CREDENTIAL "c1"

#define DIR_NAME_MAX 255     /* a query name, a signed text, a kind-and-zone text */
#define DIR_IDENTITY_MAX 63  /* one DNS label */
#define DIR_SSID_BYTES 31    /* 62 hex digits: one label */
#define DIR_NONCE_SIZE 8
#define DIR_NONCE_TEXT 16
#define DIR_TOKEN_CHARS 52   /* Base32 of the 32-byte wrapped block */

#define DNS_CLASS_IN 1
#define DNS_TYPE_TXT 16

/* ---- Names and tokens (names.cpp) ---- */

/* lookup_kind_zone - the kind label, a dot and the zone, cut to 255
 * characters, into out. */
void lookup_kind_zone(const char *kind, const char *zone, char out[DIR_NAME_MAX + 1]);

/* lookup_token - the 52 Base32 characters of the token for a nonce over
 * the signed text (len characters). New text, or none when it cannot be
 * made. */
char *lookup_token(const uint8_t key[32], const uint8_t nonce[DIR_NONCE_SIZE],
                   const char *signed_text, size_t len);

/* lookup_name - the query name of a lookup for a drawn nonce. The kind is
 * the first two characters of kind_zone; ssid (ssid_len bytes) and bssid
 * (none: "ffffffffffff") are used by "v1", "t1", "p1", the credential id
 * label (credid) by "t1" and "c1", where credid must not be none. identity
 * is at most 63 characters. Returns 0 with the new name in *name, or -1
 * when the signed text or the name is over 255 characters or memory runs
 * out. */
int lookup_name(const char *kind_zone, const char *identity, const uint8_t *ssid, size_t ssid_len,
                const char *bssid, uint32_t stamp, const int32_t *credid, const uint8_t key[32],
                const uint8_t nonce[DIR_NONCE_SIZE], char **name);

/* ---- Answers (names.cpp) ---- */

/* answer_unwrap - the Base64 TXT text decoded and its whole 64-bit blocks
 * unwrapped under key bytes 0-15: the plaintext, always zero-terminated
 * (plain_len receives the plaintext's byte count). None when the text is
 * no Base64, decodes to under 8 bytes, fails the integrity check, or
 * memory runs out. Release with fv_clear_free(plain, plain_len + 1). */
char *answer_unwrap(const char *text, const uint8_t key[32], size_t *plain_len);

/* The fields of an answer record after the nonce. */
struct answer_record {
    const char *payload; /* into the record: all text after the fields */
    int has_date;
    int32_t date;
    int has_credid;
    int32_t credid;
};

/* answer_read - checks that record begins with "nonce=", the 16-character
 * nonce_text and the byte 0x01, then reads the optional "date=" and
 * "credid=" fields. Returns 0, or -1 when the nonce does not match. */
int answer_read(const char *record, const char *nonce_text, struct answer_record *out);

/* credential_read - the values of the first "username=" and the first
 * "password=" in payload, each up to the next 0x01 or the end, as new
 * texts. Returns 0, or -1 (outputs none) when either keyword is missing
 * or memory runs out. */
int credential_read(const char *payload, char **username, char **password);

/* ---- TXT retrieval (txt.cpp) ---- */

/* Outcomes of a lookup: what dns_txt_query gives in *outcome, and what
 * dns_last_outcome tells of the last lookup of this thread. */
#define DIR_OUTCOME_ANSWER 0       /* an answer (verified, for a lookup) */
#define DIR_OUTCOME_NO_ENTRY 1     /* the directory has no entry */
#define DIR_OUTCOME_NO_ANSWER 2    /* no usable answer from the name servers */
#define DIR_OUTCOME_TIMEOUT 3      /* no answer within the resolver's time-outs */
#define DIR_OUTCOME_NOT_VERIFIED 4 /* an answer that did not unwrap or echo the nonce */
#define DIR_OUTCOME_FAILED 5       /* nothing asked: no memory, a name too long */

/* dns_txt_query - the TXT text of name (one string, or two records
 * joined), from a c-ares channel made for this one query with the name
 * servers of the FV_DNS_SERVERS setting or the resolver's own. None on any
 * failure, with the resolver's status logged. *outcome (may be none)
 * receives DIR_OUTCOME_ANSWER, _TIMEOUT, _NO_ANSWER or _FAILED. Blocks
 * until the resolver is done. */
char *dns_txt_query(const char *name, int *outcome);

/* txt_answer_handler - the query's completion handler (an ares_callback):
 * parses the answer message abuf (alen bytes) and stores its text in
 * *(char **)arg, which must be empty. Stores nothing for a message that is
 * not one or two TXT records of class IN. */
void txt_answer_handler(void *arg, int status, int timeouts, unsigned char *abuf, int alen);

/* read_txt_record - the resource record at pos of msg (msg_len bytes):
 * must be of class IN and of the expected type, with data. Returns 0 with
 * the new text of its first character-string (cut at a zero byte) in *text
 * and the position after the record in *next, or -1. */
int read_txt_record(const uint8_t *msg, size_t msg_len, size_t pos, unsigned expected_type,
                    char **text, size_t *next);

/* ---- Lookups (lookup.cpp) ---- */

/* dns_lookup - one text lookup of the kind that kind_zone begins with
 * ("v1", "t1", "p1"). credid is the template lookup's credential-id
 * variable (required there, updated from the answer). Returns the payload,
 * an empty text when the directory has no entry, or none on failure. */
char *dns_lookup(const char *identity, int32_t *credid, const uint8_t *ssid, size_t ssid_len,
                 const char *bssid, uint32_t stamp, const uint8_t *key, const char *kind_zone);

char *dns_script_lookup(const char *identity, const uint8_t *ssid, size_t ssid_len,
                        const char *bssid, uint32_t stamp, const uint8_t *key);
char *dns_template_lookup(const char *identity, const uint8_t *ssid, size_t ssid_len,
                          const char *bssid, uint32_t stamp, const uint8_t *key, int32_t *credid);
char *dns_probe_lookup(const char *identity, const uint8_t *ssid, size_t ssid_len,
                       const char *bssid, uint32_t stamp, const uint8_t *key);

/* dns_last_outcome - the DIR_OUTCOME_ of the last lookup (dns_lookup and
 * its kin, dns_credential_lookup) made on this thread. */
int dns_last_outcome(void);

/* dns_credential_lookup - the user name and password of a credential id.
 * Both outputs are cleared first. Returns 0 with new texts in both (the
 * password released with fv_str_clear_free), or -1. */
int dns_credential_lookup(const char *identity, const uint8_t *key, int32_t credid,
                          char **username, char **password);

#endif /* FV_DIRECTORY_H */
