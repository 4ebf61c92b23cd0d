// The network the device is associated with, from the service and from
// the adapter's driver.
#include "tests/unit/aerol/aerol_test.h"

using namespace aeroltest;

namespace {

// Checks the SSID and BSSID of the associated network through two calls, AerolNetworkGet by way of
// the service and NdisNetworkGet by way of the driver. Each test builds a JSON world, edits it
// where needed, hands it to bind and then compares the returned buffer, the length and the BSSID
// place with what that world holds. The failure tests fill the places with marker values first,
// which shows how far a call got before it gave up. A returned SSID belongs to the caller and goes
// back through FreeMemory.
class Current : public AerolWorld {
protected:
    static json associated(const std::string &ssid, const std::string &bssid)
    {
        json w = base_world();
        w["associated"] = {{"ssid", ssid}, {"bssid", bssid}};
        return w;
    }
};

TEST_F(Current, FromTheServiceByInterface)
{
    bind(associated("Cafe\tLounge", "00:11:22:33:44:55"));
    // The zero GUID, guid_text, a lower-case GUID and a null pointer must all lead to the same
    // association. The vectors have to outlive the loop, since guids holds only their data
    // pointers.
    std::vector<uint16_t> zero = wide(AEROL_ZERO_GUID), own = wide(guid_text);
    std::vector<uint16_t> lower = wide("{6a1f0c2e-1b3d-4e5f-8a9b-0c1d2e3f4a5b}");
    const uint16_t *guids[] = {zero.data(), own.data(), lower.data(), nullptr};
    for (const uint16_t *guid : guids) {
        int len = -1;
        uint8_t bssid[6] = {0};
        uint8_t *ssid = AerolNetworkGet(guid, &len, bssid);
        ASSERT_NE(ssid, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(ssid), static_cast<size_t>(len)), "Cafe\tLounge");
        EXPECT_EQ(fvtest::hex(bssid, 6), "001122334455");
        FreeMemory(ssid);
    }
    // The BSSID place is optional.
    int len = 0;
    uint8_t *ssid = AerolNetworkGet(nullptr, &len, nullptr);
    EXPECT_NE(ssid, nullptr);
    FreeMemory(ssid);
}

// Not associated: none, and the places stay as they were.
TEST_F(Current, NotAssociated)
{
    struct Case {
        const char *name;
        json world;
        const char *guid;
    } cases[] = {
        {"nothing associated", base_world(), AEROL_ZERO_GUID},
        {"a BSSID of zeros", associated("Old", "00:00:00:00:00:00"), AEROL_ZERO_GUID},
        {"no SSID", associated("", "00:11:22:33:44:55"), AEROL_ZERO_GUID},
        {"unknown interface", associated("Cafe", "00:11:22:33:44:55"),
         "{00000000-0000-0000-0000-000000000001}"},
        {"no interface", [] {
             json w = associated("Cafe", "00:11:22:33:44:55");
             w["interfaces"] = json::array();
             return w;
         }(), AEROL_ZERO_GUID},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.world);
        std::vector<uint16_t> guid = wide(c.guid);
        // Neither 77 nor a run of 9s occurs in a world above, so a place written on the failing
        // path shows up.
        int len = 77;
        uint8_t bssid[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(AerolNetworkGet(guid.data(), &len, bssid), nullptr);
        EXPECT_EQ(len, 77);
        // With a real BSSID but an empty SSID the BSSID place is left unchecked; the null result
        // and the untouched length still hold.
        if (std::string(c.name) != "no SSID") {
            EXPECT_EQ(fvtest::hex(bssid, 6), "090909090909");
        }
    }
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: supp_aerol_get_network: failed to find first interface\n"));
}

TEST_F(Current, FromTheDriver)
{
    json w = associated("", "00:11:22:33:44:55");
    // Byte 0xc8 on its own is not valid UTF-8, which JSON text has to be, so the SSID goes in as
    // hex and the text form is removed.
    w["associated"].erase("ssid");
    w["associated"]["ssid_hex"] = "436166c8"; // "Caf" and the byte 200
    bind(w);
    int len = 0;
    uint8_t bssid[6] = {0};
    char *ssid = NdisNetworkGet(12345, &len, bssid);
    ASSERT_NE(ssid, nullptr);
    EXPECT_EQ(len, 4);
    EXPECT_STREQ(ssid, "Caf\xc8"); // NUL-terminated
    EXPECT_EQ(fvtest::hex(bssid, 6), "001122334455");
    FreeMemory(ssid);
    // The logged length counts all 4 bytes, but the text shows a dot instead of a raw 0xc8.
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: supp_ndis_get_network: Returning via OID length 4, Caf.\n"));
    ssid = NdisNetworkGet(0, &len, nullptr);
    EXPECT_NE(ssid, nullptr);
    FreeMemory(ssid);
}

TEST_F(Current, FromTheDriverFailures)
{
    struct Case {
        const char *name;
        json world;
        bool bssid_copied;
        const char *line;
    } cases[] = {
        {"not associated", base_world(), false, "AEROL: supp_ndis_get_network: BSSID query failed\n"},
        {"SSID query fails", [] {
             json w = associated("Cafe", "00:11:22:33:44:55");
             // Only the SSID query fails, so the BSSID query before it still succeeds and its
             // result is copied out.
             w["faults"] = {{"oid_errors", {{"ssid", 31}}}};
             return w;
         }(), true, "AEROL: supp_ndis_get_network: SSID via OID failed\n"},
        {"SSID length 0", associated("", "00:11:22:33:44:55"), true,
         "AEROL: supp_ndis_get_network: SSID length 0 via OID\n"},
        {"no driver", [] {
             json w = associated("Cafe", "00:11:22:33:44:55");
             w["faults"] = {{"no_driver", true}};
             return w;
         }(), false, "AEROL: supp_ndis_get_network: BSSID query failed\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        bind(c.world);
        // Two cases expect the same BSSID line, so each may look only at the log written after its
        // own mark.
        size_t from = mark();
        int len = 77;
        uint8_t bssid[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(NdisNetworkGet(0, &len, bssid), nullptr);
        EXPECT_EQ(len, 77);
        // The BSSID is handed over before the SSID is known.
        EXPECT_EQ(fvtest::hex(bssid, 6), c.bssid_copied ? "001122334455" : "090909090909");
        EXPECT_TRUE(has_line(aerol_lines(from), c.line)) << debug_log();
    }
}

} // namespace
