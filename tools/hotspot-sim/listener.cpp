// Listeners, connections, and the stream between a socket and cpp-httplib.
#include "listener.h"

#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace hsim {

namespace {

// Bounds of one connection: a client that sends nothing for this long is
// let go, and a keep-alive connection carries at most so many requests.
constexpr int io_timeout_s = 60;
constexpr int keep_alive_ms = 5000;
constexpr int max_requests = 100;
// How long a stop lets answers being written finish.
constexpr int stop_grace_ms = 1000;

thread_local Connection *current_connection = nullptr;

std::string address_text(const sockaddr_in &sa)
{
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &sa.sin_addr, ip, sizeof(ip));
    return std::string(ip) + ":" + std::to_string(ntohs(sa.sin_port));
}

void split_address(const std::string &text, std::string &ip, int &port)
{
    size_t colon = text.rfind(':');
    ip = text.substr(0, colon);
    port = std::atoi(text.c_str() + colon + 1);
}

} // namespace

// TapStream - cpp-httplib's view of a connection. The head of each request
// is read whole first and kept in the connection's tap as it came; every
// body byte handed out is added to the tap after it, so the tap holds
// exactly the current request.
//
// A request without Content-Length or Transfer-Encoding has no body, but
// cpp-httplib 0.11 reads the body of such a POST (or PUT, PATCH, DELETE)
// up to the end of the connection, which would hold the client until a
// time-out. Such a head is handed to it with "Content-Length: 0" added;
// the tap keeps the head unchanged.
class TapStream final : public httplib::Stream {
public:
    explicit TapStream(Connection &conn) : conn_(conn) {}

    size_t buffered() const { return pending_.size() - pos_; }

    /* begin_request - the next bytes start a request: its head is read
     * whole now (into the tap), so that the connection's fate is known
     * before the answer is written. */
    void begin_request()
    {
        conn_.tap_.clear();
        head_read_ = false;
        untapped_ = 0;
        read_head();
    }

    bool is_readable() const override
    {
        if (buffered() || (conn_.ssl_ && SSL_pending(conn_.ssl_) > 0))
            return true;
        pollfd p = {conn_.fd_, POLLIN, 0};
        return poll(&p, 1, io_timeout_s * 1000) > 0;
    }

    bool is_writable() const override { return !conn_.muted_; }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!head_read_)
            read_head();
        if (!buffered()) {
            pending_.clear();
            pos_ = 0;
            if (fill() <= 0)
                return closed_ ? 0 : -1;
        }
        size_t k = std::min(size, buffered());
        memcpy(ptr, pending_.data() + pos_, k);
        pos_ += k;
        size_t skip = std::min(k, untapped_);
        untapped_ -= skip;
        conn_.tap_.append(ptr + skip, k - skip);
        return static_cast<ssize_t>(k);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (conn_.muted_)
            return -1;
        size_t done = 0;
        while (done < size) {
            ssize_t n = conn_.ssl_ ? SSL_write(conn_.ssl_, ptr + done, static_cast<int>(size - done))
                                   : send(conn_.fd_, ptr + done, size - done, MSG_NOSIGNAL);
            if (n <= 0)
                return -1;
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        split_address(conn_.remote_, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        split_address(conn_.local_, ip, port);
    }

    socket_t socket() const override { return conn_.fd_; }

private:
    static constexpr size_t max_head = 65536;

    // fill - appends what the socket has to pending_; 0 at its end.
    ssize_t fill()
    {
        char buf[16384];
        ssize_t n = conn_.ssl_ ? SSL_read(conn_.ssl_, buf, sizeof(buf)) : recv(conn_.fd_, buf, sizeof(buf), 0);
        if (n > 0)
            pending_.append(buf, static_cast<size_t>(n));
        else
            closed_ = n == 0 || (conn_.ssl_ && SSL_get_error(conn_.ssl_, static_cast<int>(n)) == SSL_ERROR_ZERO_RETURN);
        return n;
    }

    void read_head()
    {
        head_read_ = true;
        if (pos_) {
            pending_.erase(0, pos_);
            pos_ = 0;
        }
        size_t end;
        while ((end = head_end()) == std::string::npos) {
            if (pending_.size() >= max_head || fill() <= 0)
                return; // no whole head: handed out as it is
        }
        std::string_view head(pending_.data(), end);
        conn_.tap_.append(head);
        untapped_ = end;
        if (needs_length(head)) {
            size_t line_end = pending_.find('\n');
            pending_.insert(line_end + 1, "Content-Length: 0\r\n");
            untapped_ += strlen("Content-Length: 0\r\n");
        }
    }

    size_t head_end() const
    {
        size_t crlf = pending_.find("\r\n\r\n");
        size_t lf = pending_.find("\n\n");
        if (lf != std::string::npos && (crlf == std::string::npos || lf < crlf))
            return lf + 2;
        return crlf == std::string::npos ? crlf : crlf + 4;
    }

    static bool needs_length(std::string_view head)
    {
        bool body_method = false;
        for (const char *method : {"POST ", "PUT ", "PATCH ", "DELETE ", "PRI "})
            body_method |= head.substr(0, strlen(method)) == method;
        if (!body_method)
            return false;
        size_t at = 0;
        while ((at = head.find('\n', at)) != std::string_view::npos) {
            at++;
            std::string_view line = head.substr(at, head.find('\n', at) - at);
            auto starts = [&](const char *name) {
                size_t n = strlen(name);
                if (line.size() < n)
                    return false;
                for (size_t i = 0; i < n; i++)
                    if (std::tolower(static_cast<unsigned char>(line[i])) != name[i])
                        return false;
                return true;
            };
            if (starts("content-length:") || starts("transfer-encoding:"))
                return false;
        }
        return true;
    }

    Connection &conn_;
    std::string pending_;
    size_t pos_ = 0;
    bool head_read_ = false, closed_ = false;
    size_t untapped_ = 0; /* bytes about to be handed out that the tap already has */
};

