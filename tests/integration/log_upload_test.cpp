// The core log upload against a local HTTPS log host: the exact request,
// the body assembled in the log's reserves, and a retry after a failure.
#include "tests/support/test_server.h"
#include "tests/support/testutil.h"

#include "connect/core/session.h"
#include "connect/diag/diag.h"
#include "connect/log/log.h"
#include "connect/service/service.h"

#include <regex>

using fvtest::World;

namespace {

// Each test runs an upload from an open session to a local TLS server and compares the recorded
// request with the text the log held just before. Text written with eprintf lands in the core log,
// core_text copies it, DEZedarurCoreLogUpload sends it and empties the log, and check_shape
// rebuilds the expected body around the copy. The copy must be taken first, since a successful
// upload leaves nothing to compare with. The environment must be set before the session is made.
const char *kUuid = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
const char *kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const uint8_t kType[16] = {};
// Switches the core log on when given to DEZedarurInit, which gets sizeof minus 1 so that the NUL
// is not counted.
const char kOn[] = "<log><id>1</id><status>1</status></log>";

class LogUpload : public World {
protected:
    fvtest::TestServer server;
    fv_session *s = nullptr;

    void SetUp() override
    {
        World::SetUp();
        fvtest::CertName name;
        name.common_name = "logs.upload.test";
        name.dns_names = {"logs.upload.test"};
        ASSERT_TRUE(fvtest::test_ca().write_cert(dir + "/ca.pem"));
        server.on("*", fvtest::page_reply("<ok/>", "text/xml"));
        ASSERT_TRUE(server.start_tls(fvtest::test_ca().issue(name)));
        std::string port = std::to_string(server.port());
        // The upload goes to logs.upload.test although this URL names service.upload.test. Only
        // the logs name is in the certificate and in FV_RESOLVE, so a request sent to the service
        // name would not arrive here.
        set_env("FV_SERVICE_URL", ("https://service.upload.test:" + port + "/").c_str());
        set_env("FV_RESOLVE", ("logs.upload.test:" + port + ":127.0.0.1").c_str());
        set_env("FV_CA_BUNDLE", (dir + "/ca.pem").c_str());
        s = DEZedarurInit("Linux", kUuid, kKey, kType, kOn, sizeof(kOn) - 1);
        ASSERT_NE(s, nullptr);
    }
    void TearDown() override
    {
        DEZedarurDeinit(s);
        // config_apply takes no session, so the log settings are dropped separately from the
        // session.
        config_apply(nullptr, 0);
        server.stop();
        World::TearDown();
    }
    static std::string core_text()
    {
        // One byte over the capacity, so a completely full log fits. A failed copy gives the same
        // empty string as an empty log.
        std::vector<char> buf(CORELOG_DEBUG_CAPACITY + 1);
        int n = corelog_copy_text(CORELOG_DEBUG, buf.data(), buf.size());
        return n < 0 ? "" : std::string(buf.data(), static_cast<size_t>(n));
    }
    // The boundary of a multipart body, checked against the request's
    // content type; empty when the shape is wrong.
    static std::string check_shape(const fvtest::HttpRequest &r, const std::string &text)
    {
        std::smatch m;
        // Kept in a named string because the match results point into it and are read after the
        // match.
        std::string type = r.header("Content-Type");
        static const std::regex re("multipart/form-data; boundary=\"([^\"]{64})\"");
        if (!std::regex_match(type, m, re))
            return "";
        std::string b = m[1];
        std::string want = "--" + b +
                           "\r\nContent-Disposition: form-data; name=\"1\"; filename=\"1\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           text + "\r\n--" + b + "--\r\n";
        return r.body == want ? b : "";
    }
};

TEST_F(LogUpload, RequestIsExactlyTheMultipartForm)
{
    eprintf("INFO: a line of the log\n");
    eprintf("INFO: and another\n");
    std::string text = core_text();
    ASSERT_FALSE(text.empty());

    ASSERT_EQ(DEZedarurCoreLogUpload(s), 0);
    ASSERT_EQ(server.request_count(), 1u);
    fvtest::HttpRequest r = server.requests()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, std::string("/log_upload?sig=") + s->service.signature);
    EXPECT_EQ(r.sni, "logs.upload.test");
    EXPECT_EQ(r.header_names(),
              (std::vector<std::string>{"Host", "User-Agent", "Accept", "Content-Type",
                                        "Content-Length"}));
    EXPECT_EQ(r.header("Accept"), "*/*");
    std::string boundary = check_shape(r, text);
    EXPECT_FALSE(boundary.empty()) << r.header("Content-Type") << "\n" << r.body.substr(0, 300);
    // The pattern in check_shape lets through anything but a quote, so the characters are checked
    // here. Some of them, such as / : = and ?, are legal in a boundary only when the header quotes
    // it.
    EXPECT_EQ(boundary.find_first_not_of(
                  "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,-./:=?"),
              std::string::npos);

    // Sent: the log is empty, and an empty log sends nothing.
    EXPECT_EQ(core_text(), "");
    EXPECT_EQ(corelog_is_on(), 1);
    EXPECT_EQ(DEZedarurCoreLogUpload(s), 0);
    EXPECT_EQ(server.request_count(), 1u);
}

