// The simulated world over plain HTTP: the alive endpoint's answers per
// stage, the portal kinds that hold up a device not signed on, and the
// sign-on by the control endpoint and by the portal's form.
#include "sim_test.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using fvtest::HttpAnswer;

namespace {

using World = simtest::SimTest;

const char alive_host[] = "alive.fv.test";
const char service_host[] = "service.fv.test";
const char portal_url[] = "http://portal.hotspot.test/login";

// Answers scripted per stage, odd ones included, in one world.
TEST_F(World, AliveAnswersPerStage)
{
    start(R"({
      "portal": {"kind": "open"},
      "alive": {
        "notify": "0",
        "stages": {
          "3": {"notify": "1"},
          "2": {"id": "00a3", "notify": "01"},
          "0": {"notify": null},
          "5": {"body": "<alive identity=\"{id}\" notify=\"2\"/><!-- stage {stage} -->"},
          "6": {"status": 503, "body": "busy", "content_type": "text/plain"}
        }
      }
    })");
    struct Case {
        const char *host, *target;
        int status;
        const char *body;
    } cases[] = {
        // The stage's notify; the id echoed exactly as the query holds it.
        {alive_host, "/alive?id=00a3&s=&b=&q=7&a=1", 200, "<alive id=\"00a3\" notify=\"0\"/>"},
        {service_host, "/alive?id=beef&s=41&b=00:11&q=7&a=3", 200, "<alive id=\"beef\" notify=\"1\"/>"},
        {alive_host, "/alive?id=0A%2f&a=1&l=1s41", 200, "<alive id=\"0A%2f\" notify=\"0\"/>"},
        {alive_host, "/alive?a=1", 200, "<alive id=\"\" notify=\"0\"/>"},
        // Scripted odd answers: a fixed (wrong) id, no notify, a whole body.
        {alive_host, "/alive?id=00a4&a=2", 200, "<alive id=\"00a3\" notify=\"01\"/>"},
        {alive_host, "/alive?id=1234&a=0", 200, "<alive id=\"1234\"/>"},
        {alive_host, "/alive?id=1234&a=5", 200, "<alive identity=\"1234\" notify=\"2\"/><!-- stage 5 -->"},
        {alive_host, "/alive?id=1234&a=6", 503, "busy"},
        // A stage the scenario does not list, or none, gets the fallback.
        {alive_host, "/alive?id=1234&a=4", 200, "<alive id=\"1234\" notify=\"0\"/>"},
        {alive_host, "/alive?id=1234", 200, "<alive id=\"1234\" notify=\"0\"/>"},
        // Stage 3 belongs to the service host, the others to the alive host.
        {alive_host, "/alive?id=1234&a=3", 404, nullptr},
        {service_host, "/alive?id=1234&a=1", 404, nullptr},
        {service_host, "/alive?id=1234", 404, nullptr},
        // Nothing else lives there.
        {alive_host, "/other?id=1&a=1", 404, nullptr},
        {"elsewhere.test", "/alive?id=1&a=1", 404, nullptr},
    };
    for (const Case &c : cases) {
        HttpAnswer a = alive(c.host, c.target);
        EXPECT_EQ(a.status, c.status) << c.host << c.target;
        if (c.body)
            EXPECT_EQ(a.body, c.body) << c.host << c.target;
        else
            EXPECT_EQ(a.body.rfind("<alive ", 0), std::string::npos) << c.host << c.target;
    }
}

