// Redirect discovery: the Location header, meta refreshes with their waits,
// script assignments and where they stand, links and frames with a
// fragment, the log lines and allocation failures.
#include "tests/unit/connect/html/html_test.h"

using htmltest::Html;
using htmltest::owned;
using htmltest::Page;

namespace {

struct Case {
    const char *page;
    const char *url;              // find_redirect's result
    std::vector<uint32_t> sleeps; // the waits asked for, in ms
};

// The page URL of every case: a file in a directory.
const char *const page_url = "http://h/dir/page.html?x=1";

void check_redirects(const Case *cases, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        Page p(cases[i].page, page_url);
        fvtest::sleeps.clear();
        EXPECT_EQ(owned(find_redirect(p.page)), cases[i].url) << cases[i].page;
        EXPECT_EQ(fvtest::sleeps, cases[i].sleeps) << cases[i].page;
    }
}

TEST_F(Html, LocationHeaderFirst)
{
    Page p("<meta http-equiv=refresh content=\"0;url=/meta\">", page_url, "../next?a=1&amp;b");
    // The header, resolved and decoded, then no more: the text is next.
    EXPECT_EQ(owned(find_redirect(p.page)), "http://h/dir/../next?a=1&b");
    EXPECT_EQ(p.page->location, nullptr);
    EXPECT_EQ(owned(find_redirect(p.page)), "http://h/meta");
    EXPECT_EQ(owned(find_redirect(p.page)), "http://h/meta");

    Page absolute("", page_url, "HTTPS://other/x");
    EXPECT_EQ(owned(find_redirect(absolute.page)), "HTTPS://other/x");
    // A relative header needs the page's URL.
    Page no_url("", nullptr, "/x");
    EXPECT_EQ(owned(find_redirect(no_url.page)), "(none)");
    EXPECT_EQ(no_url.page->location, nullptr);
    EXPECT_EQ(owned(find_redirect(nullptr)), "(none)");
}

