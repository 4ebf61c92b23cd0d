// The request record: every request as it came, in order, byte exact; and
// the control calls around it.
#include "sim_test.h"

using fvtest::SimHeaders;
using fvtest::SimRequest;

namespace {

using Record = simtest::SimTest;

// Sends hand-built HTTP requests to a simulator with an open portal and compares what it recorded
// with the bytes that went out. Each test starts its own simulator through the fixture, talks to
// port 80, and reads the record back with requests(). Sequence numbers tie the calls together:
// they start at 1, select entries in requests(), and go on counting after reset().
const char open_world[] = R"({"portal": {"kind": "open"}})";

TEST_F(Record, HeadersInOrderAndBytesExact)
{
    start(open_world);
    // The literal is split after \xff because a hex escape runs on over the letters c, a and f.
    // The length is given since the leading zero byte would otherwise end the string.
    const std::string body("\x00\xff" "caf\xc3\xa9\r\n\r\nend", 13);
    const SimHeaders sent = {
        {"X-FV-INFO", "T%20itle,,L"},
        {"Host", "ALIVE.fv.test"},
        {"user-agent", "Ferravel-Agent/3.0.129 (Linux - 6f1c3a52-7d0e-4b8a-9c21-5e4d3b2a1f00) varnoe_wispr1"},
        {"X-FV-DOMAIN", "d\xe9.example"},
        {"X-Dup", "2"},
        {"Accept", "*/*"},
        {"X-Dup", "1"},
        {"Content-Length", std::to_string(body.size())},
    };
    std::string request = "POST /alive?id=00a3&s=41&b=&q=9&a=1 HTTP/1.0\r\n";
    // Two blanks before each value and one after are sent on purpose; the recorded headers must
    // equal sent, which has none of them.
    for (const auto &[n, v] : sent)
        request += n + ":  " + v + " \r\n";
    request += "\r\n" + body;
    std::string raw;
    ASSERT_TRUE(fvtest::http_exchange(sim->address(), 80, request, &raw));
    EXPECT_EQ(fvtest::parse_answer(raw).body, "<alive id=\"00a3\" notify=\"0\"/>");

    // An absolute-form target is the URL itself.
    fvtest::http_get(sim->address(), 80, "alive.fv.test", "http://alive.fv.test/alive?id=2&a=1");

    std::vector<SimRequest> rec = sim->requests();
    ASSERT_EQ(rec.size(), 2u);
    const SimRequest &r = rec[0];
    EXPECT_EQ(r.seq, 1u);
    EXPECT_EQ(r.listener, "http");
    EXPECT_EQ(r.local, sim->address() + ":80");
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.version, "HTTP/1.0");
    EXPECT_EQ(r.target, "/alive?id=00a3&s=41&b=&q=9&a=1");
    // The URL keeps the Host header's own spelling, while the host field is in lower case.
    EXPECT_EQ(r.url, "http://ALIVE.fv.test/alive?id=00a3&s=41&b=&q=9&a=1");
    EXPECT_EQ(r.host, "alive.fv.test");
    EXPECT_EQ(r.headers, sent);
    // Lookup by name ignores case and returns the first of repeated headers, here 2 and not 1.
    EXPECT_EQ(r.header("x-dup"), "2");
    // Compared as hex so that a failure prints readable text in spite of the zero and non-ASCII
    // bytes.
    EXPECT_EQ(fvtest::hex(r.body.data(), r.body.size()), fvtest::hex(body.data(), body.size()));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.answer, "alive, stage 1");

    EXPECT_EQ(rec[1].seq, 2u);
    EXPECT_EQ(rec[1].url, "http://alive.fv.test/alive?id=2&a=1");
    EXPECT_EQ(rec[1].header_names(), std::vector<std::string>{"Host"});
}

