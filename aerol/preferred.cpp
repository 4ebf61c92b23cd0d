// The preferred-network list of the first interface: read it, add and
// delete configurations, disconnect by rewriting it. Every change reads
// the whole list, changes a copy and writes the whole copy back.
#include "aerol/aerol_int.h"

#include <string.h>

// Each operation here starts from a fresh private copy of the service's list, taken by
// aerol_get_preferred_list. Records are reached by stepping from one to the next by their own
// Length, and each step is checked against the size of the copy. Adding, deleting and
// disconnecting edit such a copy, or a larger one built from it, and hand it to
// aerol_set_preferred_list. The header's Index is recomputed on each read, and deleting and
// disconnecting rely on it. The copies can hold keys, so they are released through
// aerol_free_list; an empty list is the exception, since its buffer goes to the host.
static const uint32_t config_size = sizeof(WZC_WLAN_CONFIG);

// The service expects key material XORed with this pattern.
static const uint8_t key_pattern[13] = {0x56, 0x09, 0x08, 0x98, 0x4D, 0x08, 0x11,
                                        0x66, 0x42, 0x03, 0x01, 0x67, 0x66};

// XORs in place, so a second pass with the same length restores the key. The pattern is read in
// steps of 7 modulo 13: bytes 0, 1, 2 use entries 0, 7, 1. Since 7 and 13 share no factor, 13
// successive bytes use each entry once.
void aerol_scramble_key(uint8_t *key, uint32_t key_len)
{
    for (uint32_t j = 0; j < key_len; j++)
        key[j] ^= key_pattern[(7 * j) % 13];
}

// Pass the size the buffer was obtained with, not one that shrank later, or the end of the buffer
// is left uncleared.
void aerol_free_list(uint8_t *list, uint32_t size)
{
    // The list holds key material; the copy is at least 9 bytes long.
    fv_clear_free(list, size > WZC_CONFIG_LIST_HEADER ? size : WZC_CONFIG_LIST_HEADER + 1);
}

static WZC_802_11_CONFIG_LIST *list_header(uint8_t *list)
{
    return reinterpret_cast<WZC_802_11_CONFIG_LIST *>(list);
}

// Returns the record at *offset and moves *offset past it; callers start at
// WZC_CONFIG_LIST_HEADER. Testing *offset > size first keeps the subtraction from wrapping. Only
// the fixed structure is known to lie inside the list, whatever Length claims.
WZC_WLAN_CONFIG *aerol_next_config(uint8_t *list, uint32_t size, uint32_t *offset)
{
    // The service's lengths are trusted, but a walk never leaves the list.
    if (*offset > size || size - *offset < config_size)
        return nullptr;
    WZC_WLAN_CONFIG *config = reinterpret_cast<WZC_WLAN_CONFIG *>(list + *offset);
    // The sum is taken in 64 bits because Length can be anything: 8 + 0xFFFFFFFF would wrap to 7
    // in 32 bits and send the walk backwards. Clamped to UINT32_MAX, it makes the next call return
    // null instead. A Length of 0 leaves the offset where it is, so callers must also bound their
    // loops by the item count.
    uint64_t next = static_cast<uint64_t>(*offset) + config->Length;
    *offset = next > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(next);
    return config;
}

// Compares raw bytes, so case matters and a NUL is an ordinary byte. The limit of 32 is tested
// before memcmp so that the comparison stays within an SSID's maximum length.
static bool config_has_ssid(const WZC_WLAN_CONFIG *config, const uint8_t *ssid, uint32_t ssid_len)
{
    return ssid && ssid_len <= 32 && config->Ssid.SsidLength == ssid_len &&
           memcmp(config->Ssid.Ssid, ssid, ssid_len) == 0;
}

