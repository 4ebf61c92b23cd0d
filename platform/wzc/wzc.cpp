// The four calls of the wireless service over the simulated world.
#include "platform/wzc/world.h"

#include <stdlib.h>
#include <string.h>

using namespace wzc;

// Answers enumerations, queries and sets from a freshly loaded world. WZCEnumInterfaces builds its
// table directly; WZCQueryInterface and WZCSetInterface run their bodies inside interface_call,
// which checks the arguments and finds the interface. A query gathers an answer first, and
// hand_out then turns it into malloc'ed blocks that the caller owns. A set changes the loaded
// world, and the change lasts only once save() has written it.
static std::vector<uint16_t> wide(const std::string &text)
{
    std::vector<uint16_t> w(text.begin(), text.end());
    w.push_back(0);
    return w;
}

extern "C" WZC_EXPORT uint32_t WZCEnumInterfaces(uint16_t *server, INTFS_KEY_TABLE *intfs)
{
    (void)server;
    if (!intfs)
        return WZC_ERROR_INVALID_PARAMETER;
    // Cleared before the world is loaded, so a later error leaves an empty table, not stale
    // pointers.
    intfs->dwNumIntfs = 0;
    intfs->pIntfs = nullptr;
    return guarded([&]() -> uint32_t {
        json world = load();
        if (uint32_t err = number(faults(world), "enum_error", 0))
            return err;
        std::vector<std::vector<uint16_t>> guids;
        if (world.contains("interfaces") && world["interfaces"].is_array())
            for (const json &iface : world["interfaces"])
                guids.push_back(wide(iface.value("guid", std::string())));
        if (guids.empty())
            return 0;
        // The entries and their texts in one allocation: one free releases
        // the table.
        size_t size = guids.size() * sizeof(INTF_KEY_ENTRY);
        // wide() added a terminator to each text: two GUIDs of 38 characters add 2 * 39 * 2 = 156
        // bytes.
        for (const auto &g : guids)
            size += g.size() * sizeof(uint16_t);
        uint8_t *block = static_cast<uint8_t *>(malloc(size));
        if (!block)
            return WZC_ERROR_NOT_ENOUGH_MEMORY;
        INTF_KEY_ENTRY *entries = reinterpret_cast<INTF_KEY_ENTRY *>(block);
        uint16_t *text = reinterpret_cast<uint16_t *>(block + guids.size() * sizeof(INTF_KEY_ENTRY));
        for (size_t i = 0; i < guids.size(); i++) {
            memcpy(text, guids[i].data(), guids[i].size() * sizeof(uint16_t));
            // These pointers lead into the same block and must not be freed on their own.
            entries[i].wszGuid = text;
            text += guids[i].size();
        }
        intfs->dwNumIntfs = static_cast<uint32_t>(guids.size());
        intfs->pIntfs = entries;
        return 0;
    });
}

// The data of one query, gathered before anything is handed out.
struct answer {
    uint32_t flags = 0;
    std::vector<uint16_t> descr;
    uint32_t capabilities = 0;
    bytes ssid, bssid, bssid_list, config_list;
};

// Makes all copies before it touches intf, so a failed allocation frees what was made and leaves
// the entry as it was. On success the fields set below are all overwritten, with null and 0 for
// parts not gathered.
static void hand_out(const answer &a, INTF_ENTRY *intf)
{
    uint8_t *ssid = nullptr, *bssid = nullptr, *list = nullptr, *prefs = nullptr;
    uint16_t *descr = nullptr;
    try {
        ssid = raw_copy(a.ssid);
        bssid = raw_copy(a.bssid);
        list = raw_copy(a.bssid_list);
        prefs = raw_copy(a.config_list);
        if (!a.descr.empty()) {
            descr = static_cast<uint16_t *>(malloc(a.descr.size() * sizeof(uint16_t)));
            if (!descr)
                throw failure{WZC_ERROR_NOT_ENOUGH_MEMORY};
            memcpy(descr, a.descr.data(), a.descr.size() * sizeof(uint16_t));
        }
    } catch (...) {
        free(ssid);
        free(bssid);
        free(list);
        free(prefs);
        throw;
    }
    intf->wszDescr = descr;
    intf->dwCapabilities = a.capabilities;
    intf->rdSSID = {static_cast<uint32_t>(a.ssid.size()), ssid};
    intf->rdBSSID = {static_cast<uint32_t>(a.bssid.size()), bssid};
    intf->rdBSSIDList = {static_cast<uint32_t>(a.bssid_list.size()), list};
    intf->rdStSSIDList = {static_cast<uint32_t>(a.config_list.size()), prefs};
}

