// The service host's logoff_info answers.
#include "logoff_info.h"

#include "directory.h"
#include "text.h"
#include "wire.h"

namespace hsim {

// Builds the XML reply to one logoff_info request: the first entry that fits the network decides,
// so a narrow entry must stand before a broad one.
Reply logoff_info_answer(const std::vector<LogoffInfoEntry> &entries, const std::string &target,
                         const std::string &portal_base)
{
    // Lower-casing makes s=4A6F and s=4a6f name the same network; a missing key reads as an empty
    // string.
    auto query = [&target](const char *key) {
        return lower(url_decode(query_value(target, key).value_or("")));
    };
    const std::string ssid_hex = query("s"), bssid = query("b");
    Reply r;
    r.content_type = "text/xml";
    for (const LogoffInfoEntry &e : entries) {
        if ((e.ssid && to_hex(*e.ssid) != ssid_hex) || (e.bssid && *e.bssid != bssid))
            continue;
        // A matching entry without a URL ends the search, so no later, broader entry answers for
        // its network.
        if (!e.url)
            break;
        const std::string url = fill(*e.url, {{"portal", portal_base}});
        r.body = "<logoff_info><url>" + xml_escape(url) + "</url></logoff_info>\n";
        r.answer = "service: logoff_info: " + e.field + ": " + url;
        return r;
    }
    r.body = "<logoff_info/>\n";
    r.answer = "service: logoff_info: no logout URL for s=" + ssid_hex + " b=" + bssid;
    return r;
}

} // namespace hsim
