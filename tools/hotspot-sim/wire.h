/*
 * wire.h - HTTP requests as they came over the wire: the request line and
 * the header fields in their order, which the record keeps (the parsed
 * request that cpp-httplib hands a handler keeps headers sorted by name).
 */
#ifndef HSIM_WIRE_H
#define HSIM_WIRE_H

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hsim {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RequestHead {
    std::string method;
    std::string target;  /* as sent: origin form "/p?q" or absolute form */
    std::string version; /* "HTTP/1.0" */
    HeaderList headers;  /* names and values as sent, in order */
    size_t length = 0;   /* bytes of the head, blank line included */
};

/* parse_head - the head at the start of bytes; nothing when bytes hold no
 * complete request line and header block. Values lose the blanks around
 * them; continuation lines are joined to the field before. */
std::optional<RequestHead> parse_head(std::string_view bytes);

/* header_value - the first value of the named field (any case). */
std::optional<std::string> header_value(const HeaderList &headers, std::string_view name);

/* target_host - the host of the request, lower case and without a port:
 * from an absolute-form target, else from the Host field; empty when
 * neither names one. */
std::string target_host(const RequestHead &head);

/* target_path - the path of the target without its query. */
std::string target_path(std::string_view target);

/* query_value - the raw (undecoded) value of the first key=value pair of
 * the target's query with that key; nothing when the key is absent. */
std::optional<std::string> query_value(std::string_view target, std::string_view key);

/* request_url - the full URL as requested: the absolute-form target as it
 * is, else scheme "://" Host field and target. */
std::string request_url(const RequestHead &head, std::string_view scheme);

} // namespace hsim

#endif /* HSIM_WIRE_H */
