// The captive portal.
#include "portal.h"

#include <httplib.h>

#include "hostile.h"
#include "text.h"

namespace hsim {

namespace {

// Produces the captive portal's replies: intercept() answers a request caught on its way
// elsewhere, and page() answers one for the portal's own paths. When there is a gateway_, both
// hand over to it at once; otherwise a configured hostile page can take the place of the ordinary
// one. The pages here are templates or fixed bodies, and the links in them come from url(), so
// set_ports() has to run before a reply can carry the real port.
const char default_login_page[] =
    "<!DOCTYPE html>\n"
    "<html><head><title>{title}</title></head>\n"
    "<body>\n"
    "<h1>{heading}</h1>\n"
    "{message}"
    "<form method=\"post\" action=\"{action}\">\n"
    "<p>User name <input type=\"text\" name=\"username\"></p>\n"
    "<p>Password <input type=\"password\" name=\"password\"></p>\n"
    "<p><input type=\"submit\" value=\"Sign on\"></p>\n"
    "</form>\n"
    "</body></html>\n";

const char meta_refresh_page[] =
    "<html><head>\n"
    "<meta http-equiv=\"refresh\" content=\"0; url={portal_url}\">\n"
    "<title>Redirecting</title>\n"
    "</head><body><p>Taking you to the sign-on page.</p></body></html>\n";

const char script_page[] =
    "<html><head><title>Redirecting</title></head>\n"
    "<body>\n"
    "<script type=\"text/javascript\">\n"
    "window.location = \"{portal_url}\";\n"
    "</script>\n"
    "<p>Taking you to the sign-on page.</p>\n"
    "</body></html>\n";

const char redirect_page[] =
    "<html><body><p>The sign-on page is <a href=\"{portal_url}\">here</a>.</p></body></html>\n";

const char signed_on_page[] =
    "<html><head><title>Signed on</title></head>\n"
    "<body><h1>You are signed on</h1></body></html>\n";

const char signed_off_page[] =
    "<html><head><title>Signed off</title></head>\n"
    "<body><h1>You are signed off</h1></body></html>\n";

} // namespace

void Portal::set_ports(int http, int https)
{
    // Only the port of the portal's own scheme is kept, since base_url() builds links for that
    // scheme alone; the gateway gets both.
    port_ = config_.scheme == "https" ? https : http;
    if (gateway_)
        gateway_->set_ports(http, https);
}

std::string Portal::base_url() const
{
    const int default_port = config_.scheme == "https" ? 443 : 80;
    std::string url = config_.scheme + "://" + config_.host;
    if (port_ && port_ != default_port)
        url += ':' + std::to_string(port_);
    return url;
}

std::string Portal::url() const
{
    return base_url() + config_.path;
}

bool Portal::serves(const std::string &host, bool tls) const
{
    if (gateway_)
        return gateway_->serves(host, tls);
    // The host is compared exactly, so it must come without a port and spelled as in the
    // configuration.
    return config_.has_portal() && host == config_.host && tls == (config_.scheme == "https");
}

std::string Portal::login_page(const std::string &message) const
{
    // The message goes in as markup, unlike the escaped title and heading, so callers must pass
    // finished HTML.
    return fill(config_.login_page.value_or(default_login_page),
                {{"title", html_escape(config_.title)},
                 {"heading", html_escape(config_.heading)},
                 {"action", url()},
                 {"portal_url", url()},
                 {"message", message}});
}

Reply Portal::intercept() const
{
    if (gateway_)
        return gateway_->intercept();
    const HostileConfig &h = config_.hostile;
    // A hostile page set for this stage replaces the answer of whatever portal kind is configured,
    // starting at loop number 1.
    if (h.kind != HostileKind::none && h.at == HostileAt::intercept)
        return hostile_page(h, base_url(), login_page(""), 1);
    Reply r;
    r.chunked = config_.chunked;
    const Fields fields = {{"portal_url", url()}};
    switch (config_.kind) {
    case PortalKind::redirect:
        r.status = config_.redirect_status;
        r.headers.emplace_back("Location", url());
        r.body = fill(redirect_page, fields);
        r.answer = "portal: redirect";
        return r;
    case PortalKind::page:
        // A configured body gets only {portal_url} filled in; the login page has its own, larger
        // set of fields.
        r.body = config_.intercept_body ? fill(*config_.intercept_body, fields) : login_page("");
        r.answer = "portal: login page in place";
        return r;
    case PortalKind::meta_refresh:
        r.body = fill(config_.intercept_body.value_or(meta_refresh_page), fields);
        r.answer = "portal: meta refresh";
        return r;
    case PortalKind::script:
        r.body = fill(config_.intercept_body.value_or(script_page), fields);
        r.answer = "portal: script redirect";
        return r;
    default:
        return not_found("no portal");
    }
}

Reply Portal::page(const httplib::Request &req, const std::string &path) const
{
    if (gateway_)
        return gateway_->page(req, path);
    // Tested ahead of site_, so signing off works the same whether or not a site draws the other
    // pages.
    if (path == config_.logout_path) {
        Reply r;
        r.body = signed_off_page;
        r.answer = "portal: signed off";
        r.signed_on = false;
        return r;
    }
    if (site_)
        return site_->page(req, path, base_url());
    const HostileConfig &h = config_.hostile;
    // Zero means the path is no loop page. The stage in h.at is not asked here, because a loop
    // begun at any stage comes back through these paths.
    if (h.kind != HostileKind::none && hostile_loop_number(path))
        return hostile_page(h, base_url(), login_page(""), hostile_loop_number(path));
    if (path != config_.path)
        return not_found("portal: no page " + path);
    Reply r;
    // One field is enough to count as an attempt: with only a username, the password reads as
    // empty and goes through the credential check.
    if (!req.has_param("username") && !req.has_param("password")) {
        if (h.kind != HostileKind::none && h.at == HostileAt::login)
            return hostile_page(h, base_url(), login_page(""), 1);
        r.body = login_page("");
        r.answer = "portal: login page";
        return r;
    }
    const std::string user = req.get_param_value("username");
    const std::string password = req.get_param_value("password");
    for (const Credential &c : config_.credentials) {
        if (c.username == user && c.password == password) {
            if (h.kind != HostileKind::none && h.at == HostileAt::after) {
                r = hostile_page(h, base_url(), signed_on_page, 1);
                // Cuts the first 8 characters, the length of "portal: ", so that prefix does not
                // appear twice in the line; substr would throw on an answer shorter than that.
                r.answer = "portal: signed on as " + user + ", then " + r.answer.substr(8);
                // The login itself succeeded, so it is recorded even though the client is shown a
                // hostile page.
                r.signed_on = true;
                return r;
            }
            r.body = signed_on_page;
            r.answer = "portal: signed on as " + user;
            r.signed_on = true;
            return r;
        }
    }
    // No credential matched: the form is shown again and signed_on is left untouched, so a failed
    // attempt reports no change.
    r.body = login_page("<p class=\"error\">Wrong user name or password.</p>\n");
    r.answer = "portal: wrong credentials for " + user;
    return r;
}

} // namespace hsim
