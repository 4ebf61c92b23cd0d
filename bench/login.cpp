// A whole login against the simulator, by the form login and by WISPr:
// DEZedarurLogin from the first alive check to the logout URL, on the
// host's one session, each time on a portal that holds the device up again
// (the same exchanges every time: the blocked check forgets the logout
// URL, the notice check runs as on a new access point). Beside it, the
// peer: the
// same exchanges replayed bare, each request's bytes as the simulator
// recorded them sent over a fresh loopback connection (TLS with the
// simulator's CA where the login used HTTPS, resuming the session of the
// last handshake as the library's transport does) and each DNS query as one
// UDP round trip, in the same order, so the world changes as it did. The
// simulator counts the exchanges and queries of every login; each count
// must equal the minimum the scenario needs. Neither scenario has a wait
// the login must make (no refresh delay, no gateway delay).
#include "tests/support/sim.h"

#include <benchmark/benchmark.h>

#include "base/settings.h"
#include "connect/core/dezedarur.h"
#include "connect/core/session.h"
#include "platform/system/system.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

const char kUuid[] = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
const char kKey[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const char kSsid[] = "CafeNet";
const char kBssid[] = "0011223344ff";

struct Counts {
    uint64_t http = 0, https = 0, dns = 0;
    bool operator==(const Counts &o) const
    {
        return http == o.http && https == o.https && dns == o.dns;
    }
};

// One scenario: its world, the minimum of exchanges the login needs there
// and what it is measured as.
struct Kind {
    const char *name;
    const char *scenario;
    Counts minimum;
    const char *why;
};

const Kind kinds[] = {
    {"form", "login-dir-script", {4, 1, 1},
     "the notice check (intercepted), the login page the interception leads to, the form's POST, "
     "the check after sign-on, the service's logoff_info over HTTPS; the directory script"},
    {"wispr", "login-wispr", {2, 1, 1},
     "the notice check (intercepted, the gateway's Redirect in the page), the login POST over "
     "HTTPS, the check after sign-on (the LogoffURL comes with the reply); the directory script"},
};

Counts counts(fvtest::Sim &sim)
{
    json c = json::parse(sim.control("GET", "/counts"));
    return {c["http"].get<uint64_t>(), c["https"].get<uint64_t>(), c["dns"].get<uint64_t>()};
}

Counts minus(const Counts &a, const Counts &b)
{
    return {a.http - b.http, a.https - b.https, a.dns - b.dns};
}

// One exchange of a login, to replay.
struct Exchange {
    bool tls = false;
    bool dns = false;
    std::string bytes; // the request, or the DNS query message
    std::string server_name;
};

struct World {
    std::string dir, error;
    fvtest::Sim sim;
    fv_session *session = nullptr;
    std::vector<Exchange> exchanges; // of one login, in order
    Counts per_login;
    double login_ns = 0, cold_ns = 0, peer_ns = 0; // mean wall time per iteration
    SSL_CTX *tls = nullptr;
    SSL_SESSION *resume = nullptr;
    int dns_port = 53;

    ~World()
    {
        DEZedarurDeinit(session);
        SSL_SESSION_free(resume);
        if (tls)
            SSL_CTX_free(tls);
        sim.stop();
    }
};

std::map<std::string, std::unique_ptr<World>> &worlds()
{
    static std::map<std::string, std::unique_ptr<World>> w;
    return w;
}

std::string temp_root()
{
    static std::string dir = [] {
        char tmpl[] = "/tmp/bench-login.XXXXXX";
        std::string d = mkdtemp(tmpl) ? tmpl : "/tmp";
        setenv("FV_REGISTRY", (d + "/registry.db").c_str(), 1);
        setenv("FV_TEMP", d.c_str(), 1);
        return d;
    }();
    return dir;
}

void new_session(World &w)
{
    static const uint8_t type[16] = {};
    DEZedarurDeinit(w.session);
    w.session = DEZedarurInit("Linux", kUuid, kKey, type, nullptr, 0);
}

int login(World &w)
{
    return DEZedarurLogin(w.session, reinterpret_cast<const uint8_t *>(kSsid),
                          static_cast<int>(strlen(kSsid)), kBssid);
}

// dns_query - the query message for name (TXT, class IN, recursion
// desired), as a resolver sends it.
std::string dns_query(const std::string &name)
{
    std::string q("\x4b\x1d\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    for (size_t at = 0; at < name.size();) {
        size_t dot = name.find('.', at);
        if (dot == std::string::npos)
            dot = name.size();
        q += static_cast<char>(dot - at);
        q += name.substr(at, dot - at);
        at = dot + 1;
    }
    q += std::string("\x00\x00\x10\x00\x01", 5);
    return q;
}

// record - one login's exchanges from the simulator's record, in the order
// they came (HTTP by sequence, DNS queries by time between them).
void record(World &w, uint64_t since, uint64_t dns_since)
{
    std::vector<std::pair<double, Exchange>> all;
    json http = json::parse(w.sim.control("GET", "/requests?since=" + std::to_string(since)));
    for (const auto &r : http["requests"]) {
        Exchange e;
        e.tls = r["listener"] == "https";
        e.server_name = r.value("server_name", "");
        std::string bytes = r["method"].get<std::string>() + " " + r["target"].get<std::string>() +
                            " " + r["version"].get<std::string>() + "\r\n";
        for (const auto &h : r["headers"])
            bytes += h[0].get<std::string>() + ": " + h[1].get<std::string>() + "\r\n";
        bytes += "\r\n" + r["body"].get<std::string>();
        // The record carries bytes as Latin-1 characters: back to bytes.
        std::string raw;
        for (size_t i = 0; i < bytes.size(); i++) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c >= 0xc0 && i + 1 < bytes.size()) {
                raw += static_cast<char>(((c & 0x1f) << 6) | (bytes[++i] & 0x3f));
            } else {
                raw += static_cast<char>(c);
            }
        }
        e.bytes = raw;
        all.emplace_back(r["time_ms"].get<double>(), e);
    }
    json dns = json::parse(w.sim.control("GET", "/directory?since=" + std::to_string(dns_since)));
    for (const auto &q : dns["queries"]) {
        Exchange e;
        e.dns = true;
        e.bytes = dns_query(q["name"].get<std::string>());
        all.emplace_back(q["time_ms"].get<double>(), e);
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &[t, e] : all)
        w.exchanges.push_back(std::move(e));
}

