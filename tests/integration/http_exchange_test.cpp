// HTTP exchanges through the request layer and the transport against the
// scripted test server: the exact request on the wire, bodies and the page
// limit, redirects and re-fetches, cookies, proxies, and every deadline.
#include "tests/integration/http_fixture.h"

#include <arpa/inet.h>
#include <chrono>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace fvtest;

namespace {

using Names = std::vector<std::string>;

// pattern - a body whose bytes tell their offset apart.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>('!' + i % 91);
    return s;
}

class HttpExchange : public ServedHttpTest {};

// ---- The request on the wire ----

TEST_F(HttpExchange, GetSendsExactlyTheTransportsHeaders)
{
    server.on("/p", page_reply("hello"));
    const http_header items[] = {
        {"X-A", "1"}, {"Content-Type", "text/plain"}, {"content-type", "a"},
        {"X-B", ""},  {"CONTENT-TYPE", "b"},          {"X-C", "three words"},
    };
    const http_header_list list = {6, items};
    std::string u = server.url("/p?q=1&r=%41");
    ASSERT_EQ(get(u, 0, 1, 0, &list), 0);

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const HttpRequest &r = reqs[0];
    EXPECT_EQ(r.method + " " + r.target + " " + r.version, "GET /p?q=1&r=%41 HTTP/1.0");
    // Host and agent from the platform; nothing else of curl's (no Accept,
    // no Pragma); Content-Type dropped in every spelling.
    EXPECT_EQ(r.header_names(),
              (Names{"Host", "User-Agent", "Connection", "X-A", "X-B", "X-C", "X-FV-FVNET"}));
    EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(r.header("User-Agent"), HTTP_TEST_AGENT);
    EXPECT_EQ(r.header("Connection"), "Close");
    EXPECT_EQ(r.header("X-B"), "");
    EXPECT_EQ(r.header("X-C"), "three words");
    EXPECT_EQ(r.header("X-FV-FVNET"), "YES");

    EXPECT_EQ(body(), "hello");
    EXPECT_EQ(page->data[5], '\0');
    EXPECT_EQ(page->status, 200u);
    EXPECT_EQ(url(), u);
    EXPECT_EQ(location(), "(none)");
    EXPECT_EQ(log(), "HTTP GET: " + u + " (NO_FOLLOW,CLOSE,NO_IGNORE_CERT)\n"
                     "Actual URL (" + std::to_string(u.size()) + "): " + u + "\n"
                     "winInetWorkaround = 0\n"
                     "Trying to read 5 bytes from the server\n"
                     "Read 5 bytes (total now 5)\n"
                     "HTTP RECV 5 BYTES:\nhello\n");
}

TEST_F(HttpExchange, GetWithoutCloseOrHeadersCarriesOnlyTheMarker)
{
    server.on("/", page_reply("x"));
    ASSERT_EQ(get(server.url("/")), 0);
    auto r = server.requests().at(0);
    EXPECT_EQ(r.header_names(), (Names{"Host", "User-Agent", "X-FV-FVNET"}));
}

TEST_F(HttpExchange, PostSendsAcceptTypeAndMarkerInOrder)
{
    server.on("/form", page_reply("posted"));
    struct Case {
        const char *type, *sent;
    } cases[] = {
        {nullptr, "application/x-www-form-urlencoded"},
        {"text/xml; charset=utf-8", "text/xml; charset=utf-8"},
    };
    for (const auto &c : cases) {
        server.clear_requests();
        ASSERT_EQ(http_post(handle, page, server.url("/form").c_str(), "a=1&b=%20", 0, 0, c.type),
                  0);
        auto r = server.requests().at(0);
        EXPECT_EQ(r.method + " " + r.version, "POST HTTP/1.0");
        EXPECT_EQ(r.body, "a=1&b=%20");
        // Content-Length is the platform's; ours come in our order.
        Names ours;
        for (const auto &h : r.headers)
            if (h.first != "Host" && h.first != "User-Agent" && h.first != "Content-Length")
                ours.push_back(h.first);
        EXPECT_EQ(ours, (Names{"Accept", "Content-Type", "X-FV-FVNET"}));
        EXPECT_EQ(r.header("Accept"), "*/*");
        EXPECT_EQ(r.header("Content-Type"), c.sent);
        EXPECT_EQ(r.header("Content-Length"), "9");
        EXPECT_FALSE(r.has_header("Connection"));
        EXPECT_EQ(body(), "posted");
    }
    EXPECT_EQ(count("HTTP POST: " + server.url("/form") + " (NO_FOLLOW,NO_IGNORE_CERT)\n"), 2u);
}

