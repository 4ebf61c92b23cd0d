// The networks in range: the driver's BSSID list, each access point's
// security from its information elements and the adapter's capabilities.
#include "aerol/aerol_int.h"

#include <string.h>

// Builds the list of networks in range from two sources: the service is asked first whether there
// is anything to report, and the driver then supplies the entries. The adapter's capabilities
// become masks, and each network's advertised security is cut down to what those masks allow. The
// walk over the driver's bytes is separate from fetching them, so aerol_scan_records works on any
// buffer in that layout. The limit of 16384 applies to the item counts from both sources, and a
// larger count is treated as zero.
enum { MAX_NETWORKS = 16384 };

// Both masks stay 0 if the query fails or the adapter reports no WPA. security then reports
// networks that have privacy on as WEP.
void aerol_get_wpa_capabilities(uint32_t *auth_mask, uint32_t *encr_mask)
{
    INTF_ENTRY intf;
    uint32_t flags = 0;
    *auth_mask = 0;
    *encr_mask = 0;
    if (aerol_query_first_interface(&intf, INTF_CAPABILITIES, &flags) != 0)
        return;
    uint32_t caps = intf.dwCapabilities;
    wzc_release_entry(&intf);
    eprintf("AEROL: aerol_get_wpa_capabilities: dwCapabilities = 0x%08x\n", caps);
    if (caps & (INTFCAP_WPA | INTFCAP_WPA2)) {
        *auth_mask = AEROL_AUTH_WPA | AEROL_AUTH_WPA_PSK;
        if (caps & INTFCAP_WPA2) {
            *auth_mask |= AEROL_AUTH_WPA2 | AEROL_AUTH_WPA2_PSK;
            eprintf("AEROL: aerol_get_wpa_capabilities: Driver supports WPA2\n");
        } else {
            eprintf("AEROL: aerol_get_wpa_capabilities: Driver supports WPA\n");
        }
        // The low byte is the driver's best cipher.
        uint32_t best = caps & 0xff;
        // 4 gives TKIP alone and 6 gives TKIP with CCMP. For another value the WPA2 capability
        // decides: 5 with WPA2 gives both ciphers, 5 without it gives TKIP.
        if (best == 4)
            *encr_mask = AEROL_ENCR_TKIP;
        else if (best == 6)
            *encr_mask = AEROL_ENCR_TKIP | AEROL_ENCR_CCMP;
        else
            *encr_mask = (caps & INTFCAP_WPA2) ? AEROL_ENCR_TKIP | AEROL_ENCR_CCMP : AEROL_ENCR_TKIP;
    }
    eprintf("AEROL: aerol_get_wpa_capabilities: auth = 0x%08x, encr=0x%08x\n", *auth_mask,
            *encr_mask);
}

// security - the record's bits from the entry's privacy and elements.
static void security(aerol_network *net, const NDIS_WLAN_BSSID_EX *entry, const uint8_t *ies,
                     uint32_t auth_mask, uint32_t encr_mask)
{
    // The record was zeroed when allocated, so returning here leaves auth and encr at 0.
    if (entry->Privacy == 0)
        return; // open, whatever the elements say
    if (entry->IELength == 0) {
        net->encr = AEROL_ENCR_WEP;
        return;
    }
    uint32_t auth = 0, wpa = 0, rsn = 0;
    aerol_parse_ies(ies, entry->IELength, &auth, &wpa, &rsn);
    // For example, a network offering only WPA2-PSK seen by an adapter with WPA alone has no bits
    // left in auth and falls into the WEP case below.
    auth &= auth_mask;
    wpa &= encr_mask;
    rsn &= encr_mask;
    if (auth == 0) {
        // Privacy without a WPA this adapter can speak is WEP.
        wpa = AEROL_ENCR_WEP;
        rsn = 0;
    }
    net->auth = auth;
    net->encr = wpa;
    net->wpa2_encr = rsn;
}

