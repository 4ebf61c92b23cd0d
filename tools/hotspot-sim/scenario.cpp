// Loading and checking a scenario file.
#include "scenario.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "directory.h"
#include "form_portal.h"
#include "text.h"
#include "wispr_gateway.h"

namespace hsim {

using nlohmann::json;

// Reads a scenario file into a Scenario and stops at the first mistake with a ScenarioError that
// names the field or the file. load_scenario() gets the text from read_scenario_file(), parses it
// while ParsePath follows the position, and hands the JSON to scenario_from(), which runs one
// reader per section over the defaults already in the struct. The readers wrap JSON objects in an
// Object, which notes the fields asked for so that finish() can reject the rest. Checks that span
// sections come last, when the sections are in. The short functions at the top answer questions
// about a finished config.
const char *portal_kind_name(PortalKind kind)
{
    switch (kind) {
    case PortalKind::open: return "open";
    case PortalKind::redirect: return "redirect";
    case PortalKind::page: return "page";
    case PortalKind::meta_refresh: return "meta-refresh";
    case PortalKind::script: return "script";
    case PortalKind::refused: return "refused";
    case PortalKind::closed: return "closed";
    case PortalKind::stall: return "stall";
    case PortalKind::wispr: return "wispr";
    }
    return "?";
}

// read_portal() compares the file's text with the names of these kinds and lists them in its
// error, so a kind left out here could not be chosen in a scenario.
static const PortalKind all_kinds[] = {
    PortalKind::open,   PortalKind::redirect, PortalKind::page,  PortalKind::meta_refresh,
    PortalKind::script, PortalKind::refused,  PortalKind::closed, PortalKind::stall,
    PortalKind::wispr,
};

// The kinds that lead a client to a portal page. Of the nine kinds, open is the one that is
// neither in this group nor in no_network().
bool PortalConfig::has_portal() const
{
    return kind == PortalKind::redirect || kind == PortalKind::page ||
           kind == PortalKind::meta_refresh || kind == PortalKind::script || kind == PortalKind::wispr;
}

bool PortalConfig::no_network() const
{
    return kind == PortalKind::refused || kind == PortalKind::closed || kind == PortalKind::stall;
}

// Without a stage, or with one the scenario does not list, the fallback answers. The result refers
// into this config, so it must not outlive it or a change of its stages.
const AliveAnswer &AliveConfig::answer(std::optional<long> stage) const
{
    if (stage) {
        auto it = stages.find(*stage);
        if (it != stages.end())
            return it->second;
    }
    return fallback;
}

// Swaps the first label for the log label: with log_label "log", "api.example.com" gives
// "log.example.com". The host must hold a dot, since substr() throws when find() returns npos;
// read_service() refuses a host without one.
std::string ServiceConfig::log_host() const
{
    return log_label + host.substr(host.find('.'));
}

std::string ServiceConfig::url() const
{
    return "https://" + host + path;
}

// The flag names read_notify_answer() accepts. The list is built on the first call and lives until
// the program ends, so the reference can be kept.
const std::vector<std::string> &notify_marker_names()
{
    static const std::vector<std::string> names = {
        "registration", "profile", "message", "software", "config",
        "ads", "footprint", "cache", "local-templates"};
    return names;
}

// The names that need a certificate and an entry for the TLS port. The list can repeat a name: a
// wispr portal with scheme https is added by both conditions, so a caller that needs each name
// once must drop the repeat itself.
std::vector<std::string> Scenario::https_hosts() const
{
    std::vector<std::string> hosts = {service.host, service.log_host()};
    if (portal.has_portal() && portal.scheme == "https")
        hosts.push_back(portal.host);
    // A gateway's login host speaks TLS beside its plain pages.
    if (portal.kind == PortalKind::wispr) {
        hosts.push_back(portal.host);
        if (!portal.wispr.login_host.empty() && portal.wispr.login_host != portal.host)
            hosts.push_back(portal.wispr.login_host);
    }
    return hosts;
}

namespace {

// The largest scenario file read.
constexpr size_t max_scenario_bytes = 1 << 20;

Scenario scenario_from(const json &j, const std::string &path);

// Since this does not return, the readers go on after a failed check as if it had passed. A port
// of 70000 gives "scenario: listen.http_port: 70000 is out of range (0 to 65535)".
[[noreturn]] void fail(const std::string &field, const std::string &what)
{
    throw ScenarioError("scenario: " + field + ": " + what);
}

std::string a_type(const json &j)
{
    switch (j.type()) {
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::null: return "null";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    default: return "something else";
    }
}

std::string join(const std::vector<std::string> &items)
{
    std::string out;
    for (const auto &s : items)
        out += (out.empty() ? "" : ", ") + s;
    return out;
}

// Object - one JSON object of the scenario. Every field is asked for by
// name; finish() then rejects any field no one asked for.
class Object {
public:
    // Keeps a reference to the JSON and not a copy, so the document must outlive the Object. The
    // path is the prefix for field names in errors and is empty for the top level.
    Object(const json &j, std::string path) : j_(j), path_(std::move(path))
    {
        if (!j_.is_object())
            fail(name(), "expected an object, got " + a_type(j_));
    }

    std::string field(const std::string &key) const { return path_.empty() ? key : path_ + "." + key; }
    std::string name() const { return path_.empty() ? "the top level" : path_; }