// Finds the first record with this SSID. The result points into list, so it goes stale once
// records are moved or the list is freed. *position is the zero-based index and is written only on
// a match.
WZC_WLAN_CONFIG *aerol_match_preferred_list(uint8_t *list, uint32_t size, const uint8_t *ssid,
                                            uint32_t ssid_len, uint32_t *position)
{
    uint32_t offset = WZC_CONFIG_LIST_HEADER;
    uint32_t count = list_header(list)->NumberOfItems;
    for (uint32_t k = 0; k < count; k++) {
        WZC_WLAN_CONFIG *config = aerol_next_config(list, size, &offset);
        if (!config)
            break;
        if (config_has_ssid(config, ssid, ssid_len)) {
            eprintf("AEROL: aerol_match_preferred_list: Matched %s, index %d\n",
                    printable_ssid(ssid, ssid_len), static_cast<int>(k));
            *position = k;
            return config;
        }
    }
    return nullptr;
}

// There are three outcomes: null for a failure, a buffer with *size 0 for an empty list, and a
// buffer with *size set otherwise. Callers must test the pointer before the size, and they own the
// buffer.
uint8_t *aerol_get_preferred_list(uint32_t *size)
{
    INTF_ENTRY intf;
    uint32_t flags = 0;
    *size = 0;
    if (aerol_query_first_interface(&intf, INTF_SSID | INTF_PREFLIST, &flags) != 0)
        return nullptr;
    // A query that succeeds can still come back without the list, so the returned flags decide
    // whether rdStSSIDList may be used.
    if (!(flags & INTF_PREFLIST)) {
        wzc_release_entry(&intf);
        return nullptr;
    }
    uint32_t list_size = intf.rdStSSIDList.pData ? intf.rdStSSIDList.dwDataLen : 0;
    // Room for the header even when the service gave less, and the one
    // byte more that an empty list needs to be an allocation.
    size_t alloc = (list_size > WZC_CONFIG_LIST_HEADER ? list_size : WZC_CONFIG_LIST_HEADER) + size_t{1};
    uint8_t *list = static_cast<uint8_t *>(fv_calloc(alloc, 1));
    if (!list) {
        eprintf("AEROL: aerol_get_preferred_list: allocate for pList failed\n");
        wzc_release_entry(&intf);
        return nullptr;
    }
    // The service's copy may hold keys too, so it is wiped before it goes back to the heap.
    // explicit_bzero is used because a plain memset just before a free may be optimised away.
    if (list_size) {
        memcpy(list, intf.rdStSSIDList.pData, list_size);
        explicit_bzero(intf.rdStSSIDList.pData, list_size);
    }
    // The list is freed early, and the pointer is nulled so that wzc_release_entry does not meet a
    // block that is already gone.
    wzc_local_free(intf.rdStSSIDList.pData);
    intf.rdStSSIDList.pData = nullptr;

    // *size is still 0 here, but the buffer holds a zeroed header, so reading NumberOfItems from
    // it gives 0.
    if (list_size == 0) {
        eprintf("AEROL: aerol_get_preferred_list: Preferred list is empty\n");
        wzc_release_entry(&intf);
        return list;
    }
    WZC_802_11_CONFIG_LIST *header = list_header(list);
    eprintf("AEROL: aerol_get_preferred_list: Index/NumberOfItems = %d/%d\n",
            static_cast<int>(header->Index), static_cast<int>(header->NumberOfItems));
    // Index, as the library reads the list, is where the associated
    // network stands.
    header->Index = 0;
    // Index stays 0 when no network is associated or the associated one is not on the list, so 0
    // alone does not prove that the first record is connected.
    if ((flags & INTF_SSID) && intf.rdSSID.pData) {
        uint32_t offset = WZC_CONFIG_LIST_HEADER;
        for (uint32_t k = 0; k < header->NumberOfItems; k++) {
            WZC_WLAN_CONFIG *config = aerol_next_config(list, list_size, &offset);
            if (!config)
                break;
            if (config_has_ssid(config, intf.rdSSID.pData, intf.rdSSID.dwDataLen)) {
                header->Index = k;
                eprintf("AEROL: aerol_get_preferred_list: via WZC: %s connected, index %d\n",
                        printable_ssid(config->Ssid.Ssid, config->Ssid.SsidLength),
                        static_cast<int>(k));
                break;
            }
        }
    }
    wzc_release_entry(&intf);
    *size = list_size;
    return list;
}

