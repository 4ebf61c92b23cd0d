/*
 * logoff_info.h - the service host's logoff_info answers: a device that got
 * online asks how to log out of this hotspot, by SSID and BSSID. The
 * scenario lists the answers (section logoff_info); the Service checks the
 * request's signature (service.h) before it asks for the answer here.
 */
#ifndef HSIM_LOGOFF_INFO_H
#define HSIM_LOGOFF_INFO_H

#include <optional>
#include <string>
#include <vector>

#include "reply.h"

namespace hsim {

/* One answer of logoff_info: for the network it names (an absent SSID or
 * BSSID matches any), the URL; "{portal}" stands for the portal's
 * "scheme://host[:port]". No url: an answer without one. */
struct LogoffInfoEntry {
    std::string field; /* where it stands in the scenario */
    std::optional<std::string> ssid;  /* raw bytes */
    std::optional<std::string> bssid; /* as the device sends it, lower case */
    std::optional<std::string> url;
};

/* logoff_info_answer - the answer to logoff_info?s=HEX&b=BSSID&... (target,
 * its signature already checked): <logoff_info> with the url of the first
 * entry for the network, or <logoff_info/> when no entry matches or it has
 * no url. */
Reply logoff_info_answer(const std::vector<LogoffInfoEntry> &entries, const std::string &target,
                         const std::string &portal_base);

} // namespace hsim

#endif /* HSIM_LOGOFF_INFO_H */
