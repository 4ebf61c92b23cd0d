// The page record, the result text, and the request layer's own failure
// paths and log lines (requests that end before any network).
#include "tests/support/testutil.h"

#include "connect/http/http.h"
#include "connect/log/log.h"
#include "platform/registry/registry.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using fvtest::World;

namespace {

TEST(HttpPage, NewIsEmptyAndZeroFilled)
{
    EXPECT_EQ(http_page_new(0), nullptr);
    http_page *page = http_page_new(64);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->capacity, 64u);
    EXPECT_EQ(page->length, 0u);
    EXPECT_EQ(page->status, 0u);
    EXPECT_EQ(page->url, nullptr);
    EXPECT_EQ(page->location, nullptr);
    EXPECT_EQ(std::string(page->data, 64), std::string(64, '\0'));
    http_page_free(page);
    http_page_free(nullptr);
}

TEST(HttpPage, ResetEmptiesAllButTheStatus)
{
    http_page *page = http_page_new(16);
    ASSERT_NE(page, nullptr);
    memset(page->data, 'x', 16);
    page->length = 12;
    page->status = 302;
    page->url = fv_strdup("http://h/");
    page->location = fv_strdup("http://h/next");
    http_page_reset(page);
    EXPECT_EQ(page->length, 0u);
    EXPECT_EQ(page->status, 302u);
    EXPECT_EQ(page->url, nullptr);
    EXPECT_EQ(page->location, nullptr);
    EXPECT_EQ(std::string(page->data, 16), std::string(16, '\0'));
    EXPECT_EQ(http_page_url(page), nullptr);
    http_page_free(page);
}

TEST(HttpPage, BodyNeedsALengthDestination)
{
    http_page *page = http_page_new(16);
    ASSERT_NE(page, nullptr);
    page->length = 3;
    uint32_t len = 99;
    EXPECT_EQ(http_page_body(page, &len), page->data);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(http_page_body(page, nullptr), nullptr);
    http_page_free(page);
}

TEST(HttpPage, NewReleasesWhatItMadeWhenMemoryRunsOut)
{
    for (long n = 1; n <= 2; n++) {
        fv_alloc_fail_after(n);
        EXPECT_EQ(http_page_new(128), nullptr) << n;
    }
    fv_alloc_fail_after(0);
}

TEST(HttpErrorText, SharedBufferOverwritten)
{
    const char *a = http_error_text(12002);
    EXPECT_STREQ(a, "12002");
    const char *b = http_error_text(-1);
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "-1");
    EXPECT_STREQ(http_error_text(-2147483647 - 1), "-2147483648");
}

class RequestLayer : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        enable_debug_log();
        handle = http_init("Linux", "00000000-0000-0000-0000-000000000000");
        page = http_page_new(32);
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(page, nullptr);
    }
    void TearDown() override
    {
        http_page_free(page);
        http_close(handle);
        World::TearDown();
    }
    std::string log()
    {
        std::string text = debug_log();
        const std::string stamp = "[2009/03/07-14:05:09.042] ";
        for (size_t p; (p = text.find(stamp)) != std::string::npos;)
            text.erase(p, stamp.size());
        return text;
    }
    http_handle *handle = nullptr;
    http_page *page = nullptr;
};

TEST_F(RequestLayer, UrlsThatDoNotCrack)
{
    struct Case {
        const char *url;
        int result;
    } cases[] = {
        {"ftp://h/x", 12006},
        {"portal.test/login", 12006},
        {"http:/h/x", 12005},
        {"http://:80/x", 12005},
        {"http://h:99999/", 12005},
        {"", 12006},
    };
    for (const auto &c : cases) {
        memset(page->data, 'z', page->capacity);
        page->length = 7;
        EXPECT_EQ(http_get(handle, c.url, page, 1, 1, 1, nullptr), c.result) << c.url;
        // The page is emptied and terminated whatever happened.
        EXPECT_EQ(page->length, 0u);
        EXPECT_EQ(page->data[0], '\0');
        EXPECT_EQ(page->url, nullptr);
    }
    EXPECT_EQ(http_post(handle, page, "gopher://h/", "a=b", 0, 0, nullptr), 12006);
    std::string want;
    for (const auto &c : cases)
        want += std::string("HTTP GET: ") + c.url + " (FOLLOW,CLOSE,IGNORE_CERT)\n" +
                "InternetCrackUrl error : " + std::to_string(c.result) + "\n" +
                "HTTP RECV 0 BYTES:\n\n";
    want += "HTTP POST: gopher://h/ (NO_FOLLOW,NO_IGNORE_CERT)\n"
            "InternetCrackUrl error : 12006\n"
            "HTTP RECV 0 BYTES:\n\n";
    EXPECT_EQ(log(), want);
}

TEST_F(RequestLayer, GetWithoutMemoryForItsListLeavesThePage)
{
    memcpy(page->data, "kept", 5);
    page->length = 4;
    fv_alloc_fail_after(1);
    EXPECT_EQ(http_get_quiet(handle, "http://127.0.0.1:1/", page, 0, 0, 0, nullptr), -1);
    fv_alloc_fail_after(0);
    EXPECT_EQ(page->length, 4u);
    EXPECT_STREQ(page->data, "kept");
}

// closed_port_url - an http URL of 127.0.0.1 on a port nobody listens on.
std::string closed_port_url()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
    getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    close(fd);
    return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x";
}

TEST_F(RequestLayer, EveryAllocationFailureEndsCleanly)
{
    // Each allocation of an exchange that ends at the connect (nothing
    // listens) fails in turn; the page stays a valid string and nothing
    // leaks (the sanitizer build checks that). What the request layer
    // allocates itself gives -1; the platform's shortage its number 8,
    // after its line.
    const http_header h[] = {{"X-A", "1"}};
    const http_header_list list = {1, h};
    std::string url = closed_port_url();
    int ok = 0;
    eprintf("the switch of the debug log is read now, not under a failure\n");
    for (long n = 1; n < 200 && !ok; n++) {
        size_t before = log().size();
        fv_alloc_fail_after(n);
        int r = http_get(handle, url.c_str(), page, 0, 1, 0, &list);
        long made = fv_alloc_fail_after(0);
        EXPECT_LE(page->length, page->capacity - 1);
        EXPECT_EQ(page->data[page->length], '\0');
        // Past the last allocation the exchange runs to its own end.
        ok = made < n;
        if (ok)
            EXPECT_EQ(r, 12029);
        else if (log().substr(before).find(": 8\n") == std::string::npos)
            EXPECT_EQ(r, -1) << n;
        else
            EXPECT_EQ(r, 8) << n;
    }
    EXPECT_TRUE(ok);
}

TEST(HttpInit, AgentFitsItsBuffer)
{
    // A platform name of any length still opens a handle.
    std::string name(300, 'n');
    http_handle *h = http_init(name.c_str(), "00000000-0000-0000-0000-000000000000");
    EXPECT_NE(h, nullptr);
    http_close(h);
    http_close(nullptr);
}

} // namespace
