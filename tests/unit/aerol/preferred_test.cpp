// The preferred-network list: reading it, adding, deleting, disconnecting,
// over worlds of the stand-in service.
#include "tests/unit/aerol/aerol_test.h"

#include <functional>
#include <string.h>

using namespace aeroltest;

namespace {

// Exercises reading, adding, deleting and disconnecting on the preferred list, and the list and
// key helpers beneath them. A test builds a world with world_with, binds it, makes its calls and
// then reads the stored state back: preferred and iface show the networks and Index, sets counts
// the writes that took effect and last_set_size tells how large the last one was. The count of
// writes starts again with each bind, so a test that binds in a loop checks each round by itself.
// Log lines are compared as well, because they tell which path a call took.
class Preferred : public AerolWorld {
protected:
    // world_with - the base world with these preferred networks and the
    // associated network (none: not associated).
    static json world_with(std::vector<json> networks, const char *associated = nullptr,
                           uint32_t index = 0)
    {
        json w = base_world();
        w["interfaces"][0]["preferred"] = {{"index", index}, {"networks", networks}};
        if (associated)
            w["associated"] = {{"ssid", associated}, {"bssid", "00:11:22:33:44:55"}};
        return w;
    }
    static std::vector<json> abcd()
    {
        return {network("A"), network("B"), network("C"), network("D")};
    }
    // Calls read anew on each use, so a copy taken before a writing call has to be fetched again
    // afterwards.
    json iface() const { return read()["interfaces"][0]; }
    // Size in bytes of the last list written: 8 for the head and 196 for each configuration there
    // was room for, which can be more than the list ends up holding.
    uint32_t last_set_size() const { return read()["record"]["last_set_size"].get<uint32_t>(); }
};

TEST_F(Preferred, ReadsConfigurationsWithTheirBits)
{
    json a = network("WPA2-PSK");
    // Mode and privacy turn into auth and encr bits together: 7 with 6 gives 8 and 4, 4 with 4
    // gives 2 and 2, 3 with 0 gives 1 and 1. Mode 1 with privacy 2 gives no bits at all.
    a["auth_mode"] = 7;
    a["privacy"] = 6;
    a["rssi"] = -40;
    a["key"] = "0102030405";
    json b = network("WPA-PSK");
    b["auth_mode"] = 4;
    b["privacy"] = 4;
    json c = network("WPA");
    c["auth_mode"] = 3;
    c["privacy"] = 0;
    json d = network("WPA2");
    d["auth_mode"] = 6;
    json e = network("shared");
    e["auth_mode"] = 1;
    e["privacy"] = 2;
    // An SSID of the full 32 bytes fills its buffer and leaves no room for a terminator, so
    // ssid_len is the only thing that bounds it.
    std::string full(32, 'z');
    json f = network(full);
    // The stored Index is 4 while the associated network stands at position 1. The log lines
    // checked below show both numbers, first the stored one and then the position found by SSID.
    bind(world_with({a, b, c, d, e, f}, "WPA-PSK", 4));

    int count = 0;
    aerol_network *nets = AerolPreferredlistGet(&count);
    ASSERT_NE(nets, nullptr);
    ASSERT_EQ(count, 6);
    struct Want {
        const char *ssid;
        uint32_t auth, encr;
    } want[] = {{"WPA2-PSK", 8, 4}, {"WPA-PSK", 2, 2}, {"WPA", 1, 1},
                {"WPA2", 4, 0},     {"shared", 0, 0},  {full.c_str(), 0, 0}};
    for (int i = 0; i < count; i++) {
        SCOPED_TRACE(want[i].ssid);
        ASSERT_NE(nets[i].ssid, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(nets[i].ssid), nets[i].ssid_len), want[i].ssid);
        // A 32-byte buffer, zero-filled after the SSID.
        for (uint32_t j = nets[i].ssid_len; j < 32; j++)
            EXPECT_EQ(nets[i].ssid[j], 0);
        EXPECT_EQ(nets[i].auth, want[i].auth);
        EXPECT_EQ(nets[i].encr, want[i].encr);
        // Stored configurations report their cipher in encr, even the WPA2 one with encr 4. This
        // differs from a scan, where the cipher of an RSN element lands in wpa2_encr.
        EXPECT_EQ(nets[i].wpa2_encr, 0u);
        EXPECT_EQ(fvtest::hex(nets[i].bssid, 8), "0000000000000000");
        EXPECT_EQ(nets[i].reserved, 0u);
        EXPECT_EQ(nets[i].key_len, i == 0 ? 5u : 0u);
        // The key pointer is null exactly where key_len is 0; here only the first network has a
        // key.
        EXPECT_EQ(nets[i].key == nullptr, i != 0);
    }
    EXPECT_EQ(fvtest::hex(nets[0].key, 5), "0102030405");
    EXPECT_EQ(nets[0].rssi, -40);
    std::vector<std::string> lines = aerol_lines();
    EXPECT_TRUE(has_line(lines, "AEROL: aerol_get_preferred_list: Index/NumberOfItems = 4/6\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: aerol_get_preferred_list: via WZC: WPA-PSK connected, index 1\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: supp_aerol_get_networks: Returning 6 networks\n"));
    // Each SSID and each key is an allocation of its own, so all of them go back before the array
    // that points to them. Five of the keys are null here.
    for (int i = 0; i < count; i++) {
        FreeMemory(nets[i].ssid);
        FreeMemory(nets[i].key);
    }
    FreeMemory(nets);
}