TEST_F(LogUpload, AFailedUploadKeepsTheLogAndTheNextSendsItWithANewBoundary)
{
    eprintf("INFO: kept across a failure\n");
    std::string text = core_text();
    // This 2-byte SSID reads back as 4 bytes. The record must still be there after the failed
    // upload and be gone after the successful one.
    corelog_record_ssid(reinterpret_cast<const uint8_t *>("ab"), 2);
    server.stop(); // refused

    EXPECT_EQ(DEZedarurCoreLogUpload(s), -1);
    EXPECT_EQ(core_text(), text); // nothing of the failed attempt was mirrored
    char record[8];
    EXPECT_EQ(corelog_copy_text(CORELOG_SSID, record, sizeof(record)), 4);

    ASSERT_TRUE(server.start_tls([] {
        fvtest::CertName name;
        name.common_name = "logs.upload.test";
        name.dns_names = {"logs.upload.test"};
        return fvtest::test_ca().issue(name);
    }()));
    // The restarted server may have another port, so both variables are written again.
    std::string port = std::to_string(server.port());
    set_env("FV_SERVICE_URL", ("https://service.upload.test:" + port + "/").c_str());
    set_env("FV_RESOLVE", ("logs.upload.test:" + port + ":127.0.0.1").c_str());
    // The transport takes the address overrides when it is made: an identity
    // switch there and back makes it anew (and keeps the core log).
    ASSERT_EQ(DEZedarurSetRegistration(s, REG_UNREGISTERED), 0);
    ASSERT_EQ(DEZedarurSetRegistration(s, REG_PENDING), 0);
    ASSERT_EQ(DEZedarurCoreLogUpload(s), 0);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_FALSE(check_shape(server.requests()[0], text).empty());
    EXPECT_EQ(corelog_copy_text(CORELOG_SSID, record, sizeof(record)), 0);

    // Each upload draws its own boundary.
    eprintf("INFO: again\n");
    std::string second = core_text();
    ASSERT_EQ(DEZedarurCoreLogUpload(s), 0);
    std::string b1 = check_shape(server.requests()[0], text);
    std::string b2 = check_shape(server.requests()[1], second);
    // Checked before the comparison, because an empty b2 would differ from b1 without proving
    // anything about boundaries.
    EXPECT_FALSE(b2.empty());
    EXPECT_NE(b1, b2);
}

TEST_F(LogUpload, AFullLogGivesTheLargestBody)
{
    std::string line(99, 'x');
    // Each line is 99 characters and a newline, so 3000 of them make 300000 bytes, more than the
    // log holds.
    for (int i = 0; i < 3000; i++)
        eprintf("%s\n", line.c_str());
    ASSERT_EQ(corelog_text_length(CORELOG_DEBUG), CORELOG_DEBUG_CAPACITY);
    ASSERT_EQ(DEZedarurCoreLogUpload(s), 0);
    ASSERT_EQ(server.request_count(), 1u);
    // Before the text come 68 bytes of boundary line, 56 of disposition and 42 of content type
    // with the blank line, 166 in all. After it come 4 + 64 + 4 = 72, which makes 262382 bytes.
    EXPECT_EQ(server.requests()[0].body.size(), 166u + 262144u + 72u);
}

// The log upload URL has a buffer of 128 bytes with its NUL: a URL of 127
// characters goes out whole, one of 128 is refused and nothing is sent.
TEST_F(LogUpload, TheUrlFillsItsBufferToTheLastByteAndNoFurther)
{
    std::string port = std::to_string(server.port());
    const std::string head = "https://logs.upload.test:" + port + "/";
    const std::string tail = std::string("log_upload?sig=") + s->service.signature;
    for (size_t length : {127u, 128u}) {
        SCOPED_TRACE(length);
        ASSERT_GT(length, head.size() + tail.size() + 1);
        // The 1 taken off is the slash that follows the padding. The assertion above keeps the
        // unsigned subtraction from wrapping and leaves at least one p.
        std::string pad(length - head.size() - tail.size() - 1, 'p');
        set_env("FV_SERVICE_URL", ("https://service.upload.test:" + port + "/" + pad + "/").c_str());
        server.clear_requests();
        eprintf("INFO: a line to send\n");
        if (length == 127) {
            ASSERT_EQ(DEZedarurCoreLogUpload(s), 0);
            ASSERT_EQ(server.request_count(), 1u);
            // The slash that ends head is also the first character of the path, so it is counted
            // once.
            EXPECT_EQ(head.size() - 1 + server.requests()[0].path.size(), 127u);
            EXPECT_EQ(server.requests()[0].path, "/" + pad + "/" + tail);
        } else {
            EXPECT_EQ(DEZedarurCoreLogUpload(s), -1);
            EXPECT_EQ(server.request_count(), 0u);
        }
    }
}

TEST_F(LogUpload, NothingToSendWhileOff)
{
    // Switches the log off, after which upload and clear both still report success.
    config_apply(nullptr, 0);
    eprintf("not kept\n");
    EXPECT_EQ(DEZedarurCoreLogUpload(s), 0);
    EXPECT_EQ(DEZedarurCoreLogClear(s), 0);
    EXPECT_EQ(server.request_count(), 0u);
}

} // namespace
