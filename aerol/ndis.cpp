// The NDIS user-mode I/O driver: finding the wireless adapter among its
// bindings and asking the adapter for an OID's value.
#include "aerol/aerol_int.h"

#include <string.h>

// Bindings of adapters that are not wireless LAN adapters.
static const char *const excluded_prefixes[] = {"WWAN",  "RNDISFN", "L2TP", "PPTP",  "ASYNCMAC",
                                                "IRSIR", "PPPOE",   "IRDA", "NDUMMY"};

enum { ADAPTER_NAME_CHARS = 512 };

static bool is_excluded(const uint16_t *name)
{
    for (const char *prefix : excluded_prefixes) {
        size_t i = 0;
        while (prefix[i] && name[i] == static_cast<uint8_t>(prefix[i]))
            i++;
        if (!prefix[i])
            return true;
    }
    return false;
}

// binding_name - the binding's device name into adapter (NUL-terminated);
// the name is taken only from within the bytes the driver returned.
static void binding_name(const uint8_t *buf, uint32_t returned, uint16_t *adapter)
{
    NDISUIO_QUERY_BINDING binding;
    memcpy(&binding, buf, sizeof(binding));
    uint32_t limit = returned < NDISUIO_BINDING_BUFFER ? returned : NDISUIO_BINDING_BUFFER;
    uint32_t offset = binding.DeviceNameOffset, len = binding.DeviceNameLength;
    if (offset > limit)
        len = 0;
    else if (len > limit - offset)
        len = limit - offset;
    size_t chars = len / sizeof(uint16_t);
    if (chars > ADAPTER_NAME_CHARS - 1)
        chars = ADAPTER_NAME_CHARS - 1;
    memcpy(adapter, buf + offset, chars * sizeof(uint16_t));
    adapter[chars] = 0;
}

int ndis_device_io_control(uint32_t code, void *in, uint32_t in_size, void *out, uint32_t out_size,
                           uint32_t *returned)
{
    int ret = 0;
    uint8_t *bind_query = nullptr;
    uint16_t *adapter_name = nullptr;
    uint32_t err = 0;
    *returned = 0;
    void *device = uio_open(&err);
    if (!device) {
        eprintf("AEROL: ndis_device_io_control: failed to get a valid handle\n");
        return 0;
    }
    bind_query = static_cast<uint8_t *>(fv_malloc(NDISUIO_BINDING_BUFFER));
    if (!bind_query) {
        eprintf("AEROL: ndis_device_io_control: failed to allocate for bind_query\n");
        goto out;
    }
    adapter_name = static_cast<uint16_t *>(fv_calloc(ADAPTER_NAME_CHARS, sizeof(uint16_t)));
    if (!adapter_name) {
        eprintf("AEROL: ndis_device_io_control: failed to allocate for adapter_name\n");
        goto out;
    }
    // The first binding that is none of the excluded kinds is the wireless
    // adapter; it is looked up afresh for every call.
    for (uint32_t index = 0;; index++) {
        NDISUIO_QUERY_BINDING query;
        memset(bind_query, 0, NDISUIO_BINDING_BUFFER);
        memset(&query, 0, sizeof(query));
        query.BindingIndex = index;
        memcpy(bind_query, &query, sizeof(query));
        uint32_t got = 0;
        err = uio_io_control(device, IOCTL_NDISUIO_QUERY_BINDING, bind_query, sizeof(query),
                             bind_query, NDISUIO_BINDING_BUFFER, &got);
        if (err) {
            if (err != WZC_ERROR_NO_MORE_ITEMS) {
                eprintf("AEROL: ndis_device_io_control: IOCTL_NDISUIO_QUERY_BINDING failed: %d\n",
                        static_cast<int>(err));
                print_windows_error(err);
            }
            eprintf("AEROL: ndis_device_io_control: DeviceIoControl failed\n");
            goto out;
        }
        binding_name(bind_query, got, adapter_name);
        if (!is_excluded(adapter_name))
            break;
    }
    {
        NDISUIO_QUERY_OID *oid_query = nullptr;
        if (code == IOCTL_NDISUIO_QUERY_OID_VALUE && in && in_size >= NDISUIO_QUERY_OID_HEAD) {
            oid_query = static_cast<NDISUIO_QUERY_OID *>(in);
            oid_query->ptcDeviceName = adapter_name;
        }
        err = uio_io_control(device, code, in, in_size, out, out_size, returned);
        if (oid_query)
            oid_query->ptcDeviceName = nullptr; // the name is freed below
        if (err)
            *returned = 0;
        ret = err == 0;
    }
out:
    uio_close(device);
    fv_free(bind_query);
    fv_free(adapter_name);
    return ret;
}

int ndis_query_oid(uint8_t *query, uint32_t size, uint32_t oid, uint32_t *returned)
{
    NDISUIO_QUERY_OID head;
    memset(query, 0, size);
    memset(&head, 0, sizeof(head));
    head.Oid = oid;
    memcpy(query, &head, sizeof(head));
    return ndis_device_io_control(IOCTL_NDISUIO_QUERY_OID_VALUE, query, sizeof(NDISUIO_QUERY_OID),
                                  query, size, returned);
}

uint8_t *ndis_get_scan_list(uint32_t *len)
{
    // The query head, then room for 16384 bytes of the list beyond the
    // head's own data word, as the handset's 16396-byte query holds.
    const uint32_t query_size = sizeof(NDISUIO_QUERY_OID) + 16384;
    const uint32_t data_room = query_size - NDISUIO_QUERY_OID_HEAD;
    *len = 0;
    uint8_t *query = static_cast<uint8_t *>(fv_calloc(query_size, 1));
    if (!query) {
        eprintf("AEROL: ndis_get_scan_list: failled to allocate oid_query\n");
        return nullptr;
    }
    uint32_t returned = 0;
    if (!ndis_query_oid(query, query_size, OID_802_11_BSSID_LIST, &returned)) {
        eprintf("AEROL: ndis_get_scan_list: ndis_device_io_control failed\n");
        fv_free(query);
        return nullptr;
    }
    // Only what the driver wrote counts, and never more than the query holds.
    if (returned > data_room)
        returned = data_room;
    uint8_t *list = static_cast<uint8_t *>(fv_memdup(query + NDISUIO_QUERY_OID_HEAD, returned));
    if (!list)
        eprintf("AEROL: ndis_get_scan_list: failled to allocate bssid_list\n");
    else
        *len = returned;
    fv_free(query);
    return list;
}
