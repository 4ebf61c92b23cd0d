// The ready line and the client environment.
#include "ready.h"

#include <unistd.h>

namespace hsim {

using nlohmann::json;

// Turns a loaded scenario and the ports its listeners took into what a client needs to reach them.
// client_env() builds the settings, and the JSON line and the shell text are both made from that
// one list, so the two agree. Nothing is kept between calls, and the order of the list is the
// order of the shell lines.
Env client_env(const Scenario &s, const Ready &r)
{
    std::vector<std::pair<std::string, int>> served = {
        {s.alive.host, r.http_port},
        {s.service.host, r.http_port},
    };
    for (const std::string &h : s.https_hosts())
        served.emplace_back(h, r.https_port);
    // A wispr portal with scheme http ends up under both ports, as https_hosts() names its host as
    // well.
    if (s.portal.has_portal() && s.portal.scheme == "http")
        served.emplace_back(s.portal.host, r.http_port);

    std::string resolve;
    for (const auto &[host, port] : served) {
        std::string entry = host + ":" + std::to_string(port) + ":" + r.address;
        // Both sides get commas so that only a whole entry matches: without them, host b would be
        // taken as present once ab with the same port is listed. One repeat dropped here is a
        // wispr portal with scheme https, which https_hosts() lists twice.
        if (("," + resolve + ",").find("," + entry + ",") != std::string::npos)
            continue;
        resolve += (resolve.empty() ? "" : ",") + entry;
    }
    std::string service_url = "https://" + s.service.host;
    if (r.https_port != 443)
        service_url += ':' + std::to_string(r.https_port);
    service_url += s.service.path;

    return {
        {"FV_RESOLVE", resolve},
        {"FV_CA_BUNDLE", r.ca_file},
        {"FV_SERVICE_URL", service_url},
        {"FV_ALIVE_HOST", s.alive.host},
        {"FV_LOG_HOST_LABEL", s.service.log_label},
        {"FV_DNS_SERVERS", r.address + ":" + std::to_string(r.dns_port)},
        {"FV_DIRECTORY_ZONE", s.directory.zone},
    };
}

json ready_json(const Scenario &s, const Ready &r, const Env &env)
{
    json env_object = json::object();
    for (const auto &[name, value] : env)
        env_object[name] = value;
    json hosts = {
        {"alive", s.alive.host},
        {"service", s.service.host},
        {"log", s.service.log_host()},
        {"directory", s.directory.zone},
    };
    if (s.portal.has_portal())
        hosts["portal"] = s.portal.host;
    return {
        {"ready", true},
        {"pid", static_cast<long>(getpid())},
        {"scenario", s.name},
        {"portal", portal_kind_name(s.portal.kind)},
        {"address", r.address},
        {"listeners",
         {{"http", {{"address", r.address}, {"port", r.http_port}}},
          {"https", {{"address", r.address}, {"port", r.https_port}}},
          {"control", {{"address", r.address}, {"port", r.control_port}}},
          {"dns", {{"address", r.address}, {"port", r.dns_port}}}}},
        {"control_url", "http://" + r.address + ":" + std::to_string(r.control_port) + "/"},
        {"ca_file", r.ca_file},
        {"dir", r.dir},
        {"env_file", r.env_file},
        {"hosts", hosts},
        {"env", env_object},
    };
}

std::string env_file_text(const Env &env)
{
    std::string out;
    for (const auto &[name, value] : env) {
        std::string quoted;
        // A single quote cannot stand inside single quotes, so the text is closed, an escaped
        // quote added and the text opened again: it's becomes 'it'\''s'.
        for (char c : value)
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        out += "export " + name + "='" + quoted + "'\n";
    }
    return out;
}

} // namespace hsim
