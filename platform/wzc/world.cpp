// The simulated wireless world: the JSON file, its records as the service
// and the driver hand them out, and the preferred list written back.
#include "platform/wzc/world.h"

#include <errno.h>
#include <stdio.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

namespace wzc {

// FV_WLAN_STATE is read on every call, not once: the stand-in plays a
// system service, and a test switches it from one world to the next.
const char *world_path()
{
    const char *path = getenv("FV_WLAN_STATE");
    // An empty setting counts as unset.
    return path && *path ? path : nullptr;
}

// Parses with exceptions off, so bad JSON comes back as a discarded value and gets its error
// below. Refusing a top level that is not an object lets callers look up members at once.
json load()
{
    const char *path = world_path();
    if (!path)
        throw failure{WZC_ERROR_SERVICE_NOT_ACTIVE};
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw failure{WZC_ERROR_SERVICE_NOT_ACTIVE};
    std::string text;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(fd);
    json world = json::parse(text, nullptr, false);
    if (world.is_discarded() || !world.is_object())
        throw failure{WZC_ERROR_INVALID_DATA};
    return world;
}

// Writes a file beside the target and renames it over the old one, so a load() in between still
// finds the old world whole. A failed write, close or rename removes the new file and leaves the
// old world in place.
void save(const json &world)
{
    std::string path = world_path() ? world_path() : "";
    if (path.empty())
        throw failure{WZC_ERROR_SERVICE_NOT_ACTIVE};
    std::string text = world.dump(2) + "\n";
    std::string tmp = path + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw failure{WZC_ERROR_GEN_FAILURE};
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            close(fd);
            unlink(tmp.c_str());
            throw failure{WZC_ERROR_GEN_FAILURE};
        }
        done += static_cast<size_t>(n);
    }
    // close() comes first because a late write error can surface there, and then the rename is not
    // tried.
    if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
        unlink(tmp.c_str());
        throw failure{WZC_ERROR_GEN_FAILURE};
    }
}

// null counts as absent and true as 1. Negative numbers survive the trip: -70 becomes 4294967226,
// which a cast to int32_t turns back into -70. Other types, such as arrays and fractions, fail.
uint32_t number(const json &obj, const char *key, uint32_t def)
{
    if (!obj.is_object() || !obj.contains(key) || obj[key].is_null())
        return def;
    const json &v = obj[key];
    if (v.is_boolean())
        return v.get<bool>() ? 1 : 0;
    // Tested first, since is_number_integer() is true for unsigned numbers as well.
    if (v.is_number_unsigned())
        return static_cast<uint32_t>(v.get<uint64_t>());
    if (v.is_number_integer())
        return static_cast<uint32_t>(v.get<int64_t>());
    if (v.is_string()) {
        const std::string &s = v.get_ref<const std::string &>();
        char *end = nullptr;
        errno = 0;
        // Base 0 takes the base from the prefix: "0x206" gives 518, and so does "518".
        long long n = strtoll(s.c_str(), &end, 0);
        // An empty text would otherwise pass as 0, *end catches trailing characters as in "12x",
        // and errno, cleared above, catches a value out of range.
        if (s.empty() || *end || errno)
            throw failure{WZC_ERROR_INVALID_DATA};
        return static_cast<uint32_t>(n);
    }
    throw failure{WZC_ERROR_INVALID_DATA};
}

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// high holds the first digit of a pair, or -1 between pairs. For "0a:1B", 0 and 10 make 10, the
// colon is skipped, and 1 and 11 make 27. A digit left without a partner or an unknown character
// fails; an empty text gives no bytes.
bytes hex(const std::string &text)
{
    bytes out;
    int high = -1;
    for (char c : text) {
        if (c == ':' || c == '-' || c == ' ' || c == '\n' || c == '\t')
            continue;
        int d = hex_digit(c);
        if (d < 0)
            throw failure{WZC_ERROR_INVALID_DATA};
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | d));
            high = -1;
        }
    }
    if (high >= 0)
        throw failure{WZC_ERROR_INVALID_DATA};
    return out;
}

static std::string to_hex(const uint8_t *data, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < len; i++) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}