    // Notes the name even when the field is absent, so the list in the error of finish() holds the
    // optional fields too. A JSON null is present and comes back as a pointer to null, not as
    // nullptr; the typed getters below therefore reject it.
    const json *get(const std::string &key)
    {
        known_.push_back(key);
        auto it = j_.find(key);
        return it == j_.end() ? nullptr : &*it;
    }

    std::string text(const std::string &key, const std::string &def)
    {
        const json *v = get(key);
        if (!v)
            return def;
        if (!v->is_string())
            fail(field(key), "expected a string, got " + a_type(*v));
        return v->get<std::string>();
    }

    // Tells an absent field from an empty text, which text() with a default cannot do. The get()
    // on the absent path is there for its side effect: it makes the name known to finish().
    std::optional<std::string> optional_text(const std::string &key)
    {
        if (!j_.contains(key)) {
            get(key);
            return std::nullopt;
        }
        return text(key, "");
    }

    // As optional_text(), for a number. The 0 passed as the default is not used, because the field
    // is known to exist by then, so it need not lie within the range.
    std::optional<int> optional_integer(const std::string &key, int lo, int hi)
    {
        if (!j_.contains(key)) {
            get(key);
            return std::nullopt;
        }
        return integer(key, 0, lo, hi);
    }

    // Asks for presence only: an empty text passes, and callers that need more test it themselves.
    std::string required_text(const std::string &key)
    {
        if (!j_.contains(key))
            fail(field(key), "missing (a string)");
        return text(key, "");
    }

    bool flag(const std::string &key, bool def)
    {
        const json *v = get(key);
        if (!v)
            return def;
        if (!v->is_boolean())
            fail(field(key), "expected true or false, got " + a_type(*v));
        return v->get<bool>();
    }

    int integer(const std::string &key, int def, int lo, int hi)
    {
        const json *v = get(key);
        if (!v)
            return def;
        const std::string range = " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")";
        // A whole number too large for 64 bits arrives as a float, one above
        // 2^63 as unsigned: each is named as written, out of range.
        if (v->is_number_float()) {
            double d = v->get<double>();
            if (d != std::floor(d))
                fail(field(key), "expected a whole number, got " + v->dump());
            fail(field(key), v->dump() + range);
        }
        // Tested before the conversion to long long, which would turn 18446744073709551615 into -1
        // and let it pass wherever lo is negative, as for credid. The cast of hi relies on hi not
        // being negative.
        if (v->is_number_unsigned() && v->get<unsigned long long>() > static_cast<unsigned long long>(hi))
            fail(field(key), v->dump() + range);
        // is_number_integer() is true for unsigned values as well, so those within hi go on to the
        // test against lo.
        if (!v->is_number_integer())
            fail(field(key), "expected a whole number, got " + a_type(*v));
        auto n = v->get<long long>();
        if (n < lo || n > hi)
            fail(field(key), std::to_string(n) + range);
        return static_cast<int>(n);
    }

