// The WISPr gateway of the portal.
#include "wispr_gateway.h"

#include <httplib.h>

#include "hostile.h"
#include "text.h"
#include "wire.h"

namespace hsim {

namespace {

// Plays the WISPr gateway of a hotspot: it answers an intercepted request and the client's
// follow-ups with HTML pages, most of them carrying an XML message in a comment. intercept() and
// /wispr/proxy both run discovery(), which serves the configured Proxy messages and then leads to
// the Redirect that names the LoginURL. login() checks the posted form as raw text and gives the
// configured reply; poll() finishes a login left pending. The proxy, poll and ticket counters and
// the login flag live across requests, and discovery(), login() and poll() take mutex_ themselves
// before touching them.
const char login_query[] = "zone=lobby&lang=en";
const char form_type[] = "application/x-www-form-urlencoded";

// xml_text - a value as an element's content.
std::string xml_text(const std::string &s)
{
    // Quotes need no escaping in element content. Escaping ">" also keeps a value that holds "-->"
    // from ending the HTML comment that block_page() puts around the messages.
    std::string out;
    for (char c : s) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string element(const char *name, const std::string &value)
{
    return std::string("<") + name + ">" + xml_text(value) + "</" + name + ">\n";
}

// Lets codes be passed as plain numbers. With the string overload alone, a literal 0 such as the
// Redirect's ResponseCode would convert to a null pointer and be used to build a std::string.
std::string element(const char *name, int value)
{
    return element(name, std::to_string(value));
}

// block_page - an HTML page with the gateway block in a comment, as
// gateways serve it; head goes into the page's head.
std::string block_page(const std::string &title, const std::string &messages,
                       const std::string &head = "")
{
    // messages is inserted as it stands, so it has to be finished XML whose values already went
    // through element().
    return "<html><head><title>" + title + "</title>" + head + "</head>\n<body><p>" + title +
           "</p>\n<!--\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<WISPAccessGatewayParam xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"http://www.acmewisp.com/WISPAccessGatewayParam.xsd\">\n" +
           messages + "</WISPAccessGatewayParam>\n-->\n</body></html>\n";
}

// open_block_page - a page whose gateway block is never closed, nor the
// comment around it, nor the page.
std::string open_block_page(const std::string &title, const std::string &messages)
{
    return "<html><head><title>" + title + "</title></head>\n<body><p>" + title +
           "</p>\n<!--\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<WISPAccessGatewayParam xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xsi:noNamespaceSchemaLocation=\"http://www.acmewisp.com/WISPAccessGatewayParam.xsd\">\n" +
           messages;
}

std::string refresh_page(const std::string &title, const std::string &to)
{
    return "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" + to + "\"><title>" + title +
           "</title></head><body><p>" + title + "</p></body></html>\n";
}

Reply html(const std::string &body, const std::string &answer)
{
    Reply r;
    r.body = body;
    r.answer = "wispr: " + answer;
    return r;
}

Reply found(const std::string &location, const std::string &answer)
{
    Reply r = html("<html><body>Moved</body></html>\n", answer);
    r.status = 302;
    r.headers.emplace_back("Location", location);
    return r;
}

std::string in_quotes(const std::string &s)
{
    return "\"" + s + "\"";
}

// Leaves out the port that the scheme implies: http with 80 gives nothing, http with 8080 gives
// ":8080", and https with 80 gives ":80".
std::string port_part(const std::string &scheme, int port)
{
    return port == (scheme == "https" ? 443 : 80) ? "" : ":" + std::to_string(port);
}

} // namespace

const char *wispr_reply_name(WisprReply reply)
{
    switch (reply) {
    case WisprReply::success: return "success";
    case WisprReply::reject: return "reject";
    case WisprReply::pending: return "pending";
    case WisprReply::pending_forever: return "pending-forever";
    case WisprReply::pending_without_results_url: return "pending-without-results-url";
    case WisprReply::no_block: return "no-block";
    case WisprReply::redirect_to_block: return "redirect-to-block";
    case WisprReply::redirect_forever: return "redirect-forever";
    }
    // Reached only by a value outside the enumeration. A new reply kind needs a case here, an
    // entry in all_wispr_replies() and a case in login().
    return "?";
}

const std::vector<WisprReply> &all_wispr_replies()
{
    static const std::vector<WisprReply> all = {
        WisprReply::success,         WisprReply::reject,
        WisprReply::pending,         WisprReply::pending_forever,
        WisprReply::pending_without_results_url, WisprReply::no_block,
        WisprReply::redirect_to_block, WisprReply::redirect_forever,
    };
    return all;
}

// refusal() compares the client's raw form text with this result, so each detail counts: a space
// becomes "+", hex digits are upper case, and "-", ".", "_" and "~" stay. "a@b c" gives "a%40b+c";
// a client that sends "%2f" for a slash does not match "%2F".
std::string wispr_escape(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Taking the bytes as unsigned keeps c >> 4 within 0 to 15; a negative char would index
    // outside hex.
    for (unsigned char c : text) {
        if (c == ' ')
            out += '+';
        else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += {'%', hex[c >> 4], hex[c & 15]};
    }
    return out;
}

// Has to run before the first page is built, because base() and login_url() write these ports into
// the URLs the client follows.
void WisprGateway::set_ports(int http, int https)
{
    http_port_ = http;
    https_port_ = https;
}

static const std::string &login_host_of(const PortalConfig &c)
{
    return c.wispr.login_host.empty() ? c.host : c.wispr.login_host;
}

// The portal's own host is served with or without TLS, a separate login host only over the scheme
// its LoginURL names. The comparison is exact, so host must come without a port and in the letter
// case of the configuration.
bool WisprGateway::serves(const std::string &host, bool tls) const
{
    const WisprConfig &w = config_.wispr;
    return host == config_.host || (host == login_host_of(config_) && tls == (w.login_scheme == "https"));
}

// Plain http in every case; only the LoginURL can be https. All the other gateway URLs are built
// on this one.
std::string WisprGateway::base() const
{
    return "http://" + config_.host + port_part("http", http_port_);
}

// The query is part of the test: login() refuses a post whose query differs from login_query. In
// the Redirect its "&" is written as "&amp;", so a client has to decode the XML before it posts.
std::string WisprGateway::login_url() const
{
    const std::string &scheme = config_.wispr.login_scheme;
    return scheme + "://" + login_host_of(config_) +
           port_part(scheme, scheme == "https" ? https_port_ : http_port_) + "/wispr/login?" +
           login_query;
}

std::string WisprGateway::redirect_message() const
{
    const WisprConfig &w = config_.wispr;
    return "<Redirect>\n" + element("AccessProcedure", "1.0") +
           element("AccessLocation", w.access_location) + element("LocationName", w.location_name) +
           element("LoginURL", login_url()) + element("AbortLoginURL", base() + "/wispr/abort") +
           element("MessageType", 100) + element("ResponseCode", 0) + "</Redirect>\n";
}

Reply WisprGateway::redirect_page(const std::string &answer) const
{
    const HostileConfig &h = config_.hostile;
    if (!h.wispr())
        return html(block_page("Hotspot", redirect_message()), answer);
    // closed is handed to hostile_wispr_messages() by pointer and afterwards picks the page: one
    // with its block and comment ended, or one that breaks off after the messages.
    bool closed = true;
    const std::string messages = hostile_wispr_messages(h, redirect_message(), &closed);
    return html(closed ? block_page("Hotspot", messages) : open_block_page("Hotspot", messages),
                answer + ", hostile: " + hostile_kind_name(h.kind));
}

// more is XML that is already escaped and goes in last, after the codes and the optional
// ReplyMessage. Only the configuration is read here, so no lock is needed.
std::string WisprGateway::auth_reply(const char *tag, int type, int code,
                                     const std::string &more) const
{
    const std::string &message = config_.wispr.reply_message;
    return std::string("<") + tag + ">\n" + element("MessageType", type) +
           element("ResponseCode", code) + (message.empty() ? "" : element("ReplyMessage", message)) +
           more + "</" + tag + ">\n";
}

std::string WisprGateway::logoff_element() const
{
    return config_.wispr.logoff_url ? element("LogoffURL", base() + "/wispr/logoff") : "";
}

// Each call uses up a ticket, so every 201 names a fresh LoginResultsURL. It takes no lock itself:
// the caller must hold mutex_, as login() and poll() do.
std::string WisprGateway::pending_elements()
{
    return element("LoginResultsURL", base() + "/wispr/results?ticket=" + std::to_string(++tickets_)) +
           element("Delay", config_.wispr.poll_delay);
}

Reply WisprGateway::intercept()
{
    // The chunked setting is applied here because discovery() leaves it alone; page(), its other
    // caller, sets it for all its replies.
    Reply r = discovery();
    r.chunked = config_.chunked;
    return r;
}

Reply WisprGateway::discovery()
{
    const WisprConfig &w = config_.wispr;
    std::lock_guard<std::mutex> lock(mutex_);
    size_t total = 0;
    const WisprProxy *forever = nullptr;
    for (const WisprProxy &p : w.proxies) {
        // total covers the messages up to and including the first endless one, since those behind
        // it can never be reached.
        total += static_cast<size_t>(p.repeat);
        if (p.forever) {
            forever = &p;
            break;
        }
    }
    // Intercepted requests and /wispr/proxy advance the same counter. With repeats of 2 and 1,
    // total is 3: indexes 0 and 1 give the first message, index 2 the second, and from the fourth
    // request on the client gets the Redirect stage.
    if (proxies_served_ < total || forever) {
        size_t index = proxies_served_++, at = 0;
        // p is never null below: either an endless message exists, or index is less than total and
        // the loop finds its entry. An endless entry matches every index that gets as far as it.
        const WisprProxy *p = forever;
        for (const WisprProxy &q : w.proxies) {
            if (index < at + static_cast<size_t>(q.repeat) || &q == forever) {
                p = &q;
                break;
            }
            at += static_cast<size_t>(q.repeat);
        }
        std::string message = "<Proxy>\n" + element("MessageType", p->message_type) +
                              element("ResponseCode", p->response_code);
        if (p->next_url)
            message += element("NextURL", base() + "/wispr/proxy");
        message += element("Delay", p->delay) + "</Proxy>\n";
        return html(block_page("Proxy", message),
                    "proxy " + std::to_string(proxies_served_) + " of " +
                        (forever ? std::string("for ever") : std::to_string(total)) + " (" +
                        std::to_string(p->message_type) + "/" + std::to_string(p->response_code) +
                        (p->next_url ? ", NextURL" : ", no NextURL") + ", delay " +
                        std::to_string(p->delay) + ")");
    }
    if (w.redirects == 0)
        return redirect_page("Redirect in a comment of the page");
    // With 3 redirects the client goes from this 302 to hop/1, hop/2 and then welcome, which holds
    // the Redirect; with 1 the 302 leads to welcome directly.
    return found(base() + (w.redirects == 1 ? "/wispr/welcome" : "/wispr/hop/1"),
                 "redirect to the gateway's pages");
}

// Gives an empty string for a form that is accepted, else the reason for the record. user is
// written only on acceptance.
std::string WisprGateway::refusal(const std::string &body, std::string *user) const
{
    static const char *const names[] = {"UserName", "Password", "button", "FNAME",
                                        "OriginatingServer"};
    // Names and values stay undecoded, because the escaping itself is being checked. An empty body
    // still yields one pair with an empty name, so it fails as a wrong first field.
    std::vector<std::pair<std::string, std::string>> got; // raw name and value
    for (size_t at = 0;;) {
        size_t amp = body.find('&', at);
        std::string pair = body.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        size_t eq = pair.find('=');
        got.emplace_back(pair.substr(0, eq), eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (amp == std::string::npos)
            break;
        at = amp + 1;
    }
    // The five fields must come in exactly this order. Once the loop is through, got holds at
    // least five entries, which the fixed indexes below rely on.
    for (size_t i = 0; i < 5; i++) {
        if (i >= got.size())
            return "field " + in_quotes(names[i]) + " missing";
        if (got[i].first != names[i])
            return "field " + std::to_string(i + 1) + " is " + in_quotes(got[i].first) + ", not " +
                   in_quotes(names[i]);
    }
    if (got.size() > 5)
        return "field " + in_quotes(got[5].first) + " after OriginatingServer was not expected";
    if (got[2].second != "Login")
        return "button is " + in_quotes(got[2].second) + ", not \"Login\"";
    if (got[3].second != "0")
        return "FNAME is " + in_quotes(got[3].second) + ", not \"0\"";
    // Compared with the configured origin without decoding, so a client that sends its colon as
    // "%3A" is turned down.
    if (got[4].second != config_.wispr.origin)
        return "OriginatingServer is " + in_quotes(got[4].second) + ", not " +
               in_quotes(config_.wispr.origin);

    const std::string &u = got[0].second, &p = got[1].second;
    // Without configured credentials any name and password will do, and the decoded name goes into
    // the record.
    if (config_.credentials.empty()) {
        *user = url_decode(u);
        return "";
    }
    // The first entry whose username matches decides; a later entry with the same name is not
    // tried. When the password differs only in its escaping, the reason says so, which separates
    // an encoding slip from a wrong password.
    for (const Credential &c : config_.credentials) {
        if (u != wispr_escape(c.username))
            continue;
        if (p == wispr_escape(c.password)) {
            *user = c.username;
            return "";
        }
        return url_decode(p) == c.password
                   ? "the password of " + c.username + " is escaped otherwise than url_escape does (not shown)"
                   : "wrong password for " + c.username + " (not shown)";
    }
    // Reached when no escaped username matched. Decoding now tells a known user escaped
    // differently, such as "a@b" sent with a bare "@", from an unknown one.
    for (const Credential &c : config_.credentials)
        if (url_decode(u) == c.username)
            return "UserName " + in_quotes(u) + " is " + c.username + " escaped otherwise than " +
                   in_quotes(wispr_escape(c.username));
    return "no user " + in_quotes(url_decode(u));
}

Reply WisprGateway::login(const httplib::Request &req)
{
    const WisprConfig &w = config_.wispr;
    // The client sees the same 120/100 codes as with the configured reject reply; only the answer
    // text, "refused" or "login accepted", tells the two apart in the record.
    const std::string refused_reply =
        "<AuthenticationReply>\n" + element("MessageType", 120) + element("ResponseCode", 100) +
        element("ReplyMessage", "Login refused") + "</AuthenticationReply>\n";
    auto refuse = [&](const std::string &why) {
        return html(block_page("Login refused", refused_reply), "refused: " + why);
    };
    // The checks run from the request line to the body and stop at the first mismatch. They read
    // only the request and the configuration, so they come before the lock.
    if (req.method != "POST")
        return refuse("a " + req.method + " of the login URL, not a POST");
    const size_t q = req.target.find('?');
    const std::string query = q == std::string::npos ? "" : req.target.substr(q + 1);
    if (query != login_query)
        return refuse("posted to /wispr/login?" + query + ", the LoginURL is " + login_url());
    // The whole header value must be equal, so a type followed by a charset parameter is refused.
    if (req.get_header_value("Content-Type") != form_type)
        return refuse("Content-Type " + in_quotes(req.get_header_value("Content-Type")) + ", not " +
                      in_quotes(form_type));
    std::string user;
    const std::string why = refusal(req.body, &user);
    if (!why.empty())
        return refuse(why);

    std::lock_guard<std::mutex> lock(mutex_);
    // Set for every accepted form, whatever reply follows. Resetting polls_ makes each new login
    // go through its pending polls from the start.
    logged_in_ = true;
    polls_ = 0;
    const std::string accepted = "login accepted as " + user + ": the client's form text: ";
    auto reply_xml = [&](int code, const std::string &more) {
        return auth_reply("AuthenticationReply", 120, code, more);
    };
    const std::string logoff = logoff_element();
    Reply r;
    switch (w.reply) {
    case WisprReply::success:
        r = html(block_page("Signed on", reply_xml(50, logoff)), accepted + "50");
        r.signed_on = true;
        return r;
    case WisprReply::reject:
        return html(block_page("Login failed", reply_xml(100, "")), accepted + "100");
    case WisprReply::pending:
    case WisprReply::pending_forever:
        r = html(block_page("Login pending", reply_xml(201, pending_elements())), accepted + "201");
        // The ticket is added in a statement of its own because the order in which the arguments
        // above are evaluated is not fixed; here pending_elements() has surely run, and the lock
        // keeps the number its own.
        r.answer += ", ticket " + std::to_string(tickets_);
        return r;
    case WisprReply::pending_without_results_url:
        return html(block_page("Login pending", reply_xml(201, element("Delay", w.poll_delay))),
                    accepted + "201 without LoginResultsURL");
    case WisprReply::no_block:
        r = html("<html><head><title>Signed on</title></head><body><p>You are signed on.</p></body></html>\n",
                 accepted + "a page without a gateway block");
        r.signed_on = true;
        return r;
    case WisprReply::redirect_to_block:
        r = found(base() + "/wispr/result", accepted + "a 302 to the reply");
        // The client counts as signed on with the 302 itself, not when it fetches /wispr/result.
        // The pending kinds leave signed_on to poll().
        r.signed_on = true;
        return r;
    case WisprReply::redirect_forever:
        return html(refresh_page("One moment", base() + "/wispr/loop?n=1"),
                    accepted + "a page that refreshes to another");
    }
    return refuse("no reply configured");
}

Reply WisprGateway::poll(const httplib::Request &req)
{
    const WisprConfig &w = config_.wispr;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string ticket = query_value(req.target, "ticket").value_or("");
    if (!logged_in_)
        return html(block_page("No login", ""), "refused: a poll before any login");
    if (w.reply != WisprReply::pending && w.reply != WisprReply::pending_forever)
        return html(block_page("No login", ""), "refused: a poll of a login that was not left pending");
    // The number of polls since the login decides the reply; the ticket is only quoted in the
    // answer text. With pending_polls 2, polls 1 and 2 get 201 and the third gets 50; with 0 the
    // first poll already gets 50.
    const int n = ++polls_;
    const std::string what = "poll " + std::to_string(n) + " of ticket " + ticket + ": ";
    if (w.reply == WisprReply::pending_forever || n <= w.pending_polls)
        return html(block_page("Login pending",
                               auth_reply("AuthenticationPollReply", 140, 201, pending_elements())),
                    what + "201");
    Reply r = html(block_page("Signed on", auth_reply("AuthenticationPollReply", 140, 50, logoff_element())),
                   what + "50");
    r.signed_on = true;
    return r;
}

Reply WisprGateway::page(const httplib::Request &req, const std::string &path)
{
    Reply r;
    const std::string host = lower(req.get_header_value("Host").substr(0, req.get_header_value("Host").find(':')));
    const WisprConfig &w = config_.wispr;
    // The login path is tested before the host, since it is the one page a separate login host
    // serves.
    if (path == "/wispr/login")
        r = login(req);
    else if (host != config_.host)
        r = not_found("wispr: the login host serves /wispr/login only, not " + path);
    else if (path == "/wispr/proxy")
        r = discovery();
    else if (path.compare(0, 11, "/wispr/hop/") == 0) {
        // atoi gives 0 for text without a number, which the range check turns into a not-found
        // reply. Valid pages run from 1 to redirects - 1; with 3 redirects, hop/1 leads to hop/2
        // and hop/2 to welcome.
        const int k = std::atoi(path.c_str() + 11);
        if (k < 1 || k >= w.redirects)
            r = not_found("wispr: no redirect page " + path);
        else
            r = html(refresh_page("Redirect " + std::to_string(k),
                                  base() + (k + 1 < w.redirects ? "/wispr/hop/" + std::to_string(k + 1)
                                                                : std::string("/wispr/welcome"))),
                     "redirect page " + std::to_string(k));
    } else if (path == "/wispr/welcome") {
        r = redirect_page("Redirect after the redirect pages");
    } else if (path == "/wispr/results")
        r = poll(req);
    else if (path == "/wispr/result") {
        r = html(block_page("Signed on", auth_reply("AuthenticationReply", 120, 50, logoff_element())),
                 "the reply the login redirected to: 50");
    } else if (path == "/wispr/loop") {
        // Each page names the next number, n=1 leading to n=2 and so on, so the URL changes every
        // time and the chain has no end. A missing n counts as 0.
        const int n = std::atoi(query_value(req.target, "n").value_or("0").c_str());
        r = html(refresh_page("One moment", base() + "/wispr/loop?n=" + std::to_string(n + 1)),
                 "refreshes on (" + std::to_string(n) + ")");
    } else if (path == "/wispr/logoff") {
        r = html(block_page("Logged off", "<LogoffReply>\n" + element("MessageType", 130) +
                                              element("ResponseCode", w.logoff_code) + "</LogoffReply>\n"),
                 "logoff 130/" + std::to_string(w.logoff_code));
        // Only code 150 ends the session; with another configured code the reply leaves signed_on
        // as it was.
        if (w.logoff_code == 150)
            r.signed_on = false;
    } else
        r = not_found("wispr: no page " + path);
    r.chunked = config_.chunked;
    return r;
}

} // namespace hsim
