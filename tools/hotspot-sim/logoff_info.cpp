// The service host's logoff_info request.
#include "logoff_info.h"

#include <openssl/crypto.h>

#include <httplib.h>

#include "directory.h"
#include "directory_config.h"
#include "text.h"

namespace hsim {


std::string request_signature(const std::string &uuid, const std::string &key)
{
    return base64_encode(hmac_sha1(key.substr(16, 16), uuid));
}

std::optional<std::string> agent_identity(const HeaderList &headers)
{
    std::optional<std::string> agent = header_value(headers, "User-Agent");
    if (!agent)
        return std::nullopt;
    const size_t open = agent->find(" - ");
    if (open == std::string::npos)
        return std::nullopt;
    const size_t close = agent->find(')', open);
    if (close == std::string::npos)
        return std::nullopt;
    return agent->substr(open + 3, close - open - 3);
}

Reply logoff_info_reply(const std::vector<LogoffInfoEntry> &entries, const DirectoryConfig &keys,
                        const httplib::Request &req, const RequestHead &head,
                        const std::string &portal_base)
{
    const std::optional<std::string> uuid = agent_identity(head.headers);
    std::optional<std::string> key;
    if (uuid && iequals(*uuid, anonymous_uuid))
        key = keys.anonymous_key;
    for (const auto &d : keys.devices)
        if (uuid && iequals(d.uuid, *uuid))
            key = d.key;
    if (!key) {
        Reply r = not_found("service: logoff_info: unknown identity \"" + uuid.value_or("") +
                            "\" in the User-Agent");
        r.status = 403;
        return r;
    }
    const std::string sig = req.get_param_value("sig");
    const std::string want = request_signature(*uuid, *key);
    if (sig.size() != want.size() || CRYPTO_memcmp(sig.data(), want.data(), sig.size()) != 0) {
        Reply r = not_found("service: logoff_info: the signature \"" + sig + "\" is not that of " +
                            *uuid + " (\"" + want + "\")");
        r.status = 403;
        return r;
    }

    const std::string ssid_hex = lower(req.get_param_value("s"));
    const std::string bssid = lower(req.get_param_value("b"));
    Reply r;
    r.content_type = "text/xml";
    for (const LogoffInfoEntry &e : entries) {
        if ((e.ssid && to_hex(*e.ssid) != ssid_hex) || (e.bssid && *e.bssid != bssid))
            continue;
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