// interface_call - the frame of a query or a set: the arguments checked,
// the world loaded, the call's error switch honoured, the interface found.
template <class F>
static uint32_t interface_call(INTF_ENTRY *intf, uint32_t *out_flags, const char *error_switch,
                               F body)
{
    if (!intf || !out_flags)
        return WZC_ERROR_INVALID_PARAMETER;
    *out_flags = 0;
    return guarded([&]() -> uint32_t {
        json world = load();
        // Tested before the lookup, so the switch answers even for an unknown interface.
        if (uint32_t err = number(faults(world), error_switch, 0))
            return err;
        // body works on references into this local world; what it changes is lost unless save() is
        // called.
        return body(world, find_interface(world, intf->wszGuid));
    });
}

extern "C" WZC_EXPORT uint32_t WZCQueryInterface(uint16_t *server, uint32_t in_flags,
                                                 INTF_ENTRY *intf, uint32_t *out_flags)
{
    (void)server;
    return interface_call(intf, out_flags, "query_error", [&](json &world, json &iface) -> uint32_t {
        // A service that has just started has nothing to say for a while.
        if (take_count(world, "no_flags_queries"))
            return 0;
        // A withheld part is missing from both the data and the flags: asked for 0x6 with 0x2
        // withheld, 0x4 remains.
        uint32_t wanted = in_flags & ~number(faults(world), "withhold_flags", 0);
        answer a;
        if (wanted & INTF_DESCR) {
            a.descr = wide(iface.value("description", std::string("Simulated WLAN adapter")));
            a.flags |= INTF_DESCR;
        }
        if (wanted & INTF_CAPABILITIES) {
            a.capabilities = number(iface, "capabilities", 0);
            a.flags |= INTF_CAPABILITIES;
        }
        if (wanted & INTF_SSID) {
            a.ssid = associated_ssid(world);
            a.flags |= INTF_SSID;
        }
        if (wanted & INTF_BSSID) {
            a.bssid = associated_bssid(world);
            a.flags |= INTF_BSSID;
        }
        if (wanted & INTF_BSSIDLIST) {
            // An empty scan still sets its flag, with a null pointer and length 0, which differs
            // from a list whose count is 0.
            if (!number(faults(world), "wzc_scan_empty", 0)) {
                a.bssid_list = bssid_list(world);
                uint32_t claimed = number(faults(world), "wzc_scan_count", 0);
                if (claimed)
                    memcpy(a.bssid_list.data(), &claimed, sizeof(claimed));
            }
            a.flags |= INTF_BSSIDLIST;
        }
        if (wanted & INTF_PREFLIST) {
            a.config_list = config_list(iface);
            a.flags |= INTF_PREFLIST;
        }
        // hand_out() may throw, so the flags are set after it and stay 0 on failure.
        hand_out(a, intf);
        *out_flags = a.flags;
        return 0;
    });
}

extern "C" WZC_EXPORT uint32_t WZCSetInterface(uint16_t *server, uint32_t in_flags,
                                               INTF_ENTRY *intf, uint32_t *out_flags)
{
    (void)server;
    return interface_call(intf, out_flags, "set_error", [&](json &world, json &iface) -> uint32_t {
        if (faults(world).contains("set_flags_out")) {
            // A service that takes nothing and says so only in the flags.
            *out_flags = number(faults(world), "set_flags_out", 0);
            return 0;
        }
        uint32_t taken = 0;
        // The preferred list is the only part a set takes; other requested flags are left out of
        // the answer.
        if (in_flags & INTF_PREFLIST) {
            store_config_list(iface, intf->rdStSSIDList.pData, intf->rdStSSIDList.dwDataLen);
            // A configuration of the associated network that is now passed
            // over ends the association.
            bytes current = associated_ssid(world);
            // json keeps objects in a std::map, so erasing another member of world leaves iface
            // and the list being walked valid.
            for (const json &n : iface["preferred"]["networks"])
                if (!current.empty() && ssid(n) == current &&
                    (number(n, "flags", 0) & WZCCTL_PASSED_OVER))
                    world.erase("associated");
            // Creates a null member the first time; number() reads that as 0, so the first set
            // stores 1, and the assignment makes the member an object.
            json &record = world["record"];
            record["sets"] = number(record, "sets", 0) + 1;
            record["last_set_size"] = intf->rdStSSIDList.dwDataLen;
            taken |= INTF_PREFLIST;
        }
        // Saved even when no list was taken. *out_flags is set afterwards, so a failed save
        // reports 0.
        save(world);
        *out_flags = taken;
        return 0;
    });
}
