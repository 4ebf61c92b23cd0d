// The scripted HTTP(S) test server.
#include "tests/support/test_server.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace fvtest {

// A request head or body that takes longer than this to arrive is dropped.
static const int io_limit_ms = 10000;

// Walks the headers in arrival order and returns the first whose name matches in any case, so
// later duplicates are ignored. An empty result means either a missing header or one sent with no
// value; has_header tells the two apart.
std::string HttpRequest::header(const std::string &name) const
{
    for (const auto &h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return h.second;
    return std::string();
}

bool HttpRequest::has_header(const std::string &name) const
{
    for (const auto &h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

// Repeated headers appear once per occurrence, with the spelling the client used, so a test can
// check order and duplicates.
std::vector<std::string> HttpRequest::header_names() const
{
    std::vector<std::string> names;
    for (const auto &h : headers)
        names.push_back(h.first);
    return names;
}

// Status and reason stay at the HttpReply defaults, 200 and "OK"; callers may change the fields
// afterwards, as answer does for its 404.
HttpReply page_reply(const std::string &body, const std::string &content_type)
{
    HttpReply r;
    r.headers = {{"Content-Type", content_type}};
    r.body = body;
    return r;
}

HttpReply redirect_reply(int status, const std::string &location)
{
    HttpReply r;
    r.status = status;
    // Only 301 and 303 have their own reason text; another status, such as 307, is sent with its
    // own number but the text "Found".
    r.reason = status == 301 ? "Moved Permanently" : status == 303 ? "See Other" : "Found";
    r.headers = {{"Location", location}, {"Content-Type", "text/html"}};
    r.body = "<a href=\"" + location + "\">moved</a>";
    return r;
}

// One accepted connection: its thread and whether it has finished.
struct TestServer::Conn {
    std::thread thread;
    // Set by the connection's thread as its last act, so reap can join a finished thread without
    // waiting for a client.
    std::atomic<bool> done{false};
};

namespace {

// A connection's byte stream, plain or TLS, that gives up when the server
// stops or the peer is silent for too long.
class Stream {
public:
    // Takes ownership of fd, which the destructor closes; wake_fd is only borrowed and is shared
    // by all connections.
    Stream(int fd, int wake_fd) : fd_(fd), wake_(wake_fd) {}
    ~Stream()
    {
        if (ssl_) {
            // The TLS closing alert has to go out while the socket is still open. SSL_set_fd does
            // not hand over the descriptor, so close is still needed after SSL_free.
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
        }
        close(fd_);
    }

    // Once SSL_new succeeds, ssl_ stays set even if the handshake fails, and the destructor frees
    // it. After a false return the caller must drop the stream.
    bool start_tls(SSL_CTX *ctx)
    {
        ssl_ = SSL_new(ctx);
        if (!ssl_ || !SSL_set_fd(ssl_, fd_))
            return false;
        // The socket blocks; the handshake is bounded by the receive time-out.
        return SSL_accept(ssl_) == 1;
    }

    bool tls() const { return ssl_ != nullptr; }
    std::string sni() const
    {
        const char *name = ssl_ ? SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name) : nullptr;
        return name ? name : "";
    }

    // first_byte - peeks at the first byte without taking it.
    int first_byte()
    {
        if (!wait_readable(io_limit_ms))
            return -1;
        // Unsigned, so that a byte of 128 or more comes back as a positive int and cannot be
        // confused with the -1 for failure.
        unsigned char c;
        return recv(fd_, &c, 1, MSG_PEEK) == 1 ? c : -1;
    }

    // read_some - appends what arrives; false at the end or on failure.
    bool read_some(std::string &buf)
    {
        char tmp[16384];
        // OpenSSL may hold decrypted bytes from a record it has already taken off the socket. Poll
        // cannot see those, so waiting for the socket here could time out with data at hand.
        if (!(ssl_ && SSL_pending(ssl_)) && !wait_readable(io_limit_ms))
            return false;
        long n = ssl_ ? SSL_read(ssl_, tmp, sizeof(tmp)) : recv(fd_, tmp, sizeof(tmp), 0);
        if (n <= 0)
            return false;
        buf.append(tmp, static_cast<size_t>(n));
        return true;
    }

    bool write_all(const char *data, size_t len)
    {
        while (len) {
            // SSL_write takes an int length, so large bodies go out in pieces of at most 65536
            // bytes. A plain send may also take only part of the data; the loop advances by what
            // was really written.
            long n = ssl_ ? SSL_write(ssl_, data, static_cast<int>(len > 65536 ? 65536 : len))
                          : send(fd_, data, len, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            len -= static_cast<size_t>(n);
        }
        return true;
    }

    // hold - keeps the connection open until the client closes it or the
    // server stops, reading (and dropping) whatever the client sends.
    void hold()
    {
        for (;;) {
            struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR)
                return;
            // The wake descriptor is checked first, so a stopping server ends the hold even if the
            // client is still sending.
            if (fds[1].revents)
                return;
            if (fds[0].revents) {
                char tmp[4096];
                // Reads the socket directly even under TLS: the bytes are thrown away, so nothing
                // needs decrypting, and only the end of the stream or an error matters.
                if (recv(fd_, tmp, sizeof(tmp), 0) <= 0)
                    return;
            }
        }
    }

private:
    // True only when the socket has something to report and the server is not stopping. A hang-up
    // or error also counts as readable, so the read that follows discovers it. An interrupted poll
    // starts again with the full limit.
    bool wait_readable(int ms)
    {
        struct pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
        for (;;) {
            int r = poll(fds, 2, ms);
            if (r < 0 && errno == EINTR)
                continue;
            return r > 0 && !fds[1].revents && fds[0].revents;
        }
    }

    int fd_;
    int wake_;
    SSL *ssl_ = nullptr;
};

// read_request - one request head and its body (by Content-Length).
bool read_request(Stream &s, std::string &buf, HttpRequest &req)
{
    size_t end;
    // Bytes left in buf from an earlier read are searched before more are fetched, so the caller
    // must pass the same buffer for successive requests on a stream.
    while ((end = buf.find("\r\n\r\n")) == std::string::npos)
        if (!s.read_some(buf))
            return false;
    // The head keeps the line end of its last header but not the empty line. For "GET /
    // HTTP/1.0\r\nA: b\r\n\r\n" the match is at 20, so head gets 22 characters and 24 leave the
    // buffer.
    req.head = buf.substr(0, end + 2);
    buf.erase(0, end + 4);

    size_t line_end = req.head.find("\r\n");
    std::string line = req.head.substr(0, line_end);
    // Splitting at the first and last space keeps any spaces inside the target. A line with no
    // space or just one has no room for three parts and is refused.
    size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
    if (sp1 == std::string::npos || sp2 == sp1)
        return false;
    req.method = line.substr(0, sp1);
    req.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    req.version = line.substr(sp2 + 1);
    req.path = req.target;
    size_t scheme = req.path.find("://");
    if (req.path[0] != '/' && scheme != std::string::npos) {
        size_t slash = req.path.find('/', scheme + 3);
        req.path = slash == std::string::npos ? "/" : req.path.substr(slash);
    }

    size_t pos = line_end + 2;
    // Every header line in head still ends with "\r\n", so the search below finds an end each time
    // and pos finishes exactly at the size of head.
    while (pos < req.head.size()) {
        size_t e = req.head.find("\r\n", pos);
        std::string h = req.head.substr(pos, e - pos);
        pos = e + 2;
        size_t colon = h.find(':');
        std::string name = h.substr(0, colon), value;
        // A line without a colon is recorded as a name with an empty value. Only leading blanks
        // are trimmed from a value; trailing ones are kept as received.
        if (colon != std::string::npos) {
            value = h.substr(colon + 1);
            size_t b = value.find_first_not_of(" \t");
            value = b == std::string::npos ? "" : value.substr(b);
        }
        req.headers.emplace_back(name, value);
    }

    // Without the header the text is empty and converts to 0, so the request has no body and the
    // loop below does not run.
    size_t length = strtoul(req.header("Content-Length").c_str(), nullptr, 10);
    while (buf.size() < length)
        if (!s.read_some(buf))
            return false;
    req.body = buf.substr(0, length);
    buf.erase(0, length);
    return true;
}

std::string reply_head(const HttpReply &r)
{
    std::string head = "HTTP/1.0 " + std::to_string(r.status) + " " + r.reason + "\r\n";
    for (const auto &h : r.headers)
        head += h.first + ": " + h.second + "\r\n";
    // Announces the whole body even when stall_after will cut it short, which leaves the client
    // waiting for the rest.
    if (r.content_length)
        head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}

} // namespace

TestServer::TestServer() = default;

// Joins the threads before the members they use are destroyed.
TestServer::~TestServer()
{
    stop();
}

void TestServer::on(const std::string &path, Handler handler)
{
    std::lock_guard<std::mutex> lock(mu_);
    // Registering a path again replaces its earlier answer. The lock matters because connection
    // threads look up routes while tests may be adding them.
    routes_[path] = std::move(handler);
}

void TestServer::on(const std::string &path, HttpReply reply)
{
    // The handler owns a copy of the reply and hands out a fresh copy per request.
    on(path, [reply](const HttpRequest &) { return reply; });
}

bool TestServer::start()
{
    // A client that closes early must not end the test process.
    signal(SIGPIPE, SIG_IGN);
    // Clears what the last run left behind; routes_ is deliberately untouched. This happens before
    // any thread of the new run exists.
    stopping_ = false;
    connections_ = 0;
    clear_requests();
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Nothing ever reads this eventfd, so after one write it stays readable and wakes the acceptor
    // and every connection thread, not just the first to poll it.
    wake_fd_ = eventfd(0, EFD_CLOEXEC);
    if (listen_fd_ < 0 || wake_fd_ < 0)
        return false;
    int one = 1;
    setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    // The port in addr is still 0, which makes the kernel choose a free one; getsockname then
    // overwrites addr with the real address. On failure the descriptors remain open until stop
    // closes them.
    if (bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
        listen(listen_fd_, 64) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        return false;
    port_ = ntohs(addr.sin_port);
    // Started last, because the loop uses the descriptors straight away and a joinable acceptor_
    // is how stop knows that threads are running.
    acceptor_ = std::thread([this] { accept_loop(); });
    return true;
}

bool TestServer::start_tls(const TlsCredentials &credentials)
{
    return start_tls(std::vector<TlsCredentials>{credentials});
}

bool TestServer::start_tls(const std::vector<TlsCredentials> &by_connection)
{
    // An empty list is a failure, so the server is not started at all.
    bool ok = !by_connection.empty();
    for (const auto &credentials : by_connection) {
        SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
        if (!ctx)
            return false;
        // Stored before anything else can fail, so that stop frees the context on every path.
        tls_by_connection_.push_back(ctx);
        BIO *cert_bio = BIO_new_mem_buf(credentials.cert_pem.data(),
                                        static_cast<int>(credentials.cert_pem.size()));
        BIO *key_bio = BIO_new_mem_buf(credentials.key_pem.data(),
                                       static_cast<int>(credentials.key_pem.size()));
        X509 *cert = cert_bio ? PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr) : nullptr;
        EVP_PKEY *key =
            key_bio ? PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr) : nullptr;
        ok = ok && cert && key && SSL_CTX_use_certificate(ctx, cert) == 1 &&
             SSL_CTX_use_PrivateKey(ctx, key) == 1;
        // The context holds its own references to the certificate and key, so these can be
        // released at once. The free functions accept null, which covers PEM text that did not
        // parse.
        X509_free(cert);
        EVP_PKEY_free(key);
        BIO_free(cert_bio);
        BIO_free(key_bio);
    }
    tls_ = ok ? tls_by_connection_[0] : nullptr;
    return ok && start();
}

void TestServer::stop()
{
    // Skipped when the server never started or has already stopped, which makes repeated calls
    // harmless; the clean-up below still runs after a failed start.
    if (acceptor_.joinable()) {
        stopping_ = true;
        uint64_t one = 1;
        if (write(wake_fd_, &one, sizeof(one)) < 0)
            perror("test server wake");
        // The acceptor has to end first, so that no new connection can be added while reap takes
        // the whole list.
        acceptor_.join();
        reap(true);
    }
    if (listen_fd_ >= 0)
        close(listen_fd_);
    if (wake_fd_ >= 0)
        close(wake_fd_);
    listen_fd_ = wake_fd_ = -1;
    // Connection threads pick their context from this list, so it is emptied only after they have
    // all been joined.
    for (SSL_CTX *ctx : tls_by_connection_)
        SSL_CTX_free(ctx);
    tls_by_connection_.clear();
    tls_ = nullptr;
}

std::string TestServer::url(const std::string &path) const
{
    return host_url("127.0.0.1", path);
}

std::string TestServer::host_url(const std::string &host, const std::string &path) const
{
    // tls_ decides the scheme, and port_ is known only after a successful start, so URLs should be
    // built after that.
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

std::vector<HttpRequest> TestServer::requests() const
{
    // Returns a copy taken under the lock, which stays unchanged while further requests arrive.
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

size_t TestServer::request_count() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return requests_.size();
}

void TestServer::clear_requests()
{
    std::lock_guard<std::mutex> lock(mu_);
    requests_.clear();
}

// Joins finished connections, or all of them when stopping. The entries are moved out under the
// lock and joined after it is released, because a thread still in answer needs the same lock to
// finish.
void TestServer::reap(bool all)
{
    std::vector<std::unique_ptr<Conn>> finished;
    {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto it = conns_.begin(); it != conns_.end();) {
            if (all || (*it)->done) {
                finished.push_back(std::move(*it));
                it = conns_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto &c : finished)
        c->thread.join();
}

void TestServer::accept_loop()
{
    while (!stopping_) {
        struct pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Numbers connections from 0 in the order accepted; serve uses the number to choose a
        // certificate.
        size_t index = connections_++;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // A client that never reads must not hold a writer for ever.
        struct timeval tv = {io_limit_ms / 1000, 0};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        // Clearing up on each accept keeps finished threads from piling up during a long run.
        reap(false);
        auto conn = std::make_unique<Conn>();
        // The pointer stays valid when conns_ grows, since the vector moves only the unique_ptr
        // and not the Conn. The entry is removed only by reap, which joins the thread first.
        Conn *c = conn.get();
        {
            std::lock_guard<std::mutex> lock(mu_);
            conns_.push_back(std::move(conn));
        }
        // The thread member is assigned after the entry is listed. That works because reap runs
        // only on this thread or, in stop, after this thread has been joined.
        c->thread = std::thread([this, fd, c, index] {
            serve(fd, index);
            c->done = true;
        });
    }
}

HttpReply TestServer::answer(const HttpRequest &req)
{
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Recorded before the route is looked up, so requests that end in a 404 are counted too.
        // The handler can already find its own request in the list.
        requests_.push_back(req);
        // The most specific route wins: for "/a?b" the lookups are "/a?b", then "/a", then "*".
        auto it = routes_.find(req.path);
        if (it == routes_.end())
            it = routes_.find(req.path.substr(0, req.path.find('?')));
        if (it == routes_.end())
            it = routes_.find("*");
        if (it != routes_.end())
            handler = it->second;
    }
    if (!handler) {
        HttpReply r = page_reply("not found");
        r.status = 404;
        r.reason = "Not Found";
        return r;
    }
    return handler(req);
}

void TestServer::serve(int fd, size_t index)
{
    // With two contexts, connection 0 gets the first and connections 1, 2 and later get the
    // second, because the index is capped at size - 1.
    SSL_CTX *tls = tls_by_connection_.empty()
                       ? nullptr
                       : tls_by_connection_[std::min(index, tls_by_connection_.size() - 1)];
    // Owns fd from here on, so every early return below closes the connection.
    Stream s(fd, wake_fd_);
    std::string buf;
    HttpRequest req;
    std::string tunnel;

    // A TLS client starts with a handshake record (22); anything else is
    // plain HTTP, perhaps a CONNECT to go on in a tunnel.
    int first = s.first_byte();
    if (first < 0)
        return;
    // The first byte was only peeked at, so the handshake still finds its record complete. A
    // server with credentials also accepts plain HTTP here.
    if (first == 22 && tls && !s.start_tls(tls))
        return;
    if (!read_request(s, buf, req))
        return;
    if (req.method == "CONNECT") {
        tunnel = req.target;
        static const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        if (!s.write_all(ok, sizeof(ok) - 1))
            return;
        // With credentials the tunnel must carry TLS; without them the next request is read as
        // plain HTTP.
        if (tls && !s.start_tls(tls))
            return;
        // Drops the CONNECT request and its headers so they do not mix with the inner one. Only
        // the inner request is recorded, with the CONNECT target kept in its tunnel field.
        req = HttpRequest();
        if (!read_request(s, buf, req))
            return;
    }
    req.tls = s.tls();
    req.sni = s.sni();
    req.tunnel = tunnel;

    HttpReply r = answer(req);
    // no_answer is tested before raw, so it wins when both are set.
    if (r.no_answer) {
        s.hold();
        return;
    }
    if (!r.raw.empty()) {
        s.write_all(r.raw.data(), r.raw.size());
        return;
    }
    std::string head = reply_head(r);
    if (!s.write_all(head.data(), head.size()))
        return;
    // With a 10-byte body, a stall_after of 4 sends 4 bytes and then holds; 20 sends all 10 and
    // still holds; 0 sends just the head.
    size_t send = r.body.size();
    if (r.stall_after >= 0 && static_cast<size_t>(r.stall_after) < send)
        send = static_cast<size_t>(r.stall_after);
    if (!s.write_all(r.body.data(), send))
        return;
    if (r.stall_after >= 0)
        s.hold();
}

} // namespace fvtest
