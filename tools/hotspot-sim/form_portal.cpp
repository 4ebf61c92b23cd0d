// The form-login sites of the portal.
#include "form_portal.h"

#include <cctype>
#include <functional>

#include <httplib.h>

#include "text.h"

namespace hsim {

// One field a submission must carry: its name and value, or any decimal
// digits for the value (an image's click point).
struct FormPortal::Want {
    std::string name;
    std::string value;
    // When set, value is not looked at: {"go.x", "", true} takes 0 as well as 117, but not an
    // empty value.
    bool digits = false;
};

namespace {

// The two placeholders are filled by page_of in serve, which passes values already escaped for
// HTML.
const char head[] =
    "<!DOCTYPE html>\n<html><head><title>{title}</title></head>\n<body>\n<h1>{heading}</h1>\n";
const char tail[] = "</body></html>\n";

// The field names here are the defaults that credential_wants in serve expects back, so the two
// must change together.
const char credential_inputs[] =
    "<p>User name <input type=\"text\" name=\"username\"></p>\n"
    "<p>Password <input type=\"password\" name=\"password\"></p>\n";

const char welcome_page[] =
    "<html><head><title>Signed on</title></head>\n"
    "<body><h1>You are signed on</h1></body></html>\n";

// Gives the client no reason; that goes only into the reply's answer text.
const char refused_page[] =
    "<html><head><title>Sign-on refused</title></head>\n"
    "<body><p class=\"error\">Sign-on refused.</p></body></html>\n";

// One row per site. The name is compared again as a literal in serve, so a new row also needs a
// branch there, or every path of that site ends in not_here.
struct SiteInfo {
    const char *name;
    const char *entry;
};

// Every site and its first page.
const SiteInfo sites[] = {
    {"post", "/login"},
    {"get-query", "/login"},
    {"hidden-cookie", "/login"},
    {"two-forms", "/login"},
    {"terms-checkbox", "/login"},
    {"radio-plans", "/login"},
    {"image-submit", "/login"},
    {"action-empty", "/login"},
    {"action-hash", "/login"},
    {"action-query", "/login"},
    {"splash-link", "/welcome"},
    {"frame", "/portal"},
    {"chain", "/start"},
    {"after-chain", "/login"},
    {"two-step", "/login"},
    {"click-through", "/welcome"},
    {"click-through-two-step", "/terms"},
    {"ordered-query", "/login"},
    {"refresh-forever", "/login"},
};

// Returns what follows the first question mark, undecoded: "/login?again=3" gives "again=3". A
// target without a query and one that ends in the question mark both give "".
std::string query_of(const std::string &target)
{
    size_t q = target.find('?');
    return q == std::string::npos ? "" : target.substr(q + 1);
}

// submitted - the fields of a submission: the body of a POST, the query of
// anything else.
Fields submitted(const httplib::Request &req)
{
    // The query of a POST is not part of its fields; a site that cares about it has to look at it
    // separately, as the action-query one does.
    return form_fields(req.method == "POST" ? req.body : query_of(req.target));
}

bool all_digits(const std::string &s)
{
    // Without this an empty value would pass the loop and count as a number.
    if (s.empty())
        return false;
    // The cast matters because isdigit is undefined for negative values, which a plain char can
    // hold.
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool value_fits(const FormPortal::Want &w, const std::string &value)
{
    return w.digits ? all_digits(value) : w.value == value;
}

std::string quoted(const std::string &s)
{
    return "\"" + s + "\"";
}

// mismatch - why got is not want, or empty when it is. Values of the
// password field are never written out.
std::string mismatch(const Fields &got, const std::vector<FormPortal::Want> &want, bool ordered)
{
    // Lists the password field names the sites use. A site with a new name for that field must add
    // it here, or a refusal could write the submitted password into the answer.
    auto shown = [](const std::string &name, const std::string &value) {
        return name == "password" || name == "pass" || name == "Password" || name == "login_pass"
                   ? std::string("(not shown)")
                   : quoted(value);
    };
    // Compares position by position and reports the first difference. Swapped or repeated fields
    // therefore fail here, while the unordered comparison below accepts any sequence.
    if (ordered) {
        // Runs to the end of the longer list, so both a missing last field and a surplus one are
        // found.
        for (size_t i = 0; i < want.size() || i < got.size(); i++) {
            if (i >= got.size())
                return "field " + quoted(want[i].name) + " missing";
            if (i >= want.size())
                return "field " + quoted(got[i].first) + " was not expected (a browser does not send it)";
            if (got[i].first != want[i].name)
                return "field " + std::to_string(i + 1) + " is " + quoted(got[i].first) + ", not " +
                       quoted(want[i].name) + " (the page gives the fields in this order)";
            if (!value_fits(want[i], got[i].second))
                return "field " + quoted(want[i].name) + " has the wrong value " +
                       shown(want[i].name, got[i].second);
        }
        return "";
    }
    // Marks the submitted fields already matched, so that each one can satisfy one wanted field
    // only and duplicates stay visible as leftovers.
    std::vector<bool> used(got.size(), false);
    for (const auto &w : want) {
        bool named = false, found = false;
        for (size_t i = 0; i < got.size() && !found; i++) {
            if (used[i] || got[i].first != w.name)
                continue;
            // Remembers that the name was there, to tell a wrong value from a missing field. The
            // search goes on, since a later field of the same name may fit: with a=1 and a=2 sent
            // and a=2 wanted, the second matches and the first is reported below as not expected.
            named = true;
            if (value_fits(w, got[i].second))
                used[i] = found = true;
        }
        if (!found) {
            if (!named)
                return "field " + quoted(w.name) + " missing";
            return "field " + quoted(w.name) + " has the wrong value";
        }
    }
    // Whatever no wanted field claimed is refused too, such as a ticked box that should have
    // stayed empty.
    for (size_t i = 0; i < got.size(); i++)
        if (!used[i])
            return "field " + quoted(got[i].first) + "=" + shown(got[i].first, got[i].second) +
                   " was not expected (a browser does not send it)";
    return "";
}

// Builds the reply with the answer text that tells what the portal made of the request. Status,
// headers and signed_on stay at their defaults for the caller to change.
Reply html_reply(const std::string &body, const std::string &answer)
{
    Reply r;
    r.body = body;
    r.answer = "portal: " + answer;
    return r;
}

// field_value - the value of the first field called name, or "".
std::string field_value(const Fields &fields, const std::string &name)
{
    // The first of several fields with one name wins. A missing field and an empty one look the
    // same to the caller.
    for (const auto &[n, v] : fields)
        if (n == name)
            return v;
    return "";
}

// Walks the pairs of the Cookie header and returns the value of the first one called name, or ""
// when there is none.
std::string cookie_value(const httplib::Request &req, const std::string &name)
{
    const std::string cookies = req.get_header_value("Cookie");
    size_t at = 0;
    while (at < cookies.size()) {
        // Skips the blank after each semicolon, which would otherwise become part of the next
        // name.
        while (at < cookies.size() && (cookies[at] == ' ' || cookies[at] == ';'))
            at++;
        size_t end = cookies.find(';', at);
        std::string pair = cookies.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The equals sign is part of the comparison so that a cookie whose name merely begins with
        // name, such as portal_session2, does not match.
        if (pair.compare(0, name.size() + 1, name + "=") == 0)
            return pair.substr(name.size() + 1);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return "";
}

} // namespace

std::vector<std::string> form_sites()
{
    std::vector<std::string> names;
    for (const auto &s : sites)
        names.emplace_back(s.name);
    return names;
}

// An unknown site gives "", which no row of the table has as its entry.
std::string form_site_entry(const std::string &site)
{
    for (const auto &s : sites)
        if (site == s.name)
            return s.entry;
    return "";
}

// Makes a token and remembers what under it. The number comes from one counter for all kinds: with
// counter_ at 0, a session gets s1001 and the challenge after it c1002. Takes mutex_, so it must
// not be called with that lock held.
std::string FormPortal::issue(const std::string &kind, const std::string &what)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string token = kind.substr(0, 1) + std::to_string(1000 + ++counter_);
    // The kind is part of the key, so a token is good only for the purpose it was issued for, even
    // where two kinds start with the same letter.
    tokens_[kind + ":" + token] = what;
    return token;
}

// Looks a token up without using it up, so the same one can be redeemed again. "" means that no
// such token was issued under that kind.
std::string FormPortal::redeem(const std::string &kind, const std::string &token) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = tokens_.find(kind + ":" + token);
    return it == tokens_.end() ? "" : it->second;
}

// Asks wants for the fields that each configured credential would produce and accepts the
// submission when one of those lists matches. The verdict then carries that credential's user
// name, which the multi-step sites store in their next token.
FormPortal::Verdict FormPortal::judge(const httplib::Request &req, bool ordered,
                                      const std::function<Wants(const Credential *)> &wants) const
{
    const Fields got = submitted(req);
    Verdict v;
    std::vector<const Credential *> candidates;
    for (const auto &c : config_.credentials)
        candidates.push_back(&c);
    // With no credentials configured, wants is called once with a null pointer, so every wants
    // function has to cope with that. Login forms then expect the user name and password fields to
    // be present but empty.
    if (candidates.empty())
        candidates.push_back(nullptr);
    for (const Credential *c : candidates) {
        std::string m = mismatch(got, wants(c), ordered);
        if (m.empty()) {
            v.ok = true;
            v.user = c ? c->username : "";
            v.why.clear();
            return v;
        }
        // Keeps the mismatch against the first credential; those against later ones are dropped.
        if (v.why.empty())
            v.why = m;
    }
    return v;
}

// Turns a verdict into a page: the refused page with the reason, or next. With sign_on false the
// submission is recorded as a step only and the client is not yet signed on, which the sites with
// further pages rely on.
Reply FormPortal::answer(const Verdict &v, bool sign_on, const std::string &next) const
{
    if (!v.ok)
        return html_reply(refused_page, "refused: " + v.why);
    Reply r = html_reply(next, std::string(sign_on ? "signed on" : "step accepted") +
                                   (v.user.empty() ? "" : " as " + v.user) +
                                   ": the fields a browser sends");
    if (sign_on)
        r.signed_on = true;
    return r;
}

// For the submission that completes a sign-on: judge and answer in one go, with success marking
// the client as signed on.
Reply FormPortal::check(const httplib::Request &req, bool ordered,
                        const std::function<Wants(const Credential *)> &wants,
                        const std::string &next) const
{
    return answer(judge(req, ordered, wants), true, next);
}

Reply FormPortal::page(const httplib::Request &req, const std::string &path,
                       const std::string &base)
{
    Reply r = serve(req, path, base);
    // Set here once so that it covers every reply of serve, refusals included.
    r.chunked = config_.chunked;
    return r;
}

// Picks the branch of the configured site and, in it, the page for path and method. The tests run
// in order and several depend on an earlier one having returned. A request that fits none falls
// through to not_here. What one request must know of an earlier one is kept in the tokens of issue
// and redeem.
Reply FormPortal::serve(const httplib::Request &req, const std::string &path,
                        const std::string &base)
{
    const std::string &site = config_.site;
    const bool post = req.method == "POST";
    const std::string query = query_of(req.target);
    const Fields page_fields = {{"title", html_escape(config_.title)},
                                {"heading", html_escape(config_.heading)}};
    // Only the head goes through fill; body is inserted as it is, so anything variable in it has
    // to be escaped by the caller.
    auto page_of = [&](const std::string &body) { return fill(head, page_fields) + body + tail; };
    // The usual login page: a form of method, to action, the user name and
    // password inputs between before and after, then submit.
    auto login_page = [&](const std::string &action, const std::string &before = "",
                          const std::string &after = "",
                          const std::string &submit = "<input type=\"submit\" value=\"Sign on\">\n",
                          const char *method = "post") {
        return html_reply(page_of(std::string("<form method=\"") + method + "\" action=\"" +
                                  action + "\">\n" + before + credential_inputs + after + submit +
                                  "</form>\n"),
                          "login page");
    };
    // What a browser sends for a credential: before, the user name and
    // password fields, after.
    auto credential_wants = [](const Credential *c, Wants before = {},
                               const char *user = "username", const char *pass = "password",
                               const Wants &after = {}) {
        // before is a by-value copy, so appending to it leaves the caller's list intact for the
        // next credential. The fields end up in page order, which matters when the check is an
        // ordered one.
        before.push_back({user, c ? c->username : ""});
        before.push_back({pass, c ? c->password : ""});
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    // The inner function refers to the parameters of this one; that holds because check runs it
    // before returning.
    auto sign_on_with = [&](Wants before, const char *user, const char *pass, Wants after,
                            bool ordered = false) {
        return check(req, ordered, [&](const Credential *c) {
            return credential_wants(c, before, user, pass, after);
        }, welcome_page);
    };
    auto sign_on = [&] { return sign_on_with({}, "username", "password", {}); };
    auto hidden = [](const char *name, const std::string &value) {
        return std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + value +
               "\">\n";
    };
    auto not_here = [&] { return not_found("portal: no page " + path + " on site " + site); };

    if (site == "post") {
        // The submit button has a name here, so a browser sends login=Sign on along with the two
        // inputs.
        if (path == "/login" && !post)
            return login_page("/login/submit", "", "",
                              "<p><input type=\"submit\" name=\"login\" value=\"Sign on\"></p>\n");
        if (path == "/login/submit" && post)
            return sign_on_with({}, "username", "password", {{"login", "Sign on"}});
    } else if (site == "get-query") {
        // Submitting a GET form replaces the query of its action with the form's fields. So v=2
        // must not arrive, and zone arrives once, from the hidden input; a client that keeps the
        // action's query is refused for the surplus fields.
        if (path == "/login")
            return html_reply(page_of("<form method=\"get\" action=\"/auth?zone=lobby&amp;v=2\">\n" +
                                      hidden("zone", "lobby") +
                                      "<p>User <input type=\"text\" name=\"user\"></p>\n"
                                      "<p>Password <input type=\"password\" name=\"pass\"></p>\n"
                                      "<input type=\"submit\" value=\"Go\">\n</form>\n"),
                              "login page");
        if (path == "/auth")
            return sign_on_with({{"zone", "lobby"}}, "user", "pass", {});
    } else if (site == "hidden-cookie") {
        if (path == "/login" && !post) {
            const std::string session = issue("session", "issued");
            // Stored with the session as its value, which ties the challenge to the cookie sent
            // with the same page.
            const std::string challenge = issue("challenge", session);
            Reply r = html_reply(
                page_of("<form name=\"form1\" method=\"post\" action=\"/login\">\n" +
                        hidden("challenge", challenge) + hidden("uamip", "10.1.0.1") +
                        "<p>User name <input type=\"text\" name=\"UserName\"></p>\n"
                        "<p>Password <input type=\"password\" name=\"Password\"></p>\n"
                        "<input type=\"submit\" name=\"button\" value=\"Login\">\n</form>\n"),
                "login page, session " + session);
            r.headers.emplace_back("Set-Cookie", "portal_session=" + session + "; Path=/");
            return r;
        }
        // Three checks in turn: the cookie names a session issued here, the challenge belongs to
        // that session, and the fields are right. If one page load gave s1001 with c1002 and the
        // next s1003 with c1004, then c1002 under the cookie s1003 is refused.
        if (path == "/login" && post) {
            const std::string session = cookie_value(req, "portal_session");
            if (redeem("session", session) != "issued")
                return html_reply(refused_page, session.empty()
                                                    ? "refused: no portal_session cookie"
                                                    : "refused: unknown portal_session cookie " + session);
            const std::string challenge = field_value(submitted(req), "challenge");
            // A missing challenge is caught as well: it redeems to "", and session cannot be empty
            // after the check above.
            if (redeem("challenge", challenge) != session)
                return html_reply(refused_page, "refused: challenge \"" + challenge +
                                                    "\" was not given to session " + session);
            // The challenge has just been verified, so it is expected back as sent; only the
            // remaining fields are still open.
            return sign_on_with({{"challenge", challenge}, {"uamip", "10.1.0.1"}}, "UserName",
                                "Password", {{"button", "Login"}});
        }
    } else if (site == "two-forms") {
        // The search form comes first, so a client that simply submits the first form of the page
        // ends up at /search. The one with the password input is the right one.
        if (path == "/login")
            return html_reply(page_of("<form method=\"get\" action=\"/search\">\n"
                                      "<input type=\"text\" name=\"query\"> <input type=\"submit\" value=\"Search\">\n"
                                      "</form>\n"
                                      "<form method=\"post\" action=\"/signon\">\n"
                                      "<p>User <input type=\"text\" name=\"login_user\"></p>\n"
                                      "<p>Password <input type=\"password\" name=\"login_pass\"></p>\n"
                                      "<input type=\"submit\" value=\"Sign on\">\n</form>\n"),
                              "login page");
        // An ordinary page for the client, but recorded as a refusal so that the wrong choice of
        // form shows in the answer.
        if (path == "/search")
            return html_reply(page_of("<p>No results.</p>\n"), "refused: a search, not a sign-on");
        if (path == "/signon" && post)
            return sign_on_with({}, "login_user", "login_pass", {});
    } else if (site == "terms-checkbox") {
        // An unticked box sends nothing at all. Ticking every box would add a newsletter field,
        // which is refused as not expected.
        if (path == "/login")
            return login_page("/signon", "",
                              "<p><input type=\"checkbox\" name=\"accept_terms\" value=\"yes\"> I accept the terms</p>\n"
                              "<p><input type=\"checkbox\" name=\"newsletter\"> Send me the newsletter</p>\n");
        // A person ticks the terms and leaves the newsletter.
        if (path == "/signon" && post)
            return sign_on_with({}, "username", "password", {{"accept_terms", "yes"}});
    } else if (site == "radio-plans") {
        // A client that leaves the preselected button alone sends plan=free and is refused for the
        // wrong value.
        if (path == "/login")
            return login_page("/signon", "",
                              "<p><input type=\"radio\" name=\"plan\" value=\"free\" checked> 30 minutes free</p>\n"
                              "<p><input type=\"radio\" name=\"plan\" value=\"day\"> One day</p>\n"
                              "<p><input type=\"radio\" name=\"plan\" value=\"week\"> One week</p>\n");
        // The account is a day pass: a person chooses that plan.
        if (path == "/signon" && post)
            return sign_on_with({}, "username", "password", {{"plan", "day"}});
    } else if (site == "image-submit") {
        if (path == "/login")
            return login_page("/signon", hidden("dst", "http://www.example.com/"), "",
                              "<input type=\"image\" name=\"go\" src=\"/go.png\" alt=\"Sign on\">\n");
        // An image button sends the click point as go.x and go.y and no field called plain go; any
        // coordinates are accepted.
        if (path == "/signon" && post)
            return sign_on_with({{"dst", "http://www.example.com/"}}, "username", "password",
                                {{"go.x", "", true}, {"go.y", "", true}});
    } else if (site == "action-empty" || site == "action-hash" || site == "action-query") {
        // Three ways for a form to post to the page's own address. Resolved against /login they
        // give /login, /login again, and /login?signon=1.
        const std::string action = site == "action-empty" ? "" : site == "action-hash" ? "#" : "?signon=1";
        const std::string want_query = site == "action-query" ? "signon=1" : "";
        if (path == "/login" && !post)
            return login_page(action);
        // The address is checked before the fields, so a client that resolves the action wrongly
        // is told about that rather than about its credentials.
        if (path == "/login" && post && query != want_query)
            return html_reply(refused_page, "refused: posted to /login?" + query +
                                                ", the form's own address is /login" +
                                                (want_query.empty() ? "" : "?" + want_query));
        if (path == "/login" && post)
            return sign_on();
    } else if (site == "splash-link") {
        // Of the three links only the last leads to the login form; the other two end at plain
        // text pages.
        if (path == "/welcome")
            return html_reply(page_of("<p>Welcome. Read the <a href=\"/terms\">terms</a> or the "
                                      "<a href=\"/help\">help</a>, then "
                                      "<a href=\"/login?accepted=1\">continue to sign on</a>.</p>\n"),
                              "splash page");
        if (path == "/terms" || path == "/help")
            return html_reply(page_of("<p>Text.</p>\n"), "text page");
        // Applies to GET only: the form posts to /login without the query, so a submission must
        // not be held to accepted=1.
        if (path == "/login" && !post && query != "accepted=1")
            return html_reply(page_of("<p>Please accept the terms on the "
                                      "<a href=\"/welcome\">welcome page</a> first.</p>\n"),
                              "refused: the login page without accepted=1");
        if (path == "/login")
            return post ? sign_on() : login_page("/login");
    } else if (site == "frame") {
        // The frameset itself has no form, so a client has to load the frames to find it. The
        // title is escaped here because this page does not go through page_of.
        if (path == "/portal")
            return html_reply("<html><head><title>" + html_escape(config_.title) + "</title></head>\n"
                              "<frameset rows=\"80,*\">\n<frame src=\"/banner\">\n<frame src=\"/frame/login\">\n"
                              "</frameset></html>\n",
                              "frameset");
        if (path == "/banner")
            return html_reply("<html><body><p>Hotspot</p></body></html>\n", "banner");
        // The action is relative to the frame's own address.
        if (path == "/frame/login")
            return login_page("signon");
        // Reached when signon is resolved against /frame/login. Resolved against /portal it would
        // become /signon, which this site does not have.
        if (path == "/frame/signon" && post)
            return sign_on();
    } else if (site == "chain") {
        // Each hop forwards by another means: meta refresh, a script assignment, a delayed meta
        // refresh, then location.replace on load. A client that misses one of them never sees the
        // login form.
        if (path == "/start")
            return html_reply("<html><head><meta http-equiv=\"refresh\" content=\"0; url=/hop/1\"></head></html>\n",
                              "chain: meta refresh");
        if (path == "/hop/1")
            return html_reply("<html><body><script>\nwindow.location = \"/hop/2\";\n</script></body></html>\n",
                              "chain: script");
        // The target is relative: 3 seen from /hop/2 is /hop/3. The capitals and the missing blank
        // differ from the first hop's spelling, so both have to be understood.
        if (path == "/hop/2")
            return html_reply("<html><head><meta http-equiv=\"Refresh\" content=\"2;URL=3\"></head></html>\n",
                              "chain: meta refresh after 2 s");
        if (path == "/hop/3")
            return html_reply("<html><body onload=\"location.replace('/login')\"></body></html>\n",
                              "chain: location.replace");
        if (path == "/login")
            return post ? sign_on() : login_page("/login");
    } else if (site == "after-chain") {
        if (path == "/login")
            return login_page("/signon");
        if (path == "/signon" && post) {
            // Calls judge rather than check, since right credentials do not yet sign the client on
            // at this site.
            Verdict v = judge(req, false, [&](const Credential *c) { return credential_wants(c); });
            // The sign-on completes on the last page after this one.
            if (v.ok)
                issue("activation", v.user);
            // A success is recorded as a step accepted; signed_on is set only at /after/activate.
            return answer(v, false,
                          "<html><head><meta http-equiv=\"refresh\" content=\"0; url=/after/1\"></head>"
                          "<body>Signing you on...</body></html>\n");
        }
        if (path == "/after/1") {
            Reply r = html_reply("<html><body>Moved</body></html>\n", "after: redirect");
            r.status = 302;
            // An absolute address, built on the base the caller gives, where the other hops use
            // paths.
            r.headers.emplace_back("Location", base + "/after/2");
            return r;
        }
        if (path == "/after/2")
            return html_reply("<html><body><script>document.location = \"/after/3\";</script></body></html>\n",
                              "after: script");
        if (path == "/after/3") {
            // Locked directly because the loop walks tokens_. issue and redeem take the same
            // mutex, so calling either of them in this block would deadlock.
            std::lock_guard<std::mutex> lock(mutex_);
            std::string links;
            // Lists a link for every activation token issued so far, not only this client's. The
            // 11 is the length of "activation:", so the key activation:a1001 gives token=a1001.
            // The help link before them has no page on this site.
            for (const auto &[key, user] : tokens_)
                if (key.compare(0, 11, "activation:") == 0)
                    links += "<a href=\"/after/activate?token=" + key.substr(11) + "\">Start browsing</a>\n";
            return html_reply("<html><body><p><a href=\"/help\">Help</a></p>\n" + links + "</body></html>\n",
                              "after: landing page");
        }
        if (path == "/after/activate") {
            // The query has to begin with token=, and everything after those 6 characters is taken
            // as the token.
            const std::string token = query.compare(0, 6, "token=") == 0 ? query.substr(6) : "";
            const std::string user = redeem("activation", token);
            if (user.empty())
                return html_reply(refused_page, "refused: no activation token");
            // No fields are checked here: the token exists only because /signon accepted them, and
            // its value is the user to report.
            Reply r = html_reply(welcome_page, "signed on as " + user + ": the fields a browser sends, "
                                                                        "and the pages after them");
            r.signed_on = true;
            return r;
        }
    } else if (site == "two-step") {
        if (path == "/login")
            return html_reply(page_of("<form method=\"post\" action=\"/step1\">\n"
                                      "<p>User name <input type=\"text\" name=\"username\"></p>\n"
                                      "<input type=\"submit\" value=\"Next\">\n</form>\n"),
                              "login page, step 1");
        if (path == "/step1" && post) {
            Verdict v = judge(req, false, [&](const Credential *c) {
                return Wants{{"username", c ? c->username : ""}};
            });
            // A ticket is issued only for an accepted user name and remembers whose it is. On a
            // refusal it stays empty, and the page built with it below is discarded by answer.
            const std::string ticket = v.ok ? issue("ticket", v.user) : "";
            return answer(v, false,
                          page_of("<form method=\"post\" action=\"/step2\">\n" + hidden("ticket", ticket) +
                                  "<p>Password for " + html_escape(v.user) +
                                  " <input type=\"password\" name=\"password\"></p>\n"
                                  "<input type=\"submit\" value=\"Sign on\">\n</form>\n"));
        }
        if (path == "/step2" && post) {
            // The ticket is the only link to step 1, since this form does not repeat the user
            // name.
            const std::string ticket = field_value(submitted(req), "ticket");
            const std::string user = redeem("ticket", ticket);
            if (user.empty())
                return html_reply(refused_page, "refused: step 2 without a ticket of step 1");
            // Only the password of the user step 1 named will do.
            return check(req, false, [&](const Credential *c) {
                const bool theirs = c && c->username == user;
                // For every other credential the expected password is a lone control character
                // instead of its real one, so a valid password of another user does not match.
                return Wants{{"ticket", ticket}, {"password", theirs ? c->password : "\x01"}};
            }, welcome_page);
        }
    } else if (site == "click-through") {
        // Each view of the page issues a new token, and the earlier ones stay valid.
        if (path == "/welcome")
            return html_reply(page_of("<p>Free Wi-Fi. By continuing you accept the terms.</p>\n"
                                      "<form method=\"get\" action=\"/accept\">\n" +
                                      hidden("tok", issue("tok", "issued")) +
                                      "<input type=\"submit\" name=\"accept\" value=\"I agree\">\n</form>\n"),
                              "click-through page");
        if (path == "/accept") {
            const std::string tok = field_value(submitted(req), "tok");
            // An unknown token is not refused on the spot. The expected value is set to one the
            // submission does not have, so check reports tok as having the wrong value.
            const bool issued = redeem("tok", tok) == "issued";
            return check(req, false, [&](const Credential *) {
                return Wants{{"tok", issued ? tok : "\x01"}, {"accept", "I agree"}};
            }, welcome_page);
        }
    } else if (site == "click-through-two-step") {
        if (path == "/terms")
            return html_reply(page_of("<p>Terms of use.</p>\n<form method=\"post\" action=\"/accept\">\n"
                                      "<p><input type=\"checkbox\" name=\"agree\" value=\"yes\"> I agree</p>\n"
                                      "<input type=\"submit\" value=\"Continue\">\n</form>\n"),
                              "terms page");
        if (path == "/accept" && post) {
            // No credential plays a part here; only the ticked box counts.
            Verdict v = judge(req, false, [&](const Credential *) { return Wants{{"agree", "yes"}}; });
            const std::string sid = v.ok ? issue("sid", "issued") : "";
            // The next page again puts a search form ahead of the one that matters, this time
            // without any password input to tell them apart. The hidden sid in the second form
            // proves at /connect that the terms were accepted.
            return answer(v, false,
                          page_of("<form method=\"get\" action=\"/search\">\n<input type=\"text\" name=\"q\">\n</form>\n"
                                  "<form name=\"connect\" method=\"get\" action=\"/connect\">\n" +
                                  hidden("sid", sid) +
                                  "<input type=\"submit\" name=\"go\" value=\"Connect now\">\n</form>\n"));
        }
        if (path == "/connect") {
            const std::string sid = field_value(submitted(req), "sid");
            // Also catches a client that goes to /connect directly: a missing sid is "", which was
            // never issued.
            if (redeem("sid", sid) != "issued")
                return html_reply(refused_page, "refused: connect without the session of the accepted terms");
            return check(req, false, [&](const Credential *) {
                return Wants{{"sid", sid}, {"go", "Connect now"}};
            }, welcome_page);
        }
    } else if (site == "ordered-query") {
        // Used both to write the hidden inputs and to check them, so page and check cannot
        // disagree on these three fields.
        const Wants before = {{"mac", "00:11:22:33:44:55"}, {"ip", "10.0.0.7"}, {"ts", "1234567890"}};
        if (path == "/login") {
            std::string fields;
            for (const auto &w : before)
                fields += hidden(w.name.c_str(), w.value);
            // The inputs come out as mac, ip, ts, username, password, sig, the order /auth insists
            // on. A client that leaves out ts is told that field 3 is "username", not "ts". The
            // submit button is spelled out only to reach the method parameter after it; having no
            // name, it sends nothing.
            return login_page("/auth", fields, hidden("sig", "9f86d081"),
                              "<input type=\"submit\" value=\"Sign on\">\n", "get");
        }
        // The gateway checks its signature over the query as the page
        // gave it: the order counts.
        if (path == "/auth")
            return sign_on_with(before, "username", "password", {{"sig", "9f86d081"}}, true);
    } else if (site == "refresh-forever") {
        // Every load sends the client on to the next number, again=4 to again=5, and no form ever
        // appears, so a client needs a limit of its own. A missing or non-numeric count is taken
        // as 0 and leads to again=1.
        if (path == "/login") {
            const std::string n = query.compare(0, 6, "again=") == 0 ? query.substr(6) : "0";
            return html_reply("<html><head><meta http-equiv=\"refresh\" content=\"0; url=/login?again=" +
                                  std::to_string(std::atol(n.c_str()) + 1) + "\"></head></html>\n",
                              "refreshes itself (" + n + ")");
        }
    }
    // Reached for an unknown site, for a path the site does not have, and for a known path with
    // the wrong method.
    return not_here();
}

} // namespace hsim
