// Running hotspot-sim for tests.
#include "tests/support/sim.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

// Runs the simulator as a child process and talks to it over plain HTTP/1.0. Sim::start first
// makes sure port 80 can be bound, then spawns the child with a temp folder and takes addresses,
// ports, environment and host names from the JSON line it prints. While pid_ is positive, the
// record, service, state and reset calls go through control(), which sends with http_exchange and
// splits the reply with parse_answer. stop() reaps the child, keeps its stderr text and removes
// the folder; it has to come before another start on the same object.
extern char **environ;

namespace fvtest {

using nlohmann::json;

namespace {

// How long the simulator may take to come up (sanitizer builds are slow)
// and to go down.
constexpr int ready_limit_ms = 30000;
constexpr int stop_limit_ms = 10000;

bool iequal(std::string_view a, std::string_view b)
{
    // Unequal lengths end it here, so the loop can index b with a's positions.
    if (a.size() != b.size())
        return false;
    // tolower is only defined for EOF and unsigned char values, so a plain char with its high bit
    // set has to be cast first.
    for (size_t i = 0; i < a.size(); i++)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The first match wins when a field is repeated. Sim::host uses this on hosts_ too, so role
// lookups also ignore case.
std::optional<std::string> find_header(const SimHeaders &headers, std::string_view name)
{
    for (const auto &[n, v] : headers)
        if (iequal(n, name))
            return v;
    return std::nullopt;
}

int64_t now_ms()
{
    // The steady clock does not jump when the wall clock is set, so deadlines built on it keep
    // their length.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The record carries each byte as one character U+0000 to U+00FF.
std::string bytes_of(const json &j)
{
    // Anything that is not a string, null included, becomes empty bytes, so callers can pass
    // optional fields straight in.
    const std::string text = j.is_string() ? j.get<std::string>() : std::string();
    std::string bytes;
    for (size_t i = 0; i < text.size(); i++) {
        auto c = static_cast<unsigned char>(text[i]);
        // In UTF-8, U+0080 to U+00FF are two bytes led by C2 or C3. For byte E9 the text holds C3
        // A9: (C3 & 03) << 6 gives C0, and A9 & 3F gives 29, together E9. ASCII takes the other
        // branch unchanged.
        if (c >= 0xc2 && c <= 0xc3 && i + 1 < text.size())
            bytes += static_cast<char>(((c & 0x03) << 6) | (text[++i] & 0x3f));
        else
            bytes += static_cast<char>(c);
    }
    return bytes;
}

SimRequest request_of(const json &j)
{
    // Fields read with at() must be present, or the json exception reaches the caller; those read
    // with value() fall back to a default when the key is missing.
    SimRequest r;
    r.seq = j.value("seq", uint64_t(0));
    r.listener = j.value("listener", "");
    r.local = j.value("local", "");
    r.remote = j.value("remote", "");
    r.server_name = bytes_of(j.value("server_name", json()));
    r.method = bytes_of(j.at("method"));
    r.target = bytes_of(j.at("target"));
    r.version = bytes_of(j.at("version"));
    r.url = bytes_of(j.at("url"));
    r.host = bytes_of(j.at("host"));
    for (const auto &h : j.at("headers"))
        r.headers.emplace_back(bytes_of(h.at(0)), bytes_of(h.at(1)));
    r.body = bytes_of(j.at("body"));
    r.answer = j.value("answer", "");
    // A status that is not a number, such as null, is stored as 0.
    r.status = j.at("status").is_number() ? j.at("status").get<int>() : 0;
    return r;
}

std::string read_text_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool may_bind_port_80()
{
    // The probe binds port 80 on a random 127.x.y.1 with x and y from 16 to 250, which makes a
    // clash with a listener on a common loopback address unlikely.
    std::random_device rd;
    std::uniform_int_distribution<int> octet(16, 250);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(80);
    sa.sin_addr.s_addr = htonl((127u << 24) | (unsigned(octet(rd)) << 16) | (unsigned(octet(rd)) << 8) | 1);
    int rc = bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    // close() may change errno, so the result of bind is saved first.
    int e = errno;
    close(fd);
    // EADDRINUSE counts as success: the address was taken, but the port was not refused for lack
    // of privilege, which would be EACCES.
    return rc == 0 || e == EADDRINUSE;
}

void write_proc(const char *path, const std::string &text)
{
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    // The whole text goes out in one write, because the kernel takes a uid_map or gid_map only as
    // a single write.
    bool ok = fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int e = errno;
    if (fd >= 0)
        close(fd);
    if (!ok)
        throw std::runtime_error(std::string("sim: cannot write ") + path + ": " + strerror(e));
}

} // namespace

std::optional<std::string> SimRequest::header(std::string_view name) const
{
    return find_header(headers, name);
}

std::vector<std::string> SimRequest::header_names() const
{
    std::vector<std::string> names;
    for (const auto &h : headers)
        names.push_back(h.first);
    return names;
}

std::optional<std::string> HttpAnswer::header(std::string_view name) const
{
    // Same lookup as SimRequest::header: any case, first match, nullopt when absent.
    return find_header(headers, name);
}

std::string sim_binary()
{
    // A variable that is set but empty counts as unset.
    if (const char *env = getenv("FV_HOTSPOT_SIM"); env && *env)
        return env;
#if defined(FV_HOTSPOT_SIM_PATH)
    return FV_HOTSPOT_SIM_PATH;
#elif defined(FV_BINARY_DIR)
    return FV_BINARY_DIR "/tools/hotspot-sim/hotspot-sim";
#else
    throw std::runtime_error("sim: where is hotspot-sim? set FV_HOTSPOT_SIM");
#endif
}

std::string sim_scenario(const std::string &name)
{
#if defined(FV_SOURCE_DIR)
    return FV_SOURCE_DIR "/tools/hotspot-sim/scenarios/" + name + ".json";
#else
    (void)name;
    throw std::runtime_error("sim: the source folder is not known to this program");
#endif
}

void sim_private_network()
{
    // Set only after the namespace is complete. When port 80 can be bound directly it stays false,
    // so the next start probes again.
    static bool entered = false;
    if (entered)
        return;
    const char *force = getenv("FV_SIM_PRIVATE_NET");
    if (!(force && strcmp(force, "1") == 0) && may_bind_port_80())
        return;

    // Root only needs a network namespace of its own; anyone else first
    // makes a user namespace in which they are root.
    const uid_t uid = geteuid();
    // Both ids are read before unshare, since inside a new user namespace they show as the
    // overflow id until the maps are written.
    const gid_t gid = getegid();
    // CLONE_NEWUSER together with CLONE_NEWNET creates the user namespace first, which gives an
    // ordinary user the rights needed to create the network one.
    int flags = CLONE_NEWNET | (uid == 0 ? 0 : CLONE_NEWUSER);
    if (unshare(flags) != 0) {
        int e = errno;
        throw std::runtime_error(
            std::string("sim: port 80 needs a private network namespace, and unshare failed: ") + strerror(e) +
            (e == EINVAL ? " (the process already runs threads: start the simulator first)"
                         : " (user namespaces are not available here)"));
    }
    if (uid != 0) {
        // The kernel refuses an unprivileged gid_map write until setgroups is denied, so this line
        // must come before gid_map.
        write_proc("/proc/self/setgroups", "deny");
        // The format is inside id, outside id, count: for uid 1000 the line "0 1000 1" makes that
        // one user root inside.
        write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    // A new network namespace starts with its loopback interface down, and nothing could connect
    // to 127.x addresses until it is up.
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr = {};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first and IFF_UP is added to them, so the other flags are kept.
    // Each step runs only if the one before it worked.
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 &&
              (ifr.ifr_flags |= IFF_UP, ioctl(s, SIOCSIFFLAGS, &ifr) == 0);
    int e = errno;
    if (s >= 0)
        close(s);
    if (!up)
        throw std::runtime_error(std::string("sim: cannot bring loopback up: ") + strerror(e));
    entered = true;
}

Sim::Sim(const std::string &scenario, const SimOptions &options)
{
    start(scenario, options);
}

Sim::~Sim()
{
    try {
        // stop() can throw, for example from a filesystem or memory error, and an exception
        // leaving a destructor would end the program.
        stop();
    } catch (...) {
    }
}

void Sim::start(const std::string &scenario, const SimOptions &options)
{
    if (running())
        throw std::runtime_error("sim: already running");
    // Must come before the spawn: the child inherits the namespaces this process is in at that
    // moment.
    sim_private_network();

    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/fv-sim.XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so afterwards tmpl holds the real folder name.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("sim: cannot make a temp folder: " + std::string(strerror(errno)));
    dir_ = tmpl;

    std::vector<std::string> argv = {options.binary.empty() ? sim_binary() : options.binary,
                                     "--scenario", scenario, "--dir", dir_ + "/world"};
    if (!options.address.empty()) {
        argv.push_back("--address");
        argv.push_back(options.address);
    }
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    // These pointers point into argv's strings, so argv must not grow or change from here until
    // posix_spawn returns.
    std::vector<char *> args;
    for (auto &a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 puts on
    // descriptor 1 does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("sim: pipe: " + std::string(strerror(errno)));
    const std::string err_path = dir_ + "/stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write end has to be closed, or read would not report end of output when the
    // child dies before its ready line.
    close(out[1]);
    // posix_spawn returns the error number itself, which is why strerror gets rc and not errno.
    if (rc != 0) {
        close(out[0]);
        throw std::runtime_error("sim: cannot run " + argv[0] + ": " + strerror(rc));
    }
    pid_ = pid;

    // The ready line, or the end of the simulator's output.
    std::string line;
    const int64_t deadline = now_ms() + ready_limit_ms;
    bool eof = false;
    // One read may bring only part of the line, so pieces are collected until a newline, end of
    // output or the deadline.
    while (line.find('\n') == std::string::npos && !eof) {
        pollfd p = {out[0], POLLIN, 0};
        int left = static_cast<int>(deadline - now_ms());
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char buf[4096];
        ssize_t n = read(out[0], buf, sizeof(buf));
        if (n > 0)
            line.append(buf, static_cast<size_t>(n));
        else
            eof = true;
    }
    close(out[0]);
    if (line.find('\n') == std::string::npos) {
        // ready_line_ is still empty here, so stop() skips the control call and sends SIGTERM. It
        // also fills last_stderr_, which the message below needs, so it has to run first.
        int status = stop();
        throw std::runtime_error("sim: hotspot-sim did not get ready (exit status " + std::to_string(status) +
                                 "): " + last_stderr_);
    }
    // From here on stop() asks for a shutdown over the control port, using the address and port
    // set just below.
    ready_line_ = line.substr(0, line.find('\n'));

    json ready = json::parse(ready_line_);
    address_ = ready["address"];
    http_port_ = ready["listeners"]["http"]["port"];
    https_port_ = ready["listeners"]["https"]["port"];
    control_port_ = ready["listeners"]["control"]["port"];
    ca_file_ = ready["ca_file"];
    control_url_ = ready["control_url"];
    // Cleared so that a restarted object does not keep entries of the earlier run.
    env_.clear();
    for (const auto &[name, value] : ready["env"].items())
        env_.emplace_back(name, value.get<std::string>());
    hosts_.clear();
    for (const auto &[role, name] : ready["hosts"].items())
        hosts_.emplace_back(role, name.get<std::string>());
}

int Sim::stop()
{
    int status = -1;
    if (pid_ > 0) {
        bool asked = false;
        if (!ready_line_.empty()) {
            try {
                control("POST", "/shutdown");
                asked = true;
            } catch (const std::exception &) {
            }
        }
        // The fallback when the child never became ready or the control call failed.
        if (!asked)
            kill(pid_, SIGTERM);
        // Wait for the exit without polling a clock: a pidfd is readable
        // once the process has ended.
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        bool ended = true;
        if (pidfd >= 0) {
            pollfd p = {pidfd, POLLIN, 0};
            ended = poll(&p, 1, stop_limit_ms) > 0;
            close(pidfd);
        }
        // The child has not been reaped yet, so pid_ still names it and cannot have been given to
        // another process.
        if (!ended)
            kill(pid_, SIGKILL);
        int ws = 0;
        while (waitpid(pid_, &ws, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal has no exit code and gives -1, as does one that ran past the
        // limit.
        status = ended && WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
        pid_ = -1;
        ready_line_.clear();
    }
    if (!dir_.empty()) {
        // The stderr file lies inside dir_, so it has to be read before the folder goes. A second
        // stop() finds dir_ empty and leaves last_stderr_ as it was.
        last_stderr_ = read_text_file(dir_ + "/stderr");
        std::error_code ec;
        // With an error_code, a failed removal is ignored instead of thrown.
        std::filesystem::remove_all(dir_, ec);
        dir_.clear();
    }
    return status;
}

std::string Sim::host(const std::string &role) const
{
    return find_header(hosts_, role).value_or("");
}

std::vector<std::string> Sim::env_entries() const
{
    std::vector<std::string> out;
    for (const auto &[name, value] : env_)
        out.push_back(name + "=" + value);
    return out;
}

void Sim::export_env() const
{
    // The last argument 1 makes setenv overwrite values that are already set.
    for (const auto &[name, value] : env_)
        setenv(name.c_str(), value.c_str(), 1);
}

std::string Sim::stderr_text() const
{
    // dir_ is set from start until stop, so a running simulator's file is read afresh on each
    // call; afterwards the saved copy is returned.
    return dir_.empty() ? last_stderr_ : read_text_file(dir_ + "/stderr");
}

std::string Sim::control(const std::string &method, const std::string &path, const std::string &body)
{
    if (!running())
        throw std::runtime_error("sim: not running");
    // HTTP/1.0 makes the server close after its answer, and that close is how http_exchange knows
    // the answer is complete.
    std::string request = method + " " + path + " HTTP/1.0\r\nHost: " + address_ + ":" +
                          std::to_string(control_port_) + "\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n";
    if (!body.empty())
        request += "Content-Type: application/json\r\n";
    request += "\r\n" + body;
    std::string raw;
    int error = 0;
    if (!http_exchange(address_, control_port_, request, &raw, &error, 70000))
        throw std::runtime_error("sim: control " + path + ": cannot connect: " + strerror(error));
    HttpAnswer a = parse_answer(raw);
    // An empty or cut-off head parses as status 0, so a call that got no answer within the limit
    // throws here too.
    if (a.status < 200 || a.status > 299)
        throw std::runtime_error("sim: control " + method + " " + path + ": status " + std::to_string(a.status) +
                                 ": " + a.body);
    return a.body;
}

std::vector<SimRequest> Sim::requests(uint64_t since)
{
    json j = json::parse(control("GET", "/requests?since=" + std::to_string(since)));
    std::vector<SimRequest> out;
    for (const auto &r : j["requests"])
        out.push_back(request_of(r));
    return out;
}

SimService Sim::service()
{
    json j = json::parse(control("GET", "/service"));
    SimService out;
    // Turns a JSON list of two-element arrays into pairs of bytes, keeping order and duplicates.
    auto pairs = [](const json &list) {
        SimService::Pairs p;
        for (const auto &e : list)
            p.emplace_back(bytes_of(e.at(0)), bytes_of(e.at(1)));
        return p;
    };
    for (const auto &r : j.at("registrations"))
        out.registrations.push_back({bytes_of(r.at("uuid")), r.value("key", ""), r.value("type", ""),
                                     bytes_of(r.at("document")), r.value("result", ""),
                                     pairs(r.at("elements")), pairs(r.at("properties"))});
    // Object keys arrive as plain strings, so they are wrapped in json() to go through the same
    // byte decoding as the values.
    for (const auto &[uuid, list] : j.at("items").items())
        for (const auto &[name, data] : list.items())
            out.items[bytes_of(json(uuid))][bytes_of(json(name))] = bytes_of(data);
    for (const auto &l : j.at("logs"))
        out.logs.emplace_back(bytes_of(l.at("uuid")), bytes_of(l.at("text")));
    for (const auto &r : j.at("rejected"))
        out.rejected.push_back({r.value("request", ""), bytes_of(r.at("identity")), bytes_of(r.at("why"))});
    return out;
}

SimRequest Sim::wait_request(uint64_t seq, int limit_ms)
{
    // The simulator holds this call open while it waits, so limit_ms has to stay below the 70000
    // ms that control() allows for an exchange.
    json j = json::parse(control("GET", "/requests?since=" + std::to_string(seq) +
                                            "&wait_ms=" + std::to_string(limit_ms)));
    // The reply may hold later requests as well, so the exact number is searched for.
    for (const auto &r : j["requests"])
        if (r.value("seq", uint64_t(0)) == seq)
            return request_of(r);
    throw std::runtime_error("sim: request " + std::to_string(seq) + " did not come within " +
                             std::to_string(limit_ms) + " ms");
}

uint64_t Sim::reset()
{
    return json::parse(control("POST", "/reset"))["next"].get<uint64_t>();
}

void Sim::set_signed_on(bool on)
{
    control("POST", "/state", on ? "{\"signed_on\": true}" : "{\"signed_on\": false}");
}

bool Sim::signed_on()
{
    return json::parse(control("GET", "/state"))["signed_on"].get<bool>();
}

bool http_exchange(const std::string &address, int port, const std::string &request, std::string *answer,
                   int *error, int limit_ms)
{
    answer->clear();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    // When socket() failed, connect is skipped and errno still holds the reason.
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0) {
        if (error)
            *error = errno;
        if (fd >= 0)
            close(fd);
        return false;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        // send may take only part of the data, so the loop goes on from sent. MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE that would kill the test.
        ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    // The limit covers the reading only; it starts once the request has been sent.
    const int64_t deadline = now_ms() + limit_ms;
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        int left = static_cast<int>(deadline - now_ms());
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        char buf[16384];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            break;
        answer->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (error)
        *error = 0;
    // True means only that a connection was made. After a timeout or a receive error, answer holds
    // whatever came before it, so callers have to check the parsed status.
    return true;
}

HttpAnswer parse_answer(const std::string &raw)
{
    HttpAnswer a;
    size_t end = raw.find("\r\n\r\n");
    // Without a blank line end is npos, and substr then takes the whole text as the head, leaving
    // the body empty.
    std::string head = raw.substr(0, end);
    a.body = end == std::string::npos ? std::string() : raw.substr(end + 4);
    std::istringstream lines(head);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first) {
            first = false;
            size_t sp = line.find(' ');
            if (sp != std::string::npos) {
                // For "HTTP/1.0 302 Found", sp is 8, atoi reads 302 and stops at the next space,
                // sp2 is 12, and the reason is "Found".
                a.status = atoi(line.c_str() + sp + 1);
                size_t sp2 = line.find(' ', sp + 1);
                a.reason = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
            }
            continue;
        }
        size_t colon = line.find(':');
        // Lines without a colon are dropped.
        if (colon == std::string::npos)
            continue;
        // Leading spaces are skipped; a field with nothing after the colon is kept with an empty
        // value.
        size_t v = line.find_first_not_of(' ', colon + 1);
        a.headers.emplace_back(line.substr(0, colon), v == std::string::npos ? "" : line.substr(v));
    }
    return a;
}

HttpAnswer http_get(const std::string &address, int port, const std::string &host, const std::string &target,
                    const SimHeaders &headers)
{
    // Host may differ from the address connected to, so a test can ask the simulator for any of
    // its host names without resolving them.
    std::string request = "GET " + target + " HTTP/1.0\r\nHost: " + host + "\r\n";
    for (const auto &[name, value] : headers)
        request += name + ": " + value + "\r\n";
    request += "\r\n";
    std::string raw;
    int error = 0;
    if (!http_exchange(address, port, request, &raw, &error))
        throw std::runtime_error("http_get " + host + target + ": cannot connect to " + address + ":" +
                                 std::to_string(port) + ": " + strerror(error));
    // Any status is returned as it is; unlike control(), an error status does not throw here.
    return parse_answer(raw);
}

} // namespace fvtest