// Not signed on, each portal kind holds up the alive request (at either
// host) in its own way; signed on, the alive endpoint answers; signed off
// again, the portal is back.
TEST_F(World, PortalKindsInterceptUntilSignedOn)
{
    struct Case {
        const char *kind;
        int status;
        const char *body_part; // in the answer's body
    } cases[] = {
        {"redirect", 302, "<a href=\"http://portal.hotspot.test/login\">"},
        {"page", 200, "<form method=\"post\" action=\"http://portal.hotspot.test/login\">"},
        {"meta-refresh", 200, "<meta http-equiv=\"refresh\" content=\"0; url=http://portal.hotspot.test/login\">"},
        {"script", 200, "window.location = \"http://portal.hotspot.test/login\";"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        start(std::string(R"({"portal": {"kind": ")") + c.kind + "\"}}");
        auto held_up = [&](const char *host, const char *target) {
            HttpAnswer a = alive(host, target);
            EXPECT_EQ(a.status, c.status) << host << target;
            EXPECT_NE(a.body.find(c.body_part), std::string::npos) << a.body;
            EXPECT_EQ(a.header("Location"), c.status == 302 ? std::optional<std::string>(portal_url) : std::nullopt);
        };
        held_up(alive_host, "/alive?id=0001&a=1");
        held_up(service_host, "/alive?id=0003&a=3");
        held_up("anywhere.test", "/any/page");

        sim->set_signed_on(true);
        EXPECT_TRUE(sim->signed_on());
        EXPECT_EQ(alive(alive_host, "/alive?id=0001&a=1").body, "<alive id=\"0001\" notify=\"0\"/>");
        EXPECT_EQ(alive(service_host, "/alive?id=0003&a=3").body, "<alive id=\"0003\" notify=\"0\"/>");

        sim->set_signed_on(false);
        held_up(alive_host, "/alive?id=0001&a=1");
    }
}

// The portal's form signs the device on with good credentials only; its
// page stays reachable whatever the state.
TEST_F(World, PortalFormSignsOn)
{
    start(R"({"portal": {"kind": "redirect", "title": "Caf\u00e9 <Wi-Fi>",
                         "credentials": [{"username": "guest", "password": "guest-pass"}]}})");
    auto post = [&](const std::string &form) {
        std::string raw;
        EXPECT_TRUE(fvtest::http_exchange(sim->address(), 80,
                                          "POST /login HTTP/1.0\r\nHost: portal.hotspot.test\r\n"
                                          "Content-Type: application/x-www-form-urlencoded\r\n"
                                          "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n" + form,
                                          &raw));
        return fvtest::parse_answer(raw);
    };
    HttpAnswer page = alive("portal.hotspot.test", "/login");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<title>Caf\xc3\xa9 &lt;Wi-Fi&gt;</title>"), std::string::npos) << page.body;
    EXPECT_NE(page.body.find("<input type=\"password\" name=\"password\">"), std::string::npos);

    for (const char *wrong : {"username=guest&password=nope", "username=Guest&password=guest-pass", "username=guest"}) {
        HttpAnswer a = post(wrong);
        EXPECT_EQ(a.status, 200);
        EXPECT_NE(a.body.find("Wrong user name or password."), std::string::npos) << wrong;
        EXPECT_FALSE(sim->signed_on()) << wrong;
    }
    EXPECT_EQ(alive(alive_host, "/alive?id=1&a=1").status, 302);

    HttpAnswer ok = post("username=guest&password=guest-pass");
    EXPECT_NE(ok.body.find("You are signed on"), std::string::npos) << ok.body;
    EXPECT_TRUE(sim->signed_on());
    EXPECT_EQ(alive(alive_host, "/alive?id=1&a=1").body, "<alive id=\"1\" notify=\"0\"/>");
    EXPECT_EQ(alive("portal.hotspot.test", "/login").status, 200);
    EXPECT_EQ(alive("portal.hotspot.test", "/elsewhere").status, 404);
}

bool connect_to(const std::string &address, int port, int *error)
{
    std::string raw;
    return fvtest::http_exchange(address, port, "", &raw, error, 1);
}

// A connection the simulator closes after its answer says so: an HTTP/1.0
// one always (even one that asked for Keep-Alive), an HTTP/1.1 one when
// the client asked for close. Only an HTTP/1.1 connection stays open, and
// its answers carry no "close": a client may reuse it.
TEST_F(World, AnAnswerSaysWhenTheConnectionCloses)
{
    start(R"({"portal": {"kind": "open"}})");
    const std::string get = "GET /alive?id=1&a=1 ";
    struct Case {
        std::string request;
        size_t answers, closes; // answers in the reply; those with "Connection: close"
    } cases[] = {
        {get + "HTTP/1.0\r\nHost: alive.fv.test\r\n\r\n", 1, 1},
        {get + "HTTP/1.0\r\nHost: alive.fv.test\r\nConnection: Keep-Alive\r\n\r\n", 1, 1},
        {get + "HTTP/1.1\r\nHost: alive.fv.test\r\nConnection: close\r\n\r\n", 1, 1},
        // Two requests at once: the first answer keeps the connection, the
        // second (asking for close) ends it.
        {get + "HTTP/1.1\r\nHost: alive.fv.test\r\n\r\n" + get +
             "HTTP/1.1\r\nHost: alive.fv.test\r\nConnection: Close\r\n\r\n",
         2, 1},
    };
    for (const Case &c : cases) {
        std::string raw;
        ASSERT_TRUE(fvtest::http_exchange(sim->address(), 80, c.request, &raw)) << c.request;
        size_t answers = 0, closes = 0;
        for (size_t at = 0; (at = raw.find("HTTP/1.1 200", at)) != std::string::npos; at++)
            answers++;
        for (size_t at = 0; (at = raw.find("\r\nConnection: close\r\n", at)) != std::string::npos; at++)
            closes++;
        EXPECT_EQ(answers, c.answers) << c.request << raw;
        EXPECT_EQ(closes, c.closes) << c.request << raw;
        if (c.answers == 2) {
            EXPECT_LT(raw.find("Keep-Alive"), raw.find("Connection: close")) << raw;
        }
    }
}

