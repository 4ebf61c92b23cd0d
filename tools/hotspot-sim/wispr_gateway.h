/*
 * wispr_gateway.h - the WISPr gateway a portal can be (portal.kind
 * "wispr"): it holds up plain-HTTP requests with pages that carry its
 * messages in an HTML comment (Proxy messages, redirect pages, the
 * Redirect), takes the smart client's login post on its login host,
 * answers it and its polls as the scenario says, and logs the device off.
 *
 * The login is accepted only when the post carries exactly the form text
 * the client sends: "UserName=U&Password=P&button=Login&FNAME=0&
 * OriginatingServer=O", U and P one of the scenario's credentials escaped
 * as the client escapes them (space "+", letters, digits and "-._~" kept,
 * every other byte "%XX" upper case), O the scenario's origin as it
 * stands. Otherwise the record's answer says why; a password is never
 * written in it.
 */
#ifndef HSIM_WISPR_GATEWAY_H
#define HSIM_WISPR_GATEWAY_H

#include <mutex>
#include <string>

#include "reply.h"
#include "scenario.h"

namespace httplib {
struct Request;
}

namespace hsim {

/* wispr_escape - text as the client's url_escape writes it. */
std::string wispr_escape(const std::string &text);

class WisprGateway {
public:
    explicit WisprGateway(const PortalConfig &config) : config_(config) {}

    /* set_ports - the ports of the plain and TLS listeners, left out of
     * the gateway's URLs when they are the schemes' own. */
    void set_ports(int http, int https);

    /* serves - the portal's host on either scheme, and the login host. */
    bool serves(const std::string &host, bool tls) const;

    /* intercept - the answer to a held-up request: the next page of the
     * discovery (a Proxy message, a redirect page, the Redirect). */
    Reply intercept();

    /* page - its own pages: /wispr/proxy (the discovery again),
     * /wispr/hop/N, /wispr/welcome, /wispr/login, /wispr/results,
     * /wispr/result, /wispr/loop, /wispr/logoff. */
    Reply page(const httplib::Request &req, const std::string &path);

    /* base - "http://portal[:port]"; login_url - the Redirect's LoginURL
     * as meant (not XML-escaped). */
    std::string base() const;
    std::string login_url() const;

private:
    Reply discovery();
    /* The messages: the Redirect; an authentication reply of tag with the
     * scenario's ReplyMessage and more; the LogoffURL when the scenario
     * gives one; the LoginResultsURL of a new ticket and the Delay. */
    std::string redirect_message() const;
    /* redirect_page - the page with the Redirect message (made hostile when
     * the scenario says so); answer for the record. */
    Reply redirect_page(const std::string &answer) const;
    std::string auth_reply(const char *tag, int type, int code, const std::string &more) const;
    std::string logoff_element() const;
    std::string pending_elements();
    Reply login(const httplib::Request &req);
    Reply poll(const httplib::Request &req);
    /* refusal - why the post is not the client's form text for any of the
     * credentials, or empty when it is one (*user receives whose). */
    std::string refusal(const std::string &body, std::string *user) const;

    const PortalConfig &config_;
    int http_port_ = 80, https_port_ = 443;
    std::mutex mutex_;
    size_t proxies_served_ = 0; /* Proxy messages handed out so far */
    bool logged_in_ = false;    /* a login was accepted */
    int polls_ = 0;             /* polls answered */
    int tickets_ = 0;           /* LoginResultsURL tickets handed out */
};

} // namespace hsim

#endif /* HSIM_WISPR_GATEWAY_H */
