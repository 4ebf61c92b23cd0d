/*
 * world.h - the simulated world behind the HTTP and HTTPS listeners: every
 * request is recorded and answered by host, as the scenario and the
 * signed-on state say.
 *
 *   - the portal's host (on its scheme) always gets the portal's pages;
 *   - not signed on, a portal holds up every other plain-HTTP request
 *     (redirect, page, meta-refresh, script); HTTPS hosts still answer,
 *     unless the portal intercepts HTTPS too;
 *   - not signed on, "no network" holds up everything: refused (nothing
 *     listens), closed (closed at once), stall (read, never answered);
 *   - online: /alive on the alive host (any stage but 3) and on the service
 *     host's plain-HTTP face (stage 3 only); the service and log hosts
 *     over HTTPS; anything else is a 404 that says what was missing.
 */
#ifndef HSIM_WORLD_H
#define HSIM_WORLD_H

#include <atomic>
#include <mutex>

#include "listener.h"
#include "portal.h"
#include "record.h"
#include "scenario.h"
#include "service.h"

namespace hsim {

class World {
public:
    World(const Scenario &scenario, Record &record, Service &service, bool log);

    /* attach - the listeners of the world, bound; sets up their behaviour
     * for the start-up state. */
    void attach(Listener &http, Listener &https);

    void handle(const httplib::Request &req, httplib::Response &res, Connection &conn);

    /* online - a device here reaches the service: signed on, or no portal. */
    bool online() const;
    bool signed_on() const { return signed_on_; }

    /* set_signed_on - changes the state; the listeners follow before it
     * returns. */
    void set_signed_on(bool on);

    const Scenario &scenario() const { return scenario_; }
    const Portal &portal() const { return portal_; }
    const Service &service() const { return service_; }

private:
    Reply route(const httplib::Request &req, const RequestHead &head, const std::string &body,
                const std::string &host, bool tls);
    void follow_state();

    const Scenario &scenario_;
    Record &record_;
    Service &service_;
    Portal portal_;
    bool log_;
    std::atomic<bool> signed_on_;
    std::mutex change_;
    Listener *http_ = nullptr;
    Listener *https_ = nullptr;
};

} // namespace hsim

#endif /* HSIM_WORLD_H */
