// Raw HTTP request heads.
#include "wire.h"

#include "text.h"

namespace hsim {

// Splits a raw HTTP request head into method, target, version and header fields, and answers
// questions about the result. parse_head() builds the RequestHead; the functions after it read
// that head, its header list or a bare target and keep no state. Those that give the host, the
// path or the full URL first ask absolute_form() whether the target carries its own authority,
// which then wins over the Host field.
static std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

std::optional<RequestHead> parse_head(std::string_view bytes)
{
    // Lines end in CRLF; a bare LF is taken too, as servers commonly do.
    size_t end = bytes.find("\r\n\r\n");
    size_t end_len = 4;
    size_t lf_end = bytes.find("\n\n");
    // Whichever blank line comes first ends the head, so a CRLF pair inside the body of a bare-LF
    // request is not taken for the end.
    if (lf_end != std::string_view::npos && (end == std::string_view::npos || lf_end < end)) {
        end = lf_end;
        end_len = 2;
    }
    if (end == std::string_view::npos)
        return std::nullopt;

    RequestHead head;
    head.length = end + end_len;
    // The one extra character is the CR or LF that ends the last line. For "GET / HTTP/1.0" with
    // CRLF endings, end is 14, the block 15 bytes and length 18.
    std::string_view block = bytes.substr(0, end + 1);
    bool first = true;
    while (!block.empty()) {
        size_t nl = block.find('\n');
        std::string_view line = block.substr(0, nl);
        block.remove_prefix(nl == std::string_view::npos ? block.size() : nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (first) {
            first = false;
            size_t sp1 = line.find(' ');
            // Searching from the back keeps a target that holds spaces in one piece. A line with
            // fewer than two spaces makes the whole head fail.
            size_t sp2 = line.rfind(' ');
            if (sp1 == std::string_view::npos || sp2 == sp1)
                return std::nullopt;
            head.method = line.substr(0, sp1);
            head.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            head.version = line.substr(sp2 + 1);
            continue;
        }
        if (line.empty())
            continue;
        // A folded line needs a field to join; before the first field it is read as an ordinary
        // line.
        if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
            head.headers.back().second += " ";
            head.headers.back().second += trim(line);
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        head.headers.emplace_back(std::string(line.substr(0, colon)),
                                  std::string(trim(line.substr(colon + 1))));
    }
    return head;
}

std::optional<std::string> header_value(const HeaderList &headers, std::string_view name)
{
    for (const auto &[n, v] : headers)
        if (iequals(n, name))
            return v;
    return std::nullopt;
}

static std::string strip_port(std::string_view hostport)
{
    // The colons inside a bracketed IPv6 address do not start a port: "[::1]:8080" gives "[::1]".
    if (!hostport.empty() && hostport.front() == '[') {
        size_t close = hostport.find(']');
        return lower(hostport.substr(0, close == std::string_view::npos ? hostport.size() : close + 1));
    }
    return lower(hostport.substr(0, hostport.find(':')));
}

static bool absolute_form(std::string_view target, size_t *authority)
{
    size_t scheme_end = target.find("://");
    if (scheme_end == std::string_view::npos || target.empty() || target.front() == '/')
        return false;
    *authority = scheme_end + 3;
    return true;
}

std::string target_host(const RequestHead &head)
{
    size_t at;
    std::string_view t = head.target;
    if (absolute_form(t, &at)) {
        std::string_view rest = t.substr(at);
        return strip_port(rest.substr(0, rest.find_first_of("/?#")));
    }
    auto host = header_value(head.headers, "Host");
    return host ? strip_port(*host) : std::string();
}

std::string target_path(std::string_view target)
{
    size_t at;
    if (absolute_form(target, &at)) {
        target.remove_prefix(at);
        size_t slash = target.find_first_of("/?#");
        // An authority with nothing behind it stands for the root path.
        target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
    }
    return std::string(target.substr(0, target.find_first_of("?#")));
}

std::optional<std::string> query_value(std::string_view target, std::string_view key)
{
    size_t q = target.find('?');
    if (q == std::string_view::npos)
        return std::nullopt;
    std::string_view query = target.substr(q + 1);
    query = query.substr(0, query.find('#'));
    while (true) {
        size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        size_t eq = pair.find('=');
        // The key is compared undecoded. A key without "=" is present with an empty value, which
        // callers can tell from nothing.
        if (pair.substr(0, eq) == key)
            return std::string(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (amp == std::string_view::npos)
            return std::nullopt;
        query.remove_prefix(amp + 1);
    }
}

std::string request_url(const RequestHead &head, std::string_view scheme)
{
    size_t at;
    if (absolute_form(head.target, &at))
        return head.target;
    // The Host field goes in as sent, with its port and letter case, unlike in target_host().
    auto host = header_value(head.headers, "Host");
    return std::string(scheme) + "://" + host.value_or("") + head.target;
}

} // namespace hsim
