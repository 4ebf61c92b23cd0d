// The answers of a hostile portal.
#include "hostile.h"

#include <cstdlib>

#include "text.h"

namespace hsim {

namespace {

// filler - text of at least bytes bytes, markup of the kind pages carry,
// so that a reader walks tags all the way.
std::string filler(size_t bytes)
{
    static const std::string line = "<div class=\"ad\"><a href=\"/offer\">Special offer</a> today only</div>\n";
    std::string out;
    // The room for one extra line covers the overshoot of the last one, so the string never
    // reallocates while it grows.
    out.reserve(bytes + line.size());
    // Whole lines only, so a tag is never cut: 65536 bytes asked gives 964 lines of 68, or 65552
    // bytes. Zero gives an empty string.
    while (out.size() < bytes)
        out += line;
    return out;
}

// Loop page n leads to n + 1, so page 1 yields base + "/hostile/2"; hostile_loop_number reads the
// number back when that path is asked for.
std::string next_page(const std::string &base, int n)
{
    return base + hostile_loop_prefix + std::to_string(n + 1);
}

// Status, headers, wire and raw keep their defaults here; the kinds that need others set them on
// the returned reply.
Reply page_of(const std::string &body, const std::string &answer)
{
    Reply r;
    r.body = body;
    r.answer = "portal: hostile: " + answer;
    return r;
}

} // namespace

const char *hostile_kind_name(HostileKind kind)
{
    switch (kind) {
    case HostileKind::none: return "none";
    case HostileKind::redirect_loop: return "redirect-loop";
    case HostileKind::refresh_loop: return "refresh-loop";
    case HostileKind::script_loop: return "script-loop";
    case HostileKind::frame_loop: return "frame-loop";
    case HostileKind::huge_page: return "huge-page";
    case HostileKind::endless_body: return "endless-body";
    case HostileKind::stalled_body: return "stalled-body";
    case HostileKind::huge_headers: return "huge-headers";
    case HostileKind::cut_head: return "cut-head";
    case HostileKind::wispr_unclosed: return "wispr-unclosed";
    case HostileKind::wispr_nested: return "wispr-nested";
    case HostileKind::wispr_huge_fields: return "wispr-huge-fields";
    }
    return "?";
}

// Holds every kind but none. The list is kept by hand, so a new enumerator has to be added here as
// well as to hostile_kind_name.
const std::vector<HostileKind> &all_hostile_kinds()
{
    static const std::vector<HostileKind> all = {
        HostileKind::redirect_loop,  HostileKind::refresh_loop,   HostileKind::script_loop,
        HostileKind::frame_loop,     HostileKind::huge_page,      HostileKind::endless_body,
        HostileKind::stalled_body,   HostileKind::huge_headers,   HostileKind::cut_head,
        HostileKind::wispr_unclosed, HostileKind::wispr_nested,   HostileKind::wispr_huge_fields,
    };
    return all;
}

const char *hostile_at_name(HostileAt at)
{
    switch (at) {
    case HostileAt::login: return "login";
    case HostileAt::after: return "after";
    case HostileAt::intercept: return "intercept";
    }
    return "?";
}

int hostile_loop_number(const std::string &path)
{
    const std::string prefix = hostile_loop_prefix;
    if (path.compare(0, prefix.size(), prefix) != 0)
        return 0;
    const std::string digits = path.substr(prefix.size());
    // Nine digits at most keep both the number and its successor within a 32-bit int. Signs and
    // trailing text are refused: "/hostile/12" gives 12, "/hostile/12x" and "/hostile/" give 0.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::atoi(digits.c_str());
}

// h.at is not looked at, so where the answer goes is the caller's choice. Only the loops use n,
// and only huge_page and huge_headers use inner. size must not be negative, since the casts to
// size_t would turn it into an enormous count.
Reply hostile_page(const HostileConfig &h, const std::string &base, const std::string &inner, int n)
{
    const std::string next = next_page(base, n);
    const std::string number = " (page " + std::to_string(n) + ")";
    Reply r;
    switch (h.kind) {
    case HostileKind::redirect_loop:
        r = page_of("<html><body><p>Moved to <a href=\"" + next + "\">the next page</a>.</p></body></html>\n",
                    "redirect loop" + number);
        r.status = 302;
        r.headers.emplace_back("Location", next);
        return r;
    case HostileKind::refresh_loop:
        return page_of("<html><head><meta http-equiv=\"refresh\" content=\"" + std::to_string(h.delay) +
                           "; url=" + next + "\"><title>One moment</title></head><body><p>One moment"
                           "</p></body></html>\n",
                       "refresh loop" + number);
    case HostileKind::script_loop:
        return page_of("<html><head><title>One moment</title></head><body>\n<script type=\"text/javascript\">\n"
                       "window.location = \"" + next + "\";\n</script>\n</body></html>\n",
                       "script loop" + number);
    case HostileKind::frame_loop:
        return page_of("<html><head><title>Portal</title></head>\n<frameset rows=\"100%\">\n"
                       "<frame src=\"" + next + "\" name=\"portal\">\n</frameset></html>\n",
                       "frame loop" + number);
    case HostileKind::huge_page:
        // inner comes after a complete document, so a reader that stops at the first closing html
        // tag never sees it.
        return page_of("<html><head><title>Offers</title></head><body>\n" + filler(static_cast<size_t>(h.size)) +
                           "</body></html>\n" + inner,
                       std::to_string(h.size) + " bytes before the page");
    case HostileKind::endless_body:
        r = page_of(filler(65536), "a body that never ends");
        r.wire = Wire::endless;
        // With no Content-Length, an HTTP/1.0 body runs until the connection closes, so the client
        // gets no length to stop at.
        r.raw = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><head><title>Offers</title></head><body>\n";
        return r;
    case HostileKind::stalled_body: {
        const std::string start = "<html><head><title>Offers</title></head><body>\n<p>The rest never comes";
        // The start is 70 bytes long, which leaves a client that trusts the length waiting for
        // 1048506 more.
        r = page_of("", "a body that stops after " + std::to_string(start.size()) + " of 1048576 bytes");
        r.wire = Wire::stall;
        r.raw = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1048576\r\n\r\n" + start;
        return r;
    }
    case HostileKind::huge_headers: {
        r = page_of(inner, std::to_string(h.size) + " bytes of header fields");
        // Fields of a kilobyte each, numbered, until the head holds size
        // bytes of them.
        const std::string value(1000, 'v');
        size_t total = 0;
        for (int i = 1; total < static_cast<size_t>(h.size); i++) {
            const std::string name = "X-Filler-" + std::to_string(i);
            r.headers.emplace_back(name, value);
            // Counts a field as sent, with ": " and the line end: the first is 10 + 2 + 1000 + 2 =
            // 1014 bytes. A size of 100000 takes 99 fields, 100476 bytes in all.
            total += name.size() + 2 + value.size() + 2;
        }
        return r;
    }
    case HostileKind::cut_head:
        r = page_of("", "the connection closed in the middle of the head");
        r.wire = Wire::hang_up;
        // Breaks off inside a field value with no blank line, so the status line is whole but the
        // head never ends.
        r.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/ht";
        return r;
    default:
        return not_found("portal: hostile: " + std::string(hostile_kind_name(h.kind)) + " is no page kind");
    }
}

// closed is written for every kind, so it must not be null; only wispr_unclosed sets it to false.
std::string hostile_wispr_messages(const HostileConfig &h, const std::string &redirect, bool *closed)
{
    *closed = true;
    switch (h.kind) {
    case HostileKind::wispr_unclosed: {
        // The message without its end tag, and nothing after it: neither
        // the block, nor the comment around it, nor the page ever closes.
        std::string open = redirect;
        // The search runs from the back, so the outermost end tag goes, along with the newline
        // after it.
        const size_t end = open.rfind("</Redirect>");
        if (end != std::string::npos)
            open.erase(end);
        *closed = false;
        return open;
    }
    case HostileKind::wispr_nested: {
        const size_t body = redirect.find('\n') + 1; // the fields, after "<Redirect>\n"
        std::string out;
        // A level adds 10 + 11 = 21 bytes of tags, within the 24 reserved.
        out.reserve(static_cast<size_t>(h.depth) * 24 + redirect.size());
        for (int i = 0; i < h.depth; i++)
            out += "<Redirect>";
        // The fields appear once, in the innermost level; a depth of 1 rebuilds the original
        // message.
        out += "\n" + redirect.substr(body, redirect.rfind("</Redirect>") - body);
        for (int i = 0; i < h.depth; i++)
            out += "</Redirect>";
        return out + "\n";
    }
    case HostileKind::wispr_huge_fields: {
        const std::string big(static_cast<size_t>(h.size), 'x');
        // The big fields come ahead of the message's own, which all stay. Both have size bytes, so
        // the default of 10 MiB makes a message of over 20 MiB.
        return "<Redirect>\n<AccessLocation>" + big + "</AccessLocation>\n<LocationName>" + big +
               "</LocationName>\n" + redirect.substr(redirect.find('\n') + 1);
    }
    default:
        return redirect;
    }
}

} // namespace hsim