TEST_F(HttpExchange, HeaderLinesAndBlockAreCutAtTheirLimits)
{
    server.on("/", page_reply("x"));
    // A line cut at 127 characters loses its line end: the marker runs on
    // in the long header's value.
    std::string v200(200, 'v');
    const http_header long_line[] = {{"X-Long", v200.c_str()}};
    const http_header_list one = {1, long_line};
    ASSERT_EQ(get(server.url("/"), 0, 0, 0, &one), 0);
    auto r = server.requests().at(0);
    EXPECT_EQ(r.header_names(), (Names{"Host", "User-Agent", "X-Long"}));
    EXPECT_EQ(r.header("X-Long"), std::string(119, 'v') + "X-FV-FVNET: YES");

    // Six lines of 47 characters: the block ends 20 characters into the
    // sixth, and the marker is not sent.
    server.clear_requests();
    std::string v40(40, 'w');
    const http_header six[] = {{"X-1", v40.c_str()}, {"X-2", v40.c_str()}, {"X-3", v40.c_str()},
                               {"X-4", v40.c_str()}, {"X-5", v40.c_str()}, {"X-6", v40.c_str()}};
    const http_header_list block = {6, six};
    ASSERT_EQ(get(server.url("/"), 0, 0, 0, &block), 0);
    r = server.requests().at(0);
    EXPECT_EQ(r.header_names(), (Names{"Host", "User-Agent", "X-1", "X-2", "X-3", "X-4", "X-5",
                                       "X-6"}));
    EXPECT_EQ(r.header("X-5"), v40);
    EXPECT_EQ(r.header("X-6"), std::string(15, 'w'));
}

TEST_F(HttpExchange, PathWithQueryIsLimitedTo1023Characters)
{
    server.on("*", page_reply("x"));
    std::string base = server.url("/");
    std::string fits = base + std::string(1022, 'a');   // path "/" + 1022
    std::string too_long = base + std::string(1023, 'a');
    ASSERT_EQ(get(fits), 0);
    EXPECT_EQ(server.requests().at(0).path.size(), 1023u);
    EXPECT_EQ(get(too_long), 122);
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(count("InternetCrackUrl error : 122\n"), 1u);
}

// ---- Bodies and the page ----

TEST_F(HttpExchange, BodyLengthsUpToAndPastThePage)
{
    struct Case {
        size_t sent, kept;
    } cases[] = {
        {0, 0}, {1, 1}, {2048, 2048}, {131070, 131070}, {131071, 131071},
        {131072, 131071}, {300000, 131071},
    };
    for (const auto &c : cases) {
        std::string b = pattern(c.sent);
        server.on("/b", page_reply(b));
        ASSERT_EQ(get(server.url("/b")), 0) << c.sent;
        ASSERT_EQ(page->length, c.kept) << c.sent;
        EXPECT_EQ(body(), b.substr(0, c.kept)) << c.sent;
        EXPECT_EQ(page->data[c.kept], '\0') << c.sent;
    }
    EXPECT_EQ(count("HTTP RECV 0 BYTES:\n\n"), 1u);
}

TEST_F(HttpExchange, ErrorPagesAreCompletedExchanges)
{
    for (int status : {404, 500, 403}) {
        HttpReply r = page_reply("error " + std::to_string(status));
        r.status = status;
        r.reason = "Bad";
        server.on("/e", r);
        EXPECT_EQ(get(server.url("/e")), 0);
        EXPECT_EQ(page->status, static_cast<uint32_t>(status));
        EXPECT_EQ(body(), "error " + std::to_string(status));
    }
}