// Replaces the whole stored list with size bytes of list and returns 0 or -1. The buffer is only
// lent for the call and the caller still frees it, which is why the local entry is not released
// here; the interface name is freed separately.
int aerol_set_preferred_list(uint8_t *list, uint32_t size)
{
    uint16_t *guid = get_first_interface();
    if (!guid) {
        eprintf("AEROL: aerol_set_preferred_list: failed to find first interface\n");
        return -1;
    }
    INTF_ENTRY intf;
    memset(&intf, 0, sizeof(intf));
    intf.wszGuid = guid;
    intf.rdStSSIDList.dwDataLen = size;
    intf.rdStSSIDList.pData = list;
    uint32_t flags = 0;
    int ret = 0;
    // Success needs both a zero result and an output flag word equal to INTF_PREFLIST, the one
    // field that was asked to be set.
    uint32_t err = wzc_set_interface(INTF_PREFLIST, &intf, &flags);
    if (err) {
        eprintf("AEROL: aerol_set_preferred_list: WZCSetInterface failed with 0x%X\n", err);
        ret = -1;
    } else if (flags != INTF_PREFLIST) {
        eprintf("AEROL: aerol_set_preferred_list: WZCSetInterface flagsOut incorrect: 0x%X\n", flags);
        ret = -1;
    }
    fv_free(guid);
    return ret;
}

// A configuration stores a single mode, so the result has one bit or none. Modes outside these
// four, open and shared among them, give 0.
static uint32_t auth_bits(uint32_t mode)
{
    switch (mode) {
    case NDIS_802_11_AUTH_WPA:
        return AEROL_AUTH_WPA;
    case NDIS_802_11_AUTH_WPA_PSK:
        return AEROL_AUTH_WPA_PSK;
    case NDIS_802_11_AUTH_WPA2:
        return AEROL_AUTH_WPA2;
    case NDIS_802_11_AUTH_WPA2_PSK:
        return AEROL_AUTH_WPA2_PSK;
    default:
        return 0;
    }
}

// As with auth_bits, one value maps to one bit, and a value not listed gives 0.
static uint32_t privacy_bits(uint32_t privacy)
{
    switch (privacy) {
    case NDIS_802_11_WEP_ENABLED:
        return AEROL_ENCR_WEP;
    case NDIS_802_11_TKIP_ENABLED:
        return AEROL_ENCR_TKIP;
    case NDIS_802_11_AES_ENABLED:
        return AEROL_ENCR_CCMP;
    default:
        return 0;
    }
}

