// Fuzz target: the wireless adapter's BSSID list as the scan list reads it,
// and information elements on their own. The first byte chooses the
// adapter's masks; the rest is what the driver returned. Nothing is read
// past it (the copy is exactly sized), and every record is one the list
// could hold, with only bits the adapter allows.
#include "aerol/aerol_int.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static void check(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint32_t auth_mask = data[0] & 15, encr_mask = (data[0] >> 4) & 7;
    const size_t len = size - 1;
    uint8_t *list = static_cast<uint8_t *>(malloc(len ? len : 1));
    if (!list)
        abort();
    if (len)
        memcpy(list, data + 1, len);

    int count = -1;
    aerol_network *nets = aerol_scan_records(list, len, auth_mask, encr_mask, &count);
    if (nets) {
        // Each record stands for an entry of at least the fixed part.
        check(count >= 0 && static_cast<size_t>(count) * NDIS_WLAN_BSSID_EX_FIXED <= len);
        for (int i = 0; i < count; i++) {
            const aerol_network *n = &nets[i];
            check(n->ssid && n->ssid_len >= 1 && n->ssid_len <= 32);
            check((n->auth & ~auth_mask) == 0);
            check(n->auth ? ((n->encr | n->wpa2_encr) & ~encr_mask) == 0
                          : n->wpa2_encr == 0 && (n->encr == 0 || n->encr == AEROL_ENCR_WEP));
            check(!n->key && n->key_len == 0 && n->reserved == 0);
            FreeMemory(n->ssid);
        }
        FreeMemory(nets);
    }

    uint32_t auth = 0, wpa = 0, rsn = 0;
    aerol_parse_ies(list, static_cast<uint32_t>(len), &auth, &wpa, &rsn);
    check(auth <= 15 && wpa <= 7 && rsn <= 7);
    free(list);
    return 0;
}
