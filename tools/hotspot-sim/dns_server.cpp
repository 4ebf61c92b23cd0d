// The directory's DNS server.
#include "dns_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "dns_wire.h"
#include "listener.h"
#include "text.h"

namespace hsim {

using nlohmann::json;

// Answers directory queries over UDP on one thread and keeps a log entry for each. The calls go
// bind(), start(), stop(); the destructor stops the thread as well. serve() waits on the socket
// and on a wake-up pipe, hands each datagram to answer(), and sends the reply at once or holds it
// until its delay is over. answer() asks the Directory for the outcome, builds the reply from it
// and appends to the log, which log_json() and count() read under the same mutex.
DnsServer::DnsServer(Directory &directory, int port, bool log)
    : directory_(directory), port_(port), log_(log), start_(std::chrono::steady_clock::now())
{
}

DnsServer::~DnsServer()
{
    // The thread has to be gone before the socket is closed, as it may still be polling or sending
    // on it.
    stop();
    if (fd_ >= 0)
        close(fd_);
}

static int bind_udp(const std::string &address, int port, int *bound, int *error)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    socklen_t len = sizeof(sa);
    // getsockname reads back the real port, which matters when port 0 lets the system choose.
    // errno is saved before close, which could overwrite it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        *error = errno;
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *bound = ntohs(sa.sin_port);
    return fd;
}

void DnsServer::bind(const std::string &address)
{
    int error = 0;
    address_ = address;
    // A negative port means try 53, which often needs privileges, and then any free port. A port
    // that was asked for gets no second try and ends in BindError.
    fd_ = bind_udp(address, port_ < 0 ? 53 : port_, &bound_port_, &error);
    // Port 53 when it can be had; the client learns the port anyway.
    if (fd_ < 0 && port_ < 0)
        fd_ = bind_udp(address, 0, &bound_port_, &error);
    if (fd_ < 0)
        throw BindError("cannot take UDP " + address + ":" + std::to_string(wanted_port()) + " for the directory: " +
                            strerror(error),
                        error);
}

void DnsServer::start()
{
    // The pipe must exist before the thread starts, because serve() polls its read end from the
    // first round.
    if (pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("directory: pipe: ") + strerror(errno));
    thread_ = std::thread([this] { serve(); });
}

void DnsServer::stop()
{
    // One byte in the pipe wakes a poll that may have no time limit. The pipe is closed only after
    // the join, and its ends are set to -1 so that a second call finds nothing to do.
    if (thread_.joinable()) {
        char c = 0;
        (void)!write(wake_[1], &c, 1);
        thread_.join();
    }
    for (int &fd : wake_) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void DnsServer::serve()
{
    // Replies that wait (an answer's delay_ms), in the order they are due.
    struct Held {
        std::chrono::steady_clock::time_point due;
        std::string reply;
        sockaddr_in to;
    };
    std::vector<Held> held;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // The list is sorted by due time, so sending from the front until one is not due yet
        // covers all that are ready.
        while (!held.empty() && held.front().due <= now) {
            const Held &h = held.front();
            sendto(fd_, h.reply.data(), h.reply.size(), 0, reinterpret_cast<const sockaddr *>(&h.to), sizeof(h.to));
            held.erase(held.begin());
        }
        // Without held replies, poll waits with no limit until a query or stop() comes.
        int wait = -1;
        // Rounded up: with 0.4 ms left, rounding down would give a wait of 0 and the loop would
        // spin until the reply is due.
        if (!held.empty())
            wait = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(held.front().due - now).count());
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(p, 2, wait) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Tested before the socket, so stop() wins over a waiting query. Replies still held are
        // not sent.
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        // Larger than any UDP payload, so a datagram is never cut short.
        char buf[65536];
        sockaddr_in from = {};
        socklen_t from_len = sizeof(from);
        ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr *>(&from), &from_len);
        if (n < 0)
            continue;
        char host[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, host, sizeof(host));
        const std::string remote = std::string(host) + ":" + std::to_string(ntohs(from.sin_port));
        int delay_ms = 0;
        const std::string reply = answer(std::string(buf, static_cast<size_t>(n)), remote, &delay_ms);
        // answer() gives an empty reply for a message that is no readable query; it is logged but
        // nothing is sent back.
        if (reply.empty())
            continue;
        if (delay_ms > 0) {
            Held h{std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms), reply, from};
            auto at = held.begin();
            // Replies due at the same moment stay in the order they were queued. With held replies
            // due at 100 and 300, one due at 200 goes between them.
            while (at != held.end() && at->due <= h.due)
                ++at;
            held.insert(at, std::move(h));
            continue;
        }
        sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), from_len);
    }
}

