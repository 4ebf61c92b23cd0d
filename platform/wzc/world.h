/*
 * world.h - the simulated wireless world behind libwzcsapi.so: a JSON file
 * (the setting FV_WLAN_STATE) that every call reads afresh and that writes
 * of the preferred list, and the counted fault switches, change. README.md
 * in this folder describes the file.
 *
 * Ordinary C++ with exceptions inside the stand-in: every exported call
 * runs its body through wzc_guarded, so that no exception crosses the C
 * boundary; failures become the platform's error numbers.
 */
#ifndef FV_PLATFORM_WZC_WORLD_H
#define FV_PLATFORM_WZC_WORLD_H

#include "platform/wzc/wzcsapi.h"

#include <nlohmann/json.hpp>

#include <new>
#include <stdint.h>
#include <string>
#include <vector>

namespace wzc {

using json = nlohmann::json;
using bytes = std::vector<uint8_t>;

/* failure - thrown to end a call with an error number. */
struct failure {
    uint32_t code;
};

/* world_path - the world file: the setting FV_WLAN_STATE, none when unset. */
const char *world_path();

/* load - the world; failure WZC_ERROR_SERVICE_NOT_ACTIVE without a file,
 * WZC_ERROR_INVALID_DATA for one that is not a JSON object. */
json load();
/* save - writes the world back whole (a new file renamed over the old,
 * mode 0600). */
void save(const json &world);

/* number - a member as an unsigned 32-bit number (a JSON number, negative
 * numbers as their two's complement, or a text such as "0x206"); def when
 * absent. */
uint32_t number(const json &obj, const char *key, uint32_t def);
/* hex - the bytes of a hex text; ':', '-' and blanks between digits are
 * skipped. */
bytes hex(const std::string &text);
/* mac - six bytes of a MAC address text, zeros when absent. */
bytes mac(const json &obj, const char *key);
/* ssid - the SSID bytes of "ssid" (text) or "ssid_hex"; at most 32. */
bytes ssid(const json &obj);
/* set_ssid - writes "ssid" when the bytes are printable ASCII, else
 * "ssid_hex". */
void set_ssid(json &obj, const uint8_t *data, size_t len);

/* find_interface - the interface of a GUID text (compared without regard to
 * case); failure WZC_ERROR_FILE_NOT_FOUND when there is none. */
json &find_interface(json &world, const uint16_t *guid);

/* associated - the associated network's SSID and BSSID (zeros when not
 * associated). */
bytes associated_ssid(const json &world);
bytes associated_bssid(const json &world);

/* bssid_list - an NDIS_802_11_BSSID_LIST_EX of the access points in range. */
bytes bssid_list(const json &world);

/* config_list - the interface's preferred list as the service hands it out
 * (empty when it holds no configuration). */
bytes config_list(const json &iface);
/* store_config_list - the list a caller wrote into the interface's
 * "preferred"; failure WZC_ERROR_INVALID_PARAMETER for a list that is not
 * well formed. */
void store_config_list(json &iface, const uint8_t *data, uint32_t size);

/* faults - the "faults" object (empty when absent). */
const json &faults(const json &world);

/* take_count - counts a counted fault down and saves the world; true while
 * it was above zero. */
bool take_count(json &world, const char *key);

/* raw_copy - a malloc'ed copy of the bytes (none for no bytes), the way
 * the service hands data out; failure WZC_ERROR_NOT_ENOUGH_MEMORY. */
uint8_t *raw_copy(const bytes &data);

/* wzc_guarded - runs a call's body; an escaping failure gives its number,
 * an exhausted heap WZC_ERROR_NOT_ENOUGH_MEMORY, anything else
 * WZC_ERROR_INVALID_DATA. */
template <class F> uint32_t guarded(F body) noexcept
{
    try {
        return body();
    } catch (const failure &f) {
        return f.code;
    } catch (const std::bad_alloc &) {
        return WZC_ERROR_NOT_ENOUGH_MEMORY;
    } catch (...) {
        return WZC_ERROR_INVALID_DATA;
    }
}

} // namespace wzc

#endif /* FV_PLATFORM_WZC_WORLD_H */
