// The service and log hosts.
#include "service.h"

namespace hsim {

Reply service_reply(const ServiceConfig &config, const std::string &host, const RequestHead &head,
                    const std::string &path)
{
    const bool service = host == config.host;
    const std::string base = service ? config.path : "/";
    if (path == base && (head.method == "GET" || head.method == "HEAD")) {
        Reply r;
        r.content_type = "text/plain";
        r.body = std::string("hotspot-sim: ") + (service ? "service" : "log") + " host " + host + "\n";
        r.answer = service ? "service: base" : "log: base";
        return r;
    }
    return not_found((service ? "service: " : "log: ") + std::string("no endpoint ") + head.method + " " + path);
}

} // namespace hsim
