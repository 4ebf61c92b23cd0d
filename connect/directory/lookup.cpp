// The four directory lookups: a signed name, one TXT query, and the answer
// verified against the query's nonce.
#include "connect/directory/directory.h"

#include "base/hex.h"
#include "base/settings.h"
#include "connect/crypto/crypto.h"
#include "connect/log/log.h"
#include "platform/system/system.h"

#include <stdio.h>
#include <string.h>

// Outcomes of lookup_answer.
#define ANSWER_RECORD 0 /* a record with the query's nonce */
#define ANSWER_EMPTY 1  /* the directory has no entry */
#define ANSWER_NONE (-1)

// What the last lookup of each thread came to, for whoever asks why it
// found nothing.
static thread_local int last_outcome = DIR_OUTCOME_FAILED;

int dns_last_outcome(void)
{
    return last_outcome;
}

// lookup_answer - draws the nonce, asks for the name and checks the answer.
// With ANSWER_RECORD, *plain (plain_len bytes, to be wiped) holds the
// record and rec its fields.
static int lookup_answer(const char *identity, const int32_t *credid, const uint8_t *ssid,
                         size_t ssid_len, const char *bssid, uint32_t stamp, const uint8_t *key,
                         const char *kind_zone, char **plain, size_t *plain_len,
                         struct answer_record *rec)
{
    int ret = ANSWER_NONE;
    uint8_t nonce[DIR_NONCE_SIZE];
    char nonce_text[DIR_NONCE_TEXT + 1];
    char *name = nullptr, *text = nullptr, *record = nullptr;
    size_t record_len = 0;

    *plain = nullptr;
    *plain_len = 0;
    last_outcome = DIR_OUTCOME_FAILED;
    if (random_fill(nonce, sizeof(nonce)) != 0) {
        eprintf("fv_rand failed\n");
        goto out;
    }
    if (lookup_name(kind_zone, identity, ssid, ssid_len, bssid, stamp, credid, key, nonce,
                    &name) != 0)
        goto out;

    eprintf("INFO: looking up: %s\n", name);
    text = dns_txt_query(name, &last_outcome);
    if (!text)
        goto out;
    if (!*text) {
        eprintf("INFO: No credentials\n");
        last_outcome = DIR_OUTCOME_NO_ENTRY;
        ret = ANSWER_EMPTY;
        goto out;
    }

    last_outcome = DIR_OUTCOME_NOT_VERIFIED;
    record = answer_unwrap(text, key, &record_len);
    if (!record)
        goto out;
    hex_encode(nonce, DIR_NONCE_SIZE, nonce_text);
    if (answer_read(record, nonce_text, rec) != 0) {
        eprintf("Failed to match request nonce\n");
        goto out;
    }
    last_outcome = DIR_OUTCOME_ANSWER;
    *plain = record;
    *plain_len = record_len;
    record = nullptr;
    ret = ANSWER_RECORD;
out:
    if (record)
        fv_clear_free(record, record_len + 1);
    fv_free(text);
    fv_free(name);
    return ret;
}

char *dns_lookup(const char *identity, int32_t *credid, const uint8_t *ssid, size_t ssid_len,
                 const char *bssid, uint32_t stamp, const uint8_t *key, const char *kind_zone)
{
    char *ret = nullptr, *plain = nullptr;
    size_t plain_len = 0;
    struct answer_record rec;
    const int is_template = strncmp(kind_zone, DIR_KIND_TEMPLATE, 2) == 0;
    const int is_credential = strncmp(kind_zone, DIR_KIND_CREDENTIAL, 2) == 0;
    int r;

    last_outcome = DIR_OUTCOME_FAILED;
    if (!is_credential && (!ssid || ssid_len == 0))
        goto out;
    if (!identity || strlen(identity) > DIR_IDENTITY_MAX || !key)
        goto out;
    if (is_template && !credid) {
        eprintf("credential id required for template lookup.\n");
        goto out;
    }

    // Only the template and credential names carry the credential id.
    r = lookup_answer(identity, is_template || is_credential ? credid : nullptr, ssid, ssid_len,
                      bssid, stamp, key, kind_zone, &plain, &plain_len, &rec);
    if (r == ANSWER_EMPTY)
        ret = fv_strdup("");
    if (r != ANSWER_RECORD)
        goto out;
    // The new id stays even if the copy below fails.
    if (is_template && rec.has_credid)
        *credid = rec.credid;
    ret = fv_strdup(rec.payload);
out:
    if (plain)
        fv_clear_free(plain, plain_len + 1);
    return ret;
}

// text_lookup - a lookup of kind under the directory zone of the settings.
static char *text_lookup(const char *kind, const char *identity, const uint8_t *ssid,
                         size_t ssid_len, const char *bssid, uint32_t stamp, const uint8_t *key,
                         int32_t *credid)
{
    char kind_zone[DIR_NAME_MAX + 1];
    lookup_kind_zone(kind, settings()->directory_zone, kind_zone);
    return dns_lookup(identity, credid, ssid, ssid_len, bssid, stamp, key, kind_zone);
}

char *dns_script_lookup(const char *identity, const uint8_t *ssid, size_t ssid_len,
                        const char *bssid, uint32_t stamp, const uint8_t *key)
{
    return text_lookup(DIR_KIND_SCRIPT, identity, ssid, ssid_len, bssid, stamp, key, nullptr);
}

char *dns_template_lookup(const char *identity, const uint8_t *ssid, size_t ssid_len,
                          const char *bssid, uint32_t stamp, const uint8_t *key, int32_t *credid)
{
    return text_lookup(DIR_KIND_TEMPLATE, identity, ssid, ssid_len, bssid, stamp, key, credid);
}

char *dns_probe_lookup(const char *identity, const uint8_t *ssid, size_t ssid_len,
                       const char *bssid, uint32_t stamp, const uint8_t *key)
{
    return text_lookup(DIR_KIND_PROBE, identity, ssid, ssid_len, bssid, stamp, key, nullptr);
}

int dns_credential_lookup(const char *identity, const uint8_t *key, int32_t credid,
                          char **username, char **password)
{
    int ret = -1;
    char kind_zone[DIR_NAME_MAX + 1];
    char *plain = nullptr;
    size_t plain_len = 0;
    struct answer_record rec;

    last_outcome = DIR_OUTCOME_FAILED;
    if (username)
        *username = nullptr;
    if (password)
        *password = nullptr;
    if (!username || !password || !identity || strlen(identity) > DIR_IDENTITY_MAX || !key)
        goto out;
    lookup_kind_zone(DIR_KIND_CREDENTIAL, settings()->directory_zone, kind_zone);
    // An empty answer is no credential. A "credid=" field is read and
    // not used.
    if (lookup_answer(identity, &credid, nullptr, 0, nullptr, 0, key, kind_zone, &plain,
                      &plain_len, &rec) != ANSWER_RECORD)
        goto out;
    ret = credential_read(rec.payload, username, password);
out:
    if (plain)
        fv_clear_free(plain, plain_len + 1);
    return ret;
}
