// The information elements of an access point: the WPA element (vendor
// element 221 with the OUI 00-50-F2, type 1) and the RSN element (48),
// their pairwise ciphers and key-management suites as aerol_network bits.
// A pure reader over bytes from the air; it never reads past ie_len.
#include "aerol/aerol_int.h"

static const uint8_t wpa_oui[3] = {0x00, 0x50, 0xF2};
static const uint8_t rsn_oui[3] = {0x00, 0x0F, 0xAC};

enum { ELEMENT_RSN = 48, ELEMENT_VENDOR = 221, FIXED_FIELDS = 12 };

static uint32_t read_le16(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

static bool has_oui(const uint8_t *selector, const uint8_t *oui)
{
    return selector[0] == oui[0] && selector[1] == oui[1] && selector[2] == oui[2];
}

// A suite selector's bits: a pairwise cipher or a key management suite.
static uint32_t cipher_bits(const uint8_t *selector, const uint8_t *oui, bool rsn)
{
    (void)rsn;
    if (!has_oui(selector, oui))
        return 0;
    switch (selector[3]) {
    case 1: // WEP-40
    case 5: // WEP-104
        return AEROL_ENCR_WEP;
    case 2:
        return AEROL_ENCR_TKIP;
    case 4:
        return AEROL_ENCR_CCMP;
    default:
        return 0;
    }
}

static uint32_t akm_bits(const uint8_t *selector, const uint8_t *oui, bool rsn)
{
    if (!has_oui(selector, oui))
        return 0;
    switch (selector[3]) {
    case 1: // IEEE 802.1X
        return rsn ? AEROL_AUTH_WPA2 : AEROL_AUTH_WPA;
    case 2: // PSK
        return rsn ? AEROL_AUTH_WPA2_PSK : AEROL_AUTH_WPA_PSK;
    default:
        return 0;
    }
}

// suite_list - the 2-byte count at *p and that many 4-byte selectors,
// mapped and ORed into *bits; *p and *len move past them. False where the
// element runs short.
static bool suite_list(const uint8_t **p, uint32_t *len, const uint8_t *oui, bool rsn,
                       uint32_t (*map)(const uint8_t *, const uint8_t *, bool), uint32_t *bits)
{
    if (*len < 2)
        return false;
    uint32_t count = read_le16(*p);
    *p += 2;
    *len -= 2;
    for (uint32_t i = 0; i < count; i++) {
        if (*len < 4)
            return false;
        *bits |= map(*p, oui, rsn);
        *p += 4;
        *len -= 4;
    }
    return true;
}

// parse_suites - the group cipher (skipped), the pairwise ciphers, the key
// management suites; an element too short for the group cipher and the
// pairwise count gives nothing.
static void parse_suites(const uint8_t *p, uint32_t len, const uint8_t *oui, bool rsn,
                         uint32_t *auth, uint32_t *encr)
{
    if (len < 6)
        return;
    p += 4;
    len -= 4;
    if (suite_list(&p, &len, oui, rsn, cipher_bits, encr))
        suite_list(&p, &len, oui, rsn, akm_bits, auth);
}

void aerol_parse_ies(const uint8_t *ies, uint32_t ie_len, uint32_t *auth, uint32_t *wpa_encr,
                     uint32_t *rsn_encr)
{
    if (!ies || ie_len < FIXED_FIELDS)
        return;
    uint32_t pos = FIXED_FIELDS;
    while (ie_len - pos >= 2) {
        uint32_t id = ies[pos], len = ies[pos + 1];
        const uint8_t *data = ies + pos + 2;
        if (ie_len - pos - 2 < len)
            break;
        if (id == ELEMENT_VENDOR && len >= 6 && has_oui(data, wpa_oui) && data[3] == 1 &&
            read_le16(data + 4) == 1)
            parse_suites(data + 6, len - 6, wpa_oui, false, auth, wpa_encr);
        else if (id == ELEMENT_RSN && len >= 2)
            parse_suites(data + 2, len - 2, rsn_oui, true, auth, rsn_encr);
        pos += 2 + len;
    }
}
