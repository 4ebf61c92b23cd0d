// fvconnect page: a saved portal page shown as the device sees it, as text
// and as JSON, run as an operator would.
#include "tests/support/testutil.h"

#include <dirent.h>

#include <nlohmann/json.hpp>

using fvtest::run_program;
using fvtest::RunResult;

namespace {

// Every test here feeds HTML to the real program as a child process and compares its exit status,
// standard output and standard error. The registry and temp directory come from World and are
// handed over in the environment.
class FvconnectPage : public fvtest::World {
protected:
    // Writes html to the same page.html on each call, so a test can call it repeatedly and each
    // run sees only the latest page.
    RunResult page(const std::string &html, std::vector<std::string> args = {})
    {
        std::string path = dir + "/page.html";
        fvtest::write_file(path, html);
        // Inserting at the front leaves the caller's options after the file: {"--json"} runs as
        // page, then the path, then --json.
        args.insert(args.begin(), {FVCONNECT_PATH, "page", path});
        return run_program(args, {"FV_REGISTRY=" + registry, "FV_TEMP=" + temp_root});
    }
};

// Mixes quoted, single-quoted and bare attribute values with entities, and adds a second form
// without attributes, so one page covers both present and absent fields.
const char *const login_page =
    "<html><head><title>Guest &amp; Wi-Fi</title>"
    "<meta http-equiv=refresh content=\"5; url=login.html\"></head>"
    "<body><h2>Welcome</h2>"
    "<form name=\"login\" id=\"f\" action=\"/auth?a=1&amp;b=2\" method=\"post\">"
    "<input type=\"text\" name=\"user\"><input type=password name=pass>"
    "<input type=checkbox name=terms checked><input type=submit value=Go>"
    "<select name=plan></select></form>"
    "<form><input name=\"x\" value='say \"hi\"'></form></body></html>";

TEST_F(FvconnectPage, Text)
{
    // The refresh target is relative, so the base decides the result: login.html against
    // /portal/start.html becomes /portal/login.html.
    RunResult r = page(login_page, {"--url", "http://gw.test/portal/start.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A bare none means absent, while "" means present but empty. The submit button is not listed,
    // a checkbox without a value reads "on", and the select appears as an input with neither type
    // nor value.
    EXPECT_EQ(r.out,
              "title: \"Guest & Wi-Fi\"\n"
              "heading: \"Welcome\"\n"
              "form 0: name=\"login\" id=\"f\" action=\"/auth?a=1&b=2\" method=POST\n"
              "  input type=\"text\" name=\"user\" value=\"\"\n"
              "  input type=\"password\" name=\"pass\" value=\"\"\n"
              "  input type=\"checkbox\" name=\"terms\" value=\"on\" checked\n"
              "  input type=none name=\"plan\" value=none\n"
              "form 1: name=none id=none action=none method=none\n"
              "  input type=none name=\"x\" value=\"say \\\"hi\\\"\"\n"
              "redirect: \"http://gw.test/portal/login.html\" (meta refresh, delay 5 s)\n");
    EXPECT_EQ(r.err, "");

    // Nothing found; the default URL.
    r = page("<p>hello</p>");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "title: none\nheading: none\nforms: none\nredirect: none\n");
    r = page("<script>location.replace('/x')</script>");
    EXPECT_EQ(r.out, "title: none\nheading: none\nforms: none\nredirect: \"http://localhost/x\"\n");
}

TEST_F(FvconnectPage, Json)
{
    RunResult r = page(login_page, {"--json", "--url", "http://gw.test/portal/start.html"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The method is a number here: 2 for post, 1 for get, 0 when the form names none. Comparing
    // the whole string also fixes key order and spacing.
    EXPECT_EQ(r.out,
              "{\"title\": \"Guest & Wi-Fi\", \"heading\": \"Welcome\", \"forms\": ["
              "{\"name\": \"login\", \"id\": \"f\", \"action\": \"/auth?a=1&b=2\", \"method\": 2, "
              "\"inputs\": ["
              "{\"type\": \"text\", \"name\": \"user\", \"value\": \"\", \"checked\": false}, "
              "{\"type\": \"password\", \"name\": \"pass\", \"value\": \"\", \"checked\": false}, "
              "{\"type\": \"checkbox\", \"name\": \"terms\", \"value\": \"on\", \"checked\": true}, "
              "{\"type\": null, \"name\": \"plan\", \"value\": null, \"checked\": false}]}, "
              "{\"name\": null, \"id\": null, \"action\": null, \"method\": 0, \"inputs\": ["
              "{\"type\": null, \"name\": \"x\", \"value\": \"say \\\"hi\\\"\", \"checked\": false}"
              "]}], "
              "\"redirect\": \"http://gw.test/portal/login.html\", \"delay\": 5}\n");

    // A script redirect has no delay; no redirect at all is null, and so is
    // every absent text.
    r = page("<form method=get><input type=image></form><script>window.location='/s'</script>",
             {"--json"});
    // Unlike the submit button, an image input is listed, and its missing value is null where a
    // text input gives "".
    EXPECT_EQ(r.out, "{\"title\": null, \"heading\": null, \"forms\": [{\"name\": null, \"id\": "
                     "null, \"action\": null, \"method\": 1, \"inputs\": [{\"type\": \"image\", "
                     "\"name\": null, \"value\": null, \"checked\": false}]}], \"redirect\": "
                     "\"http://localhost/s\", \"delay\": null}\n");
    r = page("", {"--json"});
    EXPECT_EQ(r.out, "{\"title\": null, \"heading\": null, \"forms\": [], \"redirect\": null, "
                     "\"delay\": null}\n");
    r = page("<meta http-equiv=refresh content=0>", {"--json", "--url", "http://h/a?b#c"});
    EXPECT_EQ(r.out, "{\"title\": null, \"heading\": null, \"forms\": [], \"redirect\": "
                     "\"http://h/a?b\", \"delay\": 0}\n");
}

TEST_F(FvconnectPage, JsonStrings)
{
    struct Case {
        const char *title; // the bytes of the page's title
        // Includes the surrounding quotes. A cut-off e2 82 is one broken sequence and gives one
        // U+FFFD, but ed a0 80 gives three because a0 cannot follow ed. Literals are split before
        // a "b" since the hex escape would otherwise swallow it.
        const char *json;  // as written in the output
    } cases[] = {
        // Valid UTF-8 stays as it is.
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Bytes that are no UTF-8 become U+FFFD, one per broken sequence.
        {"caf\xe9", "\"caf\xef\xbf\xbd\""},
        {"a\xe2\x82" "b", "\"a\xef\xbf\xbd" "b\""},
        {"\xff\xfe", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},         // overlong
        {"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}, // surrogate
        {"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        // JSON's own escapes.
        {"\"q\" \\ \t\r\n\x01\x7f", "\"\\\"q\\\" \\\\ \\t\\r\\n\\u0001\\u007f\""},
    };
    for (const auto &c : cases) {
        RunResult r = page(std::string("<title>") + c.title + "</title>", {"--json"});
        EXPECT_EQ(r.out, std::string("{\"title\": ") + c.json +
                             ", \"heading\": null, \"forms\": [], \"redirect\": null, \"delay\": "
                             "null}\n")
            << fvtest::hex(c.title, strlen(c.title));
        // Whatever the bytes, the output is valid JSON in UTF-8.
        EXPECT_FALSE(nlohmann::json::parse(r.out, nullptr, false).is_discarded())
            << fvtest::hex(c.title, strlen(c.title));
    }
}

TEST_F(FvconnectPage, EveryCorpusPageIsValidJson)
{
    FV_REQUIRE_CORPUS();
    for (const char *folder : {"corpus/portals", "corpus/portals-more", "corpus/wispr"}) {
        std::string path = fvtest::shared_path(folder);
        DIR *d = opendir(path.c_str());
        ASSERT_NE(d, nullptr) << path;
        int pages = 0;
        while (struct dirent *e = readdir(d)) {
            std::string name = e->d_name;
            // The length test must come first: size() is unsigned, so size() - 5 would wrap for
            // short names such as "." and "..".
            if (name.size() < 5 || name.substr(name.size() - 5) != ".html")
                continue;
            // Counted so that a folder without pages fails below instead of passing with nothing
            // checked.
            pages++;
            RunResult r = run_program({FVCONNECT_PATH, "page", path + "/" + name, "--json"},
                                      {"FV_REGISTRY=" + registry, "FV_TEMP=" + temp_root});
            // EXPECT rather than ASSERT keeps the loop going to the remaining pages and on to
            // closedir.
            EXPECT_EQ(r.status, 0) << name << r.err;
            // With exceptions off, bad JSON yields a discarded value, which is_object() then
            // reports as false.
            nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
            EXPECT_TRUE(j.is_object()) << name << ": " << r.out;
        }
        closedir(d);
        EXPECT_GT(pages, 0) << path;
    }
}

TEST_F(FvconnectPage, LongPageIsCutAsTheDeviceCutsIt)
{
    // The device's page holds 131071 bytes: a form after them is not seen.
    std::string html = "<form name=first></form>";
    // The first form takes 24 bytes, so 131047 spaces follow and the second form starts at offset
    // 131071, the first byte past the limit.
    html += std::string(131071 - html.size(), ' ') + "<form name=second>";
    ASSERT_EQ(html.find("<form name=second>"), 131071u);
    RunResult r = page(html, {"--json"});
    // Cutting the page is not a failure: the status stays 0 and only standard error mentions it.
    EXPECT_EQ(r.status, 0);
    nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
    // Must stop the test here, because indexing a discarded value by key would throw.
    ASSERT_TRUE(j.is_object()) << r.out;
    EXPECT_EQ(j["forms"].size(), 1u);
    EXPECT_NE(r.err.find("longer than 131071 bytes"), std::string::npos) << r.err;

    // Exactly 131071 bytes are read whole.
    r = page(html.substr(0, 131071), {"--json"});
    // The limit is inclusive, so a page that just fills it draws no warning.
    EXPECT_EQ(r.err, "");
}

TEST_F(FvconnectPage, Errors)
{
    // Status 1 is for a command that was understood but failed; the malformed command lines below
    // give 2.
    RunResult r = run_program({FVCONNECT_PATH, "page", dir + "/missing.html"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
    EXPECT_EQ(run_program({FVCONNECT_PATH, "page"}).status, 2);
    EXPECT_EQ(run_program({FVCONNECT_PATH, "page", "a", "b"}).status, 2);
    // An option lacking its value is a usage error. The test creates no file "a", so getting 2
    // rather than 1 relies on arguments being checked before the file is read.
    EXPECT_EQ(run_program({FVCONNECT_PATH, "page", "a", "--url"}).status, 2);
    EXPECT_EQ(run_program({FVCONNECT_PATH, "page", "a", "--yaml"}).status, 2);
    r = run_program({FVCONNECT_PATH, "--help"});
    EXPECT_NE(r.out.find("page (FILE | -) [--url URL] [--json]"), std::string::npos);
}

} // namespace