// Index as the library reads the list: where the associated network stands.
TEST_F(Preferred, IndexIsTheAssociatedPosition)
{
    struct Case {
        const char *associated;
        uint32_t index;
    } cases[] = {{"C", 2}, {"A", 0}, {"Z", 0}, {nullptr, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.associated ? c.associated : "(none)");
        // Index is stored as 3, which no case expects back: reading replaces it with the
        // associated network's position, or with 0 when that network is not on the list or nothing
        // is associated.
        bind(world_with(abcd(), c.associated, 3));
        uint32_t size = 0;
        uint8_t *list = aerol_get_preferred_list(&size);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(size, 8u + 4 * 196);
        WZC_802_11_CONFIG_LIST head;
        // Only the head is copied out, NumberOfItems and Index in 8 bytes; the configurations of
        // 196 bytes each follow it, 792 bytes in all.
        memcpy(&head, list, 8);
        EXPECT_EQ(head.NumberOfItems, 4u);
        EXPECT_EQ(head.Index, c.index);
        // The raw list goes back through aerol_free_list together with its size, unlike the arrays
        // handed to the host, which take FreeMemory.
        aerol_free_list(list, size);
    }
}

TEST_F(Preferred, EmptyList)
{
    bind(world_with({}));
    int count = 5;
    aerol_network *nets = AerolPreferredlistGet(&count);
    ASSERT_NE(nets, nullptr); // the empty list itself, freed like an array
    EXPECT_EQ(count, 0);
    FreeMemory(nets);
    std::vector<std::string> lines = aerol_lines();
    EXPECT_TRUE(has_line(lines, "AEROL: aerol_get_preferred_list: Preferred list is empty\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: supp_aerol_get_networks: got preferred list of zero length\n"));

    NDIS_802_11_SSID s = {1, {'A'}};
    // On an empty list a delete succeeds, since the SSID is absent afterwards either way, while a
    // disconnect returns 0 because there is no connection to end. Neither writes.
    EXPECT_EQ(AerolNetworksDelete(&s, 1), 1);
    EXPECT_EQ(AerolNetworkDisconnect(s.Ssid, 1), 0);
    lines = aerol_lines();
    EXPECT_TRUE(has_line(lines, "AEROL: supp_aerol_delete_networks: preferred list has zero length\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: supp_aerol_disconnect_network: preferred list has zero length\n"));
    EXPECT_EQ(sets(), 0u);
}

