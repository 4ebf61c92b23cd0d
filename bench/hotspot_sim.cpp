// hotspot-sim: its start-up (launch to ready line) beside launching the same
// program to do nothing (--help), and 1000 alive checks in a row, each on a
// fresh HTTP/1.0 connection as the library makes them, beside the same 1000
// round trips to a bare loopback server in this process. Every answer is
// checked; one wrong answer fails the run.
#include "tests/support/sim.h"

#include "bench/ratio_report.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <limits.h>
#include <netinet/in.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Sets both the length of a run in alive_checks and the items counted per iteration; the benchmark
// names and the goal text spell out 1000 themselves, so a new value must be carried there too.
constexpr int checks = 1000;

// The simulator beside this program in the build tree, and a scenario of
// an open world in a temp file.
struct Setup {
    std::string binary, scenario;

    Setup()
    {
        char exe[PATH_MAX];
        // readlink adds no NUL, so one byte is held back for it; a failed call gives -1 and leaves
        // an empty path.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
        exe[n > 0 ? n : 0] = 0;
        std::string dir(exe);
        dir = dir.substr(0, dir.rfind('/'));
        binary = dir + "/../tools/hotspot-sim/hotspot-sim";
        char tmpl[] = "/tmp/bench-hotspot-sim.XXXXXX.json";
        // The 5 is the length of ".json", which stays in place while mkstemps rewrites the X's in
        // tmpl itself, hence a writable array.
        int fd = mkstemps(tmpl, 5);
        const char open_world[] = "{\"portal\": {\"kind\": \"open\"}}\n";
        if (fd < 0 || write(fd, open_world, sizeof(open_world) - 1) < 0)
            perror("bench: scenario");
        close(fd);
        scenario = tmpl;
    }
    ~Setup() { unlink(scenario.c_str()); }
};

// Built at the first call and kept until exit, so the simulator benchmarks share one scenario
// file.
Setup &setup()
{
    static Setup s;
    return s;
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The request the library's alive check makes at stage 1.
std::string alive_request(unsigned id)
{
    char target[128];
    snprintf(target, sizeof(target), "/alive?id=%04x&s=6361666520776966&b=00:11:22:33:44:55&q=42&a=1", id);
    return std::string("GET ") + target +
           " HTTP/1.0\r\nHost: alive.fv.test\r\n"
           "User-Agent: Ferravel-Agent/3.0.129 (Linux - 6f1c3a52-7d0e-4b8a-9c21-5e4d3b2a1f00) varnoe_wispr1\r\n"
           "X-FV-FVNET: 1\r\n\r\n";
}

// alive_checks - 1000 checks against address:80; false at the first answer
// that is not the alive tag with the id.
bool alive_checks(const std::string &address, int port, std::string *why)
{
    for (int i = 0; i < checks; i++) {
        // An odd factor modulo 65536 gives a different id for each check and keeps it within four
        // hex digits: i = 9 gives 71271, masked to 5735, sent as 1667.
        const unsigned id = static_cast<unsigned>(i * 7919) & 0xffff;
        std::string raw;
        int error = 0;
        if (!fvtest::http_exchange(address, port, alive_request(id), &raw, &error)) {
            *why = "check " + std::to_string(i) + ": cannot connect: " + strerror(error);
            return false;
        }
        char want[40];
        // The whole body must match, id included, so an answer that belongs to another check is
        // caught as well as a malformed one.
        snprintf(want, sizeof(want), "<alive id=\"%04x\" notify=\"0\"/>", id);
        fvtest::HttpAnswer a = fvtest::parse_answer(raw);
        if (a.status != 200 || a.body != want) {
            *why = "check " + std::to_string(i) + ": answer " + raw;
            return false;
        }
    }
    return true;
}

void startup_sim(benchmark::State &state)
{
    fvtest::SimOptions options;
    options.binary = setup().binary;
    for (auto _ : state) {
        fvtest::Sim sim;
        auto t0 = std::chrono::steady_clock::now();
        try {
            sim.start(setup().scenario, options);
        } catch (const std::exception &e) {
            state.SkipWithError(e.what());
            break;
        }
        // Taken before stop(), so shutting the simulator down is not part of the start-up figure.
        state.SetIterationTime(seconds_since(t0));
        sim.stop();
    }
}

void startup_peer_exec(benchmark::State &state)
{
    const std::string binary = setup().binary;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::vector<char *> args = {const_cast<char *>(binary.c_str()), const_cast<char *>("--help"), nullptr};
        pid_t pid;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The help text goes to /dev/null to keep it out of the benchmark's own output.
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        int ws = 0;
        // The order matters: pid is set only if the spawn succeeded, and the exit status means
        // something only after a normal exit. The wait also puts the child's whole life, launch to
        // exit, into the measured time.
        if (rc != 0 || waitpid(pid, &ws, 0) < 0 || !WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
            state.SkipWithError("hotspot-sim --help failed");
            break;
        }
        state.SetIterationTime(seconds_since(t0));
    }
}

