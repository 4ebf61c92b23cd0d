// The wireless library's test world.
#include "tests/unit/aerol/aerol_test.h"

#include <string.h>

namespace aeroltest {

const char *const guid_text = "{6A1F0C2E-1B3D-4E5F-8A9B-0C1D2E3F4A5B}";

json base_world()
{
    return {{"interfaces", json::array({{{"guid", guid_text}, {"capabilities", "0x206"}}})},
            {"access_points", json::array()},
            {"bindings", json::array({{{"name", "WLAN1"}, {"wireless", true}}})}};
}

json network(const std::string &ssid, uint32_t flags)
{
    return {{"ssid", ssid}, {"flags", flags}, {"privacy", 1}, {"auth_mode", 0}};
}

json access_point(const std::string &ssid, const std::string &bssid, int privacy, int rssi)
{
    return {{"ssid", ssid}, {"bssid", bssid}, {"privacy", privacy}, {"rssi", rssi}};
}

WZC_WLAN_CONFIG config(const std::string &ssid, uint32_t key_len)
{
    WZC_WLAN_CONFIG c;
    // Fields not set below stay zero. The caller keeps ssid within the Ssid array and key_len
    // within KeyMaterial.
    memset(&c, 0, sizeof(c));
    c.Ssid.SsidLength = static_cast<uint32_t>(ssid.size());
    memcpy(c.Ssid.Ssid, ssid.data(), ssid.size());
    c.InfrastructureMode = NDIS_802_11_INFRASTRUCTURE;
    c.Privacy = NDIS_802_11_WEP_DISABLED;
    c.KeyLength = key_len;
    for (uint32_t i = 0; i < key_len; i++)
        c.KeyMaterial[i] = static_cast<uint8_t>(0xa0 + i);
    return c;
}

std::vector<uint16_t> wide(const std::string &text)
{
    // Widens byte by byte, so it suits ASCII text only; the zero added below ends the text.
    std::vector<uint16_t> w(text.begin(), text.end());
    w.push_back(0);
    return w;
}

static void record_sleep(uint32_t ms)
{
    fvtest::sleeps.push_back(ms);
}

void AerolWorld::SetUp()
{
    World::SetUp();
    world_file = dir + "/world.json";
    // World::SetUp comes first because these paths need its folder; set_env also has them restored
    // at tear-down.
    set_env("FV_WZCSAPI", WZCSAPI_PATH);
    set_env("FV_WLAN_STATE", world_file.c_str());
    // The library has a sleep hook of its own, apart from the system one; both record into the
    // same list.
    aerol_set_sleep(record_sleep);
    enable_debug_log();
}

void AerolWorld::TearDown()
{
    // Releases the library while the test's environment, log and folder still exist.
    AerolDeinit();
    aerol_set_sleep(nullptr);
    World::TearDown();
}

void AerolWorld::write(const json &world)
{
    fvtest::write_file(world_file, world.dump(2));
}

json AerolWorld::read() const
{
    return json::parse(fvtest::read_file(world_file));
}

void AerolWorld::bind(const json &world)
{
    write(world);
    ASSERT_EQ(AerolInit(), 1) << debug_log();
}

std::vector<std::string> AerolWorld::aerol_lines(size_t from) const
{
    std::vector<std::string> out;
    for (const auto &line : debug_log_lines(from))
        if (line.rfind("AEROL: ", 0) == 0)
            out.push_back(line);
    return out;
}

bool AerolWorld::has_line(const std::vector<std::string> &lines, const std::string &line)
{
    for (const auto &l : lines)
        if (l == line)
            return true;
    return false;
}

std::vector<std::string> AerolWorld::preferred() const
{
    std::vector<std::string> names;
    json w = read();
    // On a world without "interfaces" the lookup adds a null to this local copy, and the loop runs
    // zero times.
    for (const auto &iface : w["interfaces"])
        if (iface.contains("preferred"))
            for (const auto &n : iface["preferred"]["networks"])
                names.push_back(n.value("ssid", std::string("?")));
    return names;
}

uint32_t AerolWorld::sets() const
{
    json w = read();
    return w.contains("record") ? w["record"].value("sets", 0u) : 0u;
}

} // namespace aeroltest