TEST_F(HttpExchange, ServerClosingInsideTheBodyKeepsWhatArrived)
{
    HttpReply r;
    r.raw = "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + pattern(400);
    server.on("/cut", r);
    EXPECT_EQ(get(server.url("/cut")), 12030);
    EXPECT_EQ(body(), pattern(400));
    EXPECT_EQ(count("InternetQueryDataAvailable error : 12030\n"), 1u);
    EXPECT_EQ(count("HTTP RECV 400 BYTES:\n"), 1u);
}

// A server that closes before the end of the head has given no answer,
// however much of the head came.
TEST_F(HttpExchange, ServerClosingInsideTheHeadIsNoAnswer)
{
    const struct {
        const char *head;
        uint32_t result;
    } cases[] = {
        // curl ends these as if they were whole: the transport knows better.
        {"HTTP/1.1 200 OK\r\nContent-Type: text/ht", 12152},
        {"HTTP/1.0 302 Found\r\nLocation: http://elsewhere.example/\r\n", 12152},
        // These curl itself sees cut short.
        {"HTTP/1.0 200 OK\r\nContent-Length: 5\r\n", 12030},
        {"HTTP/1.0 20", 12030},
    };
    for (const auto &c : cases) {
        HttpReply r;
        r.raw = c.head;
        server.on("/cut", r);
        EXPECT_EQ(get(server.url("/cut")), c.result) << c.head;
        EXPECT_EQ(page->length, 0u) << c.head;
        EXPECT_EQ(page->location, nullptr) << c.head;
    }
}

// ---- Redirects ----

TEST_F(HttpExchange, RedirectNotFollowedKeepsItsLocation)
{
    std::string target = server.url("/next?x=1");
    server.on("/r", redirect_reply(302, target));
    std::string u = server.url("/r");
    ASSERT_EQ(get(u), 0);
    EXPECT_EQ(page->status, 302u);
    EXPECT_EQ(location(), target);
    EXPECT_EQ(url(), u);
    EXPECT_EQ(body(), "<a href=\"" + target + "\">moved</a>");
    EXPECT_EQ(server.request_count(), 1u);
    // Once from get_location, once from the exchange, then the request layer.
    EXPECT_EQ(count("Location: " + target + "\n"), 2u);
    EXPECT_EQ(count("HTTP RECV LOCATION HDR: " + target + "\n"), 1u);
    EXPECT_EQ(count("winInetWorkaround = 0\n"), 1u);

    // With follow the location is no longer logged by the request layer.
    server.on("/next", page_reply("there"));
    ASSERT_EQ(get(u, 1), 0);
    EXPECT_EQ(count("HTTP RECV LOCATION HDR: "), 1u);
}

TEST_F(HttpExchange, FollowedChainEndsOnItsLastPage)
{
    server.on("/a", redirect_reply(302, "/b"));
    server.on("/b", redirect_reply(301, server.url("/c")));
    server.on("/c", page_reply("end of chain"));
    ASSERT_EQ(get(server.url("/a"), 1), 0);
    EXPECT_EQ(body(), "end of chain");
    EXPECT_EQ(url(), server.url("/c"));
    EXPECT_EQ(location(), "(none)");
    EXPECT_EQ(page->status, 200u);
    EXPECT_EQ(server.request_count(), 3u);
    EXPECT_EQ(count("winInetWorkaround = 0\n"), 0u);
    EXPECT_EQ(count("Trying explicit fetch"), 0u);
}

TEST_F(HttpExchange, RedirectedEmptyPageIsFetchedOnceMore)
{
    int calls = 0;
    server.on("/r", redirect_reply(302, "/empty"));
    server.on("/empty", [&calls](const HttpRequest &) { return page_reply(calls++ ? "now full" : ""); });
    ASSERT_EQ(get(server.url("/r"), 1), 0);
    EXPECT_EQ(body(), "now full");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[2].path, "/empty");
    EXPECT_EQ(reqs[2].header_names(), (Names{"Host", "User-Agent", "X-FV-FVNET"}));
    std::string final_url = server.url("/empty");
    EXPECT_EQ(count("Trying explicit fetch of " + final_url + " in case of WININET bug\n"), 1u);
    EXPECT_EQ(count("winInetWorkaround = 0\n"), 1u); // the re-fetch's own
    EXPECT_EQ(count("winInetWorkaround = "), 2u);
}

