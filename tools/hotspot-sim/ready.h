/*
 * ready.h - what the simulator tells its users once it serves: one line of
 * JSON with the listeners, the CA file, the control URL and the client
 * environment (the FV_ settings that point the library at this world), and
 * the same environment as a shell file to source.
 */
#ifndef HSIM_READY_H
#define HSIM_READY_H

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "scenario.h"

namespace hsim {

struct Ready {
    std::string address; /* the loopback address of every listener */
    int http_port = 0, https_port = 0, control_port = 0;
    int dns_port = 0;     /* the directory's DNS server, UDP */
    std::string ca_file;  /* the CA in PEM */
    std::string dir;      /* the folder of the CA and the env file */
    std::string env_file; /* "export NAME='value'" lines */
};

using Env = std::vector<std::pair<std::string, std::string>>;

/* client_env - FV_RESOLVE (every simulated host on its ports),
 * FV_CA_BUNDLE, FV_SERVICE_URL, FV_ALIVE_HOST, FV_LOG_HOST_LABEL,
 * FV_DNS_SERVERS (the directory's server) and FV_DIRECTORY_ZONE. */
Env client_env(const Scenario &scenario, const Ready &ready);

/* ready_json - the ready line. */
nlohmann::json ready_json(const Scenario &scenario, const Ready &ready, const Env &env);

/* env_file_text - the environment as shell export lines. */
std::string env_file_text(const Env &env);

} // namespace hsim

#endif /* HSIM_READY_H */
