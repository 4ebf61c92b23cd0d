/*
 * html_test.h - shared pieces of the HTML scanner tests: a fixture with the
 * debug log on, pages in the shape the transport leaves them, and forms
 * written out as text for readable comparisons.
 */
#ifndef FV_HTML_TEST_H
#define FV_HTML_TEST_H

#include "tests/support/testutil.h"

#include "connect/html/html.h"
#include "connect/http/http.h"

#include <string.h>
#include <string>
#include <vector>

namespace htmltest {

// A fixture with the debug log switched on, to read the lines logged.
class Html : public fvtest::LogWorld {
protected:
    std::vector<std::string> new_log() { return new_log_lines(); }
};

// A page as a request leaves it: the text in a buffer of its own size plus
// the NUL (so that a read past the end shows under AddressSanitizer), the
// final URL and the Location header.
struct Page {
    http_page *page;

    explicit Page(const std::string &text, const char *url = "http://h/dir/page.html",
                  const char *location = nullptr)
    {
        page = http_page_new(static_cast<uint32_t>(text.size() + 1));
        memcpy(page->data, text.data(), text.size());
        page->length = static_cast<uint32_t>(text.size());
        page->url = url ? fv_strdup(url) : nullptr;
        page->location = location ? fv_strdup(location) : nullptr;
    }
    ~Page() { http_page_free(page); }
    Page(const Page &) = delete;
    Page &operator=(const Page &) = delete;
};

using fvtest::owned;

inline std::string text_or_none(const char *text)
{
    return text ? "\"" + std::string(text) + "\"" : "-";
}

// describe - forms as one line each: "form NAME ID ACTION METHOD: inputs"
// with each input as "TYPE NAME=VALUE" (absent texts "-", "+" for checked).
inline std::string describe(const html_form *forms)
{
    std::string out;
    for (const html_form *f = forms; f; f = f->next) {
        out += "form " + text_or_none(f->name) + " " + text_or_none(f->id) + " " +
               text_or_none(f->action) + " " + std::to_string(f->method) + ":";
        for (const html_input *in = f->inputs; in; in = in->next) {
            out += " " + text_or_none(in->type) + " " + text_or_none(in->name) + "=" +
                   text_or_none(in->value) + (in->checked ? "+" : "");
            if (in->escaped_name || in->escaped_value || in->from_cred)
                out += "(dirty)";
        }
        out += "\n";
    }
    return out;
}

// parse - parse_html of text in a page-shaped buffer, described.
inline std::string parse(const std::string &text, std::string *title = nullptr,
                         std::string *heading = nullptr)
{
    Page p(text);
    char *t = nullptr, *h = nullptr;
    html_form *forms = parse_html(p.page->data, p.page->length, &t, &h);
    std::string out = describe(forms);
    free_forms(forms);
    std::string ts = owned(t), hs = owned(h);
    if (title)
        *title = ts;
    if (heading)
        *heading = hs;
    return out;
}

} // namespace htmltest

#endif /* FV_HTML_TEST_H */
