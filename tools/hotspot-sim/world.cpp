// The simulated world: routing by host and the signed-on state.
#include "world.h"

#include <cstdio>

#include <httplib.h>

#include "alive.h"
#include "service.h"
#include "text.h"

namespace hsim {

namespace {

// chunked_body - body in chunks of at most 256 bytes and the last chunk.
std::string chunked_body(const std::string &body)
{
    // The size line is hexadecimal and counts only the piece, not its CRLF. A 600-byte body
    // becomes chunks of 256, 256 and 88 bytes, headed "100", "100" and "58". An empty body skips
    // the loop and yields only the closing zero chunk.
    std::string out;
    char size[16];
    for (size_t at = 0; at < body.size(); at += 256) {
        const std::string piece = body.substr(at, 256);
        snprintf(size, sizeof(size), "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

World::World(const Scenario &scenario, Record &record, Service &service, bool log)
    : scenario_(scenario), record_(record), service_(service), portal_(scenario.portal), log_(log),
      signed_on_(scenario.signed_on)
{
}

// Reads the atomic without change_, so follow_state can call it while set_signed_on holds that
// lock.
bool World::online() const
{
    return scenario_.portal.kind == PortalKind::open || signed_on_;
}

void World::attach(Listener &http, Listener &https)
{
    http_ = &http;
    https_ = &https;
    portal_.set_ports(http.port(), https.port());
    if (scenario_.portal.kind == PortalKind::closed) {
        // The callback asks online() at each call, so a later sign-on takes effect without setting
        // it again. It captures this, so the world must outlive its use by the listeners.
        auto admission = [this] { return online() ? Admission::serve : Admission::close; };
        http.set_admission(admission);
        https.set_admission(admission);
    }
    follow_state();
}

// Does nothing until attach has stored both listeners; attach then calls it to apply the start-up
// state.
void World::follow_state()
{
    if (scenario_.portal.kind == PortalKind::refused && http_ && https_) {
        http_->set_listening(online());
        https_->set_listening(online());
    }
}

void World::set_signed_on(bool on)
{
    // Held across both steps, so that two concurrent changes cannot leave the listeners matching
    // the older state.
    std::lock_guard<std::mutex> lock(change_);
    signed_on_ = on;
    follow_state();
}

Reply World::route(const httplib::Request &req, const RequestHead &head, const std::string &body,
                   const std::string &host, bool tls)
{
    const std::string path = target_path(head.target);
    const ServiceConfig &service = scenario_.service;

    // Tested before the signed-on state, so the portal's own pages stay reachable both before and
    // after sign-on.
    if (portal_.serves(host, tls))
        return portal_.page(req, path);
    // HTTPS that the portal does not intercept falls through to the host checks below, even when
    // not signed on.
    if (!online()) {
        if (scenario_.portal.has_portal() && (!tls || scenario_.portal.intercept_https))
            return portal_.intercept();
        if (scenario_.portal.kind == PortalKind::stall) {
            Reply r;
            r.stall = true;
            r.answer = "no network: stall";
            return r;
        }
    }
    if (!tls && path == "/alive" && (host == scenario_.alive.host || host == service.host)) {
        // The stage decides the host: 3 goes to the service host, every
        // other to the alive host. A request at the wrong one is a fault of
        // the client, shown as such.
        std::optional<long> stage = alive_stage(head.target);
        // A missing stage counts as not 3, so it is accepted on the alive host and gets "stage
        // none" on the service host.
        const bool stage3 = stage && *stage == 3;
        if (stage3 != (host == service.host))
            return not_found("alive: stage " + (stage ? std::to_string(*stage) : std::string("none")) +
                             " does not belong to host " + host);
        return alive_reply(scenario_.alive, head.target);
    }
    if (tls && (host == service.host || host == service.log_host()))
        return service_.reply(host, head, body, path, portal_.base_url());
    return not_found("no page " + path + " on host \"" + host + "\" over " + (tls ? "https" : "http"));
}

void World::handle(const httplib::Request &req, httplib::Response &res, Connection &conn)
{
    const std::string_view bytes = conn.request_bytes();
    std::optional<RequestHead> parsed = parse_head(bytes);
    RequestHead head;
    std::string body = req.body;
    if (parsed) {
        head = std::move(*parsed);
        // Takes the bytes after the head as they came in, in place of the body cpp-httplib parsed.
        body = bytes.substr(head.length);
    } else {
        // Not expected once cpp-httplib has taken the request; the parsed
        // form stands in.
        head.method = req.method;
        head.target = req.target;
        head.version = req.version;
    }
    const std::string host = target_host(head);
    Reply reply = route(req, head, body, host, conn.tls());

    RecordEntry entry;
    entry.listener = conn.listener();
    entry.local = conn.local();
    entry.remote = conn.remote();
    entry.server_name = conn.server_name();
    entry.url = request_url(head, conn.tls() ? "https" : "http");
    entry.host = host;
    entry.body = std::move(body);
    entry.answer = reply.answer;
    // Status 0 marks a stalled request in the record, since no response is sent for it.
    entry.status = reply.stall ? 0 : reply.status;
    // Moved only now because the URL above is still built from head; the log line below reads
    // entry.head instead.
    entry.head = std::move(head);
    if (log_)
        fprintf(stderr, "hotspot-sim: %s %s %s -> %s (%s)\n", entry.listener.c_str(),
                entry.head.method.c_str(), entry.url.c_str(),
                reply.stall ? "held" : std::to_string(reply.status).c_str(), reply.answer.c_str());
    record_.add(std::move(entry));

    // The state changes after the request is recorded but before its response is filled in, so the
    // listeners have already followed by then.
    if (reply.signed_on)
        set_signed_on(*reply.signed_on);
    if (reply.stall) {
        conn.stall();
        return;
    }
    res.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        res.set_header(name, value);
    // The exchange runs outside cpp-httplib's server loop, whose content
    // providers it cannot use: the chunks are written here.
    res.set_content(reply.chunked ? chunked_body(reply.body) : reply.body, reply.content_type);
    // The body already carries its chunk framing; without this header the client would take the
    // size lines for content.
    if (reply.chunked)
        res.set_header("Transfer-Encoding", "chunked");
}

} // namespace hsim
