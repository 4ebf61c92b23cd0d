// The directory lookup end to end against the simulated directory (a
// fresh c-ares channel, the token, the query, the answer unwrapped and
// checked) beside a bare UDP round trip of the same query to the same
// server, and the set-up of a c-ares channel alone. Every answer is
// checked; one wrong answer fails the run.
#include "tests/support/sim.h"

#include "bench/ratio_report.h"

#include "base/settings.h"
#include "connect/crypto/crypto.h"
#include "connect/directory/directory.h"
#include "platform/system/system.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace {

const char kUuid[] = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
const char kKey[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const char kScript[] = "username=guest\x01password=guest-pass\x01" "form=#0";

struct Setup {
    std::string dir, scenario, error;
    fvtest::Sim sim;
    uint8_t *key = nullptr;
    size_t key_len = 0;

    Setup()
    {
        char tmpl[] = "/tmp/bench-directory.XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        scenario = dir + "/scenario.json";
        nlohmann::json world = {
            {"portal", {{"kind", "open"}}},
            {"directory",
             {{"devices", {{{"uuid", kUuid}, {"key", kKey}}}},
              {"networks", {{{"ssid", "CafeNet"}, {"script", kScript}}}}}}};
        std::ofstream(scenario) << world.dump();
        // The library's registry and debug log in the temp folder.
        setenv("FV_REGISTRY", (dir + "/registry.db").c_str(), 1);
        setenv("FV_TEMP", dir.c_str(), 1);
        key = b64_decode(kKey, strlen(kKey), &key_len);
        try {
            sim.start(scenario);
            for (const auto &[name, value] : sim.env())
                setenv(name.c_str(), value.c_str(), 1);
            settings_reload();
        } catch (const std::exception &e) {
            error = e.what();
        }
    }
    ~Setup()
    {
        sim.stop();
        fv_clear_free(key, key_len);
        std::filesystem::remove_all(dir);
    }
};

Setup &setup()
{
    static Setup s;
    return s;
}

void lookup_library(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    for (auto _ : state) {
        char *text = dns_script_lookup(kUuid, reinterpret_cast<const uint8_t *>("CafeNet"), 7, nullptr, 42, s.key);
        const bool ok = text && strcmp(text, kScript) == 0;
        fv_free(text);
        if (!ok) {
            state.SkipWithError("the lookup did not give the script");
            break;
        }
    }
}

// The same kind of query, made once, sent and answered over a plain UDP
// socket: the server's own work (token check, wrap) is in both.
void lookup_peer_udp(benchmark::State &state)
{
    Setup &s = setup();
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    uint8_t nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    char *name = nullptr;
    char kind_zone[DIR_NAME_MAX + 1];
    lookup_kind_zone(DIR_KIND_SCRIPT, settings()->directory_zone, kind_zone);
    if (lookup_name(kind_zone, kUuid, reinterpret_cast<const uint8_t *>("CafeNet"), 7, nullptr, 42, nullptr, s.key,
                    nonce, &name) != 0) {
        state.SkipWithError("no name");
        return;
    }
    std::string q = std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    for (size_t at = 0; at <= strlen(name);) {
        size_t dot = strcspn(name + at, ".");
        q += static_cast<char>(dot);
        q.append(name + at, dot);
        at += dot + 1;
    }
    q += std::string("\x00\x00\x10\x00\x01", 5);
    fv_free(name);

    int port = 53;
    for (const auto &[n, v] : s.sim.env())
        if (n == "FV_DNS_SERVERS")
            port = std::stoi(v.substr(v.rfind(':') + 1));
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, s.sim.address().c_str(), &sa.sin_addr);
    connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    for (auto _ : state) {
        char buf[600];
        send(fd, q.data(), q.size(), 0);
        pollfd p = {fd, POLLIN, 0};
        ssize_t n = poll(&p, 1, 5000) > 0 ? recv(fd, buf, sizeof(buf), 0) : -1;
        // An answer with one TXT record.
        if (n < 12 || buf[7] != 1) {
            state.SkipWithError("no answer from the directory");
            break;
        }
    }
    close(fd);
}

// What a fresh channel costs by itself: made with the lookup's options and
// servers, destroyed.
void channel_setup(benchmark::State &state)
{
    for (auto _ : state) {
        ares_channel channel = nullptr;
        struct ares_options options = {};
        options.flags = ARES_FLAG_IGNTC;
        options.timeout = 1;
        if (ares_init_options(&channel, &options, ARES_OPT_FLAGS | ARES_OPT_TIMEOUT) != ARES_SUCCESS ||
            ares_set_servers_ports_csv(channel, settings()->dns_servers) != ARES_SUCCESS) {
            state.SkipWithError("no channel");
            break;
        }
        ares_destroy(channel);
    }
}

} // namespace

BENCHMARK(lookup_library)->Name("lookup/library")->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(lookup_peer_udp)->Name("lookup/peer_udp")->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(channel_setup)->Name("channel/ares_init")->UseRealTime()->Unit(benchmark::kMicrosecond)->MinTime(1.0);

// Real time, not CPU time: most of a lookup is spent waiting for the
// server, which runs in another process.
void lookup_goal(fvbench::RatioReporter &r)
{
    const auto *ours = r.find("lookup", "library");
    const auto *peer = r.find("lookup", "peer_udp");
    const auto *channel = r.find("channel", "ares_init");
    const std::string goal = "at most 2x the bare round trip plus the set-up of a fresh c-ares "
                             "channel, token making and answer unwrapping included";
    if (!ours || !peer || !channel)
        return;
    if (ours->failed || peer->failed || channel->failed) {
        r.verdict(false, "lookup: a run failed", goal);
        return;
    }
    const double us = 1e-3, bound = 2 * peer->wall_ns + channel->wall_ns;
    char line[256];
    snprintf(line, sizeof(line),
             "lookup %.1f us; bare round trip %.1f us, channel set-up %.1f us: "
             "2 x %.1f + %.1f = %.1f us (wall; %.2fx the round trip)",
             ours->wall_ns * us, peer->wall_ns * us, channel->wall_ns * us, peer->wall_ns * us,
             channel->wall_ns * us, bound * us, ours->wall_ns / peer->wall_ns);
    r.verdict(ours->wall_ns <= bound, line, goal);
}

int main(int argc, char **argv)
{
    // Started before the benchmark library runs anything: the simulator
    // may need a private network namespace, which a process with threads
    // cannot enter.
    setup();
    return fvbench::run_with_ratios(argc, argv, {}, lookup_goal);
}
