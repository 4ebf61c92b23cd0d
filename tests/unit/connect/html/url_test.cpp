// URL utilities: absolute and relative URLs, resolving references against a
// page, hosts, the authentication-domain check with its log lines, query
// escaping and allocation failures.
#include "tests/support/testutil.h"

#include "connect/html/html.h"

#include <string.h>
#include <string>
#include <vector>

namespace {

using Url = fvtest::LogWorld;
using fvtest::first_success;
using fvtest::owned;

TEST_F(Url, IsRelative)
{
    struct Case {
        const char *url;
        int relative;
    } cases[] = {
        {"http://h/", 0}, {"https://h/", 0}, {"HTTP://h", 0}, {"hTtPs://", 0},
        {"http:/h", 1},   {"//h/p", 1},      {"ftp://h/", 1}, {"a.html", 1},
        {"", 1},          {"http:", 1},      {" http://h", 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(is_relative_url(c.url), c.relative) << c.url;
    EXPECT_EQ(is_relative_url(nullptr), 1);
}

TEST_F(Url, AbsoluteUrl)
{
    struct Case {
        const char *page, *ref, *url;
    } cases[] = {
        // Joined to the page's directory, or to its root.
        {"http://h/dir/page.html?x=1", "a.html", "http://h/dir/a.html"},
        {"http://h/dir/page.html?x=1", "/b", "http://h/b"},
        {"http://h/page.html", "a.html", "http://h/a.html"},
        {"http://h", "a.html", "http://h/a.html"},
        {"http://h?x=1", "a.html", "http://h/a.html"},
        {"http://h/d/p?u=/e/f", "a", "http://h/d/a"},
        {"http://h/", "/", "http://h/"},
        {"http://", "a", "http:///a"},
        // Port and user information stay; the scheme is the page's text.
        {"https://u:p@h:8443/d/p", "a", "https://u:p@h:8443/d/a"},
        {"HTTPS://h:81/d/p", "/x", "HTTPS://h:81/x"},
        // Dot segments are joined as text.
        {"http://h/d1/d2/", "a", "http://h/d1/d2/a"},
        {"http://h/d1/d2/", "../a", "http://h/d1/d2/../a"},
        {"http://h/d1/d2/", "./a", "http://h/d1/d2/./a"},
        // Decoded as markup writes it.
        {"http://h/d/p", "x.cgi?a=1&amp;b=2&#038;c", "http://h/d/x.cgi?a=1&b=2&c"},
        // Scheme-relative: the page's scheme.
        {"https://h/d/p", "//cdn.test/p", "https://cdn.test/p"},
        {"http://h:8080", "//cdn.test", "http://cdn.test"},
        // Only a query: the page's path with the new query.
        {"http://h/d/p.html?x=1", "?a=1", "http://h/d/p.html?a=1"},
        {"http://h/d/p.html", "?a=1&amp;b", "http://h/d/p.html?a=1&b"},
        {"http://h/d/p#f", "?a=1", "http://h/d/p?a=1"},
        {"http://h/d/p?x=1#f", "?a=1#g", "http://h/d/p?a=1#g"},
        {"http://h", "?q", "http://h?q"},
        // Only a fragment, or nothing: the page without its fragment.
        {"http://h/d/p.html?x=1", "#x", "http://h/d/p.html?x=1"},
        {"http://h/d/p.html?x=1", "", "http://h/d/p.html?x=1"},
        {"http://h/d/p?x=1#old", "#x", "http://h/d/p?x=1"},
        {"http://h/d/p#old", "", "http://h/d/p"},
        {"http://h/d/p?a=1&amp;b=2", "", "http://h/d/p?a=1&b=2"},
        // No host to join to.
        {"h/d/p", "a", "(none)"},
        {"http:/", "a", "(none)"},
        {"http:", "", "(none)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(absolute_url(c.page, c.ref)), c.url) << c.page << " + " << c.ref;
    EXPECT_EQ(absolute_url(nullptr, "a"), nullptr);
    EXPECT_EQ(absolute_url("http://h/", nullptr), nullptr);
}

TEST_F(Url, FullUrl)
{
    struct Case {
        const char *url, *full;
    } cases[] = {
        // Absolute (any case): only decoded.
        {"HTTP://x/a?b=1&amp;c=2", "HTTP://x/a?b=1&c=2"},
        {"https://x/../y", "https://x/../y"},
        // Anything else is resolved against the page.
        {"a?b=1&amp;c=2", "http://h/d/a?b=1&c=2"},
        {"/top", "http://h/top"},
        {"ftp://x/y", "http://h/d/ftp://x/y"},
        {"#frag", "http://h/d/p"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(full_url("http://h/d/p#f", c.url)), c.full) << c.url;
    EXPECT_EQ(full_url("http://h/", nullptr), nullptr);
    EXPECT_EQ(full_url(nullptr, "a"), nullptr);
    EXPECT_EQ(owned(full_url(nullptr, "http://x/")), "http://x/");
}

TEST_F(Url, Host)
{
    struct Case {
        const char *url, *host;
    } cases[] = {
        {"https://h:81/x", "h"},
        {"http://h/p", "h"},
        {"http://h", "h"},
        {"http://", ""},
        {"http:///p", ""},
        {"a:bc", ""},
        {"http://u:p@h/", "u"},
        {"http://h?x=1", "h?x=1"},
        {"nocolon", "(none)"},
        {"http:/", "(none)"},
        {"x:", "(none)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(url_host(c.url)), c.host) << c.url;
    EXPECT_EQ(url_host(nullptr), nullptr);
}

TEST_F(Url, CheckAuthDomain)
{
    const char *mismatch = "HTTP ERROR: authentication domain mismatch\n";
    const char *https = "HTTP ERROR: authentication domain https required\n";
    const char *no_url = "HTTP ERROR: authentication domain no URL\n";
    struct Case {
        const char *url, *domains;
        int result;
        const char *log;
    } cases[] = {
        // An entry or a name below it, compared exactly.
        {"https://alpha.test/", "alpha.test,beta.test", 0, ""},
        {"https://login.beta.test/x", "alpha.test,beta.test", 0, ""},
        {"https://a.b.beta.test", "alpha.test,beta.test", 0, ""},
        {"https://alpha.test:443/", "alpha.test,beta.test", 0, ""},
        {"https://xalpha.test/", "alpha.test,beta.test", -1, mismatch},
        // Longer than the entry by more than its '.', without the '.'.
        {"https://evilalpha.test/", "alpha.test,beta.test", -1, mismatch},
        {"https://login-beta.test/", "alpha.test,beta.test", -1, mismatch},
        // Every character of the entry counts, the last one too.
        {"https://login.beta.tesx/", "alpha.test,beta.test", -1, mismatch},
        {"https://login.xeta.test/", "alpha.test,beta.test", -1, mismatch},
        {"https://alpha.test.other.test/", "alpha.test,beta.test", -1, mismatch},
        {"https://BETA.TEST/", "alpha.test,beta.test", -1, mismatch},
        {"https://.alpha.test/", "alpha.test,beta.test", -1, mismatch},
        {"https://u:p@alpha.test/", "alpha.test,beta.test", -1, mismatch},
        // Entries as written: no trimming; a trailing comma adds no empty
        // entry (which would let any host ending in "." through).
        {"https://beta.test/", "alpha.test, beta.test", -1, mismatch},
        {"https://beta.test/", "alpha.test,beta.test,", 0, ""},
        {"https://x./", "alpha.test,", -1, mismatch},
        // https only, written in lower case.
        {"http://alpha.test/", "alpha.test,beta.test", -1, https},
        {"HTTPS://alpha.test/", "alpha.test,beta.test", -1, https},
        // "*": any https URL.
        {"https://anything.example/", "*", 0, ""},
        {"https://", "*", 0, ""},
        {"http://anything.example/", "*", -1, https},
        {"https://star/", "*,", -1, mismatch},
        // No list: anything; no URL: nothing.
        {"http://anything/", nullptr, 0, ""},
        {nullptr, nullptr, -1, no_url},
        {nullptr, "*", -1, no_url},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(check_auth_domain(c.url, c.domains), c.result)
            << (c.url ? c.url : "(none)") << " / " << (c.domains ? c.domains : "(none)");
        EXPECT_EQ(new_log(), c.log) << (c.url ? c.url : "(none)");
    }

    // The host is a copy: without memory it cannot be taken.
    fv_alloc_fail_after(1);
    EXPECT_EQ(check_auth_domain("https://alpha.test/", "alpha.test"), -1);
    fv_alloc_fail_after(0);
    EXPECT_EQ(new_log(), "HTTP ERROR: authentication domain cannot determine host\n");
}

TEST_F(Url, Escape)
{
    struct Case {
        const char *text, *escaped;
    } cases[] = {
        {"a b&c=d/\xe9", "a+b%26c%3Dd%2F%E9"},
        {"A-Z_0.9~", "A-Z_0.9~"},
        {"azAZ09", "azAZ09"},
        {"", ""},
        {"\x01\x7f\x80\xff", "%01%7F%80%FF"},
        {"%+?#:@!*'()", "%25%2B%3F%23%3A%40%21%2A%27%28%29"},
        {"  ", "++"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(owned(url_escape(c.text)), c.escaped) << c.text;
    // Many doublings: 200 slashes become 600 bytes.
    std::string want;
    for (int i = 0; i < 200; i++)
        want += "%2F";
    EXPECT_EQ(owned(url_escape(std::string(200, '/').c_str())), want);
    EXPECT_EQ(url_escape(nullptr), nullptr);
}

TEST_F(Url, AllocationFailures)
{
    std::vector<long> failed;
    // "&" needs 4 bytes: the 2-byte buffer grows once.
    EXPECT_EQ(first_success([] { return url_escape("&"); }, &failed), "%26");
    EXPECT_EQ(failed, (std::vector<long>{1, 2}));
    EXPECT_EQ(first_success([] { return url_escape(std::string(100, ' ').append(100, '=').c_str()); })
                  .size(),
              400u);
    EXPECT_EQ(first_success([] { return url_host("https://h:1/"); }), "h");
    EXPECT_EQ(first_success([] { return full_url("http://p/", "http://x/&amp;"); }), "http://x/&");

    // When only the decoding runs short, the joined URL comes undecoded.
    fv_alloc_fail_after(1);
    EXPECT_EQ(absolute_url("http://h/d/p", "a?x&amp;y"), nullptr);
    fv_alloc_fail_after(2);
    EXPECT_EQ(owned(absolute_url("http://h/d/p", "a?x&amp;y")), "http://h/d/a?x&amp;y");
    fv_alloc_fail_after(2);
    EXPECT_EQ(owned(full_url("http://h/d/p", "?x&amp;y")), "http://h/d/p?x&amp;y");
    fv_alloc_fail_after(0);
    EXPECT_EQ(owned(absolute_url("http://h/d/p", "a?x&amp;y")), "http://h/d/a?x&y");
}

} // namespace
