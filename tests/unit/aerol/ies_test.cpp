// The information elements of an access point: the WPA and RSN elements'
// suites as authentication and encryption bits.
#include "tests/unit/aerol/aerol_test.h"

using namespace aeroltest;

namespace {

// The 12 fixed bytes (time stamp, beacon interval, capabilities) first.
const std::string fixed = "000000000000000064000104";

// RSN: version 1, group CCMP, one pairwise CCMP, one AKM PSK, capabilities.
const std::string rsn_ccmp_psk = "30140100000fac040100000fac040100000fac020000";
// WPA: OUI 00-50-F2 type 1, version 1, group TKIP, one pairwise TKIP, PSK.
const std::string wpa_tkip_psk = "dd160050f20101000050f20201000050f20201000050f202";

struct Case {
    const char *name;
    std::string ies; // hex, fixed fields included
    uint32_t auth, wpa, rsn;
};

TEST(Elements, SuitesAsBits)
{
    const Case cases[] = {
        // What each element announces.
        {"RSN CCMP PSK", fixed + rsn_ccmp_psk, 8, 0, 4},
        {"WPA TKIP PSK", fixed + wpa_tkip_psk, 2, 2, 0},
        {"both", fixed + wpa_tkip_psk + rsn_ccmp_psk, 10, 2, 4},
        {"RSN 802.1X, TKIP and CCMP",
         fixed + "30180100000fac020200000fac02000fac040100000fac010000", 4, 0, 6},
        {"WPA 802.1X", fixed + "dd160050f20101000050f20201000050f20401000050f201", 1, 4, 0},
        {"WEP-40 and WEP-104 pairwise",
         fixed + "30120100000fac010200000fac01000fac050000", 0, 0, 1},
        {"unknown AKM types", fixed + "30180100000fac040100000fac040200000fac03000fac060000", 0, 0, 4},
        // Selectors of the other element's OUI count for nothing.
        {"RSN with WPA selectors", fixed + "30140100000fac0401000050f2040100" "0050f2020000", 0, 0, 0},
        {"WPA with RSN selectors", fixed + "dd160050f20101000050f2020100000fac020100000fac02", 0, 0, 0},
        // Elements that are not WPA.
        {"WPA version 2", fixed + "dd160050f20102000050f20201000050f20201000050f202", 0, 0, 0},
        {"WPS vendor element", fixed + "dd090050f204104a000110", 0, 0, 0},
        {"other vendor", fixed + "dd0700037f01010000", 0, 0, 0},
        {"SSID and rates only", fixed + "0004436166650108828490960c121824", 0, 0, 0},
        // Short elements: parsing stops where the element runs short.
        {"RSN without pairwise count", fixed + "30060100000fac04", 0, 0, 0},
        {"RSN version only", fixed + "30020100", 0, 0, 0},
        {"RSN empty", fixed + "3000", 0, 0, 0},
        {"pairwise count beyond the element", fixed + "300e0100000fac040200000fac040000", 0, 0, 4},
        {"no AKM count", fixed + "300c0100000fac040100000fac04", 0, 0, 4},
        {"AKM count beyond the element", fixed + "30120100000fac040100000fac040200000fac02", 8, 0, 4},
        {"vendor element too short for the version", fixed + "dd050050f20101", 0, 0, 0},
        // The walk itself.
        {"element past the end", fixed + wpa_tkip_psk + "30ff0100", 2, 2, 0},
        {"lone identifier byte", fixed + rsn_ccmp_psk + "30", 8, 0, 4},
        {"fixed fields only", fixed, 0, 0, 0},
        {"shorter than the fixed fields", "30140100000fac040100", 0, 0, 0},
        {"nothing", "", 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> ies = fvtest::unhex(c.ies);
        uint32_t auth = 0, wpa = 0, rsn = 0;
        aerol_parse_ies(ies.data(), static_cast<uint32_t>(ies.size()), &auth, &wpa, &rsn);
        EXPECT_EQ(auth, c.auth);
        EXPECT_EQ(wpa, c.wpa);
        EXPECT_EQ(rsn, c.rsn);
    }
}

TEST(Elements, BitsAreAddedToWhatThePlacesHold)
{
    std::vector<uint8_t> ies = fvtest::unhex(fixed + rsn_ccmp_psk);
    uint32_t auth = 0x100, wpa = 0x200, rsn = 0x1;
    aerol_parse_ies(ies.data(), static_cast<uint32_t>(ies.size()), &auth, &wpa, &rsn);
    EXPECT_EQ(auth, 0x108u);
    EXPECT_EQ(wpa, 0x200u);
    EXPECT_EQ(rsn, 0x5u);
    aerol_parse_ies(nullptr, 40, &auth, &wpa, &rsn);
    EXPECT_EQ(auth, 0x108u);
}

} // namespace