    // To be called after the last getter: a field asked for later would be rejected as unknown. An
    // Object whose finish() is not called lets misspelt fields pass unnoticed, so each reader ends
    // its objects with it, except read_answer() and read_answer_knobs(), which leave it to their
    // callers.
    void finish() const
    {
        for (const auto &[key, value] : j_.items()) {
            bool seen = false;
            for (const auto &k : known_)
                seen |= k == key;
            if (!seen)
                fail(field(key), "unknown field (expected one of " + join(known_) + ")");
        }
    }

private:
    const json &j_;
    std::string path_;
    std::vector<std::string> known_;
};

// Takes lower-case names only, so callers convert first. Labels have 1 to 63 characters from a-z,
// 0-9 and the hyphen, with no hyphen at either end; a single label passes.
bool valid_host(const std::string &h)
{
    if (h.empty() || h.size() > 253)
        return false;
    size_t label = 0;
    // Runs one step past the end so that the last label is closed like the others; a trailing dot
    // thus fails as an empty label. In "a-.b" the dot at 2 finds the hyphen at 1.
    for (size_t i = 0; i <= h.size(); i++) {
        if (i == h.size() || h[i] == '.') {
            // label == 0 must be tested first: with a leading dot i is 0, and h[i - 1] would read
            // before the text.
            if (label == 0 || label > 63 || h[i - 1] == '-' || h[i - label] == '-')
                return false;
            label = 0;
            continue;
        }
        char c = h[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
        label++;
    }
    return true;
}

// The default goes through the same check as a given name, so an empty default makes the field
// required in effect. Lower case lets later comparisons of hosts be plain ones.
std::string host(Object &o, const std::string &key, const std::string &def)
{
    std::string h = lower(o.text(key, def));
    if (!valid_host(h))
        fail(o.field(key), "\"" + h + "\" is not a host name");
    return h;
}

// A relative path is taken from the folder of the scenario file, not from the working directory:
// "../ca.pem" in "/s/one.json" gives "/ca.pem". The tidying works on the text alone, so the file
// need not exist and symbolic links are not followed.
std::string resolve_path(const std::string &file, const std::string &p)
{
    std::filesystem::path path(p);
    if (path.is_relative())
        path = std::filesystem::path(file).parent_path() / path;
    return path.lexically_normal().string();
}

// Changes only the fields that are given, so whatever the caller put into the answer beforehand is
// what an absent field keeps. It leaves finish() to the caller, because the alive section has
// fields of its own beside these.
void read_answer(Object &o, AliveAnswer &a)
{
    if (const json *v = o.get("notify")) {
        // null removes an inherited notify, while leaving the field out keeps it.
        if (v->is_null())
            a.notify.reset();
        else if (v->is_string())
            a.notify = v->get<std::string>();
        else
            fail(o.field("notify"), "expected a string or null, got " + a_type(*v));
    }
    if (const json *v = o.get("id")) {
        if (!v->is_string())
            fail(o.field("id"), "expected a string, got " + a_type(*v));
        a.id = v->get<std::string>();
    }
    if (const json *v = o.get("body")) {
        if (!v->is_string())
            fail(o.field("body"), "expected a string, got " + a_type(*v));
        a.body = v->get<std::string>();
    }
    a.status = o.integer("status", a.status, 100, 599);
    a.content_type = o.text("content_type", a.content_type);
    a.stall = o.flag("stall", a.stall);
}

// result keeps its earlier value when absent, but message, url and body are overwritten either way
// and end up unset when the file does not give them.
void read_register_answer(const json &j, const std::string &field, RegisterAnswer &r)
{
    Object o(j, field);
    r.result = o.text("result", r.result);
    if (r.result != "OK" && r.result != "PENDING" && r.result != "ERROR")
        fail(o.field("result"), "\"" + r.result + "\" is none of OK, PENDING, ERROR");
    r.message = o.optional_text("message");
    r.url = o.optional_text("url");
    r.body = o.optional_text("body");
    o.finish();
}

void read_notify_answer(const json &j, const std::string &field, NotifyAnswer &n)
{
    Object o(j, field);
    if (const json *flags = o.get("flags")) {
        if (!flags->is_array())
            fail(o.field("flags"), "expected an array, got " + a_type(*flags));
        for (size_t i = 0; i < flags->size(); i++) {
            // The index goes into the name, so the third bad flag is reported as
            // service.notify.flags[2].
            const std::string at = o.field("flags") + "[" + std::to_string(i) + "]";
            if (!(*flags)[i].is_string())
                fail(at, "expected a string, got " + a_type((*flags)[i]));
            const std::string name = (*flags)[i].get<std::string>();
            bool known = false;
            for (const auto &m : notify_marker_names())
                known |= m == name;
            if (!known)
                fail(at, "unknown flag \"" + name + "\" (expected one of " + join(notify_marker_names()) +
                             "; the log flag is \"log\": true)");
            n.flags.push_back(name);
        }
    }
    n.log = o.flag("log", n.log);
    n.body = o.optional_text("body");
    o.finish();
}

void read_service(const json &j, ServiceConfig &s)
{
    Object o(j, "service");
    s.host = host(o, "host", s.host);
    // log_host() cuts at the first dot and would throw without one.
    if (s.host.find('.') == std::string::npos)
        fail(o.field("host"), "\"" + s.host + "\" needs two labels at least (the log host replaces the first)");
    s.path = o.text("path", s.path);
    // A lone "/" passes, being both the first and the last character.
    if (s.path.empty() || s.path.front() != '/' || s.path.back() != '/')
        fail(o.field("path"), "\"" + s.path + "\" must begin and end with \"/\"");
    s.log_label = lower(o.text("log_label", s.log_label));
    // valid_host() allows dots, so a log label such as "a.b" needs the second test; log_host()
    // puts the label in place of exactly one.
    if (!valid_host(s.log_label) || s.log_label.find('.') != std::string::npos)
        fail(o.field("log_label"), "\"" + s.log_label + "\" is not one host label");
    if (const json *v = o.get("register"))
        read_register_answer(*v, o.field("register"), s.register_answer);
    if (const json *v = o.get("notify"))
        read_notify_answer(*v, o.field("notify"), s.notify);
    s.message = o.optional_text("message");
    s.url_message = o.optional_text("url_message");
    s.put_message = o.text("put_message", s.put_message);
    o.finish();
}

void read_alive(const json &j, AliveConfig &a)
{
    Object o(j, "alive");
    a.host = host(o, "host", a.host);
    // Read before the stages, because each stage starts as a copy of the fallback. With status 503
    // here and a stage "3" that gives only a body, stage 3 answers 503 with its own body. The
    // place of the fields in the file does not matter.
    read_answer(o, a.fallback);
    if (const json *stages = o.get("stages")) {
        Object so(*stages, o.field("stages"));
        for (const auto &[key, value] : stages->items()) {
            char *end = nullptr;
            // strtol() sets errno on overflow but does not clear it, so an old error would
            // otherwise condemn a good key. "3x" is caught by *end, and an empty key by its own
            // test, since strtol() leaves *end at zero for it.
            errno = 0;
            long stage = std::strtol(key.c_str(), &end, 10);
            if (key.empty() || *end || errno)
                fail(so.field(key), "a stage is a whole number such as \"0\" or \"3\"");
            // The keys are free, so each is marked as known here; without this so.finish() would
            // reject them all.
            so.get(key);
            AliveAnswer answer = a.fallback;
            Object stage_object(value, so.field(key));
            read_answer(stage_object, answer);
            stage_object.finish();
            a.stages[stage] = answer;
        }
        so.finish();
    }
    o.finish();
}

// read_wispr - the gateway section (wispr_config.h).
void read_wispr(const json &j, const std::string &path, PortalConfig &p)
{
    // Writes into the portal's own gateway settings. The portal's host must have been read by now,
    // as login_host is compared with it further down.
    WisprConfig &w = p.wispr;
    Object o(j, path);
    w.redirects = o.integer("redirects", w.redirects, 0, 30);
    if (const json *proxies = o.get("proxies")) {
        if (!proxies->is_array())
            fail(o.field("proxies"), "expected an array, got " + a_type(*proxies));
        for (size_t i = 0; i < proxies->size(); i++) {
            Object po((*proxies)[i], o.field("proxies") + "[" + std::to_string(i) + "]");
            // A fresh set of defaults for each element, so no value carries over from the one
            // before. The entries keep the order of the file.
            WisprProxy proxy;
            proxy.message_type = po.integer("message_type", proxy.message_type, 0, 999);
            proxy.response_code = po.integer("response_code", proxy.response_code, 0, 999);
            proxy.next_url = po.flag("next_url", proxy.next_url);
            proxy.delay = po.integer("delay", proxy.delay, 0, 86400);
            proxy.repeat = po.integer("repeat", proxy.repeat, 1, 100);
            po.finish();
            w.proxies.push_back(proxy);
        }
    }
    // Asked for first because host() would reject its empty default: an absent login_host stays as
    // it is, while one given as an empty text is an error.
    if (o.optional_text("login_host"))
        w.login_host = host(o, "login_host", "");
    w.login_scheme = o.text("login_scheme", w.login_scheme);
    if (w.login_scheme != "http" && w.login_scheme != "https")
        fail(o.field("login_scheme"), "\"" + w.login_scheme + "\" is neither \"http\" nor \"https\"");
    // https_hosts() adds a separate login host to the TLS names, and client_env() maps it to the
    // TLS port only, so a client could not reach it over http.
    if (!w.login_host.empty() && w.login_host != p.host && w.login_scheme != "https")
        fail(o.field("login_host"), "another host than the portal's is served over https only");
    w.origin = o.text("origin", w.origin);
    if (w.origin.empty() || w.origin.find_first_of("& ") != std::string::npos)
        fail(o.field("origin"), "\"" + w.origin + "\" cannot stand in the form as it is");
    w.access_location = o.text("access_location", w.access_location);
    w.location_name = o.text("location_name", w.location_name);
    // The default is the name of the present reply, so an absent field finds itself in the loop.
    // The loop does not stop at a match, which keeps the list of names for the error whole.
    const std::string reply = o.text("reply", wispr_reply_name(w.reply));
    std::vector<std::string> names;
    bool found = false;
    for (WisprReply r : all_wispr_replies()) {
        names.emplace_back(wispr_reply_name(r));
        if (reply == wispr_reply_name(r)) {
            w.reply = r;
            found = true;
        }
    }
    if (!found)
        fail(o.field("reply"), "unknown reply \"" + reply + "\" (expected one of " + join(names) + ")");
    w.reply_message = o.text("reply_message", w.reply_message);
    w.pending_polls = o.integer("pending_polls", w.pending_polls, 0, 1000);
    w.poll_delay = o.integer("poll_delay", w.poll_delay, 0, 86400);
    w.logoff_url = o.flag("logoff_url", w.logoff_url);
    w.logoff_code = o.integer("logoff_code", w.logoff_code, 0, 999);
    o.finish();
}

void read_portal(const json &j, PortalConfig &p)
{
    Object o(j, "portal");
    if (!j.contains("kind"))
        fail(o.field("kind"), "missing (one of open, redirect, page, meta-refresh, script, refused, closed, stall, wispr)");
    // The kind comes first because has_portal() depends on it, and the checks of intercept_https,
    // site and wispr below ask for it.
    std::string kind = o.text("kind", "");
    bool found = false;
    std::vector<std::string> names;
    for (PortalKind k : all_kinds) {
        names.emplace_back(portal_kind_name(k));
        if (kind == portal_kind_name(k)) {
            p.kind = k;
            found = true;
        }
    }
    if (!found)
        fail(o.field("kind"), "unknown kind \"" + kind + "\" (expected one of " + join(names) + ")");
    p.host = host(o, "host", p.host);
    p.scheme = o.text("scheme", p.scheme);
    if (p.scheme != "http" && p.scheme != "https")
        fail(o.field("scheme"), "\"" + p.scheme + "\" is neither \"http\" nor \"https\"");
    p.path = o.text("path", p.path);
    if (p.path.empty() || p.path.front() != '/')
        fail(o.field("path"), "\"" + p.path + "\" must begin with \"/\"");
    p.title = o.text("title", p.title);
    p.heading = o.text("heading", p.heading);
    p.redirect_status = o.integer("redirect_status", p.redirect_status, 300, 399);
    p.login_page = o.optional_text("login_page");
    p.intercept_body = o.optional_text("intercept_body");
    p.intercept_https = o.flag("intercept_https", p.intercept_https);
    if (p.intercept_https && !p.has_portal())
        fail(o.field("intercept_https"), "needs a portal that intercepts (redirect, page, meta-refresh, script or wispr)");
    p.chunked = o.flag("chunked", p.chunked);
    p.logout_path = o.text("logout_path", p.logout_path);
    if (p.logout_path.empty() || p.logout_path.front() != '/')
        fail(o.field("logout_path"), "\"" + p.logout_path + "\" must begin with \"/\"");
    p.site = o.text("site", "");
    if (!p.site.empty()) {
        if (form_site_entry(p.site).empty())
            fail(o.field("site"), "unknown site \"" + p.site + "\" (expected one of " + join(form_sites()) + ")");
        // The kind wispr passes this test, since it has a portal, and is turned away after the
        // wispr section instead.
        if (p.kind == PortalKind::page || !p.has_portal())
            fail(o.field("site"), "needs the kind redirect, meta-refresh or script, which lead to its first page");
        // Asks the JSON and not p.path, which already holds a default and so cannot tell whether
        // the file gave a path. A given path stays, even for a site.
        if (!j.contains("path"))
            p.path = form_site_entry(p.site);
    }
    if (const json *w = o.get("wispr")) {
        // Rejected for other kinds, so settings that would have no effect do not go unnoticed.
        if (p.kind != PortalKind::wispr)
            fail(o.field("wispr"), "belongs to the kind wispr");
        read_wispr(*w, o.field("wispr"), p);
    }
    if (p.kind == PortalKind::wispr && !p.site.empty())
        fail(o.field("site"), "a form-login site, not for the kind wispr");
    if (const json *creds = o.get("credentials")) {
        if (!creds->is_array())
            fail(o.field("credentials"), "expected an array, got " + a_type(*creds));
        for (size_t i = 0; i < creds->size(); i++) {
            Object c((*creds)[i], o.field("credentials") + "[" + std::to_string(i) + "]");
            Credential cred;
            cred.username = c.required_text("username");
            cred.password = c.required_text("password");
            c.finish();
            p.credentials.push_back(cred);
        }
    }
    o.finish();
}

// A missing optional key leaves pair.key empty, which check_whole() reads as a CA that cannot
// sign. Both paths are resolved against the scenario file, named by file; nothing is opened here.
KeyPair read_pair(Object &parent, const std::string &key, const json &j, bool key_required,
                  const std::string &file)
{
    Object o(j, parent.field(key));
    KeyPair pair;
    pair.cert = resolve_path(file, o.required_text("cert"));
    std::optional<std::string> k = key_required ? o.required_text("key") : o.optional_text("key");
    if (k)
        pair.key = resolve_path(file, *k);
    o.finish();
    return pair;
}

void read_tls(const json &j, TlsConfig &t, const std::string &file)
{
    Object o(j, "tls");
    if (const json *ca = o.get("ca"))
        t.ca = read_pair(o, "ca", *ca, false, file);
    if (const json *hosts = o.get("hosts")) {
        Object ho(*hosts, o.field("hosts"));
        for (const auto &[name, value] : hosts->items()) {
            // Host names are free keys, so each is marked as known before ho.finish() runs. The
            // table is filled under the lower-case name, the form in which check_whole() looks
            // hosts up.
            ho.get(name);
            std::string h = lower(name);
            if (!valid_host(h))
                fail(ho.field(name), "\"" + name + "\" is not a host name");
            t.hosts[h] = read_pair(ho, name, value, true, file);
        }
        ho.finish();
    }
    o.finish();
}

void read_listen(const json &j, ListenConfig &l)
{
    Object o(j, "listen");
    l.http_port = o.integer("http_port", l.http_port, 0, 65535);
    l.https_port = o.integer("https_port", l.https_port, 0, 65535);
    o.finish();
}

// ---- The directory ----

std::string directory_key(Object &o, const std::string &key, const std::string &text)
{
    // Returns the decoded bytes, not the text. 32 bytes take 44 characters of Base64 with padding.
    // Unlike most errors here, this one leaves out the value, so a mistyped key does not show up
    // in the message.
    std::optional<std::string> bytes = base64_decode(text);
    if (!bytes || bytes->size() != 32)
        fail(o.field(key), "expected Base64 of 32 bytes");
    return *bytes;
}

// Reads the fields that network answers and credentials share, and leaves finish() to the caller,
// who has more fields in the same object. An absent date keeps what the answer held before.
void read_answer_knobs(Object &o, DirectoryAnswer &a)
{
    if (auto v = o.optional_integer("date", INT32_MIN, INT32_MAX))
        a.date = *v;
    const std::string nonce = o.text("nonce", nonce_mode_name(a.nonce));
    std::vector<std::string> names;
    bool found = false;
    // The modes are written out here, so a mode added to the enum has to be added to this list
    // before a scenario can name it.
    for (NonceMode m : {NonceMode::echo, NonceMode::upper, NonceMode::wrong}) {
        names.emplace_back(nonce_mode_name(m));
        if (nonce == nonce_mode_name(m)) {
            a.nonce = m;
            found = true;
        }
    }
    if (!found)
        fail(o.field("nonce"), "unknown nonce \"" + nonce + "\" (expected one of " + join(names) + ")");
    const std::string reply = o.text("reply", dns_reply_name(a.reply));
    // Both variables are used a second time. A found left true by the nonce would let an unknown
    // reply pass, and old names would show up in the wrong error.
    names.clear();
    found = false;
    for (DnsReply r : all_dns_replies()) {
        names.emplace_back(dns_reply_name(r));
        if (reply == dns_reply_name(r)) {
            a.reply = r;
            found = true;
        }
    }
    if (!found)
        fail(o.field("reply"), "unknown reply \"" + reply + "\" (expected one of " + join(names) + ")");
}

// JSON text can carry a zero byte through an escape, and std::string keeps it, so it has to be
// looked for.
void check_record_text(const std::string &field, const std::string &text)
{
    if (text.find('\0') != std::string::npos)
        fail(field, "holds a zero byte, which would end the answer record there");
}

// read_network_answer - a text, or an object with the text and its knobs.
DirectoryAnswer read_network_answer(const json &j, const std::string &field)
{
    DirectoryAnswer a;
    a.field = field;
    // The short form keeps the default knobs. Anything that is neither a text nor an object is
    // rejected by the constructor of Object.
    if (j.is_string()) {
        a.text = j.get<std::string>();
    } else {
        Object o(j, field);
        a.text = o.required_text("text");
        if (auto v = o.optional_integer("credid", INT32_MIN, INT32_MAX))
            a.credid = *v;
        read_answer_knobs(o, a);
        o.finish();
    }
    // The error names the field as the file has it: script for the short form, script.text for the
    // object.
    check_record_text(field + (j.is_string() ? "" : ".text"), a.text);
    return a;
}

// True for an empty text, so callers check the length themselves. The cast is needed because
// isxdigit() is undefined for negative values other than EOF, which a plain char can hold.
bool is_hex(const std::string &t)
{
    for (char c : t)
        if (!isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// read_ssid - the SSID of an object: "ssid" as text or "ssid_hex" as
// bytes, at most one of them, 1 to 32 bytes; nothing when required is
// false and neither is given.
std::optional<std::string> read_ssid(Object &o, bool required)
{
    // Both are asked for before any test, so that both names are known to finish() whichever one
    // is given.
    std::optional<std::string> ssid = o.optional_text("ssid"), ssid_hex = o.optional_text("ssid_hex");
    if (ssid.has_value() && ssid_hex.has_value())
        fail(o.field("ssid"), "give either ssid (text) or ssid_hex (bytes), not both");
    if (!ssid && !ssid_hex) {
        if (required)
            fail(o.field("ssid"), "give either ssid (text) or ssid_hex (bytes), not both or neither");
        return std::nullopt;
    }
    std::string bytes;
    if (ssid_hex) {
        // Must come before the conversion: std::stoi() would read "4g" as 4 and throw on "zz". An
        // empty text passes here and fails the length test below.
        if (ssid_hex->size() % 2 || !is_hex(*ssid_hex))
            fail(o.field("ssid_hex"), "\"" + *ssid_hex + "\" is not hex digits in pairs");
        // Two digits make one byte: "4142" gives the bytes 0x41 and 0x42, the text AB.
        for (size_t i = 0; i < ssid_hex->size(); i += 2)
            bytes += static_cast<char>(std::stoi(ssid_hex->substr(i, 2), nullptr, 16));
    } else {
        bytes = *ssid;
    }
    // Counts bytes, not characters, so a text SSID with letters outside ASCII reaches the limit
    // sooner.
    if (bytes.empty() || bytes.size() > 32)
        fail(o.field(ssid ? "ssid" : "ssid_hex"), "an SSID is 1 to 32 bytes, not " + std::to_string(bytes.size()));
    return bytes;
}

void read_network(const json &j, const std::string &field, DirectoryNetwork &n)
{
    Object o(j, field);
    n.field = field;
    // The result can be dereferenced because read_ssid() fails, and does not return nothing, when
    // required is true.
    n.ssid = *read_ssid(o, true);
    if (auto b = o.optional_text("bssid")) {
        if (b->size() != 12 || !is_hex(*b))
            fail(o.field("bssid"), "\"" + *b + "\" is not 12 hex digits (ffffffffffff: a device that gives none)");
        // Lower case, so that read_directory() can find the same network twice by a plain
        // comparison.
        n.bssid = lower(*b);
    }
    if (const json *v = o.get("script"))
        n.script = read_network_answer(*v, o.field("script"));
    if (const json *v = o.get("template"))
        n.templ = read_network_answer(*v, o.field("template"));
    if (const json *v = o.get("probe"))
        n.probe = read_network_answer(*v, o.field("probe"));
    o.finish();
}

void read_credential(const json &j, const std::string &field, DirectoryCredential &c)
{
    Object o(j, field);
    if (!j.contains("credid"))
        fail(o.field("credid"), "missing (a whole number)");
    // The presence test above makes the dereference valid. The range is that of a signed 32-bit
    // number, so negative ids are accepted.
    c.credid = *o.optional_integer("credid", INT32_MIN, INT32_MAX);
    const std::string username = o.required_text("username");
    const std::optional<std::string> password = o.optional_text("password");
    const bool password_first = o.flag("password_first", false);
    c.answer.field = field;
    read_answer_knobs(o, c.answer);
    o.finish();
    check_record_text(o.field("username"), username);
    if (password)
        check_record_text(o.field("password"), *password);
    // The answer is one text with a 0x01 byte between its parts: ann and pw give username=ann,
    // 0x01, password=pw, or the two swapped with password_first. Without a password there is no
    // separator either; an empty password still adds "password=". The escape may stand right
    // before password because p is not a hex digit; a letter from a to f would be read as part of
    // it.
    const std::string u = "username=" + username;
    if (!password)
        c.answer.text = u;
    else if (password_first)
        c.answer.text = "password=" + *password + "\x01" + u;
    else
        c.answer.text = u + "\x01password=" + *password;
}

void read_directory(const json &j, DirectoryConfig &d)
{
    Object o(j, "directory");
    d.zone = host(o, "zone", d.zone);
    d.port = o.integer("port", d.port, 0, 65535);
    // When absent, the key stays empty and scenario_from() puts in the default one.
    // directory_key() never returns an empty text, so empty can stand for not given.
    if (auto k = o.optional_text("anonymous_key"))
        d.anonymous_key = directory_key(o, "anonymous_key", *k);
    if (const json *devices = o.get("devices")) {
        if (!devices->is_array())
            fail(o.field("devices"), "expected an array, got " + a_type(*devices));
        for (size_t i = 0; i < devices->size(); i++) {
            Object dev((*devices)[i], o.field("devices") + "[" + std::to_string(i) + "]");
            DirectoryDevice device;
            device.uuid = dev.required_text("uuid");
            device.key = directory_key(dev, "key", dev.required_text("key"));
            dev.finish();
            // The uuid has to fit into a query as a single label, hence no dot and at most 63
            // characters.
            if (device.uuid.empty() || device.uuid.size() > 63 || device.uuid.find('.') != std::string::npos)
                fail(dev.field("uuid"), "\"" + device.uuid + "\" is not one DNS label (1 to 63 characters, no dot)");
            // DNS names compare without regard to case, so this test and the search for a repeat
            // below use iequals() and the uuid itself is stored as written.
            if (iequals(device.uuid, anonymous_uuid))
                fail(dev.field("uuid"), "the anonymous identity's key is anonymous_key");
            for (const auto &other : d.devices)
                if (iequals(other.uuid, device.uuid))
                    fail(dev.field("uuid"), "\"" + device.uuid + "\" is listed twice");
            d.devices.push_back(device);
        }
    }
    if (const json *networks = o.get("networks")) {
        if (!networks->is_array())
            fail(o.field("networks"), "expected an array, got " + a_type(*networks));
        for (size_t i = 0; i < networks->size(); i++) {
            DirectoryNetwork n;
            read_network((*networks)[i], o.field("networks") + "[" + std::to_string(i) + "]", n);
            // Two SSIDs of 32 bytes that differ in the last byte alone count as the same network
            // when their bssid is equal too, because a query could not tell them apart. With
            // different bssids both are kept.
            for (const auto &other : d.networks)
                if (other.ssid.substr(0, 31) == n.ssid.substr(0, 31) && other.bssid == n.bssid)
                    fail(n.field, "the same network as " + other.field + " (a query carries 31 bytes of SSID)");
            d.networks.push_back(n);
        }
    }
    if (const json *creds = o.get("credentials")) {
        if (!creds->is_array())
            fail(o.field("credentials"), "expected an array, got " + a_type(*creds));
        for (size_t i = 0; i < creds->size(); i++) {
            DirectoryCredential c;
            const std::string field = o.field("credentials") + "[" + std::to_string(i) + "]";
            read_credential((*creds)[i], field, c);
            // Credentials are told apart by credid alone, so two entries with equal names and
            // passwords are fine under different ids.
            for (const auto &other : d.credentials)
                if (other.credid == c.credid)
                    fail(field + ".credid", std::to_string(c.credid) + " is listed twice");
            d.credentials.push_back(c);
        }
    }
    o.finish();
}

// The section is a bare array, so its type is checked here and each element gets its own Object.
// An entry may leave out ssid, bssid and url, alone or together, and repeated entries are kept.
void read_logoff_info(const json &j, std::vector<LogoffInfoEntry> &entries)
{
    if (!j.is_array())
        fail("logoff_info", "expected an array, got " + a_type(j));
    for (size_t i = 0; i < j.size(); i++) {
        LogoffInfoEntry e;
        e.field = "logoff_info[" + std::to_string(i) + "]";
        Object o(j[i], e.field);
        e.ssid = read_ssid(o, false);
        if (auto b = o.optional_text("bssid"))
            e.bssid = lower(*b);
        e.url = o.optional_text("url");
        o.finish();
        entries.push_back(e);
    }
}

// Runs after the sections are read, since each rule compares fields from different places and the
// defaults count as much as given values: a portal on the default alive host is refused even if
// the file has no alive section.
void check_whole(const Scenario &s)
{
    const std::string log_host = s.service.log_host();
    if (s.alive.host == s.service.host || s.alive.host == log_host)
        fail("alive.host", "\"" + s.alive.host + "\" is also the service or log host; the stage decides which host answers, so they must differ");
    if (s.portal.has_portal() &&
        (s.portal.host == s.service.host || s.portal.host == log_host || s.portal.host == s.alive.host))
        fail("portal.host", "\"" + s.portal.host + "\" is also a host of the service");
    // It may equal the portal's own host. When it is not given it is empty and matches none of the
    // hosts.
    const std::string &login_host = s.portal.wispr.login_host;
    if (s.portal.kind == PortalKind::wispr &&
        (login_host == s.service.host || login_host == log_host || login_host == s.alive.host))
        fail("portal.wispr.login_host", "\"" + login_host + "\" is also a host of the service");
    // Two zeros are let through; only a fixed port given twice is refused.
    if (s.listen.http_port != 0 && s.listen.http_port == s.listen.https_port)
        fail("listen.https_port", "the same port as listen.http_port");
    const std::vector<std::string> served = s.https_hosts();
    // A name that is not served is an error, so a misspelt host does not quietly leave the real
    // one without its files.
    for (const auto &[name, pair] : s.tls.hosts) {
        bool known = false;
        for (const auto &h : served)
            known |= h == name;
        if (!known)
            fail("tls.hosts." + name, "no host of this name is served over https (served: " + join(served) + ")");
    }
    // A CA without a key cannot sign, so then each served host must bring its own files under
    // tls.hosts. If the scenario names no CA, this test does not apply.
    if (s.tls.ca && s.tls.ca->key.empty())
        for (const auto &h : served)
            if (!s.tls.hosts.count(h))
                fail("tls.ca.key", "missing: a certificate for \"" + h +
                                       "\" must be made (or name its files under tls.hosts)");
}

// read_scenario_file - the file's text: a regular file of at most
// max_scenario_bytes, opened without waiting (a FIFO or a device would
// hold the simulator, or never end).
std::string read_scenario_file(const std::string &path)
{
    auto error = [&](const std::string &what) { return ScenarioError("scenario: " + path + ": " + what); };
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw error(std::string("cannot read: ") + std::strerror(errno));
    struct stat st;
    std::string text;
    // Holds the first failure instead of throwing at once, so that the descriptor is closed in one
    // place on success and failure alike.
    const char *why = nullptr;
    // Looks at the open descriptor and not at the path, so the file checked is the file read, even
    // if the path is replaced in between.
    if (fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        why = "is a directory";
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    char buf[65536];
    while (!why) {
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            why = std::strerror(errno);
        else if (n == 0)
            break;
        else if (text.size() + static_cast<size_t>(n) > max_scenario_bytes)
            why = "larger than 1 MiB";
        else
            text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    if (why)
        throw error(why);
    return text;
}

} // namespace

// ParsePath - where the parser is in the document ("portal.credentials[1]"),
// followed through the parser's events, so that an error it finds in a
// value (a number that overflows: 1e400) names the field.
class ParsePath {
public:
    // Keeps one frame for each object or array that is still open. The result is always true,
    // because false would make the parser drop the value.
    bool event(json::parse_event_t what, const json &parsed)
    {
        switch (what) {
        case json::parse_event_t::object_start:
            frames_.push_back({false, "", -1});
            break;
        case json::parse_event_t::array_start:
            frames_.push_back({true, "", -1});
            break;
        case json::parse_event_t::key:
            if (!frames_.empty())
                frames_.back().key = parsed.is_string() ? parsed.get<std::string>() : "";
            break;
        case json::parse_event_t::value:
            element_done();
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            if (!frames_.empty())
                frames_.pop_back();
            // Comes after the pop: the container just closed is itself an element of the array
            // around it, if there is one, and the count belongs to that outer frame.
            element_done();
            break;
        }
        return true;
    }

    // Adds 1 because index is the last finished element and the error lies in the one after it. In
    // {"a":{"b":[1,1e400]}} index is 0 when the second number fails, which gives a.b[1]. A new
    // array starts at -1, so its first element is 0.
    std::string text() const
    {
        std::string out;
        for (const Frame &f : frames_)
            out += f.array ? "[" + std::to_string(f.index + 1) + "]" : (out.empty() ? "" : ".") + f.key;
        return out.empty() ? "the top level" : out;
    }

private:
    struct Frame {
        bool array;
        std::string key;
        long index; // of the last element done, in an array
    };
    void element_done()
    {
        if (!frames_.empty() && frames_.back().array)
            frames_.back().index++;
    }
    std::vector<Frame> frames_;
};

Scenario load_scenario(const std::string &path)
{
    const std::string text = read_scenario_file(path);
    json j;
    // Declared outside the try block so that the handler can still ask it where the parser
    // stopped.
    ParsePath where;
    try {
        j = json::parse(text, [&where](int, json::parse_event_t what, json &parsed) {
            return where.event(what, parsed);
        });
    } catch (const json::out_of_range &e) {
        // A number the parser cannot hold (1e400): named by its field.
        std::string what = e.what();
        // The library puts an identifier in square brackets before its message; the text after "]
        // " is what gets shown. If the marker is missing, the message is used whole.
        size_t bracket = what.find("] ");
        throw ScenarioError("scenario: " + where.text() + ": " +
                            (bracket == std::string::npos ? what : what.substr(bracket + 2)) +
                            " (out of range)");
    } catch (const json::exception &e) {
        std::string what = e.what();
        size_t bracket = what.find("] ");
        throw ScenarioError("scenario: " + path + ": not valid JSON: " +
                            (bracket == std::string::npos ? what : what.substr(bracket + 2)));
    }
    // A separate try block, so that a JSON error raised while the fields are read is not reported
    // as invalid JSON.
    try {
        return scenario_from(j, path);
    } catch (const json::exception &e) {
        // A case the checks above miss; still a scenario error, not a crash.
        throw ScenarioError("scenario: " + path + ": " + e.what());
    }
}

namespace {

// Reads the sections in a fixed order, so with several mistakes the one reported first follows
// this order and not that of the file. A section that is absent keeps the defaults of its struct.
Scenario scenario_from(const json &j, const std::string &path)
{

    Scenario s;
    s.file = path;
    Object top(j, "");
    // Without a name the file's own serves, minus folder and extension: "x/cafe.json" gives
    // "cafe".
    s.name = top.text("name", std::filesystem::path(path).stem().string());
    s.description = top.text("description", "");
    s.signed_on = top.flag("signed_on", false);
    if (const json *v = top.get("service"))
        read_service(*v, s.service);
    if (const json *v = top.get("alive"))
        read_alive(*v, s.alive);
    if (const json *v = top.get("portal"))
        read_portal(*v, s.portal);
    if (const json *v = top.get("tls"))
        read_tls(*v, s.tls, path);
    if (const json *v = top.get("listen"))
        read_listen(*v, s.listen);
    if (const json *v = top.get("directory"))
        read_directory(*v, s.directory);
    if (const json *v = top.get("logoff_info"))
        read_logoff_info(*v, s.logoff_info);
    // Done after the directory section, so a key from the file wins, and before check_directory(),
    // which gets the directory with its key filled in. The dereference relies on the built-in
    // constant being valid Base64.
    if (s.directory.anonymous_key.empty())
        s.directory.anonymous_key = *base64_decode(default_anonymous_key);
    // Unknown sections are reported before the checks across sections, so a misspelt section name
    // is named itself and not through a conflict caused by the defaults used in its place.
    top.finish();
    check_whole(s);
    check_directory(s.directory);
    return s;
}

} // namespace

} // namespace hsim
