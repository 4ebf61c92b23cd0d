// Cracking URLs into the parts the transport connects with: schemes,
// hosts and ports, the path with its query, and the buffer limits.
#include "tests/support/testutil.h"

#include "platform/inet/inet.h"

#include <string>

namespace {

// Feeds URLs to inet_crack_url and compares the parts or the error that come back. The tables go
// through crack(), which widens the text, supplies the buffers and turns the result into plain
// strings with this function; tests that look at the returned lengths after a failure, or pass an
// explicit length, call inet_crack_url themselves. The conversion here keeps only the low byte of
// each unit and needs a terminated text.
std::string narrow(const inet_char *w)
{
    std::string s;
    for (; *w; w++)
        s += static_cast<char>(*w);
    return s;
}

// On failure only error is filled; the parts keep their zero and empty values. On success error is
// 0.
struct Cracked {
    int ok;
    uint32_t error, scheme;
    std::string host;
    uint16_t port;
    std::string path;
};

// The default sizes are the limits that the BufferLimits test probes, so changing them moves its
// boundaries.
Cracked crack(const std::string &url, uint32_t host_units = 256, uint32_t path_units = 1024)
{
    std::vector<inet_char> w(url.begin(), url.end());
    w.push_back(0);
    std::vector<inet_char> host(host_units + 1), path(path_units + 1);
    // The two lengths go in as buffer sizes in units, terminator included, and a successful call
    // overwrites them with the lengths of the texts without it.
    inet_url_parts parts = {0, host.data(), host_units, 0, path.data(), path_units};
    Cracked c = {};
    // A length of 0 makes the terminator mark the end of the URL.
    c.ok = inet_crack_url(w.data(), 0, &parts);
    c.error = c.ok ? 0 : inet_last_error();
    if (c.ok) {
        c.scheme = parts.scheme;
        c.host = narrow(host.data());
        c.port = parts.port;
        c.path = narrow(path.data());
        EXPECT_EQ(parts.host_len, c.host.size());
        EXPECT_EQ(parts.path_len, c.path.size());
    }
    return c;
}

TEST(CrackUrl, Parts)
{
    // The port falls back to 80 or 443 by scheme, also when the colon has no digits after it. User
    // information and fragment are dropped, the host keeps its case and brackets, and the path is
    // passed through without decoding or checking its escapes.
    struct Case {
        const char *url;
        uint32_t scheme;
        const char *host;
        uint16_t port;
        const char *path;
    } cases[] = {
        {"http://portal.test/login?a=1&b=2", 3, "portal.test", 80, "/login?a=1&b=2"},
        {"https://portal.test/", 4, "portal.test", 443, "/"},
        {"HTTPS://Portal.Test:8443/A", 4, "Portal.Test", 8443, "/A"},
        {"http://h", 3, "h", 80, "/"},
        {"http://h?x=1", 3, "h", 80, "/?x=1"},
        {"http://h/p#frag", 3, "h", 80, "/p"},
        {"http://h:/p", 3, "h", 80, "/p"},
        {"http://user:pw@h:81/p", 3, "h", 81, "/p"},
        {"http://[::1]:8080/v6", 3, "[::1]", 8080, "/v6"},
        {"http://[::1]/", 3, "[::1]", 80, "/"},
        {"http://127.0.0.1:1/", 3, "127.0.0.1", 1, "/"},
        {"http://h/a b%zz\x80", 3, "h", 80, "/a b%zz\x80"},
    };
    for (const auto &c : cases) {
        Cracked r = crack(c.url);
        ASSERT_TRUE(r.ok) << c.url << " " << r.error;
        EXPECT_EQ(r.scheme, c.scheme) << c.url;
        EXPECT_EQ(r.host, c.host) << c.url;
        EXPECT_EQ(r.port, c.port) << c.url;
        EXPECT_EQ(r.path, c.path) << c.url;
    }
}

TEST(CrackUrl, Failures)
{
    struct Case {
        const char *url;
        uint32_t error;
    } cases[] = {
        {"", INET_ERROR_UNRECOGNIZED_SCHEME},
        {"ftp://h/", INET_ERROR_UNRECOGNIZED_SCHEME},
        {"httpx://h/", INET_ERROR_UNRECOGNIZED_SCHEME},
        {"portal.test/x", INET_ERROR_UNRECOGNIZED_SCHEME},
        {"1http://h/", INET_ERROR_UNRECOGNIZED_SCHEME},
        {"http:h/", INET_ERROR_INVALID_URL},
        {"http:/", INET_ERROR_INVALID_URL},
        {"http://", INET_ERROR_INVALID_URL},
        {"http:///p", INET_ERROR_INVALID_URL},
        {"http://u@/p", INET_ERROR_INVALID_URL},
        {"http://h:0/", INET_ERROR_INVALID_URL},
        {"http://h:65536/", INET_ERROR_INVALID_URL},
        {"http://h:123456/", INET_ERROR_INVALID_URL},
        {"http://h:8x/", INET_ERROR_INVALID_URL},
        {"http://[::1/", INET_ERROR_INVALID_URL},
        {"http://[::1]x/", INET_ERROR_INVALID_URL},
        {"http://a b/", INET_ERROR_INVALID_URL},
    };
    for (const auto &c : cases) {
        Cracked r = crack(c.url);
        EXPECT_FALSE(r.ok) << c.url;
        EXPECT_EQ(r.error, c.error) << c.url;
    }
}

TEST(CrackUrl, BufferLimits)
{
    // 1024 units of path hold 1023 characters and the terminator.
    std::string p1023 = "/" + std::string(1022, 'q');
    EXPECT_TRUE(crack("http://h" + p1023).ok);
    Cracked r = crack("http://h" + p1023 + "q");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, INET_ERROR_INSUFFICIENT_BUFFER);
    // A bare query gets its "/" inside the same limit.
    EXPECT_TRUE(crack("http://h?" + std::string(1021, 'q')).ok);
    // The inserted slash, the question mark and 1022 letters make 1024 characters, which leaves no
    // unit for the terminator.
    EXPECT_FALSE(crack("http://h?" + std::string(1022, 'q')).ok);

