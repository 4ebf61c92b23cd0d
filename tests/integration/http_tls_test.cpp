// HTTPS through the transport: the system's CAs plus FV_CA_BUNDLE, each
// kind of certificate failure with and without ignore_cert, the wildcard
// retry (one label only), and redirects between http and https.
#include "tests/integration/http_fixture.h"

using namespace fvtest;

namespace {

// The certificates, made once for the whole program.
struct Certs {
    TlsCredentials portal = test_ca().issue({"portal.test", {"portal.test"}});
    TlsCredentials other = test_ca().issue({"other.test", {"other.test"}});
    TlsCredentials wildcard = test_ca().issue({"*.hotspot.test", {"*.hotspot.test"}});
    TlsCredentials expired = test_ca().issue({"portal.test", {"portal.test"}}, {-30, -1});
    TlsCredentials self = self_signed({"portal.test", {"portal.test"}});
    TlsCredentials self_wildcard = self_signed({"*.hotspot.test", {"*.hotspot.test"}});
    TlsCredentials expired_wildcard =
        test_ca().issue({"*.hotspot.test", {"*.hotspot.test"}}, {-30, -1});
};

const Certs &certs()
{
    static Certs c;
    return c;
}

class HttpTls : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        ca_file = dir + "/ca.pem";
        ASSERT_TRUE(test_ca().write_cert(ca_file));
    }

    void TearDown() override
    {
        close_session();
        server.stop();
        HttpTest::TearDown();
    }

    // serve - the TLS server with a certificate, reached as portal.test.
    void serve(const TlsCredentials &c)
    {
        server.stop();
        ASSERT_TRUE(server.start_tls(c));
        set_env("FV_RESOLVE", ("portal.test:" + std::to_string(server.port()) + ":127.0.0.1").c_str());
    }

    void trust(bool yes) { set_env("FV_CA_BUNDLE", yes ? ca_file.c_str() : nullptr); }

    std::string portal(const std::string &path = "/") { return server.host_url("portal.test", path); }

    std::string ca_file;
    TestServer server;
};

TEST_F(HttpTls, TrustedServerForTheSessionsRequests)
{
    serve(certs().portal);
    trust(true);
    open_session();
    server.on("/a", page_reply("secure page"));
    server.on("/b", page_reply("second"));
    ASSERT_EQ(get(portal("/a")), 0);
    EXPECT_EQ(body(), "secure page");
    EXPECT_EQ(url(), portal("/a"));
    ASSERT_EQ(get(portal("/b")), 0);
    EXPECT_EQ(body(), "second");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_TRUE(reqs[0].tls);
    EXPECT_EQ(reqs[0].sni, "portal.test");
    EXPECT_EQ(reqs[1].header("X-FV-FVNET"), "YES");
}

TEST_F(HttpTls, CertificateFailuresAndIgnoreCert)
{
    struct Case {
        const char *what;
        const TlsCredentials *cert;
        bool trusted;
        int result;
    } cases[] = {
        {"unknown CA", &certs().portal, false, 12045},
        {"self-signed", &certs().self, true, 12045},
        {"expired", &certs().expired, true, 12037},
        {"other name", &certs().other, true, 12038},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        serve(*c.cert);
        trust(c.trusted);
        open_session();
        server.on("/", page_reply("behind the portal"));
        size_t lines = count("fvHttpSendRequest error: " + std::to_string(c.result) + "\n");
        size_t wm5 = count("WM5 wildcard cert match failed\n");
        EXPECT_EQ(get(portal()), c.result);
        // Nothing reached a server that was not trusted.
        EXPECT_EQ(server.request_count(), 0u);
        EXPECT_EQ(page->length, 0u);
        if (c.result == 12038) {
            EXPECT_EQ(count("Cert is not wildcard\n"), 1u);
            EXPECT_EQ(count("WM5 wildcard cert match failed\n"), wm5 + 1);
        } else {
            EXPECT_EQ(count("fvHttpSendRequest error: " + std::to_string(c.result) + "\n"),
                      lines + 1);
        }

        EXPECT_EQ(get(portal(), 0, 0, 1), 0);
        EXPECT_EQ(body(), "behind the portal");
        EXPECT_EQ(server.request_count(), 1u);
        EXPECT_EQ(count("HTTP GET: " + portal() + " (NO_FOLLOW,NO_CLOSE,IGNORE_CERT)\n"), 1u);
    }
}