TEST_F(HttpExchange, ReFetchesOfEmptyRedirectedPagesAreBounded)
{
    // /e?n=K is empty when a redirect leads to it and redirects to
    // /e?n=K+1 when it is fetched again: every re-fetch ends empty.
    std::map<std::string, int> visits;
    server.on("/r", redirect_reply(302, "/e?n=1"));
    server.on("/e", [&visits](const HttpRequest &req) {
        if (visits[req.path]++ == 0)
            return page_reply("");
        int n = std::stoi(req.path.substr(req.path.find('=') + 1));
        return redirect_reply(302, "/e?n=" + std::to_string(n + 1));
    });
    ASSERT_EQ(get(server.url("/r"), 1), 0);
    EXPECT_EQ(page->length, 0u);
    // The first fetch and five more, each through its redirect.
    EXPECT_EQ(server.request_count(), 2u + 5 * 2);
    EXPECT_EQ(count("Trying explicit fetch of "), 5u);
    EXPECT_EQ(count("Not fetching " + server.url("/e?n=6") + " again: 5 explicit fetches made\n"),
              1u);
}

TEST_F(HttpExchange, PostAnsweredByARedirectToAnEmptyPageEndsInAGet)
{
    int calls = 0;
    server.on("/form", redirect_reply(302, "/done"));
    server.on("/done", [&calls](const HttpRequest &) { return page_reply(calls++ ? "welcome" : ""); });
    ASSERT_EQ(http_post(handle, page, server.url("/form").c_str(), "u=a&p=b", 1, 0, nullptr), 0);
    EXPECT_EQ(body(), "welcome");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[1].method + " " + reqs[1].path, "GET /done"); // the platform's redirect
    EXPECT_EQ(reqs[2].method + " " + reqs[2].path, "GET /done"); // the re-fetch
    // The re-fetch is a GET of the transport's own: no Accept, no
    // Content-Type, the marker.
    EXPECT_EQ(reqs[2].header_names(), (Names{"Host", "User-Agent", "X-FV-FVNET"}));
    EXPECT_EQ(reqs[2].body, "");
}

// ---- Memory ----

// Every allocation of an exchange fails in turn, through the re-fetch of a
// redirected empty page and a Location header: what the request layer and
// the transport allocate themselves gives -1, as http.h promises; only the
// platform's own shortage gives its number (8), after the line that names
// the platform call. The page is a string afterwards, and nothing leaks
// (the sanitizer build checks).
TEST_F(HttpExchange, EveryAllocationFailureGivesTheOneResult)
{
    int calls = 0;
    HttpReply empty = page_reply("");
    empty.headers.push_back({"Location", "/elsewhere"});
    HttpReply full = page_reply("now full");
    full.headers.push_back({"Location", "/elsewhere"});
    server.on("/r", redirect_reply(302, "/empty"));
    server.on("/empty", [&](const HttpRequest &) { return calls++ % 2 ? full : empty; });
    const http_header h[] = {{"X-A", "1"}};
    const http_header_list list = {1, h};
    const std::string u = server.url("/r");

    int ours = 0, platform = 0;
    eprintf("the switch of the debug log is read now, not under a failure\n");
    for (long n = 1;; n++) {
        ASSERT_LT(n, 400);
        calls = 0;
        size_t before = log().size();
        fv_alloc_fail_after(n);
        int r = http_get(handle, u.c_str(), page, 1, 1, 0, &list);
        long made = fv_alloc_fail_after(0);
        EXPECT_LE(page->length, page->capacity - 1);
        EXPECT_EQ(page->data[page->length], '\0');
        if (made < n) {
            // Past the last allocation: the exchange runs to its end.
            EXPECT_EQ(r, 0);
            EXPECT_EQ(body(), "now full");
            EXPECT_EQ(location(), "/elsewhere");
            break;
        }
        std::string added = log().substr(before);
        SCOPED_TRACE("allocation " + std::to_string(n) + ":\n" + added);
        if (r == 8 && added.find(": 8\n") != std::string::npos) {
            platform++;
        } else {
            EXPECT_EQ(r, -1);
            ours++;
        }
    }
    // The header list, the UTF-16 URL, the host and path buffers, the final
    // URL (twice), the copy for the re-fetch and the Location text (twice).
    EXPECT_GE(ours, 8);
    EXPECT_GT(platform, 0);
}

