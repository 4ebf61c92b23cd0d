// The form login over the real portal pages of the shared corpus: for
// every page with a login form that a browser submits without script, a
// script naming the user-name and password fields as a directory writes
// it makes uam_login choose that form and send exactly what a browser
// sends, to the address a browser sends it to. The submissions are caught
// by test servers standing in as the proxies for every host.
#include "tests/integration/http_fixture.h"
#include "tests/unit/connect/uam/uam_test.h"

#include "connect/uam/uam.h"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

using namespace fvtest;
using nlohmann::json;

namespace {

const char *const page_url = "http://gw.example/portal/index.html";
const char *const user = "user-1";
const char *const password = "p%s s&1=x";

// Pages whose login a browser cannot make without running the page's
// script: the form the rules would fill sends nothing useful.
const std::map<std::string, std::string> needs_script = {
    {"06-coova-json-portal.html",
     "onSubmit returns false: the page's script logs on through the JSON interface"},
    {"14-opnsense-default-ajax.html",
     "no input has a name: the page's script posts the credentials itself"},
    {"18-tplink-omada-radius-xhr.html", "no form at all: the page's script posts JSON"},
    {"19-tomato-splashd-js-password.html",
     "the visible inputs have no names and stand outside the form, which script submits"},
    {"21-cisco-wlc-consent-iframe.html",
     "the action and the hidden values are set by script; only type=button controls"},
};

// What a script needs beyond the user-name and password fields, and why.
struct Extra {
    const char *entries; // uamtest::script notation, after a "^"
    const char *why;
};
const std::map<std::string, Extra> extras = {
    // A click-through page has no field to name: the script names the form.
    {"01-nodogsplash-splash.html", {"form=#0", "click-through"}},
    {"08-mikrotik-sch-oauth-image-submit.html", {"form=#0", "click-through"}},
    {"20-personaltelco-nocat-tos-radio.html",
     {"form=#1", "click-through; form 0 is a donation form"}},
    {"22-uspot-click-terms-checkbox.html", {"form=#0", "click-through"}},
    // Form 0 is the hidden CHAP form, which holds username and password
    // inputs too, so the entries alone would choose it.
    {"10-mikrotik-rwid-login-chap-two-forms.html", {"form=login", "the CHAP form comes first"}},
    {"25-mikrotik-fastlink-login-merge-conflict.html",
     {"form=#1", "the CHAP form comes first"}},
};

using Fields = std::vector<std::pair<std::string, std::string>>;

int hex_digit(char c)
{
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// decode - an urlencoded text as its fields; every escape must be one of
// url_escape's (upper-case hex), or the field shows the raw text.
Fields decode(const std::string &data)
{
    Fields out;
    if (data.empty())
        return out;
    size_t at = 0;
    for (;;) {
        size_t amp = data.find('&', at);
        std::string pair = data.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        std::string text[2];
        size_t eq = pair.find('=');
        text[0] = pair.substr(0, eq);
        text[1] = eq == std::string::npos ? "(no =)" : pair.substr(eq + 1);
        for (auto &t : text) {
            std::string d;
            for (size_t i = 0; i < t.size(); i++) {
                if (t[i] == '+') {
                    d += ' ';
                } else if (t[i] == '%' && i + 2 < t.size() && hex_digit(t[i + 1]) >= 0 &&
                           hex_digit(t[i + 2]) >= 0) {
                    d += static_cast<char>(hex_digit(t[i + 1]) * 16 + hex_digit(t[i + 2]));
                    i += 2;
                } else {
                    d += t[i];
                }
            }
            t = d;
        }
        out.emplace_back(text[0], text[1]);
        if (amp == std::string::npos)
            break;
        at = amp + 1;
    }
    return out;
}

std::string show(const Fields &f)
{
    std::string out;
    for (const auto &[n, v] : f)
        out += "[" + n + "=" + v + "] ";
    return out;
}

// expected_url - where a browser sends the form: its action against the
// page (or the page itself), without a GET form's own query.
std::string expected_url(const json &action, bool get)
{
    std::string a = action.is_null() ? "" : action.get<std::string>();
    std::string u;
    if (a.empty())
        u = page_url;
    else if (a.rfind("http://", 0) == 0 || a.rfind("https://", 0) == 0)
        u = a;
    else if (a[0] == '/')
        u = std::string("http://gw.example") + a;
    else
        u = std::string("http://gw.example/portal/") + a;
    if (get)
        u = u.substr(0, u.find('?'));
    return u;
}

// first_containing - the name of the form's first named control whose
// name contains text: where the containment pass puts an entry of that
// name.
std::string first_containing(const json &form, const char *text)
{
    for (const auto &c : form["controls"]) {
        if (!c["name"].is_null() && find_ignore_case(c["name"].get<std::string>().c_str(), text))
            return c["name"];
    }
    return "";
}

class UamCorpus : public HttpTest {
protected:
    void SetUp() override
    {
        HttpTest::SetUp();
        expected = json::parse(read_file(shared_path("corpus/portals/expected.json")), nullptr,
                               false);
        if (!expected.is_array())
            GTEST_SKIP() << "no corpus at " << shared_path("corpus/portals") << ": skipped";
        static const TlsCredentials cert = test_ca().issue(
            {"hotspot.example.com", {"hotspot.example.com", "nap-slogin.nebula.zyxel.com"}});
        ASSERT_TRUE(web.start());
        ASSERT_TRUE(secure.start_tls(cert));
        web.on("*", page_reply("<p>thank you</p>"));
        secure.on("*", page_reply("<p>thank you</p>"));
        ca_file = dir + "/ca.pem";
        ASSERT_TRUE(test_ca().write_cert(ca_file));
        set_env("FV_CA_BUNDLE", ca_file.c_str());
        set_env("http_proxy", web.url("").c_str());
        // The proxy itself is spoken to in plain HTTP; TLS runs in its tunnel.
        set_env("https_proxy", ("http://127.0.0.1:" + std::to_string(secure.port())).c_str());
        open_session();
    }
    void TearDown() override
    {
        close_session();
        web.stop();
        secure.stop();
        HttpTest::TearDown();
    }

    // load - the corpus page as the interception left it.
    void load(const std::string &file)
    {
        std::string html = read_file(shared_path("corpus/portals/" + file));
        ASSERT_LT(html.size(), page->capacity);
        memcpy(page->data, html.data(), html.size());
        page->data[html.size()] = '\0';
        page->length = static_cast<uint32_t>(html.size());
        fv_free(page->url);
        page->url = fv_strdup(page_url);
    }

    // check_submission - one step of script on the loaded page sends the
    // browser's submission of form to its address.
    void check_submission(const json &login, const json &form, const std::string &script);

    json expected;
    TestServer web, secure;
    std::string ca_file;
};

// script_for - the script a directory writes for the page: its user-name
// and password fields (with short_names, "user" and "pass" where the
// containment pass finds the field by them) and what else the page needs.
std::string script_for(const std::string &file, const json &login, const json &form,
                       bool short_names)
{
    std::string script;
    for (const char *field : {"username_field", "password_field"}) {
        if (login[field].is_null())
            continue;
        const bool is_user = std::string(field) == "username_field";
        std::string name = login[field];
        const char *brief = is_user ? "user" : "pass";
        if (short_names && first_containing(form, brief) == name)
            name = brief;
        script += (script.empty() ? "" : "^") + name + "=" + (is_user ? user : password);
    }
    auto extra = extras.find(file);
    if (extra != extras.end())
        script += (script.empty() ? "" : "^") + std::string(extra->second.entries);
    return script;
}

void UamCorpus::check_submission(const json &login, const json &form, const std::string &script)
{
    std::string text = uamtest::script(script);
    const char *position = text.c_str();
    char *login_url = nullptr;
    web.clear_requests();
    secure.clear_requests();
    EXPECT_EQ(uam_login(handle, page, &position, nullptr, nullptr, &login_url), 0);

    // The one submission, on whichever face it came.
    std::vector<HttpRequest> seen = web.requests();
    for (const auto &r : secure.requests())
        seen.push_back(r);
    ASSERT_EQ(seen.size(), 1u);
    const HttpRequest &r = seen[0];
    const std::string method = login["method"];
    const bool get = method == "GET" || method == "get";
    EXPECT_EQ(r.method, get ? "GET" : "POST");
    const std::string target =
        r.tls ? "https://" + r.tunnel.substr(0, r.tunnel.rfind(':')) + r.path : r.target;
    const size_t q = target.find('?');
    EXPECT_EQ(target.substr(0, get ? q : std::string::npos), expected_url(form["action"], get));
    EXPECT_EQ(htmltest::owned(login_url), expected_url(form["action"], false));

    Fields want;
    for (const auto &f : login["browser_submission"]) {
        std::string v = f[1];
        want.emplace_back(f[0], v == "USER" ? user : v == "PASS" ? password : v);
    }
    const Fields got =
        decode(get ? (q == std::string::npos ? "" : target.substr(q + 1)) : r.body);
    EXPECT_EQ(got, want) << "sent " << show(got) << "\nwant " << show(want);
}

TEST_F(UamCorpus, EveryBrowserLoginIsMadeByItsScript)
{
    std::set<std::string> without_browser_submission;
    int checked = 0;
    for (const auto &p : expected) {
        const std::string file = p["file"];
        const json &login = p["login"];
        if (login.is_null())
            continue;
        if (!login.contains("browser_submission") || login["browser_submission"].is_null()) {
            without_browser_submission.insert(file);
            continue;
        }
        SCOPED_TRACE(file);
        ASSERT_FALSE(login["form_index"].is_null());
        const json &form = p["forms"][login["form_index"].get<size_t>()];
        // Each page with the fields' own names, and with the short names a
        // directory writes once for many portals.
        for (bool short_names : {false, true}) {
            const std::string script = script_for(file, login, form, short_names);
            SCOPED_TRACE(script);
            ASSERT_FALSE(script.empty()) << "a login without field names needs an extra";
            load(file);
            check_submission(login, form, script);
            checked++;
        }
    }
    EXPECT_GT(checked, 20);

    std::set<std::string> listed;
    for (const auto &[file, why] : needs_script)
        listed.insert(file);
    EXPECT_EQ(without_browser_submission, listed);
}

} // namespace