// Requests that share a connection, even sent in one piece, are recorded
// each with its own head and body.
TEST_F(Record, RequestsOnOneConnection)
{
    start(open_world);
    std::string request;
    for (int i = 1; i <= 3; i++) {
        const std::string body = i == 2 ? "second" : "";
        request += (body.empty() ? "GET" : "POST") + std::string(" /alive?id=") + std::to_string(i) +
                   "&a=1 HTTP/1.1\r\nHost: alive.fv.test\r\nX-N: " + std::to_string(i) + "\r\n";
        if (!body.empty())
            request += "Content-Length: 6\r\n";
        // Only the last request asks for the close; on an earlier one it would end the connection
        // before the rest were answered.
        if (i == 3)
            request += "Connection: close\r\n";
        request += "\r\n" + body;
    }
    std::string raw;
    ASSERT_TRUE(fvtest::http_exchange(sim->address(), 80, request, &raw));
    std::vector<SimRequest> rec = sim->requests();
    ASSERT_EQ(rec.size(), 3u) << raw;
    for (int i = 1; i <= 3; i++) {
        const SimRequest &r = rec[static_cast<size_t>(i - 1)];
        EXPECT_EQ(r.target, "/alive?id=" + std::to_string(i) + "&a=1");
        EXPECT_EQ(r.header("X-N"), std::to_string(i));
        EXPECT_EQ(r.body, i == 2 ? "second" : "");
        // Host and X-N make two headers; the second request adds Content-Length and the third
        // Connection, which makes three.
        EXPECT_EQ(r.header_names().size(), i == 1 ? 2u : 3u);
    }
}

// A POST without a length has no body: it is answered at once, not after
// the client gives up sending one.
TEST_F(Record, PostWithoutLength)
{
    start(open_world);
    std::string raw;
    ASSERT_TRUE(fvtest::http_exchange(sim->address(), 80,
                                      "POST /alive?id=7&a=1 HTTP/1.1\r\nHost: alive.fv.test\r\nConnection: close\r\n\r\n", &raw,
                                      nullptr, 10000));
    EXPECT_NE(raw.find("<alive id=\"7\" notify=\"0\"/>"), std::string::npos) << raw;
    std::vector<SimRequest> rec = sim->requests();
    ASSERT_EQ(rec.size(), 1u);
    // Exactly the headers sent: the record adds no Content-Length of its own.
    EXPECT_EQ(rec[0].header_names(), (std::vector<std::string>{"Host", "Connection"}));
}

TEST_F(Record, ResetAndControlErrors)
{
    start(open_world);
    fvtest::http_get(sim->address(), 80, "alive.fv.test", "/alive?id=1&a=1");
    fvtest::http_get(sim->address(), 80, "alive.fv.test", "/alive?id=2&a=1");
    // requests(2) returns entries from number 2 on, so the first of the two is left out.
    EXPECT_EQ(sim->requests(2).size(), 1u);
    // reset() empties the record but returns 3, the number the next request will get, so old and
    // new entries never share one.
    EXPECT_EQ(sim->reset(), 3u);
    EXPECT_TRUE(sim->requests().empty());
    fvtest::http_get(sim->address(), 80, "alive.fv.test", "/alive?id=3&a=1");
    std::vector<SimRequest> rec = sim->requests();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].seq, 3u);
    EXPECT_EQ(rec[0].target, "/alive?id=3&a=1");

    // Control calls never show in the record, and bad ones say why.
    for (const auto &[method, path, body] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"POST", "/state", "{\"signed_on\": 1}"},
             {"POST", "/state", "not json"},
             {"GET", "/requests?since=x", ""},
             {"GET", "/nothing", ""},
             {"DELETE", "/reset", ""},
         }) {
        EXPECT_THROW(sim->control(method, path, body), std::runtime_error) << method << " " << path;
    }
    // Still only the request sent after the reset; none of the five refused calls was added.
    EXPECT_EQ(sim->requests().size(), 1u);
}

} // namespace