TEST_F(HttpTls, WildcardCoversExactlyOneLabel)
{
    // Through the server as an HTTP proxy: the hosts keep the default
    // port, so the final URL names none.
    serve(certs().wildcard);
    trust(true);
    set_env("https_proxy", ("http://127.0.0.1:" + std::to_string(server.port())).c_str());
    open_session();
    server.on("/", page_reply("hotspot"));

    ASSERT_EQ(get("https://login.hotspot.test/"), 0);
    EXPECT_EQ(body(), "hotspot");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].tunnel, "login.hotspot.test:443");
    EXPECT_EQ(reqs[0].sni, "login.hotspot.test");
    // One refused handshake, one retry with the name check off.
    EXPECT_EQ(count("HttpSendRequest failed: 12038\n"), 1u);
    EXPECT_EQ(count("  CN=[*.hotspot.test], cPos=13\n"), 1u);
    EXPECT_EQ(count("site=[login.hotspot.test], sPos=17\n"), 1u);
    EXPECT_EQ(count("Wildcard for cert matched\n"), 1u);

    // The retry's TLS session, made without a name check, is not resumed
    // for the next request: it is checked again and retried again.
    ASSERT_EQ(get("https://login.hotspot.test/"), 0);
    EXPECT_EQ(count("HttpSendRequest failed: 12038\n"), 2u);
    EXPECT_EQ(server.request_count(), 2u);
    server.clear_requests();

    for (const char *host : {"hotspot.test", "a.b.hotspot.test"}) {
        SCOPED_TRACE(host);
        size_t refused = count("WM5 wildcard cert match failed\n");
        EXPECT_EQ(get(std::string("https://") + host + "/"), 12038);
        EXPECT_EQ(count("WM5 wildcard cert match failed\n"), refused + 1);
        EXPECT_EQ(server.request_count(), 0u);
    }
    EXPECT_EQ(count("Wildcard for cert not matched\n"), 2u);
}

// A portal on a port of its own with a wildcard certificate: the name
// covers the host, whatever the port.
TEST_F(HttpTls, WildcardCoversAHostOnAPortOfItsOwn)
{
    server.stop();
    ASSERT_TRUE(server.start_tls(certs().wildcard));
    const std::string port = std::to_string(server.port());
    set_env("FV_RESOLVE", ("login.hotspot.test:" + port + ":127.0.0.1,a.b.hotspot.test:" + port +
                           ":127.0.0.1")
                              .c_str());
    trust(true);
    open_session();
    server.on("/", page_reply("hotspot on its port"));

    ASSERT_EQ(get(server.host_url("login.hotspot.test")), 0);
    EXPECT_EQ(body(), "hotspot on its port");
    EXPECT_EQ(server.request_count(), 1u);
    // The site line shows the host as it is compared, without the port.
    EXPECT_EQ(count("site=[login.hotspot.test], sPos=17\n"), 1u);
    EXPECT_EQ(count("Wildcard for cert matched\n"), 1u);

    // Still one label only.
    EXPECT_EQ(get(server.host_url("a.b.hotspot.test")), 12038);
    EXPECT_EQ(count("site=[a.b.hotspot.test], sPos=15\n"), 1u);
    EXPECT_EQ(server.request_count(), 1u);

    // Memory running out anywhere on the way through the retry: -1 for
    // what the transport allocates; a failure of the platform's own (its
    // line shows 8) ends the step it was in, the certificate query giving
    // no match.
    for (long n = 1;; n++) {
        ASSERT_LT(n, 400);
        size_t before = log().size();
        fv_alloc_fail_after(n);
        int r = get(server.host_url("login.hotspot.test"));
        long made = fv_alloc_fail_after(0);
        if (made < n) {
            EXPECT_EQ(r, 0);
            break;
        }
        if (log().find(": 8\n", before) != std::string::npos) {
            EXPECT_NE(r, 0);
        } else {
            EXPECT_EQ(r, -1) << "allocation " << n << ":\n" << log().substr(before);
        }
    }
}

// The wildcard retry sets the name check aside and nothing else: its new
// connection checks the chain and the dates again, so a server that shows
// a good wildcard certificate first and another one to the retry is
// refused there, and nothing is sent to it.
TEST_F(HttpTls, TheWildcardRetryStillChecksTheChainAndTheDates)
{
    struct Case {
        const char *what;
        const TlsCredentials *retry;
        int result;
    } cases[] = {
        {"self-signed", &certs().self_wildcard, 12045},
        {"expired", &certs().expired_wildcard, 12037},
        {"the same", &certs().wildcard, 0},
    };
    trust(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        server.stop();
        ASSERT_TRUE(server.start_tls(std::vector<TlsCredentials>{certs().wildcard, *c.retry}));
        set_env("FV_RESOLVE",
                ("login.hotspot.test:" + std::to_string(server.port()) + ":127.0.0.1").c_str());
        open_session();
        server.on("/", page_reply("hotspot"));
        size_t matched = count("Wildcard for cert matched\n");
        EXPECT_EQ(get(server.host_url("login.hotspot.test")), c.result);
        EXPECT_EQ(count("Wildcard for cert matched\n"), matched + 1);
        EXPECT_EQ(server.connections(), 2u);
        EXPECT_EQ(server.request_count(), c.result ? 0u : 1u);
        close_session();
    }
}

TEST_F(HttpTls, RedirectsCrossBetweenHttpAndHttps)
{
    serve(certs().portal);
    trust(true);
    open_session();
    TestServer plain;
    ASSERT_TRUE(plain.start());
    plain.on("/go", redirect_reply(302, portal("/secure")));
    server.on("/secure", redirect_reply(302, plain.url("/back")));
    plain.on("/back", page_reply("home again"));
    ASSERT_EQ(get(plain.url("/go"), 1), 0);
    EXPECT_EQ(body(), "home again");
    EXPECT_EQ(url(), plain.url("/back"));
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(plain.request_count(), 2u);
}

} // namespace
