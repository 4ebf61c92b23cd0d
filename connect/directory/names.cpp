// The directory's query names with their lookup tokens, and the reading of
// its wrapped answers. Pure functions over bytes: no query is made here.
#include "connect/directory/directory.h"

#include "base/ascii.h"
#include "base/hex.h"
#include "connect/crypto/crypto.h"
#include "platform/system/system.h"

#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void lookup_kind_zone(const char *kind, const char *zone, char out[DIR_NAME_MAX + 1])
{
    // snprintf cuts at the buffer's end: 255 characters and the NUL.
    snprintf(out, DIR_NAME_MAX + 1, "%s.%s", kind, zone);
}

char *lookup_token(const uint8_t key[32], const uint8_t nonce[DIR_NONCE_SIZE],
                   const char *signed_text, size_t len)
{
    char *ret = nullptr;
    uint8_t mac[SHA1_DIGEST_SIZE];
    uint8_t plain[24];
    uint8_t wrapped[32];

    hmac_sha1_buffer(key + 16, 16, reinterpret_cast<const uint8_t *>(signed_text), len, mac);
    // The nonce and the first 16 MAC bytes: three blocks to wrap.
    memcpy(plain, nonce, DIR_NONCE_SIZE);
    memcpy(plain + DIR_NONCE_SIZE, mac, 16);
    if (key_wrap(key, 3, plain, wrapped) != 0)
        goto out;
    ret = b32_encode(wrapped, sizeof(wrapped));
out:
    explicit_bzero(plain, sizeof(plain));
    explicit_bzero(mac, sizeof(mac));
    return ret;
}

static int kind_is(const char *kind_zone, const char *kind)
{
    return strncmp(kind_zone, kind, 2) == 0;
}

int lookup_name(const char *kind_zone, const char *identity, const uint8_t *ssid, size_t ssid_len,
                const char *bssid, uint32_t stamp, const int32_t *credid, const uint8_t key[32],
                const uint8_t nonce[DIR_NONCE_SIZE], char **name)
{
    int ret = -1;
    char *token = nullptr, *out = nullptr;
    // Label 5, and for the network kinds a dot and label 6.
    char labels[DIR_IDENTITY_MAX + 1 + 2 * DIR_SSID_BYTES + 1];
    char nonce_text[DIR_NONCE_TEXT + 1];
    char signed_text[DIR_NAME_MAX + 2];
    char bssid_label[16] = "", stamp_label[16] = "", credid_label[16] = "";
    const int network = !kind_is(kind_zone, DIR_KIND_CREDENTIAL);
    const int with_credid = kind_is(kind_zone, DIR_KIND_TEMPLATE) || !network;
    size_t id_len = strlen(identity), n, len;
    int count;

    *name = nullptr;
    if (id_len > DIR_IDENTITY_MAX || (with_credid && !credid))
        goto out;

    // DNS names match without regard to case; the directory signs the
    // identity in lower case, so only A-Z are lowered.
    for (n = 0; n < id_len; n++)
        labels[n] = ascii_lower(identity[n]);
    labels[n] = '\0';
    if (network) {
        labels[n++] = '.';
        // 31 bytes, not 32: 62 digits is the most a label holds.
        hex_encode(ssid, ssid_len < DIR_SSID_BYTES ? ssid_len : DIR_SSID_BYTES, labels + n);
    }

    hex_encode(nonce, DIR_NONCE_SIZE, nonce_text);
    count = snprintf(signed_text, sizeof(signed_text), "%s.%s.%s", nonce_text, labels, kind_zone);
    if (count < 0 || count > DIR_NAME_MAX)
        goto out;
    len = static_cast<size_t>(count);

    token = lookup_token(key, nonce, signed_text, len);
    if (!token)
        goto out;

    if (network) {
        if (bssid)
            snprintf(bssid_label, sizeof(bssid_label), "%.12s.", bssid);
        else
            snprintf(bssid_label, sizeof(bssid_label), "ffffffffffff.");
        if (stamp)
            snprintf(stamp_label, sizeof(stamp_label), "%" PRIu32 ".", stamp);
    }
    if (with_credid)
        snprintf(credid_label, sizeof(credid_label), "%02x.", static_cast<uint32_t>(*credid));
    count = alloc_printf(&out, "%s%s%s%s.%s.%s", bssid_label, stamp_label, credid_label, token,
                         labels, kind_zone);
    if (count < 0 || count > DIR_NAME_MAX)
        goto out;
    *name = out;
    out = nullptr;
    ret = 0;
out:
    fv_free(out);
    fv_free(token);
    return ret;
}

