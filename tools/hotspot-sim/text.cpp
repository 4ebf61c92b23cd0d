// Small text helpers.
#include "text.h"

#include <cctype>

namespace hsim {

// Turns text from one form into another for the rest of the simulator: case folding, markup
// escaping, template filling, form decoding and a byte form that survives JSON. Each function
// works on its arguments alone and returns a fresh value, so there is no shared state and no order
// of calls to keep. Case folding goes through this one helper, which changes A to Z whatever the
// locale and leaves bytes from 0x80 up as they are.
static char lower_char(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = lower_char(c);
    return out;
}

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower_char(a[i]) != lower_char(b[i]))
            return false;
    return true;
}

// markup_escape - s with & < > " as character references and the
// apostrophe as given (HTML and XML name it differently).
static std::string markup_escape(std::string_view s, const char *apostrophe)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += apostrophe; break;
        default: out += c;
        }
    }
    return out;
}

std::string html_escape(std::string_view s)
{
    return markup_escape(s, "&#39;");
}

std::string xml_escape(std::string_view s)
{
    return markup_escape(s, "&apos;");
}

std::string fill(std::string_view tmpl, const Fields &fields)
{
    std::string out;
    size_t i = 0;
    while (i < tmpl.size()) {
        bool replaced = false;
        // A name counts only with its closing brace right behind it: for the name "host", "{host}"
        // is replaced and i moves on by 4 + 2 = 6. The value goes straight to out and is not
        // scanned again, so braces inside it stay text.
        if (tmpl[i] == '{') {
            for (const auto &[name, value] : fields) {
                if (tmpl.compare(i + 1, name.size(), name) == 0 &&
                    i + 1 + name.size() < tmpl.size() && tmpl[i + 1 + name.size()] == '}') {
                    out += value;
                    i += name.size() + 2;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out += tmpl[i++];
    }
    return out;
}

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast matters because tolower is undefined for negative values other than EOF.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// url_decode - "+" as a space and "%XX" as its byte; a "%" without two
// hex digits stays.
std::string url_decode(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
                   hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// form_fields - the fields of an urlencoded text, in order.
Fields form_fields(std::string_view text)
{
    Fields out;
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        size_t eq = pair.find('=');
        // Decoding comes after the split, so "%26" or "%3D" in a value becomes & or = without
        // ending the field. A pair without "=" gets an empty value.
        out.emplace_back(url_decode(pair.substr(0, eq)),
                         eq == std::string_view::npos ? "" : url_decode(pair.substr(eq + 1)));
        if (amp == std::string_view::npos)
            break;
        text.remove_prefix(amp + 1);
    }
    return out;
}

std::string bytes_to_json_text(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A byte from 0x80 up becomes two: 0xE9 gives 0xc0 | 3 = 0xC3, then 0x80 | 0x29 =
            // 0xA9.
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

} // namespace hsim
