/*
 * http_fixture.h - what the HTTP integration tests share: a World with the
 * debug log on, one HTTP handle and page as a session has them, and the log
 * without its (fixed) stamps.
 */
#ifndef FV_TEST_HTTP_FIXTURE_H
#define FV_TEST_HTTP_FIXTURE_H

#include "tests/support/test_server.h"
#include "tests/support/testutil.h"

#include "base/constants.h"
#include "connect/http/http.h"
#include "connect/log/log.h"
#include "platform/registry/registry.h"

#include <string>

namespace fvtest {

#define HTTP_TEST_AGENT                                                                        \
    "Ferravel-Agent/3.0.129 (Linux - 00000000-0000-0000-0000-000000000000) varnoe_wispr1"

class HttpTest : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        // Proxies of the machine running the tests must not steer them.
        for (const char *v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                              "ALL_PROXY", "no_proxy", "NO_PROXY"})
            set_env(v, nullptr);
        enable_debug_log();
    }

    void TearDown() override
    {
        close_session();
        World::TearDown();
    }

    // open_session - the handle and page; settings must be set before.
    void open_session()
    {
        close_session();
        handle = http_init("Linux", "00000000-0000-0000-0000-000000000000");
        page = http_page_new(FV_PAGE_CAPACITY);
        ASSERT_NE(handle, nullptr);
        ASSERT_NE(page, nullptr);
    }

    void close_session()
    {
        http_page_free(page);
        http_close(handle);
        page = nullptr;
        handle = nullptr;
    }

    // log - the debug log so far, without the stamps (the clock is fixed).
    std::string log() const
    {
        std::string text = read_file(temp_root + "/Ferravel/fvdebug.txt");
        const std::string stamp = "[2009/03/07-14:05:09.042] ";
        for (size_t p; (p = text.find(stamp)) != std::string::npos;)
            text.erase(p, stamp.size());
        return text;
    }

    // count - how often text occurs in the log.
    size_t count(const std::string &text) const
    {
        std::string l = log();
        size_t n = 0;
        for (size_t p = l.find(text); p != std::string::npos; p = l.find(text, p + 1))
            n++;
        return n;
    }

    std::string body() const { return std::string(page->data, page->length); }
    std::string url() const { return page->url ? page->url : "(none)"; }
    std::string location() const { return page->location ? page->location : "(none)"; }

    int get(const std::string &u, int follow = 0, int close = 0, int ignore_cert = 0,
            const http_header_list *headers = nullptr)
    {
        return http_get(handle, u.c_str(), page, follow, close, ignore_cert, headers);
    }

    struct http_handle *handle = nullptr;
    struct http_page *page = nullptr;
};

/* ServedHttpTest - an HttpTest with the scripted server started and the
 * session open. */
class ServedHttpTest : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        ASSERT_TRUE(server.start());
        open_session();
    }
    void TearDown() override
    {
        close_session();
        server.stop();
        HttpTest::TearDown();
    }
    TestServer server;
};

} // namespace fvtest

#endif /* FV_TEST_HTTP_FIXTURE_H */