// An absent or null member gives an empty text; a member of another type makes get() throw, which
// guarded() reports as WZC_ERROR_INVALID_DATA.
static std::string text_of(const json &obj, const char *key)
{
    if (!obj.is_object() || !obj.contains(key) || obj[key].is_null())
        return std::string();
    return obj[key].get<std::string>();
}

bytes mac(const json &obj, const char *key)
{
    bytes b = hex(text_of(obj, key));
    if (b.empty())
        b.assign(6, 0);
    if (b.size() != 6)
        throw failure{WZC_ERROR_INVALID_DATA};
    return b;
}

bytes ssid(const json &obj)
{
    bytes b;
    // ssid_hex wins when both members are present.
    if (obj.is_object() && obj.contains("ssid_hex"))
        b = hex(text_of(obj, "ssid_hex"));
    else {
        std::string s = text_of(obj, "ssid");
        b.assign(s.begin(), s.end());
    }
    // Callers copy the result into a 32-byte field and rely on this limit.
    if (b.size() > 32)
        throw failure{WZC_ERROR_INVALID_DATA};
    return b;
}

// Bytes outside printable ASCII are stored as hex because dump() throws on text that is not valid
// UTF-8. Only one member is written, so obj should hold neither beforehand: ssid() prefers a
// leftover ssid_hex.
void set_ssid(json &obj, const uint8_t *data, size_t len)
{
    bool printable = true;
    for (size_t i = 0; i < len; i++)
        printable = printable && data[i] >= 32 && data[i] <= 126;
    if (printable)
        obj["ssid"] = std::string(reinterpret_cast<const char *>(data), len);
    else
        obj["ssid_hex"] = to_hex(data, len);
}

// Returns a reference into world, so changes made through it are changes to world, and it must not
// outlive world. The first match wins.
json &find_interface(json &world, const uint16_t *guid)
{
    if (!guid)
        throw failure{WZC_ERROR_INVALID_PARAMETER};
    std::string narrow;
    for (size_t i = 0; guid[i]; i++)
        narrow += guid[i] < 128 ? static_cast<char>(guid[i]) : '?';
    if (world.contains("interfaces") && world["interfaces"].is_array())
        for (json &iface : world["interfaces"])
            if (strcasecmp(text_of(iface, "guid").c_str(), narrow.c_str()) == 0)
                return iface;
    throw failure{WZC_ERROR_FILE_NOT_FOUND};
}

// A missing or null member gives a shared empty object instead of an error, so lookups can be
// chained and number() on the result falls back to its default.
static const json &member(const json &obj, const char *key)
{
    static const json empty = json::object();
    if (!obj.is_object() || !obj.contains(key) || obj[key].is_null())
        return empty;
    return obj[key];
}

const json &faults(const json &world)
{
    return member(world, "faults");
}

// The count is saved at once because the next call loads the file anew. A count of 2 gives true,
// true, then false, with 0 left in the file.
bool take_count(json &world, const char *key)
{
    uint32_t left = number(faults(world), key, 0);
    if (left == 0)
        return false;
    world["faults"][key] = left - 1;
    save(world);
    return true;
}

bytes associated_ssid(const json &world)
{
    return ssid(member(world, "associated"));
}

bytes associated_bssid(const json &world)
{
    return mac(member(world, "associated"), "bssid");
}

// put - at most max bytes of b into dst; nothing for no bytes.
static void put(void *dst, const bytes &b, size_t max)
{
    // data() of an empty vector may be null, which memcpy must not be given.
    if (!b.empty())
        memcpy(dst, b.data(), b.size() < max ? b.size() : max);
}

static void put32(bytes &b, size_t at, uint32_t v)
{
    memcpy(b.data() + at, &v, sizeof(v));
}

// A text must be one of the three names; unlike in number(), "1" in quotes is refused. Other types
// go through number().
static uint32_t infrastructure_mode(const json &ap)
{
    if (ap.contains("mode") && ap["mode"].is_string()) {
        const std::string &m = ap["mode"].get_ref<const std::string &>();
        if (m == "infrastructure")
            return NDIS_802_11_INFRASTRUCTURE;
        if (m == "adhoc")
            return NDIS_802_11_IBSS;
        if (m == "auto")
            return NDIS_802_11_AUTO_UNKNOWN;
        throw failure{WZC_ERROR_INVALID_DATA};
    }
    return number(ap, "mode", NDIS_802_11_INFRASTRUCTURE);
}

