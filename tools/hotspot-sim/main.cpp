// hotspot-sim - a simulated hotspot world on loopback: the alive endpoint,
// a captive portal, the service and log hosts over HTTPS with a test CA,
// and the directory as a DNS server.
// Prints one line of JSON once it serves, then serves until SIGTERM, SIGINT
// or a shutdown call on the control endpoint.
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <pthread.h>
#include <random>
#include <string>
#include <unistd.h>

#include "certs.h"
#include "control.h"
#include "directory.h"
#include "dns_server.h"
#include "listener.h"
#include "ready.h"
#include "record.h"
#include "scenario.h"
#include "service.h"
#include "world.h"

namespace fs = std::filesystem;
using namespace hsim;

namespace {

const char usage[] =
    "usage: hotspot-sim --scenario FILE [--address 127.X.Y.Z] [--state FILE] [--dir DIR] [--log] [--check]\n"
    "  --scenario FILE  the world to play (see tools/hotspot-sim/README.md)\n"
    "  --address A      the loopback address of every listener (default: one at random)\n"
    "  --state FILE     also write the ready line to FILE\n"
    "  --dir DIR        keep the CA and the env file in DIR (default: a temp folder, removed at exit)\n"
    "  --log            one line per request on stderr\n"
    "  --check          load the scenario, report, and exit\n";

struct Options {
    std::string scenario, address, state, dir;
    bool log = false, check = false;
};

[[noreturn]] void usage_error(const std::string &what)
{
    fprintf(stderr, "hotspot-sim: %s\n%s", what.c_str(), usage);
    exit(2);
}

Options parse_options(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage_error(a + " needs a value");
            return argv[++i];
        };
        if (a == "--scenario")
            o.scenario = value();
        else if (a == "--address")
            o.address = value();
        else if (a == "--state")
            o.state = value();
        else if (a == "--dir")
            o.dir = value();
        else if (a == "--log")
            o.log = true;
        else if (a == "--check")
            o.check = true;
        else if (a == "--help" || a == "-h") {
            fputs(usage, stdout);
            exit(0);
        } else
            usage_error("unknown option " + a);
    }
    if (o.scenario.empty())
        usage_error("--scenario is required");
    if (!o.address.empty()) {
        in_addr in;
        if (inet_pton(AF_INET, o.address.c_str(), &in) != 1 || (ntohl(in.s_addr) >> 24) != 127)
            usage_error("--address " + o.address + " is not a loopback address (127.0.0.0/8)");
    }
    return o;
}

// random_address - 127.X.Y.Z away from 127.0.0.0/16, where the machine's own
// loopback services live.
std::string random_address()
{
    std::random_device rd;
    std::uniform_int_distribution<int> x(16, 250), y(0, 255), z(1, 254);
    return "127." + std::to_string(x(rd)) + "." + std::to_string(y(rd)) + "." + std::to_string(z(rd));
}

