// The network the device is associated with: from the wireless service
// (AerolNetworkGet) or from the adapter's driver (NdisNetworkGet).
#include "aerol/aerol_int.h"

#include <string.h>

// Answers which network the device is on, by two independent routes that both hand the caller a
// fresh copy of the SSID. The service route picks an interface, queries SSID and BSSID together
// and lets a non-zero BSSID decide whether the SSID counts. The driver route asks for the BSSID
// and then the SSID, reusing one query buffer. On both routes the BSSID can already be written
// when the call still returns null.
static bool is_zero_guid(const uint16_t *guid)
{
    const char *zero = AEROL_ZERO_GUID;
    size_t i = 0;
    // A shorter text differs at its own terminator, so the loop stops there and never reads beyond
    // it.
    for (; zero[i]; i++)
        if (guid[i] != static_cast<uint8_t>(zero[i]))
            return false;
    // The text must also end here; a longer one with the same beginning is no match.
    return guid[i] == 0;
}

static bool all_zero(const uint8_t *bytes, size_t len)
{
    for (size_t i = 0; i < len; i++)
        if (bytes[i])
            return false;
    return true;
}

extern "C" AEROL_EXPORT uint8_t *AerolNetworkGet(const uint16_t *guid, int *ssid_len,
                                                 uint8_t *bssid)
{
    uint16_t *first = nullptr;
    uint8_t *ssid = nullptr;
    INTF_ENTRY intf;
    uint32_t flags = 0;
    bool associated = false;

    if (!guid || is_zero_guid(guid)) {
        first = get_first_interface();
        if (!first) {
            eprintf("AEROL: supp_aerol_get_network: failed to find first interface\n");
            return nullptr;
        }
        // guid now points into first, which therefore has to live until the query is done and is
        // freed at the end.
        guid = first;
    }
    if (aerol_query_interface(guid, &intf, INTF_SSID | INTF_BSSID, &flags) != 0)
        goto out;
    // A BSSID of zeros is the service's way of saying "not associated".
    if ((flags & INTF_BSSID) && intf.rdBSSID.pData && intf.rdBSSID.dwDataLen >= 6 &&
        !all_zero(intf.rdBSSID.pData, 6)) {
        associated = true;
        if (bssid)
            memcpy(bssid, intf.rdBSSID.pData, 6);
    }
    // The SSID is passed on only with a valid BSSID beside it; an SSID reported without an
    // association is ignored.
    if ((flags & INTF_SSID) && associated && intf.rdSSID.pData && intf.rdSSID.dwDataLen) {
        // Copied because the entry's buffers are released below. *ssid_len is written only when
        // the copy succeeded.
        ssid = static_cast<uint8_t *>(fv_memdup(intf.rdSSID.pData, intf.rdSSID.dwDataLen));
        if (!ssid)
            eprintf("AEROL: supp_aerol_get_network: failed to allocate for the SSID\n");
        else if (ssid_len)
            *ssid_len = static_cast<int>(intf.rdSSID.dwDataLen);
    }
    wzc_release_entry(&intf);
out:
    // first is null when the caller named the interface, so the caller's own text is never freed.
    fv_free(first);
    return ssid;
}

extern "C" AEROL_EXPORT char *NdisNetworkGet(int unused, int *ssid_len, uint8_t *bssid)
{
    (void)unused;
    // The query head and room for an NDIS_802_11_SSID, as the handset's
    // 49-byte query.
    const uint32_t query_size = NDISUIO_QUERY_OID_HEAD + 41;
    NDIS_802_11_SSID ssid;
    uint32_t returned = 0;
    char *text = nullptr;

    // One buffer serves both queries, which is why the BSSID must be copied out before the SSID
    // query overwrites it.
    uint8_t *query = static_cast<uint8_t *>(fv_calloc(query_size, 1));
    if (!query) {
        eprintf("AEROL: supp_ndis_get_network: failed to allocate for oid_query)\n");
        return nullptr;
    }
    if (!ndis_query_oid(query, query_size, OID_802_11_BSSID, &returned)) {
        eprintf("AEROL: supp_ndis_get_network: BSSID query failed\n");
        fv_free(query);
        return nullptr;
    }
    // The BSSID is handed over before the SSID is known.
    if (bssid && returned >= 6)
        memcpy(bssid, query + NDISUIO_QUERY_OID_HEAD, 6);
    if (!ndis_query_oid(query, query_size, OID_802_11_SSID, &returned)) {
        eprintf("AEROL: supp_ndis_get_network: SSID via OID failed\n");
        fv_free(query);
        return nullptr;
    }
    // Copied into a local record so that the query can be freed at once, ahead of the length
    // checks and their early returns.
    memcpy(&ssid, query + NDISUIO_QUERY_OID_HEAD, sizeof(ssid));
    fv_free(query);
    // The query clears its buffer first, so a driver that fills in nothing also shows up as length
    // 0.
    if (ssid.SsidLength == 0) {
        eprintf("AEROL: supp_ndis_get_network: SSID length 0 via OID\n");
        return nullptr;
    }
    if (ssid.SsidLength > 32) {
        // No SSID is longer; the record holds no more.
        eprintf("AEROL: supp_ndis_get_network: SSID via OID failed\n");
        return nullptr;
    }
    // One byte more for the terminator: an 8-byte SSID takes 9 bytes and reports length 8. An SSID
    // may itself contain zero bytes, so the reported length is the reliable one.
    text = static_cast<char *>(fv_malloc(ssid.SsidLength + 1));
    if (!text) {
        eprintf("AEROL: supp_ndis_get_network: failed to allocate for ret_ssid\n");
        return nullptr;
    }
    memcpy(text, ssid.Ssid, ssid.SsidLength);
    text[ssid.SsidLength] = '\0';
    if (ssid_len)
        *ssid_len = static_cast<int>(ssid.SsidLength);
    eprintf("AEROL: supp_ndis_get_network: Returning via OID length %d, %s\n",
            static_cast<int>(ssid.SsidLength), printable_ssid(ssid.Ssid, ssid.SsidLength));
    return text;
}
