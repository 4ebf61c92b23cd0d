/*
 * dns_server.h - the directory's DNS server: UDP on the simulator's
 * loopback address, one thread, every query answered by the directory and
 * recorded with what came of it (for a query without an entry, why), for
 * the control endpoint to hand out.
 */
#ifndef HSIM_DNS_SERVER_H
#define HSIM_DNS_SERVER_H

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "directory.h"

namespace hsim {

class DnsServer {
public:
    /* port as the directory section gives it: -1 is 53 when it can be had,
     * else any free port; 0 any free port. */
    DnsServer(Directory &directory, int port, bool log);
    ~DnsServer();
    DnsServer(const DnsServer &) = delete;
    DnsServer &operator=(const DnsServer &) = delete;

    /* bind - takes the UDP port on address; throws BindError. */
    void bind(const std::string &address);
    void start();
    void stop();

    const std::string &address() const { return address_; }
    int port() const { return bound_port_; }
    /* wanted_port - the port asked for, for messages. */
    int wanted_port() const { return port_ < 0 ? 53 : port_; }

    /* log_json - {"queries": [...], "next": N}, the queries numbered since
     * or later. */
    nlohmann::json log_json(uint64_t since) const;

    /* count - the queries received since start-up. */
    uint64_t count() const;

private:
    void serve();
    /* answer - the reply to msg (empty: none), recorded; *delay_ms how long
     * it is to wait. */
    std::string answer(const std::string &msg, const std::string &remote, int *delay_ms);

    Directory &directory_;
    int port_;
    bool log_;
    std::string address_;
    int bound_port_ = 0;
    int fd_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::chrono::steady_clock::time_point start_;
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> queries_;
    uint64_t next_ = 1;
};

} // namespace hsim

#endif /* HSIM_DNS_SERVER_H */