TEST_F(Preferred, AddingToAnEmptyList)
{
    bind(world_with({}));
    WZC_WLAN_CONFIG configs[3] = {config("One"), config("Two"), config("Three")};
    // A flag the caller set beforehand has to survive: 0x1 joined with the host-added bit 0x4000
    // gives the 0x4001 checked below.
    configs[1].dwCtlFlags = 0x1;
    EXPECT_EQ(AerolNetworksAdd(configs, 3), 1);
    EXPECT_EQ(last_set_size(), 3u * 196 + 8); // 596
    EXPECT_EQ(preferred(), (std::vector<std::string>{"One", "Two", "Three"}));
    // The caller's records carry the changes.
    for (const auto &c : configs) {
        EXPECT_EQ(c.Length, 196u);
        EXPECT_TRUE(c.dwCtlFlags & WZCCTL_HOST_ADDED);
    }
    EXPECT_EQ(configs[1].dwCtlFlags, 0x4001u);
    std::vector<std::string> lines = aerol_lines();
    EXPECT_TRUE(has_line(lines, "AEROL: supp_aerol_add_networks: Added config 0, SSID One, 0 on list\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: supp_aerol_add_networks: Added config 2, SSID Three, 2 on list\n"));
    EXPECT_TRUE(has_line(lines, "AEROL: supp_aerol_add_networks: Index/NumberOfItems = 0/3\n"));
}

