// The control endpoint.
#include "control.h"

#include <chrono>

#include <httplib.h>
#include <nlohmann/json.hpp>

namespace hsim {

using nlohmann::json;

namespace {

// Serves the JSON calls that inspect and steer a running simulator. Control::handle compares path
// and method in turn, replies through send or error, and works directly on the shared World and
// Record and, once attached, the DNS server. A known path with the wrong method falls through to
// the 404 at the end, as does /directory while no DNS server is attached.
constexpr long max_wait_ms = 60000;

void send(httplib::Response &res, int status, const json &body)
{
    res.status = status;
    res.set_content(body.dump() + "\n", "application/json");
}

void error(httplib::Response &res, int status, const std::string &what)
{
    send(res, status, {{"error", what}});
}

// An absent parameter counts as valid and leaves value at the caller's default. Empty text, "5x"
// and "-1" give false, which keeps the later casts to uint64_t from wrapping.
bool number_param(const httplib::Request &req, const char *name, long &value)
{
    if (!req.has_param(name))
        return true;
    const std::string text = req.get_param_value(name);
    char *end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && !*end && value >= 0;
}

} // namespace

void Control::handle(const httplib::Request &req, httplib::Response &res, Connection &)
{
    const std::string &path = req.path;
    const bool get = req.method == "GET", post = req.method == "POST";

    if (path == "/requests" && get) {
        long since = 0, wait_ms = 0;
        if (!number_param(req, "since", since) || !number_param(req, "wait_ms", wait_ms))
            return error(res, 400, "since and wait_ms are whole numbers");
        // Holds the request until the entry exists or the time is up, then sends whatever there
        // is. The cap turns a wait_ms of 90000 into 60000.
        if (wait_ms)
            record_.wait_for(static_cast<uint64_t>(since),
                             std::chrono::milliseconds(std::min(wait_ms, max_wait_ms)));
        return send(res, 200, record_.to_json(static_cast<uint64_t>(since)));
    }
    if (path == "/reset" && post) {
        record_.reset();
        // The returned number can serve as since in the next /requests call.
        return send(res, 200, {{"next", record_.next_seq()}});
    }
    if (path == "/state" && (get || post)) {
        if (post) {
            // With exceptions turned off, bad JSON comes back as a discarded value, which the
            // check below turns into a 400.
            json body = json::parse(req.body, nullptr, false);
            // The size check refuses additional members, so a misspelt or unsupported setting is
            // reported rather than ignored.
            if (body.is_discarded() || !body.is_object() || !body.contains("signed_on") ||
                !body["signed_on"].is_boolean() || body.size() != 1)
                return error(res, 400, "expected {\"signed_on\": true or false}");
            world_.set_signed_on(body["signed_on"].get<bool>());
        }
        return send(res, 200,
                    {{"signed_on", world_.signed_on()},
                     {"online", world_.online()},
                     {"portal", portal_kind_name(world_.scenario().portal.kind)}});
    }
    if (path == "/directory" && get && dns_) {
        long since = 0;
        if (!number_param(req, "since", since))
            return error(res, 400, "since is a whole number");
        return send(res, 200, dns_->log_json(static_cast<uint64_t>(since)));
    }
    // Unlike /directory, this call works without a DNS server and then reports 0 queries.
    if (path == "/counts" && get)
        return send(res, 200,
                    {{"http", record_.count("http")},
                     {"https", record_.count("https")},
                     {"dns", dns_ ? dns_->count() : 0}});
    if (path == "/service" && get)
        return send(res, 200, world_.service().state_json());
    if (path == "/shutdown" && post) {
        // Called before the reply is filled in, so the callback has to return for the client to
        // get its answer.
        shutdown_();
        return send(res, 200, {{"shutdown", true}});
    }
    if (path == "/" && get)
        return send(res, 200,
                    {{"endpoints",
                      {"GET /requests?since=N&wait_ms=T", "POST /reset", "GET /state",
                       "POST /state {\"signed_on\": bool}", "POST /shutdown", "GET /directory?since=N",
                       "GET /counts", "GET /service"}}});
    return error(res, 404, "no control call " + req.method + " " + path);
}

} // namespace hsim