TEST_F(Html, MetaRefresh)
{
    static const Case cases[] = {
        // The address after the delay, with or without "url=" and ';'.
        {"<meta http-equiv=\"Refresh\" content=\"0;URL=/login\">", "http://h/login", {}},
        {"<meta http-equiv=refresh content=\"5; url=next.html\">", "http://h/dir/next.html",
         {5000}},
        {"<META HTTP-EQUIV=REFRESH CONTENT=\"19 ; URL=http://o/x\">", "http://o/x", {19000}},
        {"<meta http-equiv=refresh content=\"0 next.html\">", "http://h/dir/next.html", {}},
        {"<meta http-equiv=refresh content=\"0;;x\">", "http://h/dir/;x", {}},
        {"<meta content=\"1;url=a&amp;b\" http-equiv=refresh>", "http://h/dir/a&b", {1000}},
        // Only a delay: the page itself (an empty reference).
        {"<meta http-equiv=refresh content=\"5\">", "http://h/dir/page.html?x=1", {5000}},
        {"<meta http-equiv=refresh content=\"0;\">", "http://h/dir/page.html?x=1", {}},
        // No digits read as 0; a sign and leading white space are allowed.
        {"<meta http-equiv=refresh content=\"url=/a\">", "http://h/a", {}},
        {"<meta http-equiv=refresh content=\" -3;url=/a\">", "http://h/a", {}},
        {"<meta http-equiv=refresh content=\"+2;url=/a\">", "http://h/a", {2000}},
        // A delay of 20 or more is passed over for a later tag.
        {"<meta http-equiv=refresh content=\"30;url=/late\">"
         "<meta http-equiv=refresh content=\"0;url=/now\">",
         "http://h/now", {}},
        {"<meta http-equiv=refresh content=\"20;url=/a\">", "(none)", {}},
        {"<meta http-equiv=refresh content=\"99999999999999999999;url=/a\">", "(none)", {}},
        // The first qualifying tag wins.
        {"<meta http-equiv=refresh content=\"1;url=/one\">"
         "<meta http-equiv=refresh content=\"0;url=/two\">",
         "http://h/one", {1000}},
        // Both values are needed; http-equiv is a prefix match, the last of
        // repeated attributes counts.
        {"<meta http-equiv=refresh>", "(none)", {}},
        {"<meta content=\"0;url=/a\">", "(none)", {}},
        {"<meta http-equiv=refreshing content=\"0;url=/a\">", "http://h/a", {}},
        {"<meta http-equiv=pragma content=\"0;url=/a\">", "(none)", {}},
        {"<meta http-equiv=pragma http-equiv=refresh content=\"0;url=/b\" content=\"0;url=/c\">",
         "http://h/c", {}},
        // Only "<meta " counts: not a line feed after the name, not a
        // comment.
        {"<meta\nhttp-equiv=refresh content=\"0;url=/a\">", "(none)", {}},
        {"<metax http-equiv=refresh content=\"0;url=/a\">", "(none)", {}},
        {"<!-- <meta http-equiv=refresh content=\"0;url=/c\"> -->", "(none)", {}},
        {"<!-- <meta http-equiv=refresh content=\"0;url=/c\">", "http://h/c", {}},
        {"<!-- <!-- <meta http-equiv=refresh content=\"0;url=/c\">", "http://h/c", {}},
        // A quoted address stays as written.
        {"<meta http-equiv=refresh content=\"0; url='/q'\">", "http://h/dir/'/q'", {}},
    };
    check_redirects(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Html, ScriptAssignments)
{
    static const Case cases[] = {
        // A script element's assignment, resolved against the page.
        {"<script>window.location = 'x.html';</script>", "http://h/dir/x.html", {}},
        {"<script>window.location=\"/y\"</script>", "http://h/y", {}},
        {"<script>location.href =\n \"/z?a&amp;b\"</script>", "http://h/z?a&b", {}},
        // An expression that only begins with the literal is passed over.
        {"<script>window.location = 'x.html' + q;</script>", "(none)", {}},
        {"<script>window.location = 'x.html'\t+ q; window.location = 'y.html'</script>",
         "http://h/dir/y.html", {}},
        // A line end before the '+' ends the statement.
        {"<script>window.location = 'x.html'\n+ q;</script>", "http://h/dir/x.html", {}},
        // Keyword order, not page order: document.location first.
        {"<script>location.href='/second'; document.location='/first';</script>",
         "http://h/first", {}},
        {"<script>document.location.href=\"/h\";</script>", "http://h/h", {}},
        // A comparison, a call or a variable is no literal address.
        {"<script>if (window.location == '/a') x();</script>", "(none)", {}},
        {"<script>window.location = url; location.href = f('/a');</script>", "(none)", {}},
        {"<script>window.location = 'unclosed</script>", "(none)", {}},
        // location.replace( needs the closing parenthesis.
        {"<script>location.replace(\"/r\")</script>", "http://h/r", {}},
        {"<script>location.replace( '/r' );</script>", "http://h/r", {}},
        {"<script>location.replace('/r' + q)</script>", "(none)", {}},
        {"<script>location.replace('/r', 1)</script>", "(none)", {}},
        // Where it stands: a link's handler only runs on a click, the body's
        // onload runs on load, a comment hides a script from old browsers.
        {"<a onclick=\"window.location='/click'\">x</a>", "(none)", {}},
        {"<body onload=\"window.location='/load'\">", "http://h/load", {}},
        {"<BODY bgcolor=white onLoad=\"location.href='/load'\">", "http://h/load", {}},
        {"<script><!--\nwindow.location = '/hidden'\n// --></script>", "http://h/hidden", {}},
        {"<a onclick=\"window.location='/click'\">x</a><script>window.location='/run'</script>",
         "http://h/run", {}},
        // Script text with a '<' before the address stands in no element.
        {"<script>if (a < b) window.location = '/lt';</script>", "(none)", {}},
        {"<script>if (a > b) window.location = '/gt';</script>", "http://h/gt", {}},
        // A page with no markup before the address.
        {"window.location = '/bare'", "http://h/bare", {}},
        {"<window.location = '/lt-first'", "(none)", {}},
        // Case matters for the keyword.
        {"<script>Window.Location = '/a'</script>", "(none)", {}},
        // A meta refresh comes before any script.
        {"<script>window.location='/s'</script><meta http-equiv=refresh content=\"0;url=/m\">",
         "http://h/m", {}},
    };
    check_redirects(cases, sizeof(cases) / sizeof(cases[0]));
}

TEST_F(Html, ScriptRedirectByKeyword)
{
    Page p("<a onclick=\"location.href='/no'\"></a><script>location.href = '/yes';"
           "window.location = '/w'</script>",
           page_url);
    EXPECT_EQ(owned(find_script_redirect(p.page, "location.href")), "http://h/yes");
    EXPECT_EQ(owned(find_script_redirect(p.page, "window.location")), "http://h/w");
    EXPECT_EQ(owned(find_script_redirect(p.page, "document.location")), "(none)");
    EXPECT_EQ(owned(find_script_redirect(p.page, "")), "(none)");
    EXPECT_EQ(owned(find_script_redirect(p.page, nullptr)), "(none)");
}

TEST_F(Html, NothingFound)
{
    Page p("<html><body><p>Welcome</p></body></html>", page_url);
    new_log();
    EXPECT_EQ(owned(find_redirect(p.page)), "(none)");
    EXPECT_EQ(new_log(), (std::vector<std::string>{
                             "Looking for redirects in page\n",
                             "Looking for meta tag redirects...\n",
                             "No redirects found in this page\n",
                         }));
}

TEST_F(Html, MetaRefreshLog)
{
    Page p("<meta name=x><meta http-equiv=refresh content=\"3;url=/in\">", page_url);
    new_log();
    EXPECT_EQ(owned(find_redirect(p.page)), "http://h/in");
    EXPECT_EQ(new_log(), (std::vector<std::string>{
                             "Looking for redirects in page\n",
                             "Looking for meta tag redirects...\n",
                             "Found meta tag...\n",
                             "Found meta tag...\n",
                             "Found meta refresh...\n",
                             "Wait 3 s\n",
                             "Redirecting to http://h/in\n",
                         }));
    EXPECT_EQ(fvtest::sleeps, (std::vector<uint32_t>{3000}));

    // find_meta_refresh gives the delay and never waits.
    fvtest::sleeps.clear();
    char *url = nullptr;
    long delay = -1;
    EXPECT_EQ(find_meta_refresh(p.page, &url, &delay), 0);
    EXPECT_EQ(owned(url), "http://h/in");
    EXPECT_EQ(delay, 3);
    EXPECT_TRUE(fvtest::sleeps.empty());
    Page none("<meta http-equiv=refresh content=\"25\">", page_url);
    EXPECT_EQ(find_meta_refresh(none.page, &url, &delay), -1);
    EXPECT_EQ(url, nullptr);
}

TEST_F(Html, HrefFragment)
{
    struct FragmentCase {
        const char *page, *fragment, *found;
    } cases[] = {
        // The first link whose href holds the fragment, as written.
        {"<a href=\"/home\">h</a> <a href=\"/auth?tok=1&amp;r=2\">go</a>", "auth",
         "/auth?tok=1&amp;r=2"},
        {"<A HREF='$authtarget'>", "authtarget", "$authtarget"},
        {"<a class=x href=/login>", "login", "/login"},
        {"<a href=/a>", "", "/a"},
        // Exact substring; only "<a " opens a link.
        {"<a href=/LOGIN>", "login", "(none)"},
        {"<a\nhref=/login>", "login", "(none)"},
        {"<abbr href=/login>", "login", "(none)"},
        {"<link href=/login>", "login", "(none)"},
        // A link in a closed comment is not seen.
        {"<!-- <a href=/login> --><a href=/other>", "login", "(none)"},
        {"<!-- <a href=/login>", "login", "/login"},
        {"<!-- <!-- <a href=/login>", "login", "/login"},
        // A link whose tag is not closed.
        {"<a href=\"/login", "login", "(none)"},
        {"<a href=/login", "login", "(none)"},
        {"<a href='/login' ", "login", "/login"},
    };
    for (const auto &c : cases) {
        Page p(c.page, page_url);
        EXPECT_EQ(owned(find_href_fragment(p.page, c.fragment)), c.found) << c.page;
    }
    Page p("<a href=/x>", page_url);
    EXPECT_EQ(owned(find_href_fragment(p.page, nullptr)), "(none)");
    EXPECT_EQ(owned(find_href_fragment(nullptr, "x")), "(none)");
}

TEST_F(Html, HrefCarriesOver)
{
    // A link without href is checked with the value held from before.
    Page p("<a href=/first>1</a><a name=anchor>2</a><a href=/login>3</a>", page_url);
    new_log();
    EXPECT_EQ(owned(find_href_fragment(p.page, "login")), "/login");
    EXPECT_EQ(new_log(), (std::vector<std::string>{
                             " found href='/first'\n",
                             " found href='/first'\n",
                             " found href='/login'\n",
                         }));
}

TEST_F(Html, FrameFragment)
{
    struct FragmentCase {
        const char *page, *fragment, *found;
    } cases[] = {
        {"<frameset><frame src=\"top.html\"><frame src=\"/login.php?x\"></frameset>", "login",
         "/login.php?x"},
        {"<IFRAME SRC='./aup.html' width=1>", "aup", "./aup.html"},
        {"<iframe\nsrc=login>", "login", "(none)"},
        {"<frameborder src=login>", "login", "(none)"},
        {"<!-- <iframe src=login> -->", "login", "(none)"},
        // The walk goes on inside a frame tag: a frame written in another's
        // value is seen.
        {"<frame title=\"<iframe src='/auth'>\" src=/x>", "auth", "/auth"},
        {"<frame src=/a><iframe name=n>", "b", "(none)"},
    };
    for (const auto &c : cases) {
        Page p(c.page, page_url);
        EXPECT_EQ(owned(find_frame_fragment(p.page, c.fragment)), c.found) << c.page;
    }
    Page p("<frame src=/a><iframe src=/b>", page_url);
    new_log();
    EXPECT_EQ(owned(find_frame_fragment(p.page, "b")), "/b");
    EXPECT_EQ(new_log(), (std::vector<std::string>{
                             " found [i]frame src='/a'\n",
                             " found [i]frame src='/b'\n",
                         }));
}

// Every allocation of a find fails in turn: the result is none or the
// right address, the Location header is released in any case, nothing
// leaks.
TEST_F(Html, FindAllocationFailures)
{
    struct FailCase {
        const char *page, *location, *url;
        const char *undecoded; // when only the decoding ran out of memory
    } cases[] = {
        {"", "/loc&amp;x", "http://h/loc&x", "http://h/loc&amp;x"},
        {"<meta http-equiv=refresh content=\"0;url=/m&amp;\">", nullptr, "http://h/m&",
         "http://h/m&amp;"},
        {"<meta name=a content=b><script>location.replace('/r')</script>", nullptr,
         "http://h/r", "http://h/r"},
    };
    for (const auto &c : cases) {
        for (long n = 1; n < 50; n++) {
            Page p(c.page, page_url, c.location);
            fv_alloc_fail_after(n);
            std::string got = owned(find_redirect(p.page));
            long made = fv_alloc_fail_after(0);
            EXPECT_EQ(p.page->location, nullptr);
            if (made < n) {
                EXPECT_EQ(got, c.url) << c.page;
                break;
            }
            EXPECT_TRUE(got == "(none)" || got == c.url || got == c.undecoded)
                << c.page << " " << n << " " << got;
        }
    }
    for (long n = 1; n < 10; n++) {
        Page p("<a href=/a><a href=/login>", page_url);
        fv_alloc_fail_after(n);
        std::string got = owned(find_href_fragment(p.page, "login"));
        long made = fv_alloc_fail_after(0);
        if (made < n) {
            EXPECT_EQ(got, "/login");
            break;
        }
        EXPECT_TRUE(got == "(none)" || got == "/login") << n;
    }
}

} // namespace
