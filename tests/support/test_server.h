/*
 * test_server.h - a scripted HTTP server on 127.0.0.1 for tests and
 * benchmarks: its own threads, a free port, one request per connection,
 * answers written raw as the script says (status, headers in order, a body
 * of any size, a stall in the middle of it, no answer at all), and every
 * request recorded as it arrived. With credentials it speaks TLS; it also
 * acts as an HTTP proxy for itself (CONNECT, then TLS or plain HTTP in the
 * tunnel), so that https URLs on the default port reach it.
 *
 * No GoogleTest here: the benchmarks use it too.
 */
#ifndef FV_TEST_SERVER_H
#define FV_TEST_SERVER_H

#include "tests/support/test_tls.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdint.h>
#include <string>
#include <thread>
#include <utility>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace fvtest {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

/* One request as the server read it. */
struct HttpRequest {
    std::string method;   /* "GET" */
    std::string target;   /* as on the request line: "/a?b" or "http://h/a?b" */
    std::string version;  /* "HTTP/1.0" */
    std::string path;     /* the target's path with its query, "/a?b" */
    HeaderList headers;   /* in the order received, names as written */
    std::string body;
    std::string head;     /* request line and headers, raw, up to the empty line */
    bool tls = false;
    std::string sni;      /* the server name of the TLS handshake */
    std::string tunnel;   /* the CONNECT target it came through, if any */

    /* header - the first value of a header (name in any case), "" if none. */
    std::string header(const std::string &name) const;
    bool has_header(const std::string &name) const;
    /* header_names - the names in order. */
    std::vector<std::string> header_names() const;
};

/* One scripted answer. */
struct HttpReply {
    int status = 200;
    std::string reason = "OK";
    HeaderList headers;          /* sent in this order */
    std::string body;
    bool content_length = true;  /* add a Content-Length header */
    long stall_after = -1;       /* >= 0: send that many body bytes, then hold the
                                    connection until the client closes it */
    bool no_answer = false;      /* read the request, never answer */
    std::string raw;             /* when set: sent as it is, instead of the above */
};

/* page_reply - 200 with a body. */
HttpReply page_reply(const std::string &body, const std::string &content_type = "text/html");
/* redirect_reply - a status with a Location and a short body. */
HttpReply redirect_reply(int status, const std::string &location);

using Handler = std::function<HttpReply(const HttpRequest &)>;

class TestServer {
public:
    TestServer();
    ~TestServer();
    TestServer(const TestServer &) = delete;
    TestServer &operator=(const TestServer &) = delete;

    /* on - the answer for a path (with its query, or without it when no
     * route has the query); "*" answers every other path. Unrouted paths
     * get 404. Routes may change while the server runs. */
    void on(const std::string &path, Handler handler);
    void on(const std::string &path, HttpReply reply);

    /* start - listens on a free port of 127.0.0.1; with credentials,
     * connections speak TLS (directly or inside a CONNECT tunnel). A
     * stopped server starts afresh: new port, no requests, same routes. */
    bool start();
    bool start_tls(const TlsCredentials &credentials);
    /* start_tls - the same, with the certificate of each connection in
     * turn: connection N (from 0) has by_connection[N], the last one every
     * later connection, so that a retry meets another certificate. */
    bool start_tls(const std::vector<TlsCredentials> &by_connection);
    /* stop - closes everything and joins the threads; a stalled answer
     * ends too. */
    void stop();

    uint16_t port() const { return port_; }
    /* url - "http(s)://127.0.0.1:port" followed by path. */
    std::string url(const std::string &path = "/") const;
    /* host_url - the same with another host name (for FV_RESOLVE). */
    std::string host_url(const std::string &host, const std::string &path = "/") const;

    std::vector<HttpRequest> requests() const;
    size_t request_count() const;
    void clear_requests();
    /* connections - how many were accepted so far. */
    size_t connections() const { return connections_.load(); }

private:
    struct Conn;
    void accept_loop();
    void serve(int fd, size_t index);
    HttpReply answer(const HttpRequest &req);
    void reap(bool all);

    int listen_fd_ = -1;
    int wake_fd_ = -1;
    uint16_t port_ = 0;
    SSL_CTX *tls_ = nullptr;             /* the first of tls_by_connection_ */
    std::vector<SSL_CTX *> tls_by_connection_;
    std::atomic<bool> stopping_{false};
    std::atomic<size_t> connections_{0};
    std::thread acceptor_;
    mutable std::mutex mu_;
    std::map<std::string, Handler> routes_;
    std::vector<HttpRequest> requests_;
    std::vector<std::unique_ptr<Conn>> conns_;
};

} // namespace fvtest

#endif /* FV_TEST_SERVER_H */
