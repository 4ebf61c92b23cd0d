// The SSID as the login shows it in its lines and keeps it for the service:
// printable bytes as they are, others as "?", hex in pairs, both of the
// first 32 bytes at most.
#include "tests/support/testutil.h"

#include "connect/login/login.h"

#include <string>

namespace {

TEST(SsidText, DisplayAndHexOfTheFirst32Bytes)
{
    struct Case {
        std::string ssid;
        const char *display;
        const char *hex;
    } cases[] = {
        {"CafeNet", "CafeNet", "436166654e6574"},
        {"", "", ""},
        {std::string("a\x00\x1f ~\x7f\xff", 7), "a?? ~??", "61001f207e7fff"},
        {std::string(32, 'z'), "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
         "7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a"},
        {std::string(32, 'z') + "tail", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz",
         "7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a7a"},
    };
    for (const auto &c : cases) {
        char display[SSID_TEXT_BYTES + 1], hex[2 * SSID_TEXT_BYTES + 1];
        const auto *bytes = reinterpret_cast<const uint8_t *>(c.ssid.data());
        ssid_display_text(bytes, c.ssid.size(), display);
        ssid_hex_text(bytes, c.ssid.size(), hex);
        EXPECT_STREQ(display, c.display) << fvtest::hex(c.ssid.data(), c.ssid.size());
        EXPECT_STREQ(hex, c.hex);
    }
}

} // namespace
