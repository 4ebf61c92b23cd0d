// Binding the wireless service, the interface query with its retries, and
// the log helpers.
#include "tests/unit/aerol/aerol_test.h"

#include <string.h>

using namespace aeroltest;

namespace {

class Bind : public AerolWorld {};

// Binding is not counted: after two successful AerolInit calls a single AerolDeinit frees the
// library.
TEST_F(Bind, InitTwiceKeepsTheLibraryAndDeinitFreesIt)
{
    bind(base_world());
    EXPECT_EQ(AerolInit(), 1);
    AerolDeinit();
    EXPECT_EQ(aerol_lines(), (std::vector<std::string>{
                                 "AEROL: supp_aerol_init: loading library\n",
                                 "AEROL: supp_aerol_init: library already loaded\n",
                                 "AEROL: supp_aerol_deinit: library freed\n"}));
    // Unbound again: a second release says nothing, a new bind loads anew.
    AerolDeinit();
    EXPECT_EQ(aerol_lines().size(), 3u);
    EXPECT_EQ(AerolInit(), 1);
    EXPECT_EQ(aerol_lines().back(), "AEROL: supp_aerol_init: loading library\n");
}

// Every way of not getting bound, and what the log says.
TEST_F(Bind, InitFailures)
{
    struct Case {
        const char *name;
        const char *library; // none: the stand-in
        json world;
        std::vector<std::string> lines;
    } cases[] = {
        {"no library", "/nonexistent/libwzcsapi.so", base_world(),
         {"AEROL: supp_aerol_init: loading library\n",
          "AEROL: supp_aerol_init:  Failed to load wzcsapi.dll (126) - WZC probably not running\n"}},
        {"no entry points", "libm.so.6", base_world(),
         {"AEROL: supp_aerol_init: loading library\n",
          "AEROL: supp_aerol_init:  WZCEnumInterfaces, WZCQueryInterface, WZCSetInterface, or  WZCPassword2Key not found in wzcsapi.dll\n",
          "AEROL: print_windows_error: The specified procedure could not be found., error = 127\n"}},
        {"service not answering", nullptr, json{{"faults", {{"enum_error", 1062}}}},
         {"AEROL: supp_aerol_init: loading library\n",
          "AEROL: supp_aerol_init: WZCEnumInterfaces failed with 1062\n"}},
        {"no world", nullptr, json(), // the file is removed below
         {"AEROL: supp_aerol_init: loading library\n",
          "AEROL: supp_aerol_init: WZCEnumInterfaces failed with 1062\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        set_env("FV_WZCSAPI", c.library ? c.library : WZCSAPI_PATH);
        if (c.world.is_null())
            unlink(world_file.c_str());
        else
            write(c.world);
        // Taken after the setup, so that only the lines of this AerolInit are compared.
        size_t from = mark();
        EXPECT_EQ(AerolInit(), 0);
        std::vector<std::string> lines = aerol_lines(from);
        // The loader's own reason follows the line of a failed load.
        if (c.library && c.library[0] == '/') {
            // Only the first case has a path starting with "/". Its third line is the loader's own
            // text, which varies between systems, so it is checked for the file name alone and
            // dropped before the exact comparison.
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_NE(lines[2].find("nonexistent"), std::string::npos) << lines[2];
            lines.pop_back();
        }
        EXPECT_EQ(lines, c.lines);
        // Holds in the later cases too, where the library did load: a failed bind must leave
        // neither the handle nor an entry point behind.
        EXPECT_EQ(aerol_wzc.lib, nullptr);
        EXPECT_EQ(aerol_wzc.query_interface, nullptr);
    }
}

// Unbound, every export fails as with a service that does not run, and
// leaves the caller's places alone.
TEST_F(Bind, CallsBeforeInitFailCleanly)
{
    // The world is valid, so the calls below can fail only because AerolInit was never called.
    write(base_world());
    // 77 is a marker: finding it again below shows that a failed call did not write to the count
    // or the length.
    int count = 77, len = 77;
    uint8_t bssid[6] = {1, 2, 3, 4, 5, 6};
    WZC_WLAN_CONFIG c = config("Cafe");
    NDIS_802_11_SSID s = {4, {'C', 'a', 'f', 'e'}};
    EXPECT_EQ(AerolPreferredlistGet(&count), nullptr);
    EXPECT_EQ(AerolScanListGet(&count), nullptr);
    EXPECT_EQ(AerolNetworkGet(nullptr, &len, bssid), nullptr);
    EXPECT_EQ(NdisNetworkGet(0, &len, bssid), nullptr);
    EXPECT_EQ(AerolNetworksAdd(&c, 1), 0);
    EXPECT_EQ(AerolNetworksDelete(&s, 1), 0);
    EXPECT_EQ(AerolNetworkDisconnect(s.Ssid, 4), 0);
    EXPECT_EQ(AerolPasswordToKey(&c, "password"), 0);
    EXPECT_EQ(c.KeyLength, 0u);
    EXPECT_EQ(count, 77);
    EXPECT_EQ(len, 77);
    EXPECT_EQ(bssid[0], 1);
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: get_first_interface: WZCEnumInterfaces failed with 1062\n"));
    EXPECT_TRUE(has_line(aerol_lines(), "AEROL: ndis_device_io_control: failed to get a valid handle\n"));
    // With nothing to free, the call must simply return.
    FreeMemory(nullptr);
}

// A service that answers without flags at first: retried 250 ms apart, at
// most 20 times; a line only when retries were needed or all of them failed.
TEST_F(Bind, QueryRetriesWhileNoFlags)
{
    struct Case {
        uint32_t no_flags;
        uint32_t result;
        const char *line; // none: no line of the query
    } cases[] = {
        {0, 0, nullptr},
        {2, 0, "AEROL: aerol_query_interface: WZCQueryInterface succeeded with flags 00080000/00080000 after 2 retries\n"},
        {20, 0, "AEROL: aerol_query_interface: WZCQueryInterface succeeded with flags 00080000/00080000 after 20 retries\n"},
        {21, 12, "AEROL: aerol_query_interface: WZCQueryInterface no flags (trying for 00080000) after 20 retries\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.no_flags);
        json w = base_world();
        w["faults"] = {{"no_flags_queries", c.no_flags}};
        // From the second case on the library is still bound; AerolInit then gives 1 again and
        // only the world file is new.
        bind(w);
        fvtest::sleeps.clear();
        // Bind logs lines of its own, so the position is taken after it; the sleeps are cleared
        // for the same reason.
        size_t from = mark();
        INTF_ENTRY intf;
        // 99 is neither of the values expected below, so the check also shows that flags was
        // written, even on failure.
        uint32_t flags = 99;
        EXPECT_EQ(aerol_query_first_interface(&intf, INTF_CAPABILITIES, &flags), c.result);
        EXPECT_EQ(flags, c.result ? 0u : INTF_CAPABILITIES);
        if (c.result == 0) {
            EXPECT_EQ(intf.dwCapabilities, 0x206u);
        }
        // One delay of 250 for each retry: none for 0, two for 2, and twenty for both 20 and 21.
        EXPECT_EQ(fvtest::sleeps,
                  std::vector<uint32_t>(c.no_flags < 20 ? c.no_flags : 20, 250));
        std::vector<std::string> lines = aerol_lines(from);
        EXPECT_EQ(lines, c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
        // 21 calls at most: one more flagless answer is left over.
        EXPECT_EQ(read()["faults"]["no_flags_queries"], c.no_flags > 21 ? c.no_flags - 21 : 0);
        // Runs after the failed query as well, so the entry must be fit for release whatever the
        // result.
        wzc_release_entry(&intf);
    }
}

TEST_F(Bind, QueryErrors)
{
    json w = base_world();
    bind(w);
    INTF_ENTRY intf;
    uint32_t flags = 0;
    // Well formed, but not guid_text, the one interface in this world.
    std::vector<uint16_t> unknown = wide("{00000000-0000-0000-0000-000000000001}");
    size_t from = mark();
    EXPECT_EQ(aerol_query_interface(unknown.data(), &intf, INTF_SSID, &flags), 2u);
    EXPECT_EQ(aerol_lines(from), std::vector<std::string>{
                                     "AEROL: aerol_query_interface: WZCQueryInterface failed with 2\n"});

    w["faults"] = {{"query_error", 31}, {"no_flags_queries", 1}};
    write(w);
    EXPECT_EQ(aerol_query_first_interface(&intf, INTF_SSID, &flags), 31u);

    w = base_world();
    w["interfaces"] = json::array();
    write(w);
    from = mark();
    // The service answers, but with an empty list: the result is 3, told apart from 2 for an
    // unknown interface.
    EXPECT_EQ(aerol_query_first_interface(&intf, INTF_SSID, &flags), 3u);
    EXPECT_EQ(aerol_lines(from), std::vector<std::string>{
                                     "AEROL: aerol_query_first_interface: failed to find first interface\n"});
}

TEST_F(Bind, PrintableSsid)
{
    // ssid is a std::string because an SSID may hold a zero byte: "a\0b" with length 3 shows as
    // "a.b". The third case marks the edges: space and "~" are kept, while 0x1f and 0x7f on either
    // side become dots.
    struct Case {
        std::string ssid;
        const char *shown;
    } cases[] = {
        {"Caf\t\xc8", "Caf.."},
        {std::string("a\0b", 3), "a.b"},
        {" ~\x1f\x7f", " ~.."},
        {"", ""},
        {std::string(32, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    };
    for (const auto &c : cases) {
        const char *p = printable_ssid(reinterpret_cast<const uint8_t *>(c.ssid.data()),
                                       static_cast<uint32_t>(c.ssid.size()));
        // Compared at once, since the next call reuses the buffer that p points to.
        EXPECT_STREQ(p, c.shown);
    }
    // Longer than any SSID: the buffer keeps the previous text.
    std::string long_ssid(33, 'y');
    // 33 bytes is one more than the longest case above. The text expected is the one left by the
    // last case of the loop, so cases[4] must stay last.
    EXPECT_STREQ(printable_ssid(reinterpret_cast<const uint8_t *>(long_ssid.data()), 33),
                 cases[4].shown);
}

TEST_F(Bind, WindowsErrorTexts)
{
    print_windows_error(259);
    // 4242 has no text of its own and shows the fallback wording, still with its number.
    print_windows_error(4242);
    EXPECT_EQ(aerol_lines(), (std::vector<std::string>{
                                 "AEROL: print_windows_error: No more data is available., error = 259\n",
                                 "AEROL: print_windows_error: Unknown error., error = 4242\n"}));
    wchar_t small[8];
    // The size counts the end zero: 8 places hold the seven characters "The sys" and the zero, and
    // the result counts the characters alone.
    EXPECT_EQ(aerol_format_message(2, small, 8), 7u);
    EXPECT_STREQ(small, L"The sys");
}

} // namespace
