/*
 * form_portal.h - the form-login sites a portal can be (scenario field
 * portal.site): login pages of the shapes met in the field, reached by
 * links, frames, refresh and script chains, with hidden fields, cookies,
 * several forms, checkboxes, radios, image submits, steps and pages after
 * sign-on.
 *
 * A site signs the device on only when a submission carries exactly the
 * fields a browser would send on its page with one of the scenario's
 * credentials (order aside, unless the site says the order counts), and
 * otherwise says in the record's answer why it refused.
 */
#ifndef HSIM_FORM_PORTAL_H
#define HSIM_FORM_PORTAL_H

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "reply.h"
#include "scenario.h"

namespace httplib {
struct Request;
}

namespace hsim {

/* form_sites - the names of every site. */
std::vector<std::string> form_sites();

/* form_site_entry - the path of a site's first page, where the portal's
 * interception leads; empty for an unknown site. */
std::string form_site_entry(const std::string &site);

class FormPortal {
public:
    explicit FormPortal(const PortalConfig &config) : config_(config) {}

    /* page - the site's answer to a request for path on the portal's
     * host; base is the portal's "scheme://host[:port]". */
    Reply page(const httplib::Request &req, const std::string &path, const std::string &base);

    struct Want;

private:
    using Wants = std::vector<Want>;

    Reply serve(const httplib::Request &req, const std::string &path, const std::string &base);
    /* issue - a new token of kind for, remembered with what it stands
     * for. */
    std::string issue(const std::string &kind, const std::string &what);
    /* redeem - what the token of kind stands for, or none (empty). */
    std::string redeem(const std::string &kind, const std::string &token) const;
    /* The judgement of one submission: whether its fields are those a
     * browser sends, for which user, or why not. */
    struct Verdict {
        bool ok = false;
        std::string user;
        std::string why;
    };
    /* judge - the fields of req against wants made for each credential (or
     * once, with none, when the scenario lists no credentials). ordered:
     * the order counts too. */
    Verdict judge(const httplib::Request &req, bool ordered,
                  const std::function<Wants(const Credential *)> &wants) const;
    /* answer - next for a good verdict (signing on when sign_on), else the
     * refusal with its reason in the record. */
    Reply answer(const Verdict &v, bool sign_on, const std::string &next) const;
    /* check - judge, then answer and sign on. */
    Reply check(const httplib::Request &req, bool ordered,
                const std::function<Wants(const Credential *)> &wants,
                const std::string &next) const;

    const PortalConfig &config_;
    mutable std::mutex mutex_;
    unsigned counter_ = 0;
    std::map<std::string, std::string> tokens_; /* kind ":" token -> what */
};

} // namespace hsim

#endif /* HSIM_FORM_PORTAL_H */
