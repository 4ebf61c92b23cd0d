// The interfaces of the wireless service: the first one, and the query
// with its retries while the service has no answer yet.
#include "aerol/aerol_int.h"

#include <string.h>

size_t aerol_wcslen(const uint16_t *text)
{
    size_t n = 0;
    while (text[n])
        n++;
    return n;
}

uint16_t *aerol_wcsdup(const uint16_t *text)
{
    size_t n = aerol_wcslen(text) + 1;
    uint16_t *copy = static_cast<uint16_t *>(fv_malloc(n * sizeof(uint16_t)));
    if (copy)
        memcpy(copy, text, n * sizeof(uint16_t));
    return copy;
}

uint16_t *get_first_interface(void)
{
    INTFS_KEY_TABLE intfs;
    uint16_t *guid = nullptr;
    uint32_t err = wzc_enum_interfaces(&intfs);
    if (err) {
        eprintf("AEROL: get_first_interface: WZCEnumInterfaces failed with %d\n",
                static_cast<int>(err));
        wzc_local_free(intfs.pIntfs);
        return nullptr;
    }
    if (intfs.dwNumIntfs > 0 && intfs.pIntfs && intfs.pIntfs[0].wszGuid) {
        guid = aerol_wcsdup(intfs.pIntfs[0].wszGuid);
        if (!guid)
            eprintf("AEROL: get_first_interface: failed to allocate for the GUID\n");
    }
    wzc_local_free(intfs.pIntfs);
    return guid;
}

// query_once - one query on a zeroed entry; whatever an earlier call left
// in it is released first.
static uint32_t query_once(const uint16_t *guid, INTF_ENTRY *intf, uint32_t flags,
                           uint32_t *out_flags)
{
    wzc_release_entry(intf);
    memset(intf, 0, sizeof(*intf));
    // The service only reads the GUID text.
    intf->wszGuid = const_cast<uint16_t *>(guid);
    *out_flags = 0;
    uint32_t err = wzc_query_interface(flags, intf, out_flags);
    if (err) {
        wzc_release_entry(intf);
        eprintf("AEROL: aerol_query_interface: WZCQueryInterface failed with %d\n",
                static_cast<int>(err));
    }
    return err;
}

uint32_t aerol_query_interface(const uint16_t *guid, INTF_ENTRY *intf, uint32_t flags,
                               uint32_t *out_flags)
{
    memset(intf, 0, sizeof(*intf));
    uint32_t err = query_once(guid, intf, flags, out_flags);
    if (err)
        return err;
    // A service that has only just started answers without flags for a
    // while: about five seconds are given to it.
    int retries = 0;
    while (*out_flags == 0 && retries < AEROL_QUERY_RETRIES) {
        aerol_sleep(AEROL_QUERY_RETRY_MS);
        retries++;
        err = query_once(guid, intf, flags, out_flags);
        if (err)
            return err;
    }
    if (*out_flags == 0) {
        eprintf("AEROL: aerol_query_interface: WZCQueryInterface no flags (trying for %08x) after %d retries\n",
                flags, retries);
        return AEROL_NO_FLAGS;
    }
    if (retries > 0)
        eprintf("AEROL: aerol_query_interface: WZCQueryInterface succeeded with flags %08x/%08x after %d retries\n",
                *out_flags, flags, retries);
    return 0;
}

uint32_t aerol_query_first_interface(INTF_ENTRY *intf, uint32_t flags, uint32_t *out_flags)
{
    uint16_t *guid = get_first_interface();
    if (!guid) {
        memset(intf, 0, sizeof(*intf));
        *out_flags = 0;
        eprintf("AEROL: aerol_query_first_interface: failed to find first interface\n");
        return AEROL_NO_INTERFACE;
    }
    uint32_t err = aerol_query_interface(guid, intf, flags, out_flags);
    intf->wszGuid = nullptr;
    fv_free(guid);
    return err;
}