// Null means failure and leaves *count alone; count itself may be null. Otherwise the host gets an
// array whose records have their own ssid and key allocations.
extern "C" AEROL_EXPORT aerol_network *AerolPreferredlistGet(int *count)
{
    uint32_t size = 0;
    uint8_t *list = aerol_get_preferred_list(&size);
    if (!list) {
        eprintf("AEROL: supp_aerol_get_networks: failed to get preferred list\n");
        return nullptr;
    }
    if (size == 0) {
        eprintf("AEROL: supp_aerol_get_networks: got preferred list of zero length\n");
        if (count)
            *count = 0;
        // The empty list's own buffer serves as the non-null array of no records, so the host can
        // tell "none" from a failure.
        return reinterpret_cast<aerol_network *>(list);
    }
    uint32_t items = list_header(list)->NumberOfItems;
    // NumberOfItems is capped by how many fixed-size records fit after the header. If it says 5
    // but the bytes hold 3, the array gets 3 records.
    uint32_t room = size > WZC_CONFIG_LIST_HEADER ? (size - WZC_CONFIG_LIST_HEADER) / config_size : 0;
    if (items > room)
        items = room;
    // The extra byte keeps the request above zero when there are no items. Zeroed records matter
    // below: an ssid or key that cannot be allocated stays null with length 0.
    aerol_network *networks =
        static_cast<aerol_network *>(fv_calloc(items * sizeof(aerol_network) + 1, 1));
    if (!networks) {
        eprintf("AEROL: supp_aerol_get_networks: allocate for networks failed\n");
        aerol_free_list(list, size);
        return nullptr;
    }
    uint32_t filled = 0, offset = WZC_CONFIG_LIST_HEADER;
    while (filled < items) {
        const WZC_WLAN_CONFIG *config = aerol_next_config(list, size, &offset);
        if (!config)
            break;
        aerol_network *net = &networks[filled++];
        // The length is capped at 32, the size of the buffer allocated below, so a bad length in
        // the list cannot overrun the copy.
        uint32_t ssid_len = config->Ssid.SsidLength <= 32 ? config->Ssid.SsidLength : 32;
        net->ssid = static_cast<uint8_t *>(fv_calloc(32, 1));
        if (net->ssid) {
            memcpy(net->ssid, config->Ssid.Ssid, ssid_len);
            net->ssid_len = ssid_len;
        } else {
            eprintf("AEROL: supp_aerol_get_networks: Could not allocate for SSID\n");
        }
        net->auth = auth_bits(config->AuthenticationMode);
        net->encr = privacy_bits(config->Privacy);
        net->rssi = config->Rssi;
        // The key is copied as the list holds it, without a pass through aerol_scramble_key.
        if (config->KeyLength) {
            uint32_t key_len = config->KeyLength <= WZCCTL_MAX_WEPK_MATERIAL
                                   ? config->KeyLength
                                   : WZCCTL_MAX_WEPK_MATERIAL;
            net->key = static_cast<uint8_t *>(fv_memdup(config->KeyMaterial, key_len));
            if (net->key)
                net->key_len = key_len;
            else
                eprintf("AEROL: supp_aerol_get_networks: Could not allocate for key\n");
        }
    }
    aerol_free_list(list, size);
    eprintf("AEROL: supp_aerol_get_networks: Returning %d networks\n", static_cast<int>(filled));
    if (count)
        *count = static_cast<int>(filled);
    return networks;
}