// No network, refused: nothing listens on either world port until the
// device is signed on, and again after it is signed off.
TEST_F(World, NoNetworkRefused)
{
    start(R"({"portal": {"kind": "refused"}})");
    for (bool on : {false, true, false}) {
        sim->set_signed_on(on);
        for (int port : {sim->http_port(), sim->https_port()}) {
            int error = 0;
            EXPECT_EQ(connect_to(sim->address(), port, &error), on) << port;
            EXPECT_EQ(error, on ? 0 : ECONNREFUSED) << port;
        }
        if (on) {
            EXPECT_EQ(alive(alive_host, "/alive?id=1&a=1").body, "<alive id=\"1\" notify=\"0\"/>");
        }
    }
    EXPECT_EQ(sim->requests().size(), 1u);
}

// No network, closed: connections are taken and closed without a byte.
TEST_F(World, NoNetworkClosed)
{
    start(R"({"portal": {"kind": "closed"}})");
    std::string raw = "x";
    EXPECT_TRUE(fvtest::http_exchange(sim->address(), 80, "GET /alive?id=1&a=1 HTTP/1.0\r\nHost: alive.fv.test\r\n\r\n", &raw));
    EXPECT_EQ(raw, "");
    EXPECT_TRUE(sim->requests().empty());
    sim->set_signed_on(true);
    EXPECT_EQ(alive(alive_host, "/alive?id=1&a=1").body, "<alive id=\"1\" notify=\"0\"/>");
}

// No network, stall: the request is read (and recorded) but never answered,
// not even after the device signs on; the connection ends with the
// simulator, without a byte.
TEST_F(World, NoNetworkStall)
{
    start(R"({"portal": {"kind": "stall"}})");
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(80);
    inet_pton(AF_INET, sim->address().c_str(), &sa.sin_addr);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
    const std::string request = "GET /alive?id=00a3&a=1 HTTP/1.0\r\nHost: alive.fv.test\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));

    fvtest::SimRequest held = sim->wait_request(1);
    EXPECT_EQ(held.url, "http://alive.fv.test/alive?id=00a3&a=1");
    EXPECT_EQ(held.status, 0);
    EXPECT_EQ(held.answer, "no network: stall");

    sim->set_signed_on(true);
    EXPECT_EQ(alive(alive_host, "/alive?id=2&a=1").body, "<alive id=\"2\" notify=\"0\"/>");
    EXPECT_EQ(sim->stop(), 0);

    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof(buf), 0)) > 0)
        got.append(buf, static_cast<size_t>(n));
    close(fd);
    EXPECT_EQ(got, "");
}

// A stage scripted to stall holds only that stage.
TEST_F(World, StallOfOneStage)
{
    start(R"({"portal": {"kind": "open"}, "alive": {"stages": {"3": {"stall": true}}}})");
    std::string raw;
    EXPECT_TRUE(fvtest::http_exchange(sim->address(), 80,
                                      "GET /alive?id=1&a=3 HTTP/1.0\r\nHost: service.fv.test\r\n\r\n", &raw,
                                      nullptr, 0));
    EXPECT_EQ(sim->wait_request(1).status, 0);
    EXPECT_EQ(alive(alive_host, "/alive?id=2&a=1").body, "<alive id=\"2\" notify=\"0\"/>");
}

} // namespace
