// The service and log hosts: the service's requests as the scenario
// answers them, checked and kept.
#include "service.h"

#include <openssl/crypto.h>

#include "directory.h"
#include "text.h"

namespace hsim {

using nlohmann::json;

namespace {

// The body goes to the device. The answer is a one-line summary of what was decided, such as
// "service: notify: nothing", and the handlers fill both on every reply.
Reply xml_reply(const std::string &body, const std::string &answer, int status = 200)
{
    Reply r;
    r.status = status;
    r.content_type = "text/xml";
    r.body = body;
    r.answer = answer;
    return r;
}

// element - the text between <name> and the next </name> of doc, from
// *at on; *at moves past it. Nothing when it is not there.
std::optional<std::string> element(const std::string &doc, const std::string &name, size_t *at)
{
    // The opening tag is matched literally, so a tag with attributes is not found. The value is
    // cut at the first closing tag of the same name and returned raw, with entities left as they
    // are. When either tag is missing, *at stays where it was.
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    size_t begin = doc.find(open, *at);
    if (begin == std::string::npos)
        return std::nullopt;
    begin += open.size();
    size_t end = doc.find(close, begin);
    if (end == std::string::npos)
        return std::nullopt;
    *at = end + close.size();
    return doc.substr(begin, end - begin);
}

// children - the elements <n>v</n> of doc from *at on until the closing
// tag stop; false when the text there is no such list.
bool children(const std::string &doc, size_t *at, const std::string &stop,
              std::vector<std::pair<std::string, std::string>> &out)
{
    // Each round either returns or moves *at past one whole element, so the loop ends. Running out
    // of text before a stop tag counts as failure.
    while (*at < doc.size()) {
        if (doc.compare(*at, stop.size(), stop) == 0)
            return true;
        // An opening <properties> also ends the list, whichever stop was asked for. *at is left on
        // the tag that ended it, so the caller must look there to learn which one it was.
        if (doc.compare(*at, 12, "<properties>") == 0)
            return true;
        if (doc[*at] != '<')
            return false;
        size_t gt = doc.find('>', *at);
        if (gt == std::string::npos)
            return false;
        const std::string name = doc.substr(*at + 1, gt - *at - 1);
        if (name.empty() || name[0] == '/')
            return false;
        // The search runs on a copy, so *at moves only once the element is known to be closed. It
        // matches at *at itself, since the name was just read from the tag there.
        size_t p = *at;
        std::optional<std::string> value = element(doc, name, &p);
        if (!value)
            return false;
        out.emplace_back(name, *value);
        *at = p;
    }
    return false;
}

// msg_document - the XML document of a "msg=" form body.
std::optional<std::string> msg_document(const std::string &body)
{
    // The first msg field wins; later ones are ignored.
    for (const auto &[name, value] : form_fields(body))
        if (name == "msg")
            return value;
    return std::nullopt;
}

} // namespace

std::optional<std::string> identity_of_agent(const std::string &agent)
{
    // The size test comes first so that prefix and suffix cannot share characters in a short
    // agent, and so that the length taken for the inner text cannot wrap below zero.
    static const std::string prefix = "Ferravel-Agent/3.0.129 (", suffix = ") varnoe_wispr1";
    if (agent.size() < prefix.size() + suffix.size() || agent.compare(0, prefix.size(), prefix) != 0 ||
        agent.compare(agent.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string inner = agent.substr(prefix.size(), agent.size() - prefix.size() - suffix.size());
    // The identity is what follows the last " - ", so an inner text of "a - b - 123" gives "123".
    // An earlier " - " belongs to the part that is dropped.
    size_t dash = inner.rfind(" - ");
    if (dash == std::string::npos)
        return std::nullopt;
    return inner.substr(dash + 3);
}

std::string service_signature(const std::string &uuid, const std::string &key)
{
    // Only the second half of a 32-byte key, bytes 16 to 31, keys the HMAC. substr throws
    // std::out_of_range for a key shorter than 16 bytes. The result depends on uuid and key alone,
    // so a device sends the same signature with every request.
    return base64_encode(hmac_sha1(key.substr(16, 16), uuid));
}

Service::Service(const Scenario &scenario, Directory *directory)
    : config_(scenario.service), logoff_info_(scenario.logoff_info),
      directory_config_(scenario.directory), directory_(directory)
{
}

std::optional<std::string> Service::key_of(const std::string &uuid) const
{
    // The anonymous identity is compared exactly and comes first, so a registration under that
    // uuid cannot change its key. The other lookups ignore case.
    if (uuid == anonymous_uuid)
        return directory_config_.anonymous_key;
    // A registered key goes before one listed in the scenario, so a listed device that registers
    // anew is checked against its new key from then on.
    auto it = registered_keys_.find(lower(uuid));
    if (it != registered_keys_.end())
        return it->second;
    for (const auto &d : directory_config_.devices)
        if (iequals(d.uuid, uuid))
            return d.key;
    return std::nullopt;
}

// Returns the identity when the signature matches. Otherwise it returns nothing and sets why,
// which ends up both in the reply's summary and in the list of rejected requests.
std::optional<std::string> Service::verify(const RequestHead &head, const std::string &sig,
                                           std::string &why) const
{
    std::optional<std::string> agent = header_value(head.headers, "User-Agent");
    std::optional<std::string> uuid = agent ? identity_of_agent(*agent) : std::nullopt;
    if (!uuid) {
        why = "no identity in the User-Agent \"" + agent.value_or("") + "\"";
        return std::nullopt;
    }
    std::optional<std::string> key = key_of(*uuid);
    if (!key) {
        why = "identity \"" + *uuid + "\" is not known here (neither anonymous, listed nor registered)";
        return std::nullopt;
    }
    // The uuid is signed as the User-Agent spells it, although key_of ignores case. "AB" and "ab"
    // therefore find the same registered key but need different signatures.
    const std::string want = service_signature(*uuid, *key);
    // CRYPTO_memcmp reads the given length from both buffers, so the sizes must be compared first.
    if (sig.size() != want.size() || CRYPTO_memcmp(sig.data(), want.data(), want.size()) != 0) {
        why = "sig \"" + sig + "\" is not the signature of \"" + *uuid + "\" (" + want + ")";
        return std::nullopt;
    }
    return uuid;
}

Reply Service::reply(const std::string &host, const RequestHead &head, const std::string &body,
                     const std::string &path, const std::string &portal_base)
{
    // Any host other than the configured service host is treated as the log host here; the caller
    // decides which hosts arrive.
    const bool service = host == config_.host;
    const std::string who = service ? "service: " : "log: ";
    const bool is_get = head.method == "GET", post = head.method == "POST";
    if (path == config_.path && (is_get || head.method == "HEAD")) {
        Reply r;
        r.content_type = "text/plain";
        r.body = std::string("hotspot-sim: ") + (service ? "service" : "log") + " host " + host + "\n";
        r.answer = service ? "service: base" : "log: base";
        return r;
    }
    // The endpoint name is what follows the base path: with the base "/svc/", "/svc/put" gives
    // "put". A path outside the base gives an empty name, which matches no endpoint and ends in
    // not_found.
    const std::string name = path.compare(0, config_.path.size(), config_.path) == 0
                                 ? path.substr(config_.path.size())
                                 : std::string();
    // Registration is handled before the signature check because it is the request that brings the
    // key; there may be none to check against yet.
    if (service && name == "register" && post) {
        std::lock_guard<std::mutex> lock(mutex_);
        return register_device(body);
    }
    const bool signed_get = service && is_get &&
                            (name == "notify" || name == "message" || name == "url_message" ||
                             name == "get" || name == "logoff_info");
    // put belongs to the service host and log_upload to the log host; each is refused as unknown
    // on the other.
    const bool signed_post = post && ((service && name == "put") || (!service && name == "log_upload"));
    if (!signed_get && !signed_post)
        return not_found(who + "no endpoint " + head.method + " " + path);

    // The get request's name goes in unchanged, "&" and all: the signature
    // is what follows the last "&sig=".
    std::string sig;
    if (name == "get") {
        size_t at = head.target.rfind("&sig=");
        sig = at == std::string::npos ? "" : head.target.substr(at + 5);
    } else {
        sig = query_value(head.target, "sig").value_or("");
    }
    sig = url_decode(sig);

    // Held until the handler returns. The handlers below touch the shared records without locking,
    // and must not lock mutex_ themselves, as a std::mutex cannot be taken twice by one thread.
    std::lock_guard<std::mutex> lock(mutex_);
    std::string why;
    std::optional<std::string> uuid = verify(head, sig, why);
    if (!uuid) {
        std::optional<std::string> agent = header_value(head.headers, "User-Agent");
        // verify gives no identity back on failure, so it is read from the agent again. It stays
        // empty when the agent does not have the expected form.
        rejected_.push_back({name, agent ? identity_of_agent(*agent).value_or("") : "", why});
        return xml_reply("<error>signature does not verify</error>",
                         who + name + ": signature does not verify: " + why, 403);
    }
    if (name == "notify")
        return notify(*uuid);
    if (name == "message" || name == "url_message")
        return message(name == "url_message");
    if (name == "get")
        return get_item(*uuid, head.target);
    if (name == "put")
        return put_item(*uuid, body);
    if (name == "logoff_info")
        return logoff_info_answer(logoff_info_, head.target, portal_base);
    // The checks above leave log_upload as the only name that can reach this point.
    return log_upload(*uuid, head, body);
}

Reply Service::register_device(const std::string &body)
{
    const RegisterAnswer &a = config_.register_answer;
    auto refuse = [](const std::string &why) {
        return xml_reply("<result code='ERROR'><message>" + xml_escape(why) + "</message></result>",
                         "service: register: refused: " + why, 400);
    };
    std::optional<std::string> doc = msg_document(body);
    if (!doc)
        return refuse("no msg field in the body");
    Registration reg;
    reg.document = *doc;
    size_t at = 0;
    if (doc->compare(0, 10, "<register>") != 0)
        return refuse("the document does not begin with <register>");
    // The three calls share at and run left to right, so the elements must come in the order uuid,
    // key, type. A document with type before uuid is refused.
    std::optional<std::string> uuid = element(*doc, "uuid", &at), key = element(*doc, "key", &at),
                               type = element(*doc, "type", &at);
    if (!uuid || !key || !type)
        return refuse("the document lacks uuid, key or type");
    std::optional<std::string> key_bytes = base64_decode(*key);
    // The exact size matters later: service_signature takes its 16 bytes from offset 16 of this
    // key.
    if (!key_bytes || key_bytes->size() != 32)
        return refuse("the key is not Base64 of 32 bytes");
    if (type->size() != 32 || type->find_first_not_of("0123456789abcdef") != std::string::npos)
        return refuse("the type is not 32 lower-case hex digits");
    if (!children(*doc, &at, "</register>", reg.elements))
        return refuse("the elements after the type do not read as <name>value</name>");
    if (doc->compare(at, 12, "<properties>") == 0) {
        at += 12;
        // children also stops at a nested <properties>, so its success alone does not prove the
        // closing tag was reached. The second test does.
        if (!children(*doc, &at, "</properties>", reg.properties) || doc->compare(at, 13, "</properties>") != 0)
            return refuse("the properties do not read as <name>value</name>");
        at += 13;
    }
    // The whole rest of the document is compared, so even a trailing newline leads to a refusal.
    if (doc->compare(at, std::string::npos, "</register>") != 0)
        return refuse("the document does not end with </register> after its elements");

    reg.uuid = *uuid;
    reg.key = *key_bytes;
    reg.type = *type;
    reg.result = a.result;
    // The key is kept whatever the configured result is, so a device answered with PENDING or
    // ERROR can still sign requests. Registering again replaces the key, while registrations_
    // keeps every accepted document.
    registered_keys_[lower(reg.uuid)] = reg.key;
    // The directory knows a device once the service has accepted it.
    if (directory_ && a.result == "OK")
        directory_->add_device_key(reg.uuid, reg.key);
    registrations_.push_back(reg);

    const std::string answer = "service: register: " + a.result + " for " + reg.uuid;
    if (a.body)
        return xml_reply(*a.body, answer);
    std::string out = "<result code='" + a.result + "'>";
    if (a.message)
        out += "<message>" + xml_escape(*a.message) + "</message>";
    if (a.url)
        out += "<url>" + xml_escape(*a.url) + "</url>";
    return xml_reply(out + "</result>", answer);
}

Reply Service::notify(const std::string &uuid)
{
    const NotifyAnswer &n = config_.notify;
    // log_upload adds the device to logs_from_, so the request for a log stops after its first
    // accepted upload. The lookup is by lower-case uuid, as the insertion is.
    const bool wants_log = n.log && !logs_from_.count(lower(uuid));
    std::string names;
    for (const auto &f : n.flags)
        names += (names.empty() ? "" : ",") + f;
    if (wants_log)
        names += std::string(names.empty() ? "" : ",") + "log";
    const std::string answer = "service: notify: " + (names.empty() ? std::string("nothing") : names);
    // A body from the scenario replaces the XML only; the summary still names the flags and the
    // log request.
    if (n.body)
        return xml_reply(*n.body, answer);
    std::string out = "<notify>";
    for (const auto &f : n.flags)
        out += "<" + f + "/>";
    if (wants_log)
        out += "<log>1</log>";
    return xml_reply(out + "</notify>", answer);
}

Reply Service::message(bool url_kind) const
{
    const std::optional<std::string> &m = url_kind ? config_.url_message : config_.message;
    const std::string kind = url_kind ? "url_message" : "message";
    if (!m)
        return xml_reply("<message/>", "service: " + kind + ": none");
    const std::string element_name = url_kind ? "url" : "text";
    return xml_reply("<message><" + element_name + ">" + xml_escape(*m) + "</" + element_name + "></message>",
                     "service: " + kind + ": " + *m);
}

Reply Service::get_item(const std::string &uuid, const std::string &target)
{
    // name= is the first key, its value everything up to the last "&sig=".
    size_t begin = target.find("?name=");
    size_t end = target.rfind("&sig=");
    // The 6 is the length of "?name=". In "/get?name=a&b&sig=X" begin is 4 and end is 13, which
    // gives the three characters "a&b". The order test keeps the length from wrapping when "&sig="
    // comes before the name.
    if (begin == std::string::npos || end == std::string::npos || end < begin + 6)
        return xml_reply("<error>no item name</error>", "service: get: no name", 400);
    const std::string name = url_decode(target.substr(begin + 6, end - begin - 6));
    auto device = items_.find(lower(uuid));
    if (device == items_.end() || !device->second.count(name))
        return xml_reply("<error>no item</error>", "service: get: no item \"" + name + "\"", 404);
    const std::string &data = device->second[name];
    // Base64 in lines of 72 characters, as the device writes it.
    std::string b64 = base64_encode(data), lines;
    // Every line ends in a newline, the last one too: 100 characters become lines of 72 and 28. An
    // empty item gives empty content. The length element counts the decoded bytes, not these
    // characters.
    for (size_t i = 0; i < b64.size(); i += 72)
        lines += b64.substr(i, 72) + "\n";
    return xml_reply("<data name=\"" + xml_escape(name) + "\"><length>" + std::to_string(data.size()) +
                         "</length><content>" + lines + "</content></data>",
                     "service: get: item \"" + name + "\" (" + std::to_string(data.size()) + " bytes)");
}

Reply Service::put_item(const std::string &uuid, const std::string &body)
{
    auto refuse = [](const std::string &why) {
        return xml_reply("<result><message>put refused: " + xml_escape(why) + "</message></result>",
                         "service: put: refused: " + why, 400);
    };
    std::optional<std::string> doc = msg_document(body);
    if (!doc)
        return refuse("no msg field in the body");
    // <data name="N"><length>L</length><content>C</content></data>, the
    // name as the device wrote it.
    static const std::string head = "<data name=\"";
    size_t q = doc->find("\"><length>");
    if (doc->compare(0, head.size(), head) != 0 || q == std::string::npos)
        return refuse("the document does not begin with <data name=\"...\"><length>");
    const std::string name = doc->substr(head.size(), q - head.size());
    // Skips the quote and bracket that end the data tag. For a name of "a", q is 13 and at becomes
    // 15, where <length> starts.
    size_t at = q + 2;
    std::optional<std::string> length = element(*doc, "length", &at), content = element(*doc, "content", &at);
    if (!length || !content || doc->compare(at, std::string::npos, "</data>") != 0)
        return refuse("the document lacks length or content, or does not end with </data>");
    // Empty content is taken as an item of zero bytes without calling the decoder; its length must
    // then read "0".
    std::optional<std::string> data = content->empty() ? std::string() : base64_decode(*content);
    if (!data)
        return refuse("the content is not Base64");
    // The comparison is between texts, so "05" is refused for five bytes.
    if (*length != std::to_string(data->size()))
        return refuse("length " + *length + " for " + std::to_string(data->size()) + " bytes of content");
    // Storing under a name the device has used before replaces the item. get_item looks it up by
    // the same lower-case uuid.
    items_[lower(uuid)][name] = *data;
    return xml_reply("<result><message>" + xml_escape(config_.put_message) + "</message></result>",
                     "service: put: stored \"" + name + "\" (" + std::to_string(data->size()) + " bytes)");
}

Reply Service::log_upload(const std::string &uuid, const RequestHead &head, const std::string &body)
{
    auto refuse = [](const std::string &why) {
        return xml_reply("<error>" + xml_escape(why) + "</error>", "log: upload refused: " + why, 400);
    };
    // multipart/form-data; boundary="B" (or B unquoted), one part.
    const std::string type = header_value(head.headers, "Content-Type").value_or("");
    static const std::string form = "multipart/form-data; boundary=";
    if (type.compare(0, form.size(), form) != 0)
        return refuse("content type \"" + type + "\" is not multipart/form-data with a boundary");
    std::string boundary = type.substr(form.size());
    // The size test keeps a lone quote character from being taken as both the opening and the
    // closing one.
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty() || boundary.size() > 70)
        return refuse("the boundary is not 1 to 70 characters");
    const std::string open = "--" + boundary + "\r\n", close = "\r\n--" + boundary + "--\r\n";
    size_t head_end = body.find("\r\n\r\n");
    // The size test makes sure the closing line lies wholly after the blank line that ends the
    // part's head, so the text length computed below cannot go negative. An empty log is still
    // accepted.
    if (body.compare(0, open.size(), open) != 0 || head_end == std::string::npos ||
        body.size() < head_end + 4 + close.size() ||
        body.compare(body.size() - close.size(), close.size(), close) != 0)
        return refuse("the body is not one part between the boundary lines");
    const std::string part_head = body.substr(open.size(), head_end - open.size());
    if (part_head.find("Content-Disposition: form-data; name=\"1\"") == std::string::npos)
        return refuse("the part is not the form field \"1\"");
    const std::string text = body.substr(head_end + 4, body.size() - close.size() - head_end - 4);
    // A delimiter inside the text would mean a second part or an early end, and only a single part
    // is accepted.
    if (text.find("\r\n--" + boundary) != std::string::npos)
        return refuse("the boundary occurs inside the log");
    logs_.push_back({uuid, text});
    logs_from_.insert(lower(uuid));
    return xml_reply("<ok/>", "log: " + std::to_string(text.size()) + " bytes from " + uuid);
}

json Service::state_json() const
{
    // This is called outside reply, so it takes the lock itself and sees all four records at one
    // moment.
    std::lock_guard<std::mutex> lock(mutex_);
    json regs = json::array(), items = json::object(), logs = json::array(), rejected = json::array();
    // Each pair becomes a two-element array rather than an object member, which keeps the
    // document's order and any repeated names.
    auto pairs = [](const std::vector<std::pair<std::string, std::string>> &list) {
        json out = json::array();
        for (const auto &[n, v] : list)
            out.push_back({bytes_to_json_text(n), bytes_to_json_text(v)});
        return out;
    };
    // nlohmann::json throws by default when it dumps a string that is not valid UTF-8, so text
    // from devices goes through bytes_to_json_text. The key is raw bytes and is written as Base64;
    // the type was checked to be hex digits at registration.
    for (const auto &r : registrations_)
        regs.push_back({{"uuid", bytes_to_json_text(r.uuid)},
                        {"key", base64_encode(r.key)},
                        {"type", r.type},
                        {"elements", pairs(r.elements)},
                        {"properties", pairs(r.properties)},
                        {"document", bytes_to_json_text(r.document)},
                        {"result", r.result}});
    for (const auto &[uuid, list] : items_) {
        json device = json::object();
        for (const auto &[name, data] : list)
            device[bytes_to_json_text(name)] = bytes_to_json_text(data);
        items[bytes_to_json_text(uuid)] = device;
    }
    for (const auto &l : logs_)
        logs.push_back({{"uuid", bytes_to_json_text(l.uuid)}, {"text", bytes_to_json_text(l.text)}});
    for (const auto &r : rejected_)
        rejected.push_back({{"request", r.request},
                            {"identity", bytes_to_json_text(r.identity)},
                            {"why", bytes_to_json_text(r.why)}});
    return {{"registrations", regs}, {"items", items}, {"logs", logs}, {"rejected", rejected}};
}

} // namespace hsim
