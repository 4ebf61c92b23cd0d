/*
 * portal.h - the captive portal: how it answers a request it holds up, and
 * its own pages on its own host (the login page and the sign-on by form).
 */
#ifndef HSIM_PORTAL_H
#define HSIM_PORTAL_H

#include <memory>
#include <string>

#include "form_portal.h"
#include "reply.h"
#include "scenario.h"
#include "wispr_gateway.h"

namespace httplib {
struct Request;
}

namespace hsim {

class Portal {
public:
    explicit Portal(const PortalConfig &config)
        : config_(config), site_(config.site.empty() ? nullptr : std::make_shared<FormPortal>(config)),
          gateway_(config.kind == PortalKind::wispr ? std::make_shared<WisprGateway>(config) : nullptr)
    {
    }

    /* set_ports - the ports of the plain and TLS listeners; its pages are
     * served on its scheme's (left out of its URL when it is the scheme's
     * own). */
    void set_ports(int http, int https);

    /* url - the login page (a site's first page). */
    std::string url() const;
    /* base_url - "scheme://host[:port]". */
    std::string base_url() const;

    /* serves - whether a request for this host over this scheme is the
     * portal's own. */
    bool serves(const std::string &host, bool tls) const;

    /* intercept - the answer in place of whatever was asked for. */
    Reply intercept() const;

    /* page - the portal's own pages: the login page, and at the same path
     * the sign-on: the user name and password (form fields "username" and
     * "password", posted or in the query) against the credentials; at the
     * logout path (of a site too) the sign-off. */
    Reply page(const httplib::Request &req, const std::string &path) const;

private:
    std::string login_page(const std::string &message) const;

    const PortalConfig &config_;
    std::shared_ptr<FormPortal> site_; /* its form-login site, if any */
    std::shared_ptr<WisprGateway> gateway_; /* the gateway of the kind wispr */
    int port_ = 0;
};

} // namespace hsim

#endif /* HSIM_PORTAL_H */