void alive_1000_sim(benchmark::State &state)
{
    fvtest::SimOptions options;
    options.binary = setup().binary;
    fvtest::Sim sim;
    try {
        // Started once outside the timed loop, so the iterations measure only the checks.
        sim.start(setup().scenario, options);
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return;
    }
    for (auto _ : state) {
        std::string why;
        if (!alive_checks(sim.address(), sim.http_port(), &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * checks);
}

// A bare server: accept, read the head, answer a fixed alive tag, close.
void alive_1000_peer_loopback(benchmark::State &state)
{
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    // sa goes in with port 0, which lets the kernel choose a free port; getsockname writes the
    // chosen port back into sa, where the client calls below read it.
    if (bind(lfd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 || listen(lfd, 128) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        state.SkipWithError("cannot listen on loopback");
        close(lfd);
        return;
    }
    std::atomic<bool> done{false};
    // The thread uses lfd and done by reference, so it must be joined before this function
    // returns. It serves one connection at a time, which is enough because alive_checks sends its
    // requests one after another.
    std::thread server([&] {
        while (!done) {
            int c = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string head;
            char buf[4096];
            ssize_t n;
            // The head may arrive in pieces, so reading goes on until the blank line, or until the
            // client closes or an error occurs.
            while (head.find("\r\n\r\n") == std::string::npos && (n = recv(c, buf, sizeof(buf), 0)) > 0)
                head.append(buf, static_cast<size_t>(n));
            size_t id = head.find("id=");
            // The id is the first query parameter, so the first "id=" is the right one:
            // "/alive?id=1667&s=..." gives 1667, echoed as alive_checks expects.
            std::string body = "<alive id=\"" + head.substr(id + 3, 4) + "\" notify=\"0\"/>";
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
            // that would end the benchmark.
            send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            close(c);
        }
    });
    for (auto _ : state) {
        std::string why;
        if (!alive_checks("127.0.0.1", ntohs(sa.sin_port), &why)) {
            state.SkipWithError(why.c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * checks);
    // The server thread is normally blocked in accept4 and cannot see the flag there. Setting it
    // first and then sending one more request wakes the thread, which answers, finds done set and
    // leaves its loop; in the other order it could block again and join would hang. A failed run
    // also comes through here.
    done = true;
    std::string ignored;
    fvtest::http_exchange("127.0.0.1", ntohs(sa.sin_port), alive_request(0), &ignored);
    server.join();
    close(lfd);
}

} // namespace

// Manual time makes the library use the SetIterationTime values, which both start-up benchmarks
// must therefore set in each completed iteration.
BENCHMARK(startup_sim)->Name("startup/sim")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(startup_peer_exec)->Name("startup/peer_exec")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
// Real time counts the waiting for a server that runs outside this thread.
BENCHMARK(alive_1000_sim)->Name("alive_1000/sim")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(alive_1000_peer_loopback)->Name("alive_1000/peer_loopback")->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {

// The goal is on the simulator alone: its start-up in wall time, and the
// 1000 checks run through without an error.
void sim_goal(fvbench::RatioReporter &r)
{
    const std::string goal = "The simulator starts in under 1 second and serves 1000 alive checks "
                             "in a row without error";
    // The two arguments are the halves of the registered name around the slash, so renaming a
    // benchmark means changing them here. If either result is missing, no verdict is given.
    const auto *start = r.find("startup", "sim");
    const auto *alive = r.find("alive_1000", "sim");
    if (!start || !alive)
        return;
    char line[256];
    // wall_ns is in nanoseconds: 250000000 prints as 250.0 ms and passes the 1e9 limit below. The
    // joined error string lives until snprintf returns, and a long one is cut to fit line.
    snprintf(line, sizeof(line), "start-up %.1f ms (wall)%s; 1000 alive checks %s",
             start->wall_ns / 1e6, start->failed ? " failed" : "",
             alive->failed ? ("failed: " + alive->error).c_str() : "served without error");
    r.verdict(!start->failed && start->wall_ns < 1e9 && !alive->failed, line, goal);
}

} // namespace

int main(int argc, char **argv)
{
    // No ratio goals are passed, so sim_goal alone gives the verdict and the peers serve as
    // reference figures.
    return fvbench::run_with_ratios(argc, argv, {}, sim_goal);
}
