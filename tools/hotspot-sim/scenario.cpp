// Loading and checking a scenario file.
#include "scenario.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "text.h"

namespace hsim {

using nlohmann::json;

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
    }
    return "?";
}

static const PortalKind all_kinds[] = {
    PortalKind::open,   PortalKind::redirect, PortalKind::page,  PortalKind::meta_refresh,
    PortalKind::script, PortalKind::refused,  PortalKind::closed, PortalKind::stall,
};

bool PortalConfig::has_portal() const
{
    return kind == PortalKind::redirect || kind == PortalKind::page ||
           kind == PortalKind::meta_refresh || kind == PortalKind::script;
}

bool PortalConfig::no_network() const
{
    return kind == PortalKind::refused || kind == PortalKind::closed || kind == PortalKind::stall;
}

const AliveAnswer &AliveConfig::answer(std::optional<long> stage) const
{
    if (stage) {
        auto it = stages.find(*stage);
        if (it != stages.end())
            return it->second;
    }
    return fallback;
}

std::string ServiceConfig::log_host() const
{
    return log_label + host.substr(host.find('.'));
}

std::string ServiceConfig::url() const
{
    return "https://" + host + path;
}

std::vector<std::string> Scenario::https_hosts() const
{
    std::vector<std::string> hosts = {service.host, service.log_host()};
    if (portal.has_portal() && portal.scheme == "https")
        hosts.push_back(portal.host);
    return hosts;
}

namespace {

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
    Object(const json &j, std::string path) : j_(j), path_(std::move(path))
    {
        if (!j_.is_object())
            fail(name(), "expected an object, got " + a_type(j_));
    }

    std::string field(const std::string &key) const { return path_.empty() ? key : path_ + "." + key; }
    std::string name() const { return path_.empty() ? "the top level" : path_; }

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

    std::optional<std::string> optional_text(const std::string &key)
    {
        if (!j_.contains(key)) {
            get(key);
            return std::nullopt;
        }
        return text(key, "");
    }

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
        if (!v->is_number_integer())
            fail(field(key), "expected a whole number, got " + a_type(*v));
        auto n = v->get<long long>();
        if (n < lo || n > hi)
            fail(field(key), std::to_string(n) + " is out of range (" + std::to_string(lo) + " to " +
                                 std::to_string(hi) + ")");
        return static_cast<int>(n);
    }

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

bool valid_host(const std::string &h)
{
    if (h.empty() || h.size() > 253)
        return false;
    size_t label = 0;
    for (size_t i = 0; i <= h.size(); i++) {
        if (i == h.size() || h[i] == '.') {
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

std::string host(Object &o, const std::string &key, const std::string &def)
{
    std::string h = lower(o.text(key, def));
    if (!valid_host(h))
        fail(o.field(key), "\"" + h + "\" is not a host name");
    return h;
}

std::string resolve_path(const std::string &file, const std::string &p)
{
    std::filesystem::path path(p);
    if (path.is_relative())
        path = std::filesystem::path(file).parent_path() / path;
    return path.lexically_normal().string();
}

void read_answer(Object &o, AliveAnswer &a)
{
    if (const json *v = o.get("notify")) {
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

void read_service(const json &j, ServiceConfig &s)
{
    Object o(j, "service");
    s.host = host(o, "host", s.host);
    if (s.host.find('.') == std::string::npos)
        fail(o.field("host"), "\"" + s.host + "\" needs two labels at least (the log host replaces the first)");
    s.path = o.text("path", s.path);
    if (s.path.empty() || s.path.front() != '/' || s.path.back() != '/')
        fail(o.field("path"), "\"" + s.path + "\" must begin and end with \"/\"");
    s.log_label = lower(o.text("log_label", s.log_label));
    if (!valid_host(s.log_label) || s.log_label.find('.') != std::string::npos)
        fail(o.field("log_label"), "\"" + s.log_label + "\" is not one host label");
    o.finish();
}

void read_alive(const json &j, AliveConfig &a)
{
    Object o(j, "alive");
    a.host = host(o, "host", a.host);
    read_answer(o, a.fallback);
    if (const json *stages = o.get("stages")) {
        Object so(*stages, o.field("stages"));
        for (const auto &[key, value] : stages->items()) {
            char *end = nullptr;
            errno = 0;
            long stage = std::strtol(key.c_str(), &end, 10);
            if (key.empty() || *end || errno)
                fail(so.field(key), "a stage is a whole number such as \"0\" or \"3\"");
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

void read_portal(const json &j, PortalConfig &p)
{
    Object o(j, "portal");
    if (!j.contains("kind"))
        fail(o.field("kind"), "missing (one of open, redirect, page, meta-refresh, script, refused, closed, stall)");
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

void check_whole(const Scenario &s)
{
    const std::string log_host = s.service.log_host();
    if (s.alive.host == s.service.host || s.alive.host == log_host)
        fail("alive.host", "\"" + s.alive.host + "\" is also the service or log host; the stage decides which host answers, so they must differ");
    if (s.portal.has_portal() &&
        (s.portal.host == s.service.host || s.portal.host == log_host || s.portal.host == s.alive.host))
        fail("portal.host", "\"" + s.portal.host + "\" is also a host of the service");
    if (s.listen.http_port != 0 && s.listen.http_port == s.listen.https_port)
        fail("listen.https_port", "the same port as listen.http_port");
    const std::vector<std::string> served = s.https_hosts();
    for (const auto &[name, pair] : s.tls.hosts) {
        bool known = false;
        for (const auto &h : served)
            known |= h == name;
        if (!known)
            fail("tls.hosts." + name, "no host of this name is served over https (served: " + join(served) + ")");
    }
    if (s.tls.ca && s.tls.ca->key.empty())
        for (const auto &h : served)
            if (!s.tls.hosts.count(h))
                fail("tls.ca.key", "missing: a certificate for \"" + h +
                                       "\" must be made (or name its files under tls.hosts)");
}

} // namespace

Scenario load_scenario(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw ScenarioError("scenario: " + path + ": cannot read: " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();

    json j;
    try {
        j = json::parse(text.str());
    } catch (const json::parse_error &e) {
        std::string what = e.what();
        size_t bracket = what.find("] ");
        throw ScenarioError("scenario: " + path + ": not valid JSON: " +
                            (bracket == std::string::npos ? what : what.substr(bracket + 2)));
    }

    Scenario s;
    s.file = path;
    Object top(j, "");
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
    top.finish();
    check_whole(s);
    return s;
}

} // namespace hsim