char *answer_unwrap(const char *text, const uint8_t key[32], size_t *plain_len)
{
    char *ret = nullptr;
    size_t len = 0, blocks = 0;
    uint8_t *wrapped = b64_decode(text, strlen(text), &len);
    char *plain = nullptr;

    *plain_len = 0;
    if (!wrapped || len < 8)
        goto out;
    // Bytes past the last whole block are ignored; the plaintext is one
    // block shorter than what was wrapped.
    blocks = len / 8 - 1;
    plain = static_cast<char *>(fv_malloc(blocks * 8 + 1));
    if (!plain)
        goto out;
    if (key_unwrap(key, blocks, wrapped, reinterpret_cast<uint8_t *>(plain)) != 0)
        goto out;
    // The directory fills with zero bytes; a record without them still
    // ends here.
    plain[blocks * 8] = '\0';
    *plain_len = blocks * 8;
    ret = plain;
    plain = nullptr;
out:
    if (plain)
        fv_clear_free(plain, blocks * 8 + 1);
    if (wrapped)
        fv_clear_free(wrapped, len);
    return ret;
}

// read_hex_field - a "keyword" field at p: present only when at least one
// digit follows; then the number and one separator byte are consumed.
// Returns where reading goes on.
static const char *read_hex_field(const char *p, const char *keyword, int *present,
                                  int32_t *value)
{
    size_t kw_len = strlen(keyword);
    char *end = nullptr;
    long v;

    if (strncmp(p, keyword, kw_len) != 0)
        return p;
    v = strtol(p + kw_len, &end, 16);
    if (end == p + kw_len)
        return p;
    // As the handset's 32-bit strtol: out-of-range values saturate.
    *value = v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    *present = 1;
    // The separator; a record that ends right after the number has none.
    return *end ? end + 1 : end;
}

int answer_read(const char *record, const char *nonce_text, struct answer_record *out)
{
    const char *p;

    memset(out, 0, sizeof(*out));
    // Compared exactly: the nonce text is lower case. Each comparison
    // stops at the record's end, so a short record is read no further.
    if (strncmp(record, "nonce=", 6) != 0 || strncmp(record + 6, nonce_text, DIR_NONCE_TEXT) != 0 ||
        record[22] != '\x01')
        return -1;
    p = record + 23;
    p = read_hex_field(p, "date=", &out->has_date, &out->date);
    p = read_hex_field(p, "credid=", &out->has_credid, &out->credid);
    out->payload = p;
    return 0;
}

// field_copy - the value after the first keyword in payload, up to the
// next 0x01 or the end; none when the keyword is missing.
static char *field_copy(const char *payload, const char *keyword)
{
    const char *v = strstr(payload, keyword);
    if (!v)
        return nullptr;
    v += strlen(keyword);
    return fv_strndup(v, strcspn(v, "\x01"));
}

int credential_read(const char *payload, char **username, char **password)
{
    int ret = -1;
    char *user = nullptr, *pass = nullptr;

    *username = nullptr;
    *password = nullptr;
    user = field_copy(payload, "username=");
    if (!user)
        goto out;
    pass = field_copy(payload, "password=");
    if (!pass)
        goto out;
    *username = user;
    *password = pass;
    user = pass = nullptr;
    ret = 0;
out:
    fv_str_clear_free(user);
    fv_str_clear_free(pass);
    return ret;
}