// ---- Cookies ----

TEST_F(HttpExchange, CookiesLastAsLongAsTheHandle)
{
    HttpReply set = page_reply("set");
    set.headers.push_back({"Set-Cookie", "sid=abc123; Path=/"});
    server.on("/splash", set);
    server.on("/login", page_reply("form"));
    ASSERT_EQ(get(server.url("/splash")), 0);
    ASSERT_EQ(http_post(handle, page, server.url("/login").c_str(), "x=1", 0, 0, nullptr), 0);
    EXPECT_EQ(server.requests().at(1).header("Cookie"), "sid=abc123");

    open_session(); // closes the old handle: its cookies are gone
    ASSERT_EQ(get(server.url("/login")), 0);
    EXPECT_FALSE(server.requests().at(2).has_header("Cookie"));
}

TEST_F(HttpExchange, CookieSetOnARedirectReachesItsTarget)
{
    HttpReply r = redirect_reply(302, "/in");
    r.headers.push_back({"Set-Cookie", "portal=1; Path=/"});
    server.on("/out", r);
    server.on("/in", page_reply("in"));
    ASSERT_EQ(get(server.url("/out"), 1), 0);
    EXPECT_EQ(server.requests().at(1).header("Cookie"), "portal=1");
}

// ---- Credentials ----

TEST_F(HttpExchange, ConnectionCredentialsAnswerOnlyAChallenge)
{
    server.on("/private", [](const HttpRequest &req) {
        if (req.header("Authorization") == "Basic dXNlcjpzM2NyZXQ=")
            return page_reply("inside");
        HttpReply r = page_reply("who are you");
        r.status = 401;
        r.reason = "Unauthorized";
        r.headers.push_back({"WWW-Authenticate", "Basic realm=\"hotspot\""});
        return r;
    });
    // Without credentials the challenge is the answer.
    ASSERT_EQ(get(server.url("/private")), 0);
    EXPECT_EQ(page->status, 401u);
    EXPECT_EQ(body(), "who are you");

    set_env("FV_HTTP_USER", "user");
    set_env("FV_HTTP_PASSWORD", "s3cret");
    server.clear_requests();
    ASSERT_EQ(get(server.url("/private")), 0);
    EXPECT_EQ(page->status, 200u);
    EXPECT_EQ(body(), "inside");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_FALSE(reqs[0].has_header("Authorization")); // never sent unasked
    EXPECT_TRUE(reqs[1].has_header("Authorization"));
    EXPECT_EQ(log().find("s3cret"), std::string::npos);
}

// ---- Names, proxies ----

TEST_F(HttpExchange, NamedHostsResolveThroughTheSetting)
{
    std::string entry = "portal.test:" + std::to_string(server.port()) + ":127.0.0.1";
    set_env("FV_RESOLVE", (" other.test:1:127.0.0.1 , " + entry).c_str());
    open_session();
    server.on("/", page_reply("named"));
    ASSERT_EQ(get(server.host_url("portal.test", "/")), 0);
    EXPECT_EQ(body(), "named");
    EXPECT_EQ(server.requests().at(0).header("Host"),
              "portal.test:" + std::to_string(server.port()));
}

TEST_F(HttpExchange, ProxyFromTheEnvironment)
{
    set_env("http_proxy", server.url("").c_str());
    server.on("/via", page_reply("proxied"));
    ASSERT_EQ(get("http://portal.example/via?a=b"), 0);
    EXPECT_EQ(body(), "proxied");
    auto r = server.requests().at(0);
    EXPECT_EQ(r.target, "http://portal.example/via?a=b");
    EXPECT_EQ(r.header("Host"), "portal.example");
    EXPECT_EQ(url(), "http://portal.example/via?a=b");
}

// ---- Failures and deadlines ----

