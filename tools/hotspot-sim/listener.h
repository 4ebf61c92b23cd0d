/*
 * listener.h - one TCP listener of the simulator, plain or TLS, on a
 * loopback address. It runs its own accept loop and a thread per
 * connection, and hands every request to cpp-httplib's request processing
 * through a stream that keeps the bytes as they came, so a handler sees the
 * headers in their order. Owning the socket lets the world refuse
 * connections (bound, not listening), close them at once, or hold a request
 * unanswered.
 */
#ifndef HSIM_LISTENER_H
#define HSIM_LISTENER_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include <openssl/ssl.h>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

namespace hsim {

class Listener;

/* Connection - the accepted socket a request came over, as its handler sees
 * it (on the connection's own thread). */
class Connection {
public:
    const std::string &listener() const { return listener_; }
    const std::string &local() const { return local_; }   /* "a.b.c.d:port" */
    const std::string &remote() const { return remote_; }
    const std::string &server_name() const { return server_name_; } /* TLS SNI, or empty */
    bool tls() const { return ssl_ != nullptr; }

    /* request_bytes - what was read of the current request: its head, and
     * its body once the handler runs. */
    std::string_view request_bytes() const { return tap_; }

    /* stall - holds the request: returns when the client hangs up or the
     * listener stops; nothing is written on this connection any more. */
    void stall();

    /* write_raw - bytes written as they are, past the HTTP server, which
     * writes nothing on this connection any more. false once the client
     * has gone or the listener stops. */
    bool write_raw(std::string_view bytes);

    /* hang_up - closes the connection in both directions now. */
    void hang_up();

private:
    friend class Listener;
    friend class TapStream;

    int fd_ = -1;
    SSL *ssl_ = nullptr;
    std::string listener_, local_, remote_, server_name_;
    std::string tap_;
    bool muted_ = false;
    int stop_fd_ = -1;
};

using Handler = std::function<void(const httplib::Request &, httplib::Response &, Connection &)>;

/* What the listener does with a connection it accepted. */
enum class Admission { serve, close };

/* BindError - the address and port cannot be had; error is the errno. */
class BindError : public std::runtime_error {
public:
    BindError(const std::string &what, int err) : std::runtime_error(what), error(err) {}
    int error;
};

class Listener {
public:
    /* tls: the server context, or none for plain HTTP. port 0: any free. */
    Listener(std::string name, std::string address, int port, SSL_CTX *tls, Handler handler);
    ~Listener();
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;

    /* bind - takes the address and port (listening unless set_listening
     * said otherwise); throws BindError. */
    void bind();

    /* start - the accept loop on its own thread. */
    void start();

    /* stop - closes the listener, wakes every held request, lets answers
     * being written finish, and waits for every connection to end. */
    void stop();

    /* set_listening - off: the port stays bound but nothing listens, so
     * connections are refused; on: they are accepted again. Returns once
     * the change holds. */
    void set_listening(bool on);

    /* set_admission - asked for every accepted connection; default serve. */
    void set_admission(std::function<Admission()> admission);

    const std::string &name() const { return name_; }
    const std::string &address() const { return address_; }
    int port() const { return port_; }

private:
    class Exchange;

    int new_socket(bool listening);
    void accept_loop();
    void apply_listening();
    void serve(Connection *conn);
    bool wait_next_request(Connection &conn, size_t buffered);

    std::string name_, address_;
    int port_;
    SSL_CTX *tls_;
    Handler handler_;
    std::unique_ptr<Exchange> exchange_;
    std::function<Admission()> admission_;

    int fd_ = -1;
    int stop_fd_ = -1; /* written once at stop, never read: stays readable */
    int wake_fd_ = -1; /* a change of listening is due */
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool want_listening_ = true, listening_ = false, running_ = false;
    uint64_t asked_ = 0, applied_ = 0;
    std::set<Connection *> live_;
};

} // namespace hsim

#endif /* HSIM_LISTENER_H */