void write_file(const std::string &path, const std::string &data)
{
    // Written aside and renamed, so a reader never sees half a file. The
    // side file is made new: one that stood there (a FIFO) could hold the
    // write for ever.
    const std::string tmp = path + ".tmp";
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (size_t done = 0; ok && done < data.size();) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    int err = errno;
    if (fd >= 0 && close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok)
        throw std::runtime_error("cannot write " + tmp + ": " + strerror(err));
    if (rename(tmp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot write " + path + ": " + strerror(errno));
}

std::string make_temp_dir()
{
    const char *base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/hotspot-sim.XXXXXX";
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot make a folder below " + tmpl + ": " + strerror(errno));
    return tmpl;
}

[[noreturn]] void bind_failed(const BindError &e, int port)
{
    if (e.error == EACCES && port < 1024)
        fprintf(stderr,
                "hotspot-sim: %s: port %d needs root or CAP_NET_BIND_SERVICE "
                "(./run sim runs the simulator in a private network namespace, where it may)\n",
                e.what(), port);
    else
        fprintf(stderr, "hotspot-sim: %s\n", e.what());
    exit(1);
}

int run(const Options &opt)
{
    Scenario scenario;
    try {
        scenario = load_scenario(opt.scenario);
    } catch (const ScenarioError &e) {
        fprintf(stderr, "hotspot-sim: %s\n", e.what());
        return 2;
    }

    std::unique_ptr<Certificates> certs;
    try {
        certs = std::make_unique<Certificates>(scenario);
    } catch (const ScenarioError &e) {
        fprintf(stderr, "hotspot-sim: %s\n", e.what());
        return 2;
    }
    if (opt.check) {
        printf("scenario %s: portal %s, alive host %s, service %s, directory %s (%zu networks, %zu credentials)\n",
               scenario.name.c_str(), portal_kind_name(scenario.portal.kind), scenario.alive.host.c_str(),
               scenario.service.url().c_str(), scenario.directory.zone.c_str(), scenario.directory.networks.size(),
               scenario.directory.credentials.size());
        return 0;
    }

    Record record;
    Directory directory(scenario.directory);
    Service service(scenario, &directory);
    World world(scenario, record, service, opt.log);
    Control control(world, record, [] { kill(getpid(), SIGTERM); });
    auto world_handler = [&world](const httplib::Request &req, httplib::Response &res, Connection &c) {
        world.handle(req, res, c);
    };
    auto control_handler = [&control](const httplib::Request &req, httplib::Response &res, Connection &c) {
        control.handle(req, res, c);
    };

    // Every listener on one loopback address; with the address left to us,
    // one that is taken makes us try another.
    std::unique_ptr<Listener> http, https, ctl;
    std::unique_ptr<DnsServer> dns;
    for (int attempt = 0;; attempt++) {
        const std::string address = opt.address.empty() ? random_address() : opt.address;
        http = std::make_unique<Listener>("http", address, scenario.listen.http_port, nullptr, world_handler);
        https = std::make_unique<Listener>("https", address, scenario.listen.https_port,
                                           certs->server_context(), world_handler);
        ctl = std::make_unique<Listener>("control", address, 0, nullptr, control_handler);
        dns = std::make_unique<DnsServer>(directory, scenario.directory.port, opt.log);
        Listener *current = http.get();
        try {
            http->bind();
            current = https.get();
            https->bind();
            current = ctl.get();
            ctl->bind();
            current = nullptr;
            dns->bind(address);
            break;
        } catch (const BindError &e) {
            if (e.error != EADDRINUSE || !opt.address.empty() || attempt >= 32)
                bind_failed(e, current ? current->port() : dns->wanted_port());
        }
    }
    world.attach(*http, *https);
    control.attach_directory(*dns);

    // From here on the stop signals wait for the sigwait below: every
    // thread made later inherits the mask, and the temp folder is removed.
    // Until here they end the process at once, whatever it waits for.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::string dir = opt.dir;
    const bool temp_dir = dir.empty();
    Ready ready;
    try {
        if (temp_dir)
            dir = make_temp_dir();
        else
            fs::create_directories(dir);
        dir = fs::absolute(dir).lexically_normal().string();
        ready.address = http->address();
        ready.http_port = http->port();
        ready.https_port = https->port();
        ready.control_port = ctl->port();
        ready.dns_port = dns->port();
        ready.dir = dir;
        ready.ca_file = dir + "/ca.pem";
        ready.env_file = dir + "/env.sh";
        const Env env = client_env(scenario, ready);
        write_file(ready.ca_file, certs->ca_pem());
        write_file(ready.env_file, env_file_text(env));

        http->start();
        https->start();
        ctl->start();
        dns->start();
        const std::string line = ready_json(scenario, ready, env).dump();
        if (!opt.state.empty())
            write_file(opt.state, line + "\n");
        printf("%s\n", line.c_str());
        fflush(stdout);
    } catch (const std::exception &e) {
        fprintf(stderr, "hotspot-sim: %s\n", e.what());
        return 1;
    }

    int sig = 0;
    sigwait(&stop_signals, &sig);

    // The world first, then the control endpoint, whose shutdown answer is
    // still being written; a control call waiting for requests ends now.
    record.stop_waits();
    http->stop();
    https->stop();
    dns->stop();
    ctl->stop();
    if (temp_dir) {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    if (!opt.state.empty())
        unlink(opt.state.c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options opt = parse_options(argc, argv);

    // Writes to a closed socket fail instead of killing.
    signal(SIGPIPE, SIG_IGN);

    try {
        return run(opt);
    } catch (const std::exception &e) {
        fprintf(stderr, "hotspot-sim: %s\n", e.what());
        return 1;
    }
}
