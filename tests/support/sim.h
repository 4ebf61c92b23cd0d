/*
 * sim.h - hotspot-sim for tests: start it with a scenario, wait for its
 * ready line, hand its client environment to the code under test, read the
 * requests it saw, set the signed-on state, stop it. Plain HTTP helpers for
 * talking to it directly.
 *
 * The simulator serves the alive host on port 80 of its own loopback
 * address. Where this process may not bind port 80 (not root, no
 * CAP_NET_BIND_SERVICE), starting a simulator first moves this process into
 * a private user and network namespace of its own (loopback up), so the
 * test, the simulator and any program the test runs share a network that
 * touches nothing on the machine. That must happen before the process makes
 * threads; FV_SIM_PRIVATE_NET=1 asks for it even where it is not needed.
 *
 * Errors (the simulator does not start, a control call fails) throw
 * std::runtime_error with what the simulator said, which GoogleTest
 * reports as the test's failure.
 */
#ifndef FV_TEST_SIM_H
#define FV_TEST_SIM_H

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fvtest {

using SimHeaders = std::vector<std::pair<std::string, std::string>>;

/* SimRequest - one request as the simulator recorded it, bytes exact. */
struct SimRequest {
    uint64_t seq = 0;          /* from 1; a reset does not start again */
    std::string listener;      /* "http" or "https" */
    std::string local, remote; /* "address:port" */
    std::string server_name;   /* https: the name the client asked for */
    std::string method, target, version;
    std::string url;           /* full URL as requested, host and query */
    std::string host;          /* lower case, no port */
    SimHeaders headers;        /* as sent, in order */
    std::string body;
    std::string answer;        /* what the simulator made of it */
    int status = 0;            /* status answered; 0: none (held) */

    /* header - the first value of the named field (any case). */
    std::optional<std::string> header(std::string_view name) const;
    /* header_names - the field names in order. */
    std::vector<std::string> header_names() const;
};

/* SimService - what the simulated service keeps, bytes exact. */
struct SimService {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    struct Registration {
        std::string uuid, key, type, document, result; /* key: Base64 of the 32 bytes */
        Pairs elements, properties;
    };
    struct Rejected {
        std::string request, identity, why;
    };
    std::vector<Registration> registrations;
    std::map<std::string, std::map<std::string, std::string>> items; /* lower-case UUID, name */
    Pairs logs;                                                      /* UUID, log text */
    std::vector<Rejected> rejected;
};

struct SimOptions {
    std::string binary;            /* default: sim_binary() */
    std::string address;           /* default: one the simulator picks */
    std::vector<std::string> args; /* further options of hotspot-sim */
};

/* sim_binary - $FV_HOTSPOT_SIM, else FV_HOTSPOT_SIM_PATH as the build
 * defines it, else tools/hotspot-sim/hotspot-sim below FV_BINARY_DIR. */
std::string sim_binary();

/* sim_scenario - the path of a shipped scenario ("redirect-302"). */
std::string sim_scenario(const std::string &name);

/* sim_private_network - enters the private namespaces when port 80 needs
 * them (see above); once per process. Sim::start calls it. */
void sim_private_network();

class Sim {
public:
    Sim() = default;
    explicit Sim(const std::string &scenario, const SimOptions &options = {});
    ~Sim();
    Sim(const Sim &) = delete;
    Sim &operator=(const Sim &) = delete;

    /* start - runs the simulator on the scenario file and waits for its
     * ready line. */
    void start(const std::string &scenario, const SimOptions &options = {});

    /* stop - asks it to shut down and waits; its exit status (-1 when it had
     * to be killed or was not running). */
    int stop();

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    /* From the ready line. */
    const std::string &ready_line() const { return ready_line_; }
    const std::string &address() const { return address_; }
    int http_port() const { return http_port_; }
    int https_port() const { return https_port_; }
    int control_port() const { return control_port_; }
    const std::string &ca_file() const { return ca_file_; }
    const std::string &control_url() const { return control_url_; }
    /* host - a simulated host by role: "alive", "service", "log", "portal"
     * (empty when the world has none of that role). */
    std::string host(const std::string &role) const;

    /* The client environment: FV_RESOLVE, FV_CA_BUNDLE, FV_SERVICE_URL,
     * FV_ALIVE_HOST, FV_LOG_HOST_LABEL, FV_DNS_SERVERS, FV_DIRECTORY_ZONE. */
    const SimHeaders &env() const { return env_; }
    /* env_entries - as "NAME=value", for run_program. */
    std::vector<std::string> env_entries() const;
    /* export_env - setenv of every entry (the caller restores them). */
    void export_env() const;

    /* requests - the record, from number since on. */
    std::vector<SimRequest> requests(uint64_t since = 0);
    /* wait_request - waits (on the simulator's side, at most limit_ms) until
     * request number seq exists, and returns it; throws when it does not
     * come. */
    SimRequest wait_request(uint64_t seq, int limit_ms = 10000);
    /* reset - forgets the record; the number of the next request. */
    uint64_t reset();

    void set_signed_on(bool on);
    bool signed_on();

    /* service - what the service keeps now (GET /service). */
    SimService service();

    /* control - one call on the control endpoint; the answer's body.
     * Throws unless the status is 2xx. */
    std::string control(const std::string &method, const std::string &path, const std::string &body = "");

    /* stderr_text - what the simulator wrote on stderr so far (after stop,
     * all it wrote). */
    std::string stderr_text() const;

private:
    pid_t pid_ = -1;
    std::string dir_, last_stderr_;
    std::string ready_line_, address_, ca_file_, control_url_;
    int http_port_ = 0, https_port_ = 0, control_port_ = 0;
    SimHeaders env_, hosts_;
};

/* A plain HTTP answer. */
struct HttpAnswer {
    int status = 0;
    std::string reason;
    SimHeaders headers;
    std::string body;
    std::optional<std::string> header(std::string_view name) const;
};

/* http_exchange - connects to address:port, sends the request bytes as
 * they are and reads until the server closes (at most limit_ms). Returns
 * false with errno's value in *error when the connection cannot be made. */
bool http_exchange(const std::string &address, int port, const std::string &request,
                   std::string *answer, int *error = nullptr, int limit_ms = 10000);

/* parse_answer - status line, headers and body of a raw answer (the body
 * is what follows the head, whatever Content-Length says). */
HttpAnswer parse_answer(const std::string &raw);

/* http_get - an HTTP/1.0 GET of target with the Host field given, to
 * address:port; the parsed answer. Throws when no connection is made. */
HttpAnswer http_get(const std::string &address, int port, const std::string &host,
                    const std::string &target, const SimHeaders &headers = {});

} // namespace fvtest

#endif /* FV_TEST_SIM_H */