// Returns 1 when the list was written or nothing needed adding; an SSID already on the list is
// skipped, not updated. The host's records are written to: Length, a control flag and the key,
// which is scrambled in place.
extern "C" AEROL_EXPORT int AerolNetworksAdd(WZC_WLAN_CONFIG *configs, int count)
{
    if (count <= 0)
        return 1;
    if (!configs)
        return 0;
    // A record the host got wrong fails the call before anything changes:
    // its SSID or key would be read, and the key scrambled, past the record.
    for (int i = 0; i < count; i++) {
        if (configs[i].Ssid.SsidLength > 32 || configs[i].KeyLength > WZCCTL_MAX_WEPK_MATERIAL) {
            eprintf("AEROL: supp_aerol_add_networks: config %d has SSID length %u and key length %u, at most 32 each\n",
                    i, configs[i].Ssid.SsidLength, configs[i].KeyLength);
            return 0;
        }
    }
    uint32_t size = 0;
    uint8_t *list = aerol_get_preferred_list(&size);
    if (!list) {
        eprintf("AEROL: supp_aerol_add_networks: cannot get preferred list\n");
        return 0;
    }
    uint64_t new_size;
    // With no more than a header there is nothing to match against, so each configuration is
    // counted as new.
    if (size <= WZC_CONFIG_LIST_HEADER) {
        new_size = static_cast<uint64_t>(count) * config_size + WZC_CONFIG_LIST_HEADER;
    } else {
        // This is an upper bound. An SSID given twice in configs is counted twice here, but the
        // second one is skipped when the records are copied.
        new_size = size;
        for (int i = 0; i < count; i++) {
            uint32_t position;
            if (aerol_match_preferred_list(list, size, configs[i].Ssid.Ssid,
                                           configs[i].Ssid.SsidLength, &position))
                eprintf("AEROL: supp_aerol_add_networks: network with ssid %s already exists (index %d), do not add another\n",
                        printable_ssid(configs[i].Ssid.Ssid, configs[i].Ssid.SsidLength),
                        static_cast<int>(position));
            else
                new_size += config_size;
        }
        // No growth means each SSID is already present, so the service's list is not rewritten.
        if (new_size == size) {
            aerol_free_list(list, size);
            return 1;
        }
    }
    uint8_t *new_list = new_size <= UINT32_MAX ? static_cast<uint8_t *>(fv_calloc(new_size, 1)) : nullptr;
    if (!new_list) {
        eprintf("AEROL: supp_aerol_add_networks: allocate for pNewList failed\n");
        aerol_free_list(list, size);
        return 0;
    }
    // Reading a full header is fine even when size is 0, because aerol_get_preferred_list
    // allocates at least that much and zeroes it.
    memcpy(new_list, list, size < WZC_CONFIG_LIST_HEADER ? WZC_CONFIG_LIST_HEADER : size);
    aerol_free_list(list, size);
    const uint32_t list_size = static_cast<uint32_t>(new_size);
    WZC_802_11_CONFIG_LIST *header = list_header(new_list);

    // New configurations go after the last one.
    uint32_t end = WZC_CONFIG_LIST_HEADER;
    // The end is found by walking, not by multiplying, because existing records may have a Length
    // other than config_size.
    for (uint32_t k = 0; k < header->NumberOfItems; k++)
        if (!aerol_next_config(new_list, list_size, &end))
            break;
    for (int i = 0; i < count; i++) {
        WZC_WLAN_CONFIG *config = &configs[i];
        uint32_t position;
        // Matching against the list being built also catches duplicates within configs, since
        // NumberOfItems grows after each copy.
        if (aerol_match_preferred_list(new_list, list_size, config->Ssid.Ssid,
                                       config->Ssid.SsidLength, &position)) {
            eprintf("AEROL: supp_aerol_add_networks: SSID %s already exists (index %d). Not adding again.\n",
                    printable_ssid(config->Ssid.Ssid, config->Ssid.SsidLength),
                    static_cast<int>(position));
            continue;
        }
        if (end > list_size || list_size - end < config_size)
            break;
        // aerol_next_config steps by Length, so it must be right before the record joins the list.
        config->Length = config_size;
        config->dwCtlFlags |= WZCCTL_HOST_ADDED;
        if (config->KeyLength)
            aerol_scramble_key(config->KeyMaterial, config->KeyLength);
        memcpy(new_list + end, config, config_size);
        end += config_size;
        eprintf("AEROL: supp_aerol_add_networks: Added config %d, SSID %s, %u on list\n", i,
                printable_ssid(config->Ssid.Ssid, config->Ssid.SsidLength), header->NumberOfItems);
        header->NumberOfItems++;
    }
    eprintf("AEROL: supp_aerol_add_networks: Index/NumberOfItems = %u/%u\n", header->Index,
            header->NumberOfItems);
    int ret = 1;
    if (aerol_set_preferred_list(new_list, list_size) != 0) {
        eprintf("AEROL: supp_aerol_add_networks: Failed to set preferred list\n");
        ret = 0;
    }
    aerol_free_list(new_list, list_size);
    return ret;
}

