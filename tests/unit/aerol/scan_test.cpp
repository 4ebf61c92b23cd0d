// The networks in range: the driver's list, each network's security from
// its elements and the adapter's capabilities, and the adapter's binding.
#include "tests/unit/aerol/aerol_test.h"

#include <string.h>

using namespace aeroltest;

namespace {

// Tests the scan at two levels. The Scan fixture binds a JSON world and runs AerolScanListGet,
// whose result depends on the service's count, the driver's list, the adapter's capabilities and
// the bindings; the ScanRecords test hands driver bytes built by entry and list_of straight to
// aerol_scan_records. In Scan, networks copies the returned array into plain values before
// free_networks releases it, so the comparisons never touch freed memory. The element strings here
// leave out the 12 fixed bytes, which the record test has to put in front itself.
const std::string rsn_ccmp_psk = "30140100000fac040100000fac040100000fac020000";
const std::string wpa_tkip_psk = "dd160050f20101000050f20201000050f20201000050f202";
// Differs from wpa_tkip_psk only in the version, 0200 instead of 0100, which is 2 in little-endian
// order.
const std::string wpa_v2 = "dd160050f20102000050f20201000050f20201000050f202";
// The group suite is still TKIP and only the pairwise suite is CCMP, so the encr of 4 expected for
// it can come only from the pairwise one.
const std::string wpa_ccmp_psk = "dd160050f20101000050f20201000050f20401000050f202";

struct Net {
    std::string ssid;
    // Six address bytes and then the two reserved ones, so an address followed by abcd is compared
    // as 16 hex digits.
    std::string bssid; // 8 bytes in hex
    uint32_t auth, encr, wpa2;
    int32_t rssi;
};

// Takes each SSID by its length, so tabs and other odd bytes stay as they are. Nothing here refers
// to the array any more once it returns.
std::vector<Net> networks(const aerol_network *nets, int count)
{
    std::vector<Net> out;
    for (int i = 0; i < count; i++)
        out.push_back({std::string(reinterpret_cast<char *>(nets[i].ssid), nets[i].ssid_len),
                       fvtest::hex(nets[i].bssid, 8), nets[i].auth, nets[i].encr,
                       nets[i].wpa2_encr, nets[i].rssi});
    return out;
}

// Releases a scan result and also checks that it carries no key, which is why only the SSIDs are
// freed one by one. A null array is allowed, as failing scans return one.
void free_networks(aerol_network *nets, int count)
{
    for (int i = 0; nets && i < count; i++) {
        EXPECT_EQ(nets[i].key, nullptr);
        EXPECT_EQ(nets[i].key_len, 0u);
        EXPECT_EQ(nets[i].reserved, 0u);
        FreeMemory(nets[i].ssid);
    }
    FreeMemory(nets);
}

// A null ies leaves the field out of the world, while an empty string sets it to nothing; the two
// give an access point without elements and one with only the fixed fields.
json ap(const std::string &ssid, int privacy, const char *ies = nullptr)
{
    json a = access_point(ssid, "02:00:00:00:00:01", privacy, -60);
    if (ies)
        a["ies"] = ies;
    return a;
}

class Scan : public AerolWorld {
protected:
    // Uses EXPECT because a function that returns a value cannot contain ASSERT. A null result is
    // therefore treated as 0 networks from there on, while count_out still gets the count exactly
    // as the call left it.
    std::vector<Net> scan(const json &world, int *count_out = nullptr)
    {
        bind(world);
        int count = -1;
        aerol_network *nets = AerolScanListGet(&count);
        EXPECT_NE(nets, nullptr) << debug_log();
        std::vector<Net> got = networks(nets, nets ? count : 0);
        free_networks(nets, nets ? count : 0);
        if (count_out)
            *count_out = count;
        return got;
    }
};

// Security as the host sees it, for adapters of several capabilities.
TEST_F(Scan, SecurityFromElementsAndCapabilities)
{
    // The order matters: row i of each want table below belongs to access point i, so a new entry
    // here needs a row in all five cases.
    std::vector<json> aps = {
        ap("open", 0, rsn_ccmp_psk.c_str()), // Privacy 0 is open whatever it carries
        ap("wep", 1),                        // privacy, no elements
        ap("wep fixed only", 1, ""),         // privacy, only the fixed fields
        ap("rsn", 1, rsn_ccmp_psk.c_str()),
        ap("wpa", 1, wpa_tkip_psk.c_str()),
        ap("wpa v2", 1, wpa_v2.c_str()), // not WPA: WEP
        ap("wpa ccmp", 1, wpa_ccmp_psk.c_str()),
        ap("both", 1, (wpa_tkip_psk + rsn_ccmp_psk).c_str()),
    };
    struct Case {
        const char *caps;
        // The masks filter what an element announces. With 3 and 2, "both" goes from auth 10, encr
        // 2, wpa2 4 to 2, 2, 0, and "wpa ccmp" keeps auth 2 but loses encr 4. Where no auth bit is
        // left, as for "rsn" with 8 & 3 = 0, the network is reported like WEP, with encr 1.
        uint32_t auth_mask, encr_mask;
        // auth, encr, wpa2 of each access point above
        uint32_t want[8][3];
    } cases[] = {
        {"0x206", 15, 6,
         {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {8, 0, 4}, {2, 2, 0}, {0, 1, 0}, {2, 4, 0}, {10, 2, 4}}},
        {"0x0", 0, 0,
         {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}}},
        {"0x104", 3, 2, // WPA, TKIP at best
         {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {2, 2, 0}, {0, 1, 0}, {2, 0, 0}, {2, 2, 0}}},
        {"0x200", 15, 6,
         {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {8, 0, 4}, {2, 2, 0}, {0, 1, 0}, {2, 4, 0}, {10, 2, 4}}},
        {"0x100", 3, 2,
         {{0, 0, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {2, 2, 0}, {0, 1, 0}, {2, 0, 0}, {2, 2, 0}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caps);
        json w = base_world();
        w["interfaces"][0]["capabilities"] = c.caps;
        w["access_points"] = aps;
        uint32_t auth_mask = 99, encr_mask = 99;
        // The masks are asked for directly, before scan calls bind, so the world is written and
        // the library initialised here by hand. Both masks start at 99 to show that the zeros of
        // capability 0x0 are really written.
        write(w);
        ASSERT_EQ(AerolInit(), 1);
        aerol_get_wpa_capabilities(&auth_mask, &encr_mask);
        EXPECT_EQ(auth_mask, c.auth_mask);
        EXPECT_EQ(encr_mask, c.encr_mask);
        std::vector<Net> got = scan(w);
        ASSERT_EQ(got.size(), aps.size());
        for (size_t i = 0; i < got.size(); i++) {
            SCOPED_TRACE(got[i].ssid);
            EXPECT_EQ(got[i].auth, c.want[i][0]);
            EXPECT_EQ(got[i].encr, c.want[i][1]);
            EXPECT_EQ(got[i].wpa2, c.want[i][2]);
        }
    }
    std::vector<std::string> lines = aerol_lines();
    EXPECT_TRUE(has_line(lines, "AEROL: aerol_get_wpa_capabilities: dwCapabilities = 0x00000206\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: aerol_get_wpa_capabilities: Driver supports WPA2\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: aerol_get_wpa_capabilities: Driver supports WPA\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: aerol_get_wpa_capabilities: auth = 0x0000000f, encr=0x00000006\n"));
}

TEST_F(Scan, AdHocAndHiddenNetworksAreDropped)
{
    json w = base_world();
    json adhoc = ap("adhoc", 0);
    adhoc["mode"] = "adhoc";
    json hidden = ap("", 1);
    json kept = access_point("Cafe\tLounge", "00:11:22:33:44:55", 0, -48);
    // These two bytes must follow the six address bytes in the bssid of the result.
    kept["reserved"] = "abcd";
    json auto_mode = ap("auto", 0);
    auto_mode["mode"] = "auto";
    w["access_points"] = {adhoc, kept, hidden, auto_mode, ap("last", 1)};
    size_t from = mark();
    int count = 0;
    // Of the five, the ad hoc one, the one in auto mode and the one without an SSID are dropped.
    // The counts logged for the service and for the driver are both taken before that, so each
    // says 5.
    std::vector<Net> got = scan(w, &count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].ssid, "Cafe\tLounge"); // exactly the SSID's bytes
    EXPECT_EQ(got[0].bssid, "001122334455abcd");
    EXPECT_EQ(got[0].rssi, -48);
    EXPECT_EQ(got[1].ssid, "last");
    std::vector<std::string> lines = aerol_lines(from);
    EXPECT_TRUE(has_line(lines, "AEROL: supp_aerol_get_scan_list: 5 (0x00000005) networks from WZC\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: supp_aerol_get_scan_list: 5 (0x00000005) networks from NDIS\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: supp_aerol_get_scan_list: Returning 2 networks\n"));
}

// What the service's own list says decides whether there is anything.
TEST_F(Scan, TheServicesCount)
{
    struct Case {
        const char *name;
        json faults;
        // No array and an empty array are different results: a missing list or answer gives null
        // and leaves count at -1, while a count above the limit gives an array with count 0.
        bool none;   // no array at all
        // The service's number only opens or shuts the gate. At 16384 the scan goes on and returns
        // the single network the driver has; at 16385 it returns none, though the driver still has
        // that one. The driver's own count has the same limit: the bytes 01400000 are 0x4001, or
        // 16385.
        int count;   // else its count
        const char *line;
    } cases[] = {
        {"above 16384", {{"wzc_scan_count", 16385}}, false, 0,
         "AEROL: supp_aerol_get_scan_list: 16385 (0x00004001) networks from WZC\n"},
        {"16384", {{"wzc_scan_count", 16384}}, false, 1,
         "AEROL: supp_aerol_get_scan_list: 16384 (0x00004000) networks from WZC\n"},
        {"no list", {{"wzc_scan_empty", true}}, true, 0,
         "AEROL: supp_aerol_get_scan_list: Empty scan list from WZC\n"},
        {"no answer", {{"no_flags_queries", 21}}, true, 0,
         "AEROL: supp_aerol_get_scan_list: Cannot query scan list from WZC\n"},
        {"driver above 16384", {{"bssid_list_hex", "01400000"}}, false, 0,
         "AEROL: supp_aerol_get_scan_list: 16385 (0x00004001) networks from NDIS\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        json w = base_world();
        w["access_points"] = {ap("one", 0)};
        w["faults"] = c.faults;
        bind(w);
        size_t from = mark();
        int count = -1;
        aerol_network *nets = AerolScanListGet(&count);
        EXPECT_EQ(nets == nullptr, c.none);
        EXPECT_EQ(count, c.none ? -1 : c.count);
        free_networks(nets, nets ? count : 0);
        EXPECT_TRUE(has_line(aerol_lines(from), c.line)) << debug_log();
    }
    // Nothing in range at all: an empty result.
    int count = -1;
    json w = base_world();
    EXPECT_TRUE(scan(w, &count).empty());
    EXPECT_EQ(count, 0);
}

// The wireless adapter is the first binding of none of the excluded kinds
// (compared case-sensitively); the driver answers the 802.11 queries only
// on it.
TEST_F(Scan, TheAdapterAmongTheBindings)
{
    // One name for each excluded kind. A wireless binding placed behind them is reached only if
    // all nine are skipped.
    json excluded = json::array({"WWAN1", "RNDISFN1", "L2TP1", "PPTP1", "ASYNCMAC1", "IRSIR1",
                                 "PPPOE1", "IRDA1", "NDUMMY1"});
    struct Case {
        const char *name;
        // ETH1 is of no excluded kind, so it is chosen although a wireless binding follows, and
        // the scan query then fails on it. The search does not go on to try the next binding.
        json bindings;
        json faults;
        std::vector<std::string> lines; // none: the scan works
    } cases[] = {
        {"after the excluded ones", excluded, json::object(), {}},
        {"only excluded ones", excluded, json::object(),
         {"AEROL: ndis_device_io_control: DeviceIoControl failed\n",
          "AEROL: ndis_get_scan_list: ndis_device_io_control failed\n",
          "AEROL: supp_aerol_get_scan_list: scan list is NULL\n"}},
        {"a wired adapter first", json::array({"WWAN1", "ETH1"}), json::object(),
         {"AEROL: ndis_get_scan_list: ndis_device_io_control failed\n",
          "AEROL: supp_aerol_get_scan_list: scan list is NULL\n"}},
        {"binding query fails", excluded, {{"binding_error", 31}},
         {"AEROL: ndis_device_io_control: IOCTL_NDISUIO_QUERY_BINDING failed: 31\n",
          "AEROL: print_windows_error: A device attached to the system is not functioning., error = 31\n",
          "AEROL: ndis_device_io_control: DeviceIoControl failed\n"}},
        {"no driver", excluded, {{"no_driver", true}},
         {"AEROL: ndis_device_io_control: failed to get a valid handle\n",
          "AEROL: ndis_get_scan_list: ndis_device_io_control failed\n"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        json w = base_world();
        w["access_points"] = {ap("one", 0)};
        w["bindings"] = c.bindings;
        // Every case but "only excluded ones" gets a wireless binding at the end, so its failures
        // have to come from an earlier binding or from the fault. The name wwan0 would fall under
        // WWAN if case were ignored.
        if (c.lines.empty() || std::string(c.name) != "only excluded ones")
            w["bindings"].push_back({{"name", "wwan0"}, {"wireless", true}});
        w["faults"] = c.faults;
        bind(w);
        size_t from = mark();
        int count = -1;
        aerol_network *nets = AerolScanListGet(&count);
        std::vector<std::string> lines = aerol_lines(from);
        if (c.lines.empty()) {
            EXPECT_NE(nets, nullptr);
            EXPECT_EQ(count, 1);
        } else {
            EXPECT_EQ(nets, nullptr);
            EXPECT_EQ(count, -1);
            for (const auto &l : c.lines)
                EXPECT_TRUE(has_line(lines, l)) << l;
        }
        // Running out of bindings is no error of its own.
        EXPECT_FALSE(has_line(lines, "AEROL: ndis_device_io_control: IOCTL_NDISUIO_QUERY_BINDING failed: 259\n"));
        free_networks(nets, nets ? count : 0);
    }
}

// entry - the bytes of one NDIS_WLAN_BSSID_EX: the fixed part and the
// elements; the fields that a test makes wrong are given (-1: as built).
std::vector<uint8_t> entry(const std::string &ssid, uint32_t mode, const std::vector<uint8_t> &ies,
                           long length = -1, long ssid_len = -1, long ie_len = -1)
{
    NDIS_WLAN_BSSID_EX e;
    memset(&e, 0, sizeof(e));
    // The Length that fits the entry: the fixed part and the elements. A test that overrides it
    // changes only this field, never the number of bytes that really follow.
    uint32_t natural = NDIS_WLAN_BSSID_EX_FIXED + static_cast<uint32_t>(ies.size());
    e.Length = length >= 0 ? static_cast<uint32_t>(length) : natural;
    // The 7 here and the Rssi of -51 are looked for in the results, which shows that the fields of
    // each entry are read from the right offsets, including those of a second entry.
    e.MacAddress[5] = 7;
    e.Ssid.SsidLength = ssid_len >= 0 ? static_cast<uint32_t>(ssid_len) : static_cast<uint32_t>(ssid.size());
    memcpy(e.Ssid.Ssid, ssid.data(), ssid.size() < 32 ? ssid.size() : 32);
    // Privacy has to be on, since a network with Privacy 0 counts as open whatever its elements
    // say and the auth of 8 expected below would be missing.
    e.Privacy = 1;
    e.Rssi = -51;
    e.InfrastructureMode = mode;
    e.IELength = ie_len >= 0 ? static_cast<uint32_t>(ie_len) : static_cast<uint32_t>(ies.size());
    // Copies the fixed part by its constant instead of sizeof, so that the elements follow at
    // exactly the offset from which Length is counted.
    std::vector<uint8_t> out(reinterpret_cast<uint8_t *>(&e),
                             reinterpret_cast<uint8_t *>(&e) + NDIS_WLAN_BSSID_EX_FIXED);
    out.insert(out.end(), ies.begin(), ies.end());
    return out;
}

// The item count is written as given and need not match the entries, which lets a test claim 5
// while supplying 2.
std::vector<uint8_t> list_of(uint32_t items, const std::vector<std::vector<uint8_t>> &entries)
{
    std::vector<uint8_t> out(4);
    memcpy(out.data(), &items, 4);
    for (const auto &e : entries)
        out.insert(out.end(), e.begin(), e.end());
    return out;
}

// The driver's lengths are not trusted: the walk reads only the bytes the
// driver returned, and ends at the first entry that does not lie whole
// within them.
// The walk logs what it drops: in a world of the test's own.
using ScanRecords = fvtest::World;

TEST_F(ScanRecords, TheWalkStaysWithinTheReturnedBytes)
{
    // The 24 zeros are the 12 fixed bytes that stand before the first element; without them the
    // RSN element itself would be taken for those fields.
    std::vector<uint8_t> rsn = fvtest::unhex(std::string(24, '0') + rsn_ccmp_psk);
    auto good = entry("good", 1, rsn);
    auto pad = good;
    // Three bytes are added and counted in Length but not in IELength. The next entry is found
    // only by stepping on by Length, not by the end of the elements.
    pad.resize(pad.size() + 3, 0);
    uint32_t pad_len = static_cast<uint32_t>(pad.size());
    memcpy(pad.data(), &pad_len, 4);
    struct Case {
        const char *name;
        std::vector<uint8_t> list;
        // A Length or IELength that does not fit ends the walk, so a good entry behind it is not
        // returned. An SSID length of 33 or ad hoc mode costs only the entry itself, because its
        // Length still leads to the next one.
        std::vector<std::string> ssids;
    } cases[] = {
        {"two good ones", list_of(2, {good, good}), {"good", "good"}},
        {"odd length padding", list_of(2, {pad, good}), {"good", "good"}},
        {"fewer entries than claimed", list_of(5, {good, good}), {"good", "good"}},
        {"more entries than claimed", list_of(1, {good, good}), {"good"}},
        {"last entry cut short", [&] {
             auto l = list_of(2, {good, good});
             // The second entry's Length now reaches 10 bytes past the end, so that entry is given
             // up whole and only the first is returned.
             l.resize(l.size() - 10);
             return l;
         }(), {"good"}},
        {"only a part of the fixed fields", [&] {
             auto l = list_of(1, {good});
             l.resize(4 + 100);
             return l;
         }(), {}},
        {"Length past the end", list_of(2, {good, entry("x", 1, rsn, 4000)}), {"good"}},
        {"Length shorter than the fixed part", list_of(2, {entry("x", 1, {}, 100), good}), {}},
        {"Length 0", list_of(3, {entry("x", 1, {}, 0), good}), {}},
        {"elements past the entry", list_of(2, {entry("x", 1, rsn, -1, -1, 500), good}), {}},
        {"SSID longer than 32 skipped", list_of(2, {entry("x", 1, rsn, -1, 33), good}), {"good"}},
        {"ad hoc skipped", list_of(2, {entry("x", 0, rsn), good}), {"good"}},
        {"no items", list_of(0, {good}), {}},
        {"shorter than the count", {1, 0}, {}},
        {"nothing", {}, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An exactly sized copy: a read past it shows under the sanitizers.
        std::vector<uint8_t> exact(c.list);
        int count = -1;
        // 15 and 6 are the masks of an adapter with WPA2, as in the capability test above, so auth
        // 8 and wpa2_encr 4 pass unchanged.
        aerol_network *nets = aerol_scan_records(exact.data(), exact.size(), 15, 6, &count);
        // Bytes without a usable entry still give an array, with count 0. That includes an empty
        // vector, whose data() may be null.
        ASSERT_NE(nets, nullptr);
        std::vector<std::string> ssids;
        for (int i = 0; i < count; i++)
            ssids.emplace_back(reinterpret_cast<char *>(nets[i].ssid), nets[i].ssid_len);
        EXPECT_EQ(ssids, c.ssids);
        for (int i = 0; i < count; i++) {
            EXPECT_EQ(nets[i].auth, 8u);
            EXPECT_EQ(nets[i].wpa2_encr, 4u);
            EXPECT_EQ(nets[i].rssi, -51);
            EXPECT_EQ(nets[i].bssid[5], 7);
        }
        free_networks(nets, count);
    }
}

} // namespace
