/*
 * logoff_info.h - the service host's logoff_info request: a device that got
 * online asks how to log out of this hotspot, by SSID and BSSID, with the
 * request signature of its identity. The scenario lists the answers
 * (section logoff_info); the signature is checked with OpenSSL against the
 * key the directory section gives the identity named in the User-Agent.
 */
#ifndef HSIM_LOGOFF_INFO_H
#define HSIM_LOGOFF_INFO_H

#include <optional>
#include <string>
#include <vector>

#include "reply.h"
#include "wire.h"

namespace httplib {
struct Request;
}

namespace hsim {

struct DirectoryConfig;

/* One answer of logoff_info: for the network it names (an absent SSID or
 * BSSID matches any), the URL; "{portal}" stands for the portal's
 * "scheme://host[:port]". No url: an answer without one. */
struct LogoffInfoEntry {
    std::string field; /* where it stands in the scenario */
    std::optional<std::string> ssid;  /* raw bytes */
    std::optional<std::string> bssid; /* as the device sends it, lower case */
    std::optional<std::string> url;
};

/* request_signature - the signature an identity's requests carry:
 * Base64 of HMAC-SHA1 of the UUID text under key bytes 16-31 (before the
 * URL escaping of the query). */
std::string request_signature(const std::string &uuid, const std::string &key);

/* agent_identity - the UUID text in the library's User-Agent
 * ("Ferravel-Agent/... (PLATFORM - UUID) ..."), or nothing. */
std::optional<std::string> agent_identity(const HeaderList &headers);

/* logoff_info_reply - the answer to GET logoff_info?s=HEX&b=BSSID&sig=SIG:
 * 403 when the signature does not verify for the agent's identity, else
 * <logoff_info> with the url of the first entry for the network (none when
 * no entry matches or it has no url). */
Reply logoff_info_reply(const std::vector<LogoffInfoEntry> &entries, const DirectoryConfig &keys,
                        const httplib::Request &req, const RequestHead &head,
                        const std::string &portal_base);

} // namespace hsim

#endif /* HSIM_LOGOFF_INFO_H */