TEST_F(Preferred, AddingWhatIsThere)
{
    // An SSID already on the list: nothing is written.
    bind(world_with(abcd(), "B"));
    WZC_WLAN_CONFIG c = config("C");
    EXPECT_EQ(AerolNetworksAdd(&c, 1), 1);
    EXPECT_EQ(sets(), 0u);
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: supp_aerol_add_networks: network with ssid C already exists (index 2), do not add another\n"));

    // One new and one old: the new one goes to the end, Index stays.
    WZC_WLAN_CONFIG two[2] = {config("A"), config("E")};
    EXPECT_EQ(AerolNetworksAdd(two, 2), 1);
    // A is already listed, so room is made for E alone: 8 + 5 * 196 = 988 bytes.
    EXPECT_EQ(last_set_size(), 8u + 5 * 196);
    EXPECT_EQ(preferred(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
    // The world stored Index 0; the written list carries 1, because reading it moved Index to the
    // associated network B.
    EXPECT_EQ(iface()["preferred"]["index"], 1);
    EXPECT_EQ(two[0].Length, 0u); // skipped, so untouched

    // Nothing to add at all.
    EXPECT_EQ(AerolNetworksAdd(two, 0), 1);
    // A negative count must end the call before the null array is touched. The count of writes
    // stays at the 1 made by adding E.
    EXPECT_EQ(AerolNetworksAdd(nullptr, -3), 1);
    EXPECT_EQ(sets(), 1u);
}

TEST_F(Preferred, TwoOfTheSameSsidInOneCall)
{
    bind(world_with({}));
    WZC_WLAN_CONFIG same[2] = {config("Twin"), config("Twin")};
    EXPECT_EQ(AerolNetworksAdd(same, 2), 1);
    EXPECT_EQ(preferred(), std::vector<std::string>{"Twin"});
    // The size counted both when the list was empty.
    EXPECT_EQ(last_set_size(), 2u * 196 + 8);
    // Duplicates are caught in two places, told apart by their log text: "do not add another" for
    // an SSID on the list as it was read, "Not adding again" for one that an earlier record of the
    // same call put there. Here the room for 2 records, 400 bytes, was fixed before the second
    // check found the twin.
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: supp_aerol_add_networks: SSID Twin already exists (index 0). Not adding again.\n"));
}

TEST_F(Preferred, KeyMaterialIsScrambledInPlace)
{
    bind(world_with({}));
    WZC_WLAN_CONFIG c = config("Keyed", 5); // key a0 a1 a2 a3 a4, then zeros
    // This byte lies just past KeyLength 5. It must come out as 77, which shows that scrambling
    // stops at the key's length and leaves the rest of KeyMaterial alone.
    c.KeyMaterial[5] = 0x77;
    EXPECT_EQ(AerolNetworksAdd(&c, 1), 1);
    // Bytes 0..4 XOR the pattern's bytes 0, 7, 1, 8 and 2: 56 66 09 42 08.
    const uint8_t want[5] = {0xa0 ^ 0x56, 0xa1 ^ 0x66, 0xa2 ^ 0x09, 0xa3 ^ 0x42, 0xa4 ^ 0x08};
    EXPECT_EQ(fvtest::hex(c.KeyMaterial, 6), fvtest::hex(want, 5) + "77");
    EXPECT_EQ(iface()["preferred"]["networks"][0]["key"], fvtest::hex(want, 5));
    // The list hands the key back as the service keeps it.
    int count = 0;
    aerol_network *nets = AerolPreferredlistGet(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(fvtest::hex(nets[0].key, nets[0].key_len), fvtest::hex(want, 5));
    FreeMemory(nets[0].ssid);
    FreeMemory(nets[0].key);
    FreeMemory(nets);
    // Scrambling twice gives the key back.
    uint8_t key[13] = {0};
    // As 7 and 13 share no factor, 13 bytes use each pattern position once; byte 12, for instance,
    // takes 84 mod 13 = 6. The position depends only on j and the step is an XOR, so a second run
    // restores the input.
    aerol_scramble_key(key, 13);
    // Byte j takes pattern byte 7j mod 13: 0, 7, 1, 8, 2, 9, 3, 10, 4, ...
    EXPECT_EQ(fvtest::hex(key, 13), "56660942080398014d67086611");
    aerol_scramble_key(key, 13);
    EXPECT_EQ(fvtest::hex(key, 13), std::string(26, '0'));
}

TEST_F(Preferred, Deleting)
{
    struct Case {
        std::vector<std::string> del;
        std::vector<std::string> left;
        uint32_t index;
    } cases[] = {
        {{"B"}, {"A", "C", "D"}, 1}, // before Index: Index follows its network
        {{"C"}, {"A", "B", "D"}, 2}, // at Index: it points to the next one
        {{"D"}, {"A", "B", "C"}, 2},
        {{"A", "D", "Q"}, {"B", "C"}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.del[0]);
        // With C associated, a delete starts from Index 2 although the world stores 0. Each entry
        // removed before Index lowers it by one, and those after it do not count: without A and D
        // it goes from 2 to 1, which is again C, and Q matches nothing.
        bind(world_with(abcd(), "C"));
        std::vector<NDIS_802_11_SSID> ssids;
        for (const auto &d : c.del) {
            NDIS_802_11_SSID s;
            memset(&s, 0, sizeof(s));
            s.SsidLength = static_cast<uint32_t>(d.size());
            memcpy(s.Ssid, d.data(), d.size());
            ssids.push_back(s);
        }
        EXPECT_EQ(AerolNetworksDelete(ssids.data(), static_cast<int>(ssids.size())), 1);
        EXPECT_EQ(preferred(), c.left);
        EXPECT_EQ(iface()["preferred"]["index"], c.index);
        // The written list shrinks with its entries: three left make 8 + 3 * 196 = 596 bytes.
        EXPECT_EQ(last_set_size(), 8u + 196 * c.left.size());
    }
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: supp_aerol_delete_networks: Q not matched\n"));
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: supp_aerol_delete_networks: Index/NumberOfItems = 1/3\n"));
}

TEST_F(Preferred, DeletingUnknownSsidsWritesNothing)
{
    bind(world_with(abcd(), "C"));
    // AA begins with the listed SSID A, so it stays unmatched only if the lengths are compared as
    // well as the bytes.
    NDIS_802_11_SSID s[2] = {{1, {'Z'}}, {2, {'A', 'A'}}};
    EXPECT_EQ(AerolNetworksDelete(s, 2), 1);
    EXPECT_EQ(sets(), 0u);
    EXPECT_EQ(preferred(), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: supp_aerol_delete_networks: AA not matched\n"));
    EXPECT_EQ(AerolNetworksDelete(s, 0), 1);
}

TEST_F(Preferred, Disconnecting)
{
    // The associated network at Index 2: configuration 2 is passed over and
    // Index 3 written, so the service goes on with the next one.
    bind(world_with(abcd(), "C"));
    EXPECT_EQ(AerolNetworkDisconnect(reinterpret_cast<const uint8_t *>("C"), 1), 1);
    json pref = iface()["preferred"];
    EXPECT_EQ(pref["index"], 3);
    // 0x200 is the passed-over bit. It is set on the configuration that was connected and on no
    // neighbour, as the 0x0 of configuration 1 shows.
    EXPECT_EQ(pref["networks"][2]["flags"], "0x200");
    EXPECT_EQ(pref["networks"][1]["flags"], "0x0");
    EXPECT_FALSE(read().contains("associated")); // the stand-in drops the association

    // A configuration marked connected counts wherever Index stands; one of
    // the same SSID that is neither is passed over.
    json connected = network("C", WZCCTL_CONNECTED | WZCCTL_PASSED_OVER | 0x1);
    bind(world_with({network("C"), network("X"), connected}, "X"));
    EXPECT_EQ(AerolNetworkDisconnect(reinterpret_cast<const uint8_t *>("C"), 1), 1);
    pref = iface()["preferred"];
    // Reading puts Index at 1, the place of X, and the write carries 2. That is one step on from
    // where Index stood, just as 2 became 3 in the first part.
    EXPECT_EQ(pref["index"], 2);
    EXPECT_EQ(pref["networks"][0]["flags"], "0x0");
    EXPECT_EQ(pref["networks"][2]["flags"], "0x201");

    // Not connected with it: nothing is written.
    uint32_t before = sets();
    // B is not on this list at all, and the null SSID with length -1 must be refused without being
    // read. Both return 0 and leave the count of writes as it was.
    EXPECT_EQ(AerolNetworkDisconnect(reinterpret_cast<const uint8_t *>("B"), 1), 0);
    EXPECT_EQ(AerolNetworkDisconnect(nullptr, -1), 0);
    EXPECT_EQ(sets(), before);
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: supp_aerol_disconnect_network: no connected network found on preferred list\n"));
}

// A service that does not take the list, or does not give it: failure, and
// the list stays as it was.
TEST_F(Preferred, ServiceFailures)
{
    struct Case {
        const char *name;
        json faults;
        std::vector<std::string> lines;
    } cases[] = {
        {"set fails", {{"set_error", 31}},
         {"AEROL: aerol_set_preferred_list: WZCSetInterface failed with 0x1F\n",
          "AEROL: supp_aerol_add_networks: Failed to set preferred list\n"}},
        {"flags out wrong", {{"set_flags_out", 0}},
         {"AEROL: aerol_set_preferred_list: WZCSetInterface flagsOut incorrect: 0x0\n",
          "AEROL: supp_aerol_add_networks: Failed to set preferred list\n"}},
        {"no list", {{"withhold_flags", INTF_PREFLIST}},
         {"AEROL: supp_aerol_add_networks: cannot get preferred list\n"}},
        {"no answer", {{"no_flags_queries", 100}},
         {"AEROL: aerol_query_interface: WZCQueryInterface no flags (trying for 01040000) after 20 retries\n",
          "AEROL: supp_aerol_add_networks: cannot get preferred list\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        json w = world_with(abcd(), "C");
        w["faults"] = c.faults;
        bind(w);
        size_t from = mark();
        // E is not on the list, so the call has to get as far as writing. For a listed SSID it
        // would return 1 without a write, and the faults of the set call would never show.
        WZC_WLAN_CONFIG e = config("E");
        EXPECT_EQ(AerolNetworksAdd(&e, 1), 0);
        std::vector<std::string> lines = aerol_lines(from);
        for (const auto &l : c.lines)
            EXPECT_TRUE(has_line(lines, l)) << l;
        // A failed add must leave no trace: the four networks remain in order and no write is
        // counted, even where the set call itself reported no error but returned the wrong flags.
        EXPECT_EQ(preferred(), (std::vector<std::string>{"A", "B", "C", "D"}));
        EXPECT_EQ(sets(), 0u);
    }
}

TEST_F(Preferred, RecordsTheHostGotWrongChangeNothing)
{
    bind(world_with({}));
    WZC_WLAN_CONFIG c[2] = {config("Fine", 5), config("Bad")};
    c[1].Ssid.SsidLength = 33;
    // The good record comes first on purpose. Its Length must stay 0 and its key unscrambled
    // although only record 1 is wrong, so the whole array has to be checked before the first
    // record is changed.
    EXPECT_EQ(AerolNetworksAdd(c, 2), 0);
    // The record is built afresh so that only the key length, 200 where 32 is the limit, is wrong
    // in the second call.
    c[1] = config("Bad");
    c[1].KeyLength = 200;
    EXPECT_EQ(AerolNetworksAdd(c, 2), 0);
    EXPECT_EQ(sets(), 0u);
    EXPECT_EQ(c[0].Length, 0u);
    EXPECT_EQ(c[0].KeyMaterial[0], 0xa0); // not scrambled
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: supp_aerol_add_networks: config 1 has SSID length 33 and key length 0, at most 32 each\n"));
}

// Each operation with its n-th allocation failing, n = 1 and on: it fails
// cleanly (nothing leaks, nothing half-written) until it no longer reaches
// the failure.
TEST_F(Preferred, AllocationFailures)
{
    struct Case {
        const char *name;
        std::function<bool()> run;
        bool every_failure_fails; // else a failure may cost a part only
    } cases[] = {
        {"add", [] {
             // One new SSID with a key and one already listed, so that both the adding and the
             // skipping path run while allocations fail.
             WZC_WLAN_CONFIG c[2] = {config("E", 8), config("A")};
             return AerolNetworksAdd(c, 2) == 1;
         }, true},
        {"delete", [] {
             NDIS_802_11_SSID s = {1, {'B'}};
             return AerolNetworksDelete(&s, 1) == 1;
         }, true},
        {"disconnect", [] { return AerolNetworkDisconnect(reinterpret_cast<const uint8_t *>("C"), 1) == 1; }, true},
        {"get", [] {
             int count = 0;
             aerol_network *nets = AerolPreferredlistGet(&count);
             // A failed allocation may leave a network without its SSID or key, so this clean-up
             // has to cope with null pointers and with a null array.
             for (int i = 0; nets && i < count; i++) {
                 FreeMemory(nets[i].ssid);
                 FreeMemory(nets[i].key);
             }
             FreeMemory(nets);
             return nets != nullptr && count == 4;
         }, false},
    };
    // The key gives the "get" operation one more allocation that can fail.
    json keyed = network("A");
    keyed["key"] = "0011223344";
    std::vector<json> nets = {keyed, network("B"), network("C"), network("D")};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        long n = 1;
        for (;; n++) {
            // Each round needs a fresh world, bound before the failure is armed, so that n counts
            // from the start of the operation itself.
            bind(world_with(nets, "C"));
            fv_alloc_fail_after(n);
            bool ok = c.run();
            // Disarms the failure before the checks below and returns how many allocations were
            // made. If that is less than n, the n-th was never asked for: an operation with three
            // allocations meets the failure for n = 1 to 3, and at n = 4 it makes 3 and must
            // succeed.
            long made = fv_alloc_fail_after(0);
            if (made < n) {
                EXPECT_TRUE(ok) << "fails without a failing allocation";
                break;
            }
            if (c.every_failure_fails) {
                EXPECT_FALSE(ok) << "allocation " << n << " failed unnoticed";
                EXPECT_EQ(sets(), 0u);
            }
            // A bound on the search, in case the number of allocations keeps up with n and the
            // loop would not end.
            ASSERT_LT(n, 30);
        }
        // Leaving the loop at n = 3 or later means that at least two rounds really met a failing
        // allocation; otherwise the case would have tested next to nothing.
        EXPECT_GT(n, 2);
    }
}

} // namespace
