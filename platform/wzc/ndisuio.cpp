// The NDIS user-mode I/O driver's device "UIO1:" over the simulated world:
// its bindings, and the 802.11 OIDs that the wireless adapter answers.
#include "platform/wzc/world.h"

#include <stdlib.h>
#include <string.h>

using namespace wzc;

namespace {

// Answers control codes on an opened device handle from a world that load() reads anew, so an edit
// of the file shows in the next call. NdisuioOpen checks the device name and hands out a marked
// heap record; NdisuioIoControl checks that mark and passes the request on. query_binding lists
// adapter names by index, and query_oid takes such a name and returns one 802.11 value of that
// adapter. The handle carries no world state. NdisuioClose has to end a successful open, since it
// frees the record.
const uint32_t device_magic = 0x55494f31; // "UIO1"

struct device {
    uint32_t magic;
};

struct binding {
    std::string name;
    std::string description;
    bool wireless;
};

// The driver's bindings: "bindings" entries are names (adapters that are
// not wireless) or objects {"name", "description", "wireless"}; without the
// member one wireless adapter "WLAN1".
std::vector<binding> bindings(const json &world)
{
    std::vector<binding> out;
    // Only an absent member brings the default adapter; an empty array leaves the driver with no
    // bindings.
    if (!world.contains("bindings")) {
        out.push_back({"WLAN1", "Simulated WLAN adapter", true});
        return out;
    }
    // An object without a name makes at() throw, which guarded() turns into
    // WZC_ERROR_INVALID_DATA.
    for (const json &b : world["bindings"]) {
        if (b.is_string())
            out.push_back({b.get<std::string>(), std::string(), false});
        else
            out.push_back({b.at("name").get<std::string>(), b.value("description", std::string()),
                           b.value("wireless", false)});
    }
    return out;
}

// A null text gives an empty string and a unit of 128 or more becomes '?', so neither makes the
// conversion fail.
std::string narrow(const uint16_t *text)
{
    std::string s;
    for (size_t i = 0; text && text[i]; i++)
        s += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return s;
}

void put_wide(uint8_t *at, const std::string &text)
{
    for (size_t i = 0; i < text.size(); i++) {
        // The cast to an unsigned byte prevents sign extension: a char holding 0xE9 becomes
        // 0x00E9, not 0xFFE9.
        uint16_t c = static_cast<uint8_t>(text[i]);
        memcpy(at + 2 * i, &c, 2);
    }
}

uint32_t query_binding(const json &world, void *in, uint32_t in_size, void *out,
                       uint32_t out_size, uint32_t *returned)
{
    NDISUIO_QUERY_BINDING q;
    if (!in || !out || in_size < sizeof(q) || out_size < sizeof(q))
        return WZC_ERROR_INVALID_PARAMETER;
    if (uint32_t err = number(faults(world), "binding_error", 0))
        return err;
    // The request is copied out before anything is written, so in and out may be the same buffer.
    memcpy(&q, in, sizeof(q));
    std::vector<binding> all = bindings(world);
    // A caller can count BindingIndex up from 0 until this error ends the list.
    if (q.BindingIndex >= all.size())
        return WZC_ERROR_NO_MORE_ITEMS;
    const binding &b = all[q.BindingIndex];
    // The name and the description, UTF-16 without terminator, after the
    // record.
    q.DeviceNameOffset = sizeof(q);
    q.DeviceNameLength = static_cast<uint32_t>(2 * b.name.size());
    // The description starts right behind the name: "WLAN1" takes 10 bytes and "Simulated WLAN
    // adapter" 44, so the total is sizeof(q) + 54.
    q.DeviceDescrOffset = q.DeviceNameOffset + q.DeviceNameLength;
    q.DeviceDescrLength = static_cast<uint32_t>(2 * b.description.size());
    uint32_t total = q.DeviceDescrOffset + q.DeviceDescrLength;
    // Checked before the first write, so a buffer that is too small stays untouched.
    if (total > out_size)
        return WZC_ERROR_INSUFFICIENT_BUFFER;
    uint8_t *o = static_cast<uint8_t *>(out);
    memcpy(o, &q, sizeof(q));
    put_wide(o + q.DeviceNameOffset, b.name);
    put_wide(o + q.DeviceDescrOffset, b.description);
    *returned = total;
    return 0;
}

uint32_t query_oid(const json &world, void *in, uint32_t in_size, void *out, uint32_t out_size,
                   uint32_t *returned)
{
    if (!in || !out || in_size < NDISUIO_QUERY_OID_HEAD || out_size < NDISUIO_QUERY_OID_HEAD)
        return WZC_ERROR_INVALID_PARAMETER;
    NDISUIO_QUERY_OID q;
    memcpy(&q, in, NDISUIO_QUERY_OID_HEAD);
    std::string name = narrow(q.ptcDeviceName);
    bool found = false, wireless = false;
    // The loop runs to the end, so of two bindings with one name the last decides.
    for (const binding &b : bindings(world))
        if (b.name == name) {
            found = true;
            wireless = b.wireless;
        }
    if (!found)
        return WZC_ERROR_FILE_NOT_FOUND;
    if (!wireless)
        return WZC_ERROR_NOT_SUPPORTED; // not an 802.11 adapter
    // One arm is an element and the other a temporary, so the expression yields a copy, whose life
    // the reference extends to the end of the function.
    const json &oid_errors = faults(world).contains("oid_errors") ? faults(world)["oid_errors"]
                                                                   : json::object();
    bytes value;
    switch (q.Oid) {
    case OID_802_11_BSSID: {
        if (uint32_t err = number(oid_errors, "bssid", 0))
            return err;
        // associated_bssid gives six zero bytes when there is no association, so all zeros stand
        // for that case here.
        value = associated_bssid(world);
        bool zero = true;
        for (uint8_t b : value)
            zero = zero && b == 0;
        if (zero)
            return WZC_ERROR_GEN_FAILURE; // not associated
        break;
    }
    case OID_802_11_SSID: {
        if (uint32_t err = number(oid_errors, "ssid", 0))
            return err;
        NDIS_802_11_SSID s;
        memset(&s, 0, sizeof(s));
        // associated_ssid throws above 32 bytes, which bounds the copy into s.Ssid.
        bytes b = associated_ssid(world);
        s.SsidLength = static_cast<uint32_t>(b.size());
        if (!b.empty())
            memcpy(s.Ssid, b.data(), b.size());
        value.assign(reinterpret_cast<uint8_t *>(&s), reinterpret_cast<uint8_t *>(&s) + sizeof(s));
        break;
    }
    case OID_802_11_BSSID_LIST:
        if (uint32_t err = number(oid_errors, "bssid_list", 0))
            return err;
        if (faults(world).contains("bssid_list_hex"))
            value = hex(faults(world)["bssid_list_hex"].get<std::string>());
        else
            value = bssid_list(world);
        break;
    default:
        return WZC_ERROR_NOT_SUPPORTED;
    }
    // The subtraction cannot wrap, because out_size was checked against the head size on entry.
    if (value.size() > out_size - NDISUIO_QUERY_OID_HEAD)
        return WZC_ERROR_INSUFFICIENT_BUFFER;
    // Only the bytes after the head are written, and *returned counts the value without the head,
    // unlike query_binding, whose total includes its record.
    if (!value.empty())
        memcpy(static_cast<uint8_t *>(out) + NDISUIO_QUERY_OID_HEAD, value.data(), value.size());
    *returned = static_cast<uint32_t>(value.size());
    return 0;
}

} // namespace

