/*
 * scenario.h - the simulated world as a scenario file describes it: hosts,
 * the portal, the alive answers per stage, certificates and ports. The
 * loader is strict: an unknown field, a wrong type or a bad value is an
 * error that names the field, so a typo never goes unnoticed.
 */
#ifndef HSIM_SCENARIO_H
#define HSIM_SCENARIO_H

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "directory_config.h"
#include "logoff_info.h"
#include "wispr_config.h"

namespace hsim {

/* ScenarioError - what() is the whole message, "scenario: FIELD: ...". */
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/* How the portal holds up a device that has not signed on. The first four
 * and wispr intercept plain-HTTP requests to any host but the portal's; the
 * three before wispr are "no network" and act on every world listener. */
enum class PortalKind {
    open,         /* no portal: the device is online from the start */
    redirect,     /* a 302 (or the status given) to the portal's page */
    page,         /* a 200 with the portal's login page in place of the answer */
    meta_refresh, /* a 200 whose meta refresh leads to the portal's page */
    script,       /* a 200 whose script sets the location to the portal's page */
    refused,      /* nothing listening: connections are refused */
    closed,       /* connections accepted and closed at once */
    stall,        /* requests read and never answered */
    wispr,        /* a WISPr gateway (wispr_gateway.h) */
};

const char *portal_kind_name(PortalKind kind);

struct Credential {
    std::string username;
    std::string password;
};

struct PortalConfig {
    PortalKind kind = PortalKind::open;
    std::string host = "portal.hotspot.test";
    std::string scheme = "http";          /* of the portal's own pages */
    std::string path = "/login";          /* the login page; the form posts here */
    std::string title = "Hotspot sign-on"; /* of the default login page */
    std::string heading = "Welcome to the hotspot";
    std::vector<Credential> credentials;
    int redirect_status = 302;
    std::optional<std::string> login_page;     /* replaces the default login page */
    std::optional<std::string> intercept_body; /* replaces the 200 answer of page, meta-refresh, script */
    std::string logout_path = "/logout"; /* a GET or POST here signs the device off */
    bool intercept_https = false; /* holds up HTTPS requests as well, the service's included */
    std::string site;     /* a form-login site of form_portal.h, or empty */
    bool chunked = false; /* answers chunked, as an HTTP/1.1 gateway does to HTTP/1.0 clients */
    WisprConfig wispr;    /* the gateway of the kind wispr */

    bool has_portal() const;   /* redirect, page, meta-refresh, script, wispr */
    bool no_network() const;   /* refused, closed, stall */
};

/* One alive answer while the device is online. */
struct AliveAnswer {
    std::optional<std::string> notify = std::string("0"); /* nothing: no notify attribute */
    std::optional<std::string> id;   /* nothing: the id of the query, echoed as given */
    std::optional<std::string> body; /* a template with {id}, {notify}, {stage} */
    int status = 200;
    std::string content_type = "text/xml";
    bool stall = false;              /* read the request and never answer */
};

struct AliveConfig {
    std::string host = "alive.fv.test";
    AliveAnswer fallback;               /* a stage not listed, or no stage given */
    std::map<long, AliveAnswer> stages; /* the fallback with the stage's fields over it */

    const AliveAnswer &answer(std::optional<long> stage) const;
};

/* The service's answer to a registration. */
struct RegisterAnswer {
    std::string result = "OK";           /* OK, PENDING or ERROR */
    std::optional<std::string> message;  /* nothing: no message element */
    std::optional<std::string> url;      /* nothing: no url element */
    std::optional<std::string> body;     /* the whole answer in place of the result */
};

/* The service's answer to a notify request. */
struct NotifyAnswer {
    std::vector<std::string> flags;  /* marker names: registration, profile, ... */
    bool log = false;                /* wants each device's log until it has one */
    std::optional<std::string> body; /* the whole answer in place of the flags */
};

struct ServiceConfig {
    std::string host = "service.fv.test";
    std::string path = "/";          /* FV_SERVICE_URL is https://host + path */
    std::string log_label = "logs";  /* the log host: the service host with this first label */
    RegisterAnswer register_answer;
    NotifyAnswer notify;
    std::optional<std::string> message;     /* the text message; nothing: none */
    std::optional<std::string> url_message; /* the URL message; nothing: none */
    std::string put_message = "stored";     /* the message of a put's answer */

    std::string log_host() const;
    std::string url() const;
};

/* The notify markers the service may send, by name ("registration" is
 * "<registration/>"); "log" is the log element, not a marker. */
const std::vector<std::string> &notify_marker_names();

struct KeyPair {
    std::string cert; /* PEM file; a leaf's may carry its chain after it */
    std::string key;  /* PEM file; may be empty for a CA that signs nothing */
};

struct TlsConfig {
    std::optional<KeyPair> ca;           /* nothing: a CA is made at start-up */
    std::map<std::string, KeyPair> hosts; /* leaves taken from files, by host */
};

struct ListenConfig {
    int http_port = 80;
    int https_port = 443;
};

struct Scenario {
    std::string file; /* where it was read from */
    std::string name;
    std::string description;
    bool signed_on = false; /* the state at start-up */
    ServiceConfig service;
    AliveConfig alive;
    PortalConfig portal;
    TlsConfig tls;
    ListenConfig listen;
    DirectoryConfig directory;
    std::vector<LogoffInfoEntry> logoff_info; /* the service's logoff_info answers */

    /* https_hosts - the names served over TLS, each needing a certificate:
     * the service and log hosts, and the portal's on https. */
    std::vector<std::string> https_hosts() const;
};

/* load_scenario - reads and checks the file; throws ScenarioError. Paths in
 * the file are taken relative to the file's folder. */
Scenario load_scenario(const std::string &path);

} // namespace hsim

#endif /* HSIM_SCENARIO_H */