std::string DnsServer::answer(const std::string &msg, const std::string &remote, int *delay_ms)
{
    json entry = {{"remote", remote}};
    std::string why, reply;
    std::string verdict;
    std::optional<DnsQuery> q = parse_dns_query(msg, &why);
    DnsPlan plan;

    if (!q) {
        verdict = "dropped";
    } else {
        entry["name"] = bytes_to_json_text(q->name);
        entry["type"] = q->type;
        entry["class"] = q->qclass;
        DirectoryOutcome out = directory_.answer(q->name);
        if (out.name) {
            const DirectoryName &n = *out.name;
            json labels = {{"token", bytes_to_json_text(n.token)}, {"identity", bytes_to_json_text(n.identity)}};
            if (n.network()) {
                labels["bssid"] = bytes_to_json_text(n.bssid);
                labels["stamp"] = n.stamp ? json(bytes_to_json_text(*n.stamp)) : json(nullptr);
                labels["ssid"] = bytes_to_json_text(n.ssid_hex);
            }
            if (n.credid)
                labels["credid"] = bytes_to_json_text(*n.credid);
            entry["kind"] = n.kind;
            entry["labels"] = labels;
        }
        entry["verified"] = out.verified;
        if (out.verified) {
            entry["key"] = out.key_name;
            entry["nonce"] = out.nonce;
        }
        // The order of these tests decides the reply: a name outside the zone is refused whatever
        // its type, and a wrong type or class gets "no data" even when the labels are wrong too.
        // Only TXT queries of class IN reach the later cases.
        if (out.outside) {
            verdict = "refused";
            why = out.why;
            plan.rcode = dns_refused;
        } else if (q->type != dns_type_txt || q->qclass != dns_class_in) {
            verdict = "no data";
            why = "only TXT records of class IN are here";
        } else if (!out.known) {
            verdict = "name error";
            why = out.why;
            plan.rcode = dns_nxdomain;
        } else if (!out.txt) {
            // The directory's "no entry": an empty text.
            verdict = "no entry";
            why = out.why;
            plan.txt = true;
        } else {
            verdict = "entry";
            entry["entry"] = out.entry;
            entry["reply"] = dns_reply_name(out.reply);
            plan.txt = true;
            plan.text = *out.txt;
            plan.reply = out.reply;
            *delay_ms = out.delay_ms;
            if (out.delay_ms)
                entry["delay_ms"] = out.delay_ms;
            plan.cname_target = "alias." + directory_.config().zone;
        }
        std::string reply_why;
        std::optional<std::string> r = dns_reply(*q, plan, &reply_why);
        // A reply that cannot be built or is over the limit is replaced by a server failure, and
        // the log gives the reason. Entry fields set above stay in the log, and so does the delay.
        if (r && r->size() > dns_udp_limit) {
            reply_why = "the reply would take " + std::to_string(r->size()) + " bytes, more than " +
                        std::to_string(dns_udp_limit);
            r.reset();
        }
        if (!r) {
            verdict = "server failure";
            why = reply_why;
            DnsPlan fail;
            fail.rcode = dns_servfail;
            r = dns_reply(*q, fail, &reply_why);
        }
        reply = *r;
        // The low four bits of the header's fourth byte are the response code. It is read from the
        // finished reply, so the log shows what goes on the wire.
        entry["rcode"] = (static_cast<unsigned char>(reply[3]) & 0xf);
        entry["bytes"] = reply.size();
    }
    entry["answer"] = verdict;
    entry["why"] = why;

    // Only the log is shared, so the lock is taken after the reply is made. Numbering and
    // appending under one lock keeps the entries in seq order.
    std::lock_guard<std::mutex> lock(mutex_);
    entry["seq"] = next_++;
    entry["time_ms"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    // Printed before the entry is moved into the list, since the line still reads its name.
    if (log_)
        fprintf(stderr, "hotspot-sim: dns %s -> %s%s%s%s\n",
                entry.contains("name") ? entry["name"].get<std::string>().c_str() : "-", verdict.c_str(),
                why.empty() ? "" : " (", why.c_str(), why.empty() ? "" : ")");
    queries_.push_back(std::move(entry));
    return reply;
}

json DnsServer::log_json(uint64_t since) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    json list = json::array();
    // since is inclusive, so passing back the returned "next" gives only the queries logged after
    // this call.
    for (const auto &e : queries_)
        if (e["seq"].get<uint64_t>() >= since)
            list.push_back(e);
    return {{"queries", list}, {"next", next_}};
}

uint64_t DnsServer::count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // next_ is the number the next query will get, so the count is right as long as numbering
    // starts at 1.
    return next_ - 1;
}

} // namespace hsim
