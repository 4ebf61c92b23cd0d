/*
 * control.h - the control endpoint, on a listener of its own so it is
 * never mistaken for the simulated world. JSON in and out:
 *
 *   GET  /requests[?since=N][&wait_ms=T]  the record (entries N and later;
 *        with wait_ms, waits up to T ms until entry N exists)
 *   POST /reset                           forgets the record
 *   GET  /state                           {"signed_on": ..., "online": ...}
 *   POST /state {"signed_on": true}       signs the device on or off
 *   POST /shutdown                        ends the simulator
 *   GET  /directory[?since=N]             the directory's record of queries
 *   GET  /counts                          exchanges and DNS queries since
 *        start-up: {"http": N, "https": N, "dns": N}
 *   GET  /service                         what the service keeps: registrations,
 *        items, logs, rejected signed requests
 */
#ifndef HSIM_CONTROL_H
#define HSIM_CONTROL_H

#include <functional>

#include "dns_server.h"
#include "listener.h"
#include "record.h"
#include "world.h"

namespace hsim {

class Control {
public:
    Control(World &world, Record &record, std::function<void()> shutdown)
        : world_(world), record_(record), shutdown_(std::move(shutdown))
    {
    }

    void handle(const httplib::Request &req, httplib::Response &res, Connection &conn);

    /* attach_directory - the DNS server whose record GET /directory gives. */
    void attach_directory(const DnsServer &dns) { dns_ = &dns; }

private:
    const DnsServer *dns_ = nullptr;
    World &world_;
    Record &record_;
    std::function<void()> shutdown_;
};

} // namespace hsim

#endif /* HSIM_CONTROL_H */