// keep_session - the new-session callback: the ticket of the last
// handshake (TLS 1.3 sends it after the handshake) for the next one.
int keep_session(SSL *ssl, SSL_SESSION *session)
{
    World *w = static_cast<World *>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
    SSL_SESSION_free(w->resume);
    w->resume = session;
    return 1;
}

World *world(const Kind &kind)
{
    auto &all = worlds();
    auto it = all.find(kind.name);
    if (it != all.end())
        return it->second.get();
    auto w = std::make_unique<World>();
    World *p = w.get();
    all[kind.name] = std::move(w);
    temp_root();
    try {
        p->sim.start(fvtest::sim_scenario(kind.scenario));
        for (const auto &[name, value] : p->sim.env()) {
            setenv(name.c_str(), value.c_str(), 1);
            if (name == "FV_DNS_SERVERS")
                p->dns_port = std::stoi(value.substr(value.rfind(':') + 1));
        }
        settings_reload();
        p->tls = SSL_CTX_new(TLS_client_method());
        SSL_CTX_load_verify_locations(p->tls, p->sim.ca_file().c_str(), nullptr);
        SSL_CTX_set_verify(p->tls, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_app_data(p->tls, p);
        SSL_CTX_set_session_cache_mode(p->tls, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
        SSL_CTX_sess_set_new_cb(p->tls, keep_session);
        // One login to learn its exchanges.
        new_session(*p);
        json before = json::parse(p->sim.control("GET", "/directory"));
        const uint64_t dns_since = before["next"].get<uint64_t>();
        const uint64_t since = p->sim.reset();
        Counts c0 = counts(p->sim);
        int result = login(*p);
        p->per_login = minus(counts(p->sim), c0);
        if (result != 50)
            p->error = std::string(kind.scenario) + ": the login gave " + std::to_string(result);
        record(*p, since, dns_since);
    } catch (const std::exception &e) {
        p->error = e.what();
    }
    return p;
}

/* ---- The peer: bare round trips ---- */

// answer_complete - the answer in got is whole: its head and as many body
// bytes as its Content-Length says (without one, the server's close ends
// it), so a bare client need not wait for the close.
bool answer_complete(const std::string &got)
{
    size_t head = got.find("\r\n\r\n");
    if (head == std::string::npos)
        return false;
    std::string lower_head = got.substr(0, head);
    for (char &c : lower_head)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    size_t at = lower_head.find("\r\ncontent-length:");
    if (at == std::string::npos)
        return false;
    return got.size() >= head + 4 + strtoul(lower_head.c_str() + at + 17, nullptr, 10);
}

bool connect_to(const std::string &address, int port, int type, int *fd)
{
    *fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    return *fd >= 0 && connect(*fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
}

// replay - one exchange, to its end (the whole answer; a DNS answer is one
// datagram). false when no answer came.
bool replay(World &w, const Exchange &e)
{
    int fd = -1;
    char buf[65536];
    bool ok = false;
    if (e.dns) {
        if (connect_to(w.sim.address(), w.dns_port, SOCK_DGRAM, &fd) &&
            send(fd, e.bytes.data(), e.bytes.size(), 0) == static_cast<ssize_t>(e.bytes.size())) {
            pollfd p = {fd, POLLIN, 0};
            ok = poll(&p, 1, 5000) > 0 && recv(fd, buf, sizeof(buf), 0) >= 12;
        }
    } else if (!e.tls) {
        if (connect_to(w.sim.address(), w.sim.http_port(), SOCK_STREAM, &fd) &&
            send(fd, e.bytes.data(), e.bytes.size(), 0) == static_cast<ssize_t>(e.bytes.size())) {
            std::string got;
            ssize_t n;
            while (!answer_complete(got) && (n = recv(fd, buf, sizeof(buf), 0)) > 0)
                got.append(buf, static_cast<size_t>(n));
            ok = !got.empty();
        }
    } else if (connect_to(w.sim.address(), w.sim.https_port(), SOCK_STREAM, &fd)) {
        SSL *ssl = SSL_new(w.tls);
        SSL_set_fd(ssl, fd);
        SSL_set_tlsext_host_name(ssl, e.server_name.c_str());
        SSL_set1_host(ssl, e.server_name.c_str());
        if (w.resume)
            SSL_set_session(ssl, w.resume);
        if (SSL_connect(ssl) == 1 &&
            SSL_write(ssl, e.bytes.data(), static_cast<int>(e.bytes.size())) ==
                static_cast<int>(e.bytes.size())) {
            std::string got;
            int n;
            while (!answer_complete(got) && (n = SSL_read(ssl, buf, sizeof(buf))) > 0)
                got.append(buf, static_cast<size_t>(n));
            ok = !got.empty();
            // A connection freed without its shutdown marks its session
            // as not to be resumed.
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
    }
    if (fd >= 0)
        close(fd);
    return ok;
}

/* ---- The benchmarks ---- */

// ready_world - the kind's world, or none with the benchmark skipped.
World *ready_world(benchmark::State &state, const Kind &kind)
{
    World *w = world(kind);
    if (!w->error.empty()) {
        state.SkipWithError(w->error.c_str());
        return nullptr;
    }
    return w;
}

// run_login - the login on the host's kept session, or with cold on a
// session made just before it (nothing of an earlier login: no CA store
// built yet, no TLS session to resume).
void run_login(benchmark::State &state, const Kind &kind, bool cold)
{
    World *w = ready_world(state, kind);
    if (!w)
        return;
    double total_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w->sim.set_signed_on(false);
        if (cold)
            new_session(*w);
        Counts c0 = counts(w->sim);
        state.ResumeTiming();
        auto t0 = Clock::now();
        int result = login(*w);
        total_ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        state.PauseTiming();
        Counts c = minus(counts(w->sim), c0);
        state.ResumeTiming();
        if (result != 50 || !(c == w->per_login)) {
            state.SkipWithError("a login gave another result or other exchanges");
            break;
        }
    }
    (cold ? w->cold_ns : w->login_ns) = total_ns / static_cast<double>(state.iterations());
    state.counters["http"] = static_cast<double>(w->per_login.http + w->per_login.https);
    state.counters["dns"] = static_cast<double>(w->per_login.dns);
}

void run_peer(benchmark::State &state, const Kind &kind)
{
    World *w = ready_world(state, kind);
    if (!w)
        return;
    double total_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w->sim.set_signed_on(false);
        state.ResumeTiming();
        auto t0 = Clock::now();
        bool ok = true;
        for (const Exchange &e : w->exchanges)
            ok &= replay(*w, e);
        total_ns += std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        if (!ok) {
            state.SkipWithError("a replayed exchange got no answer");
            break;
        }
    }
    w->peer_ns = total_ns / static_cast<double>(state.iterations());
    state.counters["exchanges"] = static_cast<double>(w->exchanges.size());
}

void report()
{
    printf("\n%-6s %-26s %-26s %9s %14s %7s %17s\n", "login", "exchanges (http+https/dns)",
           "minimum of the scenario", "wall ms", "bare sum ms", "ratio", "new session ms");
    for (const Kind &k : kinds) {
        auto it = worlds().find(k.name);
        if (it == worlds().end() || !it->second->error.empty())
            continue;
        const World &w = *it->second;
        char got[40], need[40];
        snprintf(got, sizeof(got), "%llu+%llu / %llu", static_cast<unsigned long long>(w.per_login.http),
                 static_cast<unsigned long long>(w.per_login.https),
                 static_cast<unsigned long long>(w.per_login.dns));
        snprintf(need, sizeof(need), "%llu+%llu / %llu", static_cast<unsigned long long>(k.minimum.http),
                 static_cast<unsigned long long>(k.minimum.https),
                 static_cast<unsigned long long>(k.minimum.dns));
        printf("%-6s %-26s %-26s %9.3f %14.3f %6.2fx %11.3f (%.2fx)\n", k.name, got, need,
               w.login_ns / 1e6, w.peer_ns / 1e6, w.login_ns / w.peer_ns, w.cold_ns / 1e6,
               w.cold_ns / w.peer_ns);
        printf("       minimum: %s%s\n", k.why,
               w.per_login == k.minimum ? "" : "  (THE LOGIN MADE OTHER EXCHANGES)");
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (const Kind &k : kinds) {
        benchmark::RegisterBenchmark((std::string(k.name) + "_login/library").c_str(), run_login, k,
                                     false)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string(k.name) + "_login/library_new_session").c_str(),
                                     run_login, k, true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
        benchmark::RegisterBenchmark((std::string(k.name) + "_login/peer_bare_round_trips").c_str(),
                                     run_peer, k)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    report();
    benchmark::Shutdown();
    worlds().clear();
    std::filesystem::remove_all(temp_root());
    return 0;
}