// keeps_alive - whether the connection stays open after the answer to
// this request head: for an HTTP/1.1 request that does not ask for
// "close"; an HTTP/1.0 connection ends after one answer. A server that
// closes must say so ("Connection: close", which cpp-httplib writes when
// told the connection closes); without it an HTTP/1.1 answer lets the
// client reuse the connection, and its next request meets a reset.
static bool keeps_alive(std::string_view head)
{
    size_t line_end = head.find('\n');
    std::string_view line = head.substr(0, line_end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.remove_suffix(1);
    if (line.size() < 8 || line.substr(line.size() - 8) != "HTTP/1.1")
        return false;
    for (size_t at = line_end; at != std::string_view::npos && at < head.size();) {
        size_t next = head.find('\n', at + 1);
        std::string text(head.substr(at + 1, next == std::string_view::npos ? next : next - at - 1));
        at = next;
        for (char &c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (text.compare(0, 11, "connection:") == 0 && text.find("close") != std::string::npos)
            return false;
    }
    return true;
}

void Connection::stall()
{
    muted_ = true;
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN | POLLRDHUP, 0}, {stop_fd_, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents || (p[0].revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return;
        // Whatever more the client sends is read and dropped; the request
        // stays unanswered.
        char sink[4096];
        if (recv(fd_, sink, sizeof(sink), MSG_DONTWAIT) == 0)
            return;
    }
}

bool Connection::write_raw(std::string_view bytes)
{
    muted_ = true;
    size_t done = 0;
    while (done < bytes.size()) {
        // A stop ends the writing between pieces; a client that does not
        // read is let go by the send time-out.
        pollfd p = {stop_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) > 0)
            return false;
        const size_t piece = std::min<size_t>(bytes.size() - done, 65536);
        ssize_t n = ssl_ ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(piece))
                         : send(fd_, bytes.data() + done, piece, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void Connection::hang_up()
{
    muted_ = true;
    shutdown(fd_, SHUT_RDWR);
}

// Exchange - cpp-httplib's request processing (request line, headers,
// body, response), driven by our connection loop: every request of every
// method goes to the one handler.
class Listener::Exchange : public httplib::Server {
public:
    explicit Exchange(hsim::Handler &handler)
    {
        auto route = [&handler](const httplib::Request &req, httplib::Response &res) {
            handler(req, res, *current_connection);
        };
        Get(".*", route);
        Post(".*", route);
        Put(".*", route);
        Patch(".*", route);
        Delete(".*", route);
        Options(".*", route);
    }

    using httplib::Server::process_request;
};

Listener::Listener(std::string name, std::string address, int port, SSL_CTX *tls, Handler handler)
    : name_(std::move(name)), address_(std::move(address)), port_(port), tls_(tls),
      handler_(std::move(handler)), exchange_(std::make_unique<Exchange>(handler_)),
      admission_([] { return Admission::serve; })
{
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0 || wake_fd_ < 0)
        throw std::runtime_error(std::string("eventfd: ") + strerror(errno));
}

Listener::~Listener()
{
    stop();
    if (fd_ >= 0)
        close(fd_);
    close(stop_fd_);
    close(wake_fd_);
}

int Listener::new_socket(bool listening)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw BindError(std::string("socket: ") + strerror(errno), errno);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port_));
    if (inet_pton(AF_INET, address_.c_str(), &sa.sin_addr) != 1) {
        close(fd);
        throw BindError("not an IPv4 address: " + address_, EINVAL);
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) < 0 ||
        (listening && listen(fd, 512) < 0)) {
        int e = errno;
        close(fd);
        throw BindError("cannot listen on " + address_ + ":" + std::to_string(port_) + ": " + strerror(e), e);
    }
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    return fd;
}

void Listener::bind()
{
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = new_socket(want_listening_);
    listening_ = want_listening_;
}

void Listener::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
    thread_ = std::thread(&Listener::accept_loop, this);
}

void Listener::set_admission(std::function<Admission()> admission)
{
    std::lock_guard<std::mutex> lock(mutex_);
    admission_ = std::move(admission);
}

