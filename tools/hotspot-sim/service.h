/*
 * service.h - the cloud service's hosts over HTTPS: the service host
 * (register, notify, message, url_message, get, put, logoff_info) and the
 * log host (log_upload), with what they keep: the registrations, each
 * device's data items, the logs that came, and the signed requests turned
 * down.
 *
 * A signed request is checked as the service checks it, with OpenSSL: the
 * identity is the UUID of the User-Agent, its key the anonymous key, a
 * device of the directory section or a registered device's, and sig must
 * be Base64 of HMAC-SHA1 of the UUID under the key's second half. One that
 * does not verify is answered 403 and kept in the rejected list.
 */
#ifndef HSIM_SERVICE_H
#define HSIM_SERVICE_H

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "reply.h"
#include "scenario.h"

namespace hsim {

class Directory;

/* identity_of_agent - the identity text of the library's agent string
 * "Ferravel-Agent/3.0.129 (PLATFORM - UUID) varnoe_wispr1"; nothing for
 * another agent. */
std::optional<std::string> identity_of_agent(const std::string &agent);

/* service_signature - the signature of an identity as the service
 * expects it: Base64 of HMAC-SHA1 of the UUID under key bytes 16 to 31
 * (before the URL escaping). */
std::string service_signature(const std::string &uuid, const std::string &key);

class Service {
public:
    /* directory (may be none) learns the key of a device registered OK. */
    Service(const Scenario &scenario, Directory *directory);

    /* reply - the answer of the service or log host (host) to a request
     * with its body, for path; portal_base is the portal's
     * "scheme://host[:port]" for the logoff_info answers. */
    Reply reply(const std::string &host, const RequestHead &head, const std::string &body,
                const std::string &path, const std::string &portal_base);

    /* state_json - registrations, items, logs and rejected requests; every
     * text one character per byte (bytes_to_json_text). */
    nlohmann::json state_json() const;

private:
    struct Registration {
        std::string uuid, key, type, document, result;
        std::vector<std::pair<std::string, std::string>> elements, properties;
    };
    struct Log {
        std::string uuid, text;
    };
    struct Rejected {
        std::string request, identity, why;
    };

    Reply register_device(const std::string &body);
    Reply notify(const std::string &uuid);
    Reply message(bool url_kind) const;
    Reply get_item(const std::string &uuid, const std::string &target);
    Reply put_item(const std::string &uuid, const std::string &body);
    Reply log_upload(const std::string &uuid, const RequestHead &head, const std::string &body);

    /* verify - the identity of a signed request, or nothing with why. */
    std::optional<std::string> verify(const RequestHead &head, const std::string &sig, std::string &why) const;
    std::optional<std::string> key_of(const std::string &uuid) const;

    const ServiceConfig &config_;
    const std::vector<LogoffInfoEntry> &logoff_info_;
    const DirectoryConfig &directory_config_;
    Directory *directory_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> registered_keys_; /* lower-case UUID to key */
    std::vector<Registration> registrations_;
    std::map<std::string, std::map<std::string, std::string>> items_; /* UUID, name: bytes */
    std::vector<Log> logs_;
    std::set<std::string> logs_from_; /* lower-case UUIDs whose log came */
    std::vector<Rejected> rejected_;
};

} // namespace hsim

#endif /* HSIM_SERVICE_H */