// Removes at most one record for each SSID given. An SSID that is not on the list is only logged
// and does not make the call fail.
extern "C" AEROL_EXPORT int AerolNetworksDelete(const NDIS_802_11_SSID *ssids, int count)
{
    if (count <= 0)
        return 1;
    if (!ssids)
        return 0;
    uint32_t size = 0;
    uint8_t *list = aerol_get_preferred_list(&size);
    if (!list) {
        eprintf("AEROL: supp_aerol_delete_networks: cannot get preferred list\n");
        return 0;
    }
    if (size == 0) {
        eprintf("AEROL: supp_aerol_delete_networks: preferred list has zero length\n");
        aerol_free_list(list, size);
        return 1;
    }
    const uint32_t old_size = size;
    WZC_802_11_CONFIG_LIST *header = list_header(list);
    for (int i = 0; i < count; i++) {
        uint32_t k;
        WZC_WLAN_CONFIG *config =
            aerol_match_preferred_list(list, size, ssids[i].Ssid, ssids[i].SsidLength, &k);
        if (!config) {
            eprintf("AEROL: supp_aerol_delete_networks: %s not matched\n",
                    printable_ssid(ssids[i].Ssid, ssids[i].SsidLength));
            continue;
        }
        // The configurations after it move down over it; the move stays
        // inside the list whatever the lengths say.
        uint8_t *at = reinterpret_cast<uint8_t *>(config);
        uint32_t length = config->Length;
        uint64_t after = static_cast<uint64_t>(at - list) + length;
        // The records after this one are taken to have its length: with 4 items and k = 1, two
        // lengths move. The cap at room keeps the move within the bytes that remain if that does
        // not hold.
        uint64_t tail = static_cast<uint64_t>(header->NumberOfItems - k - 1) * length;
        uint64_t room = after < size ? size - after : 0;
        if (tail > room)
            tail = room;
        if (tail)
            memmove(at, at + length, static_cast<size_t>(tail));
        // Keeps Index on the same network: with Index 2, deleting position 0 moves that network to
        // position 1. Deleting the record at Index itself leaves the number, which then names the
        // one that followed.
        if (k < header->Index)
            header->Index--;
        header->NumberOfItems--;
        size = length < size - WZC_CONFIG_LIST_HEADER ? size - length : WZC_CONFIG_LIST_HEADER;
        eprintf("AEROL: supp_aerol_delete_networks: Index/NumberOfItems = %d/%d\n",
                static_cast<int>(header->Index), static_cast<int>(header->NumberOfItems));
    }
    int ret = 1;
    // The size shrinks only when something was removed, so an unchanged list is not written back.
    if (size < old_size && aerol_set_preferred_list(list, size) != 0) {
        eprintf("AEROL: supp_aerol_delete_networks: failed to set preferred list\n");
        ret = 0;
    }
    // The original size is needed because moving records down leaves old bytes, possibly keys,
    // beyond the new end.
    aerol_free_list(list, old_size);
    return ret;
}

// The network stays on the list; only its flags and the header's Index change. Returns 0 if the
// SSID is not the connected network or the list cannot be read or written.
extern "C" AEROL_EXPORT int AerolNetworkDisconnect(const uint8_t *ssid, int ssid_len)
{
    uint32_t size = 0;
    uint8_t *list = aerol_get_preferred_list(&size);
    if (!list) {
        eprintf("AEROL: supp_aerol_disconnect_network: cannot get preferred list\n");
        return 0;
    }
    if (size == 0) {
        eprintf("AEROL: supp_aerol_disconnect_network: preferred list has zero length\n");
        aerol_free_list(list, size);
        return 0;
    }
    WZC_802_11_CONFIG_LIST *header = list_header(list);
    WZC_WLAN_CONFIG *connected = nullptr;
    uint32_t offset = WZC_CONFIG_LIST_HEADER;
    // A negative ssid_len stops the loop before its first step and ends as "no connected network",
    // so the cast below sees only values from 0 up.
    for (uint32_t k = 0; k < header->NumberOfItems && ssid_len >= 0; k++) {
        WZC_WLAN_CONFIG *config = aerol_next_config(list, size, &offset);
        if (!config)
            break;
        // Either sign of a connection is enough: the record's own flag, or its position being the
        // Index that aerol_get_preferred_list worked out.
        if (config_has_ssid(config, ssid, static_cast<uint32_t>(ssid_len)) &&
            ((config->dwCtlFlags & WZCCTL_CONNECTED) || k == header->Index)) {
            connected = config;
            break;
        }
    }
    if (!connected) {
        eprintf("AEROL: supp_aerol_disconnect_network: no connected network found on preferred list\n");
        aerol_free_list(list, size);
        return 0;
    }
    connected->dwCtlFlags &= ~(WZCCTL_CONNECTED | WZCCTL_PASSED_OVER);
    connected->dwCtlFlags |= WZCCTL_PASSED_OVER;
    // The service goes on from the configuration after the connected one.
    header->Index++;
    int ret = 1;
    if (aerol_set_preferred_list(list, size) != 0) {
        eprintf("AEROL: supp_aerol_disconnect_network: failed to set preferred list\n");
        ret = 0;
    }
    aerol_free_list(list, size);
    return ret;
}