TEST_F(HttpExchange, NothingListeningIsNoConnection)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    close(fd); // the port is free and nobody listens
    std::string u = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
    EXPECT_EQ(get(u), 12029);
    EXPECT_EQ(page->length, 0u);
    EXPECT_EQ(page->data[0], '\0');
    EXPECT_EQ(count("HttpSendRequest failed: 12029\n"), 1u);
    EXPECT_EQ(count("fvHttpSendRequest error: 12029\n"), 1u);
    EXPECT_EQ(count("HTTP RECV 0 BYTES:\n\n"), 1u);
}

// KeepAliveServer - answers the first request of its first connection
// with an HTTP/1.1 answer that keeps the connection, then reads the next
// request on it and resets the connection without a byte: a server that
// closed a kept connection as the client reused it. Every later connection
// gets one answer ("again") and is closed.
class KeepAliveServer {
public:
    KeepAliveServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~KeepAliveServer()
    {
        stop();
        close(fd_);
    }
    void stop()
    {
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
    }
    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int connections = 0, requests = 0;

private:
    // read_head - reads one request head; false when the client went away.
    static bool read_head(int c)
    {
        std::string head;
        char ch;
        while (head.find("\r\n\r\n") == std::string::npos)
            if (recv(c, &ch, 1, 0) != 1)
                return false;
            else
                head += ch;
        return true;
    }
    static void answer(int c, const std::string &body)
    {
        std::string a = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        (void)!send(c, a.data(), a.size(), MSG_NOSIGNAL);
    }
    void run()
    {
        for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0; close(c)) {
            if (++connections > 1) {
                requests += read_head(c);
                answer(c, "again");
                continue;
            }
            if (!read_head(c))
                continue;
            requests++;
            answer(c, "first");
            requests += read_head(c);
            linger reset = {1, 0};
            setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        }
    }
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

// A request on a kept connection that the server resets before any answer
// goes out once more on a new connection, however often that happened to
// the session before: curl counts such retries on its easy handle and,
// were the handle kept, would refuse the sixth of the session's life.
TEST_F(HttpExchange, ARequestOnAKeptConnectionThatDiedGoesOutAgainEveryTime)
{
    for (int round = 0; round < 8; round++) {
        SCOPED_TRACE(round);
        KeepAliveServer ka;
        EXPECT_EQ(get(ka.url("/one")), 0);
        EXPECT_EQ(body(), "first");
        EXPECT_EQ(get(ka.url("/two")), 0);
        EXPECT_EQ(body(), "again");
        EXPECT_EQ(url(), ka.url("/two"));
        ka.stop();
        // The second GET went over the kept connection, then a new one.
        EXPECT_EQ(ka.connections, 2);
        EXPECT_EQ(ka.requests, 3);
    }
}

TEST_F(HttpExchange, ServerThatNeverAnswersTimesOutAtTheReadBound)
{
    set_env("FV_READ_TIMEOUT_MS", "300");
    open_session();
    HttpReply silent;
    silent.no_answer = true;
    server.on("/silent", silent);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(get(server.url("/silent")), 12002);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(count("HttpSendRequest failed: 12002\n"), 1u);
    EXPECT_EQ(count("fvHttpSendRequest error: 12002\n"), 1u);
}

TEST_F(HttpExchange, StallInsideTheBodyTimesOutKeepingWhatArrived)
{
    set_env("FV_READ_TIMEOUT_MS", "300");
    open_session();
    HttpReply r = page_reply(pattern(50000));
    r.stall_after = 20000;
    server.on("/stall", r);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(get(server.url("/stall")), 12002);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(ms, 290);
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(page->length, 20000u);
    EXPECT_EQ(body(), pattern(20000));
    EXPECT_EQ(page->data[20000], '\0');
    EXPECT_EQ(page->status, 200u);
    EXPECT_EQ(count("InternetQueryDataAvailable error : 12002\n"), 1u);
    EXPECT_EQ(count("HTTP RECV 20000 BYTES:\n"), 1u);

    // The handle goes on serving after a time-out.
    server.on("/ok", page_reply("fine"));
    EXPECT_EQ(get(server.url("/ok")), 0);
    EXPECT_EQ(body(), "fine");
}

} // namespace
