// The real portal pages of the shared corpus: for every page that
// expected.json describes, the forms, their order, actions, methods and
// inputs that a browser sees, the title and heading, the redirect of the
// pages that only redirect, and their links and frames. Where the scanner's
// rules deliberately read a page otherwise than a browser, the page is named
// with what the rules give and why.
#include "tests/unit/connect/html/html_test.h"

#include "connect/xml/xml.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <regex>

using htmltest::describe;
using htmltest::Html;
using htmltest::owned;
using htmltest::Page;
using nlohmann::json;

namespace {

const char *const page_url = "http://gw.example/portal/index.html";

std::string corpus_file(const std::string &name)
{
    return fvtest::shared_path("corpus/portals/" + name);
}

std::string text(const json &v)
{
    return v.is_null() ? std::string("-") : "\"" + v.get<std::string>() + "\"";
}

std::string lower(std::string s)
{
    for (auto &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// What the scanner keeps of a browser's control: only what a submission
// can carry. A control without a name sends nothing (an image sends its
// click point, so it stays), nor do button and reset controls.
bool kept(const json &control)
{
    std::string type = control["type"].is_null() ? "" : lower(control["type"]);
    if (type == "button" || type == "reset")
        return false;
    return !control["name"].is_null() || type == "image";
}

// The value a kept control has in the form model: as written, or the
// default of its type.
json model_value(const json &control)
{
    if (!control["value"].is_null())
        return control["value"];
    std::string type = control["type"].is_null() ? "" : lower(control["type"]);
    if (type == "text" || type == "password" || type == "hidden")
        return "";
    if (type == "checkbox")
        return "on";
    return nullptr;
}

int model_method(const json &method)
{
    if (method.is_null())
        return HTML_METHOD_NONE;
    std::string m = lower(method);
    return m == "post" ? HTML_METHOD_POST : m == "get" ? HTML_METHOD_GET : HTML_METHOD_NONE;
}

// The browser's forms written as describe() writes the parser's.
std::string browser_forms(const json &forms)
{
    std::string out;
    for (const auto &f : forms) {
        out += "form " + text(f["name"]) + " " + text(f["id"]) + " " + text(f["action"]) + " " +
               std::to_string(model_method(f["method"])) + ":";
        for (const auto &c : f["controls"]) {
            if (!kept(c))
                continue;
            out += " " + text(c["type"]) + " " + text(c["name"]) + "=" + text(model_value(c)) +
                   (c["checked"].get<bool>() ? "+" : "");
        }
        out += "\n";
    }
    return out;
}

// A browser shows titles and headings with white space collapsed; the
// scanner keeps the text as written.
std::string collapsed(const std::string &s)
{
    return std::regex_replace(std::regex_replace(s, std::regex("\\s+"), " "),
                              std::regex("^ | $"), "");
}

// Headings where the rules differ from a browser: the heading comes only
// from a bare h1 to h9 tag, as the element's text with its markup.
struct Heading {
    const char *heading;
    const char *why;
};
const std::map<std::string, Heading> rule_headings = {
    {"04-coova-hotspotlogin-notyet.html", {"(none)", "its h1 carries a style attribute"}},
    {"05-coova-hotspotlogin-logon-pending.html", {"(none)", "its h1 carries a style attribute"}},
    {"10-mikrotik-rwid-login-chap-two-forms.html",
     {"<a href=\"index.html\">HOTSPOT <span>RWID</span></a>", "markup inside is kept"}},
    {"11-mikrotik-rwid-alogin-refresh.html",
     {"<a href=\"index.html\">HOTSPOT <span>RWID</span></a>", "markup inside is kept"}},
    {"14-opnsense-default-ajax.html",
     {"<a href=\"/\"><img src=\"images/OPNsense-logo.svg\" class=\"maintenance-logo\" "
      "alt=\"OPNsense\"></a>",
      "markup inside is kept (a browser shows no text)"}},
    {"19-tomato-splashd-js-password.html",
     {"Log In", "its h1 carries attributes, so the first bare heading is the h2"}},
    {"20-personaltelco-nocat-tos-radio.html",
     {"This is PTP Node <span class=\"PTP_NODE\">PTP_NODE_PTP</span>", "markup inside is kept"}},
    {"21-cisco-wlc-consent-iframe.html",
     {"(none)", "its h1 tags carry attributes; the bare one stands in a comment"}},
};

// The pages that only redirect: where find_redirect leads from page_url and
// the wait it asks for.
struct Redirect {
    const char *url;
    uint32_t wait_ms;
};
const std::map<std::string, Redirect> redirects = {
    {"05-coova-hotspotlogin-logon-pending.html",
     {"http://10.1.0.1:3990/logon?username=alice&response=21f0a846249926837adc47d4f7bd572c", 0}},
    {"07-coova-www-prelogin-refresh.html", {"http://gw.example/prelogin", 7000}},
    // A gateway fills in the placeholders; unfilled they are a relative
    // reference, as for a browser.
    {"09-mikrotik-sch-rlogin-wispr.html", {"http://gw.example/portal/$(link-login)", 0}},
    {"11-mikrotik-rwid-alogin-refresh.html", {"http://gw.example/portal/$(link-redirect)", 2000}},
    {"13-pfsense-logout-popup-redirect.html", {"http://www.example.com/", 0}},
};

json load_expected()
{
    std::string data = fvtest::read_file(corpus_file("expected.json"));
    return json::parse(data, nullptr, false);
}

TEST_F(Html, CorpusForms)
{
    FV_REQUIRE_CORPUS();
    json expected = load_expected();
    ASSERT_TRUE(expected.is_array() && !expected.empty()) << "corpus/portals/expected.json";
    for (const auto &e : expected) {
        const std::string file = e["file"];
        std::string data = fvtest::read_file(corpus_file(file));
        ASSERT_FALSE(data.empty()) << file;
        Page p(data, page_url);
        char *title = nullptr, *heading = nullptr;
        html_form *forms = parse_html(p.page->data, p.page->length, &title, &heading);
        std::string got = describe(forms);
        free_forms(forms);

        EXPECT_EQ(got, browser_forms(e["forms"])) << file;
        // Controls outside every form: a browser never sends them. Here
        // they join a form only when the page has one; in this corpus all
        // such controls are nameless or buttons, which are not kept.
        for (const auto &c : e["controls_outside_forms"])
            EXPECT_TRUE(!kept(c) || e["forms"].empty()) << file << ": " << c.dump();

        std::string t = owned(title), h = owned(heading);
        EXPECT_EQ(t == "(none)" ? json() : json(collapsed(t)), e["title"]) << file;
        auto rule = rule_headings.find(file);
        if (rule != rule_headings.end()) {
            EXPECT_EQ(h, rule->second.heading) << file << ": " << rule->second.why;
            EXPECT_NE(h == "(none)" ? json() : json(collapsed(h)), e["first_heading"])
                << file << " now reads as a browser does; drop it from the table";
        } else {
            EXPECT_EQ(h == "(none)" ? json() : json(collapsed(h)), e["first_heading"]) << file;
        }
    }
}

TEST_F(Html, CorpusRedirects)
{
    FV_REQUIRE_CORPUS();
    json expected = load_expected();
    ASSERT_TRUE(expected.is_array() && !expected.empty());
    size_t redirecting = 0;
    for (const auto &e : expected) {
        const std::string file = e["file"];
        const json &r = e["redirect"];
        bool only_redirects = !r.is_null() && (r["kind"] == "meta-refresh" || r["kind"] == "script");
        Page p(fvtest::read_file(corpus_file(file)), page_url);
        fvtest::sleeps.clear();
        std::string got = owned(find_redirect(p.page));

        auto want = redirects.find(file);
        ASSERT_EQ(want != redirects.end(), only_redirects) << file;
        if (!only_redirects) {
            // A login page's script assignments stand where no browser runs
            // them on load (inside a function after a comparison, or
            // continued with "+"), and the rules reject them too.
            EXPECT_EQ(got, "(none)") << file;
            continue;
        }
        redirecting++;
        EXPECT_EQ(got, want->second.url) << file;
        std::vector<uint32_t> waits;
        if (want->second.wait_ms)
            waits.push_back(want->second.wait_ms);
        EXPECT_EQ(fvtest::sleeps, waits) << file;
        if (r["kind"] == "meta-refresh") {
            EXPECT_EQ(r["delay"].get<uint32_t>() * 1000u, want->second.wait_ms) << file;
        }
    }
    EXPECT_EQ(redirecting, redirects.size());
}

// Links that the rules do not see, with the reason.
// Links that the rules do not see: a line feed follows the tag name, and
// only "<a " opens a link.
const std::set<std::pair<std::string, std::string>> unseen_links = {
    {"20-personaltelco-nocat-tos-radio.html", "mailto:info@personaltelco.net"},
    {"20-personaltelco-nocat-tos-radio.html", "mailto:ops@personaltelco.net"},
    {"20-personaltelco-nocat-tos-radio.html", "irc://irc.personaltelco.net/ptp"},
    {"20-personaltelco-nocat-tos-radio.html", "https://github.com/personaltelco"},
    {"20-personaltelco-nocat-tos-radio.html", "https://groups.google.com/group/ptp-general"},
    {"20-personaltelco-nocat-tos-radio.html", "http://twitter.com/personaltelco"},
    {"25-mikrotik-fastlink-login-merge-conflict.html",
     "https://seyipaye.notion.site/FastLink-Data-Plan-eb10d6cf7ada447390f8023024b3c192"},
};

TEST_F(Html, CorpusLinksAndFrames)
{
    FV_REQUIRE_CORPUS();
    json expected = load_expected();
    ASSERT_TRUE(expected.is_array() && !expected.empty());
    for (const auto &e : expected) {
        const std::string file = e["file"];
        Page p(fvtest::read_file(corpus_file(file)), page_url);
        // Each link is found by a fragment of it (the part before any '&',
        // which the page may write as "&amp;"); the address comes as
        // written.
        for (const auto &link : e["links"]) {
            std::string href = link, fragment = href.substr(0, href.find('&'));
            std::string found = owned(find_href_fragment(p.page, fragment.c_str()));
            if (unseen_links.count({file, href})) {
                EXPECT_EQ(found, "(none)") << file << ": " << href << ": line feed after <a";
                continue;
            }
            ASSERT_NE(found, "(none)") << file << ": " << href;
            EXPECT_NE(owned(xml_unescape(found.c_str())).find(href), std::string::npos)
                << file << ": " << found;
        }
        for (const auto &frame : e["frames"]) {
            std::string src = frame["src"];
            EXPECT_EQ(owned(find_frame_fragment(p.page, src.c_str())), src) << file;
        }
    }
    // The link to the gateway's authentication of a page without a form.
    Page p(fvtest::read_file(corpus_file("02-nodogsplash-2010-authtarget-link.html")), page_url);
    EXPECT_EQ(owned(find_href_fragment(p.page, "authtarget")), "$authtarget");
    EXPECT_EQ(owned(find_redirect(p.page)), "(none)");
}

} // namespace