void Listener::set_listening(bool on)
{
    std::unique_lock<std::mutex> lock(mutex_);
    want_listening_ = on;
    if (!running_) {
        if (fd_ >= 0 && listening_ != on) {
            close(fd_);
            fd_ = -1;
            fd_ = new_socket(on);
            listening_ = on;
        }
        return;
    }
    uint64_t ask = ++asked_;
    uint64_t one = 1;
    if (write(wake_fd_, &one, sizeof(one)) < 0)
        return;
    changed_.wait(lock, [&] { return applied_ >= ask || !running_; });
}

// apply_listening - on the accept loop's thread, which alone polls the
// listening socket, so it may close and replace it.
void Listener::apply_listening()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (want_listening_ != listening_) {
        if (want_listening_) {
            listening_ = listen(fd_, 512) == 0;
        } else {
            // A socket cannot stop listening; a fresh one bound to the same
            // port, never listening, makes the kernel refuse connections.
            close(fd_);
            fd_ = -1;
            try {
                fd_ = new_socket(false);
            } catch (const BindError &e) {
                fprintf(stderr, "hotspot-sim: %s: %s\n", name_.c_str(), e.what());
            }
            listening_ = false;
        }
    }
    applied_ = asked_;
    changed_.notify_all();
}

void Listener::accept_loop()
{
    for (;;) {
        int fd;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fd = listening_ ? fd_ : -1;
        }
        pollfd p[3] = {{stop_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (p[0].revents)
            break;
        if (p[1].revents) {
            uint64_t n;
            if (read(wake_fd_, &n, sizeof(n)) < 0 && errno != EAGAIN)
                break;
            apply_listening();
            continue;
        }
        if (!(p[2].revents & POLLIN))
            continue;
        int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        std::function<Admission()> admission;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            admission = admission_;
        }
        if (admission() == Admission::close) {
            close(c);
            continue;
        }
        // Counted as live before its thread runs, so stop() waits for it.
        auto *conn = new Connection;
        conn->fd_ = c;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            live_.insert(conn);
        }
        std::thread(&Listener::serve, this, conn).detach();
    }
}

void Listener::stop()
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!running_)
            return;
        running_ = false;
        changed_.notify_all();
    }
    uint64_t one = 1;
    if (write(stop_fd_, &one, sizeof(one)) < 0)
        perror("hotspot-sim: eventfd");
    thread_.join();
    std::unique_lock<std::mutex> lock(mutex_);
    // Reading ends at once on every connection; an answer being written
    // still goes out whole, unless its client does not read it: after a
    // grace time the connections are cut, so that a stop never waits on a
    // client.
    for (Connection *c : live_)
        shutdown(c->fd_, SHUT_RD);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(stop_grace_ms), [&] { return live_.empty(); })) {
        for (Connection *c : live_)
            shutdown(c->fd_, SHUT_RDWR);
        changed_.wait(lock, [&] { return live_.empty(); });
    }
}

bool Listener::wait_next_request(Connection &conn, size_t buffered)
{
    if (buffered || (conn.ssl_ && SSL_pending(conn.ssl_) > 0))
        return true;
    pollfd p[2] = {{conn.fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    return poll(p, 2, keep_alive_ms) > 0 && !p[1].revents && (p[0].revents & POLLIN);
}

void Listener::serve(Connection *owned)
{
    std::unique_ptr<Connection> holder(owned);
    Connection &conn = *owned;
    int fd = conn.fd_;
    conn.listener_ = name_;
    conn.stop_fd_ = stop_fd_;
    sockaddr_in sa = {};
    socklen_t len = sizeof(sa);
    getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    conn.local_ = address_text(sa);
    len = sizeof(sa);
    getpeername(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    conn.remote_ = address_text(sa);
    timeval tv = {io_timeout_s, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    bool ok = true;
    if (tls_) {
        conn.ssl_ = SSL_new(tls_);
        ok = conn.ssl_ && SSL_set_fd(conn.ssl_, fd) == 1 && SSL_accept(conn.ssl_) == 1;
        if (ok) {
            const char *sni = SSL_get_servername(conn.ssl_, TLSEXT_NAMETYPE_host_name);
            conn.server_name_ = sni ? sni : "";
        }
        ERR_clear_error();
    }
    if (ok) {
        TapStream stream(conn);
        for (int n = 0; n < max_requests; n++) {
            if (n > 0 && !wait_next_request(conn, stream.buffered()))
                break;
            stream.begin_request();
            bool closed = false;
            bool last = n == max_requests - 1 || !keeps_alive(conn.request_bytes());
            current_connection = &conn;
            bool done = exchange_->process_request(stream, last, closed, {});
            current_connection = nullptr;
            if (!done || closed || last || conn.muted_)
                break;
        }
    }
    if (conn.ssl_) {
        if (ok && !conn.muted_)
            SSL_shutdown(conn.ssl_);
        SSL_free(conn.ssl_);
        ERR_clear_error();
    }

    // The last touch of the listener: stop() may return once this is done.
    // The socket closes under the lock, so stop() never shuts down a number
    // that another connection has taken over.
    std::lock_guard<std::mutex> lock(mutex_);
    close(fd);
    live_.erase(owned);
    holder.reset();
    changed_.notify_all();
}

} // namespace hsim