    // The host buffer has 256 units, so 255 characters fit and one more does not.
    std::string h255(255, 'h');
    EXPECT_TRUE(crack("http://" + h255 + "/").ok);
    r = crack("http://" + h255 + "h/");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, INET_ERROR_INSUFFICIENT_BUFFER);

    // The units needed come back for a buffer too small.
    std::vector<inet_char> w = {'h', 't', 't', 'p', ':', '/', '/', 'a', 'b', 'c', '/', 'x', 'y', 0};
    inet_char host[2], path[2];
    inet_url_parts parts = {0, host, 2, 0, path, 2};
    EXPECT_FALSE(inet_crack_url(w.data(), 0, &parts));
    // After this failure the lengths count the terminator, unlike after a success: "abc" and "/xy"
    // need 3 + 1 units each. Both are reported by the same call.
    EXPECT_EQ(parts.host_len, 4u);
    EXPECT_EQ(parts.path_len, 4u);
}

TEST(CrackUrl, ExplicitLengthAndUnitsAboveAByte)
{
    // Only the given units count.
    std::string u = "http://h/abc";
    std::vector<inet_char> w(u.begin(), u.end());
    w.push_back(0);
    inet_char host[16], path[16];
    inet_url_parts parts = {0, host, 16, 0, path, 16};
    ASSERT_TRUE(inet_crack_url(w.data(), 10, &parts));
    EXPECT_EQ(narrow(path), "/a");

    // Texts convert one byte per unit and back, "?" above a byte.
    inet_char out[8];
    EXPECT_EQ(inet_widen("\xff\x01z", out, 8), 3);
    EXPECT_EQ(out[0], 0xffu);
    EXPECT_EQ(inet_widen("toolong", out, 4), -1);
    EXPECT_EQ(out[3], 0u);
    const inet_char wide_text[] = {'a', 0x1234, 0xff, 0};
    char n[8];
    // The terminator ends the text before the count of 8 is used up; in the next call the count of
    // 2 ends it first.
    EXPECT_EQ(inet_narrow(wide_text, 8, n, sizeof(n)), 3);
    EXPECT_STREQ(n, "a?\xff");
    EXPECT_EQ(inet_narrow(wide_text, 2, n, sizeof(n)), 2);
    // Two bytes hold one character and the terminator, so the call fails but leaves the part that
    // fitted, terminated.
    EXPECT_EQ(inet_narrow(wide_text, 8, n, 2), -1);
    EXPECT_STREQ(n, "a");
}

} // namespace