// One NDIS_WLAN_BSSID_EX entry: the fixed part, the elements ("ies_raw"
// as they stand, or the 12 fixed bytes and "ies"), padding to 4 bytes.
static bytes bssid_entry(const json &ap)
{
    bytes ies;
    if (ap.contains("ies_raw")) {
        ies = hex(text_of(ap, "ies_raw"));
    } else if (ap.contains("ies")) {
        ies.assign(12, 0);
        bytes elements = hex(text_of(ap, "ies"));
        ies.insert(ies.end(), elements.begin(), elements.end());
    }
    NDIS_WLAN_BSSID_EX e;
    memset(&e, 0, sizeof(e));
    // Rounded up to a multiple of 4: a sum of 13 gives 16, and 16 stays 16. IELength below keeps
    // the size of the elements without the padding.
    uint32_t length = (NDIS_WLAN_BSSID_EX_FIXED + static_cast<uint32_t>(ies.size()) + 3) & ~3u;
    e.Length = length;
    bytes m = mac(ap, "bssid");
    memcpy(e.MacAddress, m.data(), 6);
    bytes reserved = hex(text_of(ap, "reserved"));
    put(e.Reserved, reserved, 2);
    bytes s = ssid(ap);
    e.Ssid.SsidLength = static_cast<uint32_t>(s.size());
    put(e.Ssid.Ssid, s, 32);
    e.Privacy = number(ap, "privacy", 0);
    e.Rssi = static_cast<int32_t>(number(ap, "rssi", static_cast<uint32_t>(-70)));
    e.NetworkTypeInUse = number(ap, "network_type", 2);
    e.Configuration.Length = sizeof(e.Configuration);
    e.Configuration.BeaconPeriod = 100;
    // The channel's frequency in kHz: channel 6 gives 2407000 + 30000 = 2437000.
    e.Configuration.DSConfig = 2407000 + 5000 * number(ap, "channel", 6);
    e.InfrastructureMode = infrastructure_mode(ap);
    e.IELength = static_cast<uint32_t>(ies.size());
    bytes out(length, 0);
    // Only the fixed part of e is copied, and the elements follow straight at its end; the padding
    // stays zero from the constructor.
    memcpy(out.data(), &e, NDIS_WLAN_BSSID_EX_FIXED);
    if (!ies.empty())
        memcpy(out.data() + NDIS_WLAN_BSSID_EX_FIXED, ies.data(), ies.size());
    return out;
}

// A count, then entries of varying size back to back, which a reader walks by their Length. With
// no access points the result is four zero bytes, not an empty vector; WZCQueryInterface counts on
// that when it overwrites the count.
bytes bssid_list(const json &world)
{
    bytes list(4, 0);
    uint32_t count = 0;
    const json &aps = member(world, "access_points");
    if (aps.is_array()) {
        for (const json &ap : aps) {
            bytes e = bssid_entry(ap);
            list.insert(list.end(), e.begin(), e.end());
            count++;
        }
    }
    put32(list, 0, count);
    return list;
}

static const uint32_t config_size = sizeof(WZC_WLAN_CONFIG);

bytes config_list(const json &iface)
{
    const json &pref = member(iface, "preferred");
    const json &nets = member(pref, "networks");
    if (!nets.is_array() || nets.empty())
        return bytes();
    bytes list(WZC_CONFIG_LIST_HEADER + nets.size() * config_size, 0);
    put32(list, 0, static_cast<uint32_t>(nets.size()));
    put32(list, 4, number(pref, "index", 0));
    size_t at = WZC_CONFIG_LIST_HEADER;
    for (const json &n : nets) {
        WZC_WLAN_CONFIG c;
        memset(&c, 0, sizeof(c));
        c.Length = config_size;
        c.dwCtlFlags = number(n, "flags", 0);
        bytes m = mac(n, "mac");
        memcpy(c.MacAddress, m.data(), 6);
        bytes s = ssid(n);
        c.Ssid.SsidLength = static_cast<uint32_t>(s.size());
        put(c.Ssid.Ssid, s, 32);
        c.Privacy = number(n, "privacy", NDIS_802_11_WEP_DISABLED);
        c.Rssi = static_cast<int32_t>(number(n, "rssi", 0));
        c.NetworkTypeInUse = number(n, "network_type", 0);
        c.InfrastructureMode = number(n, "infrastructure", NDIS_802_11_INFRASTRUCTURE);
        c.KeyIndex = number(n, "key_index", 0);
        bytes key = hex(text_of(n, "key"));
        if (key.size() > WZCCTL_MAX_WEPK_MATERIAL)
            throw failure{WZC_ERROR_INVALID_DATA};
        put(c.KeyMaterial, key, WZCCTL_MAX_WEPK_MATERIAL);
        c.KeyLength = number(n, "key_length", static_cast<uint32_t>(key.size()));
        c.AuthenticationMode = number(n, "auth_mode", NDIS_802_11_AUTH_OPEN);
        c.WPAMCastCipher = number(n, "wpa_mcast_cipher", 0);
        c.ulMediaType = number(n, "media_type", 0);
        memcpy(list.data() + at, &c, config_size);
        at += config_size;
    }
    return list;
}