// Returns null only when the array cannot be allocated, and leaves *count alone then; count must
// not be null. Each record owns its ssid, so list may be freed afterwards.
aerol_network *aerol_scan_records(const uint8_t *list, size_t len, uint32_t auth_mask,
                                  uint32_t encr_mask, int *count)
{
    uint32_t items = 0;
    if (len >= sizeof(items))
        memcpy(&items, list, sizeof(items));
    eprintf("AEROL: supp_aerol_get_scan_list: %d (0x%08x) networks from NDIS\n",
            static_cast<int>(items), items);
    if (items > MAX_NETWORKS)
        items = 0;
    aerol_network *networks = static_cast<aerol_network *>(fv_calloc(items, sizeof(aerol_network)));
    if (!networks) {
        eprintf("AEROL: supp_aerol_get_scan_list: failed to allocate for networks\n");
        return nullptr;
    }
    // The driver's lengths are not trusted: every entry must lie whole
    // within the bytes it returned, else the walk ends there.
    uint32_t filled = 0;
    size_t offset = sizeof(items);
    for (uint32_t i = 0; i < items; i++) {
        NDIS_WLAN_BSSID_EX entry;
        // Only the fixed part is copied, so it must fit first; testing len < offset beforehand
        // keeps the subtraction from wrapping.
        if (len < offset || len - offset < NDIS_WLAN_BSSID_EX_FIXED)
            break;
        memcpy(&entry, list + offset, NDIS_WLAN_BSSID_EX_FIXED);
        // The order matters: once Length is known to cover the fixed part, the subtraction for
        // IELength cannot wrap. An entry 40 bytes longer than the fixed part may carry up to 40
        // bytes of elements.
        if (entry.Length < NDIS_WLAN_BSSID_EX_FIXED || entry.Length > len - offset ||
            entry.IELength > entry.Length - NDIS_WLAN_BSSID_EX_FIXED)
            break;
        const uint8_t *ies = list + offset + NDIS_WLAN_BSSID_EX_FIXED;
        // The offset moves on before the filters, so that each continue below goes to the next
        // entry.
        offset += entry.Length;
        // Hidden networks, ad hoc networks and SSIDs that cannot be are
        // not reported.
        if (entry.Ssid.SsidLength == 0 || entry.Ssid.SsidLength > 32 ||
            entry.InfrastructureMode != NDIS_802_11_INFRASTRUCTURE)
            continue;
        // filled rises only once the SSID is copied, so a skipped entry leaves no gap and its slot
        // is used again.
        aerol_network *net = &networks[filled];
        net->ssid = static_cast<uint8_t *>(fv_memdup(entry.Ssid.Ssid, entry.Ssid.SsidLength));
        if (!net->ssid) {
            eprintf("AEROL: supp_aerol_get_scan_list: failed to allocate for SSID\n");
            continue;
        }
        filled++;
        net->ssid_len = entry.Ssid.SsidLength;
        memcpy(net->bssid, entry.MacAddress, 6);
        // The two reserved bytes after the address fill up bssid, which takes 8 bytes in all.
        memcpy(net->bssid + 6, entry.Reserved, 2);
        security(net, &entry, ies, auth_mask, encr_mask);
        net->rssi = entry.Rssi;
    }
    *count = static_cast<int>(filled);
    return networks;
}

// Null covers both failures and an empty answer from the service, and leaves *count alone. A
// non-null result may still hold 0 networks.
extern "C" AEROL_EXPORT aerol_network *AerolScanListGet(int *count)
{
    INTF_ENTRY intf;
    uint32_t flags = 0;
    if (aerol_query_first_interface(&intf, INTF_BSSIDLIST, &flags) != 0) {
        eprintf("AEROL: supp_aerol_get_scan_list: Cannot query scan list from WZC\n");
        return nullptr;
    }
    if (!(flags & INTF_BSSIDLIST) || !intf.rdBSSIDList.pData || intf.rdBSSIDList.dwDataLen == 0) {
        eprintf("AEROL: supp_aerol_get_scan_list: Empty scan list from WZC\n");
        wzc_release_entry(&intf);
        return nullptr;
    }
    // The service's list only says whether there is anything to report;
    // the entries come from the driver.
    uint32_t items = 0;
    if (intf.rdBSSIDList.dwDataLen >= sizeof(items))
        memcpy(&items, intf.rdBSSIDList.pData, sizeof(items));
    eprintf("AEROL: supp_aerol_get_scan_list: %d (0x%08x) networks from WZC\n",
            static_cast<int>(items), items);
    if (items == 0 || items > MAX_NETWORKS) {
        wzc_release_entry(&intf);
        // An allocation of zero bytes gives the host a pointer it can free, distinct from the null
        // of a failure.
        aerol_network *none = static_cast<aerol_network *>(fv_malloc(0));
        if (!none) {
            eprintf("AEROL: supp_aerol_get_scan_list: failed to allocate for networks\n");
            return nullptr;
        }
        if (count)
            *count = 0;
        return none;
    }
    uint32_t auth_mask, encr_mask;
    aerol_get_wpa_capabilities(&auth_mask, &encr_mask);
    wzc_release_entry(&intf);

    uint32_t len = 0;
    uint8_t *list = ndis_get_scan_list(&len);
    if (!list) {
        eprintf("AEROL: supp_aerol_get_scan_list: scan list is NULL\n");
        return nullptr;
    }
    int found = 0;
    aerol_network *networks = aerol_scan_records(list, len, auth_mask, encr_mask, &found);
    fv_free(list);
    if (!networks)
        return nullptr;
    eprintf("AEROL: supp_aerol_get_scan_list: Returning %d networks\n", found);
    if (count)
        *count = found;
    return networks;
}
