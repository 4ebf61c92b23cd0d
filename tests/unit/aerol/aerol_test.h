/*
 * aerol_test.h - the wireless library's tests: a private world per test
 * with a JSON world file for the stand-in service (FV_WLAN_STATE), the
 * stand-in itself (FV_WZCSAPI), the retries' sleep recorded and the debug
 * log on, so that every "AEROL: " line can be read back.
 */
#ifndef AEROL_TEST_H
#define AEROL_TEST_H

#include "aerol/aerol_int.h"
#include "tests/support/testutil.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace aeroltest {

using json = nlohmann::json;

extern const char *const guid_text; /* the world's one interface */

/* base_world - one interface (capabilities 0x206: WPA2, AES), nothing
 * associated, no preferred list, no access points, the driver's one
 * binding a wireless adapter. */
json base_world();

/* network - a preferred configuration of the world file. */
json network(const std::string &ssid, uint32_t flags = 0);

/* access_point - an access point in range. */
json access_point(const std::string &ssid, const std::string &bssid, int privacy, int rssi);

/* config - a configuration record as a host fills it. */
WZC_WLAN_CONFIG config(const std::string &ssid, uint32_t key_len = 0);

/* wide - a UTF-16 text. */
std::vector<uint16_t> wide(const std::string &text);

class AerolWorld : public fvtest::World {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    std::string world_file;

    /* write - the world file; read - it as the stand-in left it. */
    void write(const json &world);
    json read() const;
    /* bind - writes the world and binds the service (AerolInit gives 1). */
    void bind(const json &world);

    /* aerol_lines - the "AEROL: " lines of the debug log from line from on. */
    std::vector<std::string> aerol_lines(size_t from = 0) const;
    /* mark - the number of debug-log lines so far. */
    size_t mark() const { return debug_log_lines().size(); }
    /* has_line - whether the lines hold exactly this one. */
    static bool has_line(const std::vector<std::string> &lines, const std::string &line);
    /* preferred - the names of the world's preferred list, in order. */
    std::vector<std::string> preferred() const;
    /* sets - how many lists the stand-in has taken. */
    uint32_t sets() const;
};

} // namespace aeroltest

#endif /* AEROL_TEST_H */