// Builds the new list aside and assigns it at the end, so a malformed list leaves iface as it was.
// A size of 0 stores an empty list.
void store_config_list(json &iface, const uint8_t *data, uint32_t size)
{
    json nets = json::array();
    uint32_t index = 0;
    if (size > 0) {
        WZC_802_11_CONFIG_LIST head;
        if (!data || size < WZC_CONFIG_LIST_HEADER)
            throw failure{WZC_ERROR_INVALID_PARAMETER};
        memcpy(&head, data, WZC_CONFIG_LIST_HEADER);
        index = head.Index;
        size_t at = WZC_CONFIG_LIST_HEADER;
        for (uint32_t k = 0; k < head.NumberOfItems; k++) {
            WZC_WLAN_CONFIG c;
            // at cannot exceed size, because c.Length was held to size - at in the round before,
            // so the subtraction does not wrap.
            if (size - at < config_size)
                throw failure{WZC_ERROR_INVALID_PARAMETER};
            memcpy(&c, data + at, config_size);
            // Length may exceed config_size, and the surplus is skipped. The SSID and key lengths
            // are bounded before they drive copies out of the record.
            if (c.Length < config_size || c.Length > size - at || c.Ssid.SsidLength > 32 ||
                c.KeyLength > WZCCTL_MAX_WEPK_MATERIAL)
                throw failure{WZC_ERROR_INVALID_PARAMETER};
            at += c.Length;
            json n = json::object();
            set_ssid(n, c.Ssid.Ssid, c.Ssid.SsidLength);
            char flags[16];
            // number() reads this hex text back through base 0.
            snprintf(flags, sizeof(flags), "0x%x", c.dwCtlFlags);
            n["flags"] = flags;
            n["privacy"] = c.Privacy;
            n["auth_mode"] = c.AuthenticationMode;
            n["rssi"] = c.Rssi;
            n["infrastructure"] = c.InfrastructureMode;
            // Zero values are left out here and below since config_list() fills in 0 for the
            // absent member; privacy, auth_mode and infrastructure have defaults of their own
            // there and are written each time.
            if (c.NetworkTypeInUse)
                n["network_type"] = c.NetworkTypeInUse;
            bool zero_mac = true;
            for (uint8_t b : c.MacAddress)
                zero_mac = zero_mac && b == 0;
            if (!zero_mac)
                n["mac"] = to_hex(c.MacAddress, 6);
            if (c.KeyLength) {
                n["key_index"] = c.KeyIndex;
                n["key"] = to_hex(c.KeyMaterial, c.KeyLength);
            }
            if (c.WPAMCastCipher)
                n["wpa_mcast_cipher"] = c.WPAMCastCipher;
            if (c.ulMediaType)
                n["media_type"] = c.ulMediaType;
            nets.push_back(n);
        }
    }
    iface["preferred"] = {{"index", index}, {"networks", nets}};
}

uint8_t *raw_copy(const bytes &data)
{
    // malloc(0) may return a non-null pointer, so no data is made a plain null here.
    if (data.empty())
        return nullptr;
    uint8_t *p = static_cast<uint8_t *>(malloc(data.size()));
    if (!p)
        throw failure{WZC_ERROR_NOT_ENOUGH_MEMORY};
    memcpy(p, data.data(), data.size());
    return p;
}

} // namespace wzc