extern "C" WZC_EXPORT void *NdisuioOpen(const uint16_t *name, uint32_t *error)
{
    uint32_t err = guarded([&]() -> uint32_t {
        if (narrow(name) != NDISUIO_DEVICE_NAME)
            return WZC_ERROR_FILE_NOT_FOUND;
        // load() throws when there is no world to open; a malformed one keeps its own error,
        // WZC_ERROR_INVALID_DATA.
        json world = load();
        if (number(faults(world), "no_driver", 0))
            return WZC_ERROR_FILE_NOT_FOUND;
        return 0;
    });
    // Without a world there is no driver either.
    if (err == WZC_ERROR_SERVICE_NOT_ACTIVE)
        err = WZC_ERROR_FILE_NOT_FOUND;
    device *dev = nullptr;
    if (!err) {
        dev = static_cast<device *>(malloc(sizeof(device)));
        if (dev)
            dev->magic = device_magic;
        else
            err = WZC_ERROR_NOT_ENOUGH_MEMORY;
    }
    if (error)
        *error = err;
    return dev;
}

extern "C" WZC_EXPORT uint32_t NdisuioIoControl(void *handle, uint32_t code, void *in,
                                                uint32_t in_size, void *out, uint32_t out_size,
                                                uint32_t *returned)
{
    uint32_t ignored = 0;
    if (!returned)
        returned = &ignored;
    *returned = 0;
    const device *dev = static_cast<const device *>(handle);
    if (!dev || dev->magic != device_magic)
        return 6; // ERROR_INVALID_HANDLE
    return guarded([&]() -> uint32_t {
        json world = load();
        switch (code) {
        case IOCTL_NDISUIO_QUERY_BINDING:
            return query_binding(world, in, in_size, out, out_size, returned);
        case IOCTL_NDISUIO_QUERY_OID_VALUE:
            return query_oid(world, in, in_size, out, out_size, returned);
        default:
            return WZC_ERROR_NOT_SUPPORTED;
        }
    });
}

extern "C" WZC_EXPORT void NdisuioClose(void *handle)
{
    device *dev = static_cast<device *>(handle);
    if (dev && dev->magic == device_magic) {
        dev->magic = 0;
        free(dev);
    }
}
