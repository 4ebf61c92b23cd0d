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
#include "platform/registry/registry.h"

#include <string.h>
#include <string>
#include <vector>

namespace htmltest {

// A fixture with the debug log switched on, to read the lines logged.
class Html : public fvtest::World {
protected:
    void SetUp() override
    {
        World::SetUp();
        reg_key *key = nullptr;
        uint32_t on = 1;
        ASSERT_EQ(reg_create_key("Software\\Ferravel\\Common", &key, nullptr), 0);
        ASSERT_EQ(reg_set_value(key, "fvdebug", REGISTRY_DWORD, &on, sizeof(on)), 0);
        reg_close_key(key);
    }

    // The texts of the lines logged since the last call, without stamps.
    std::vector<std::string> new_log()
    {
        std::string all = fvtest::read_file(temp_root + "/Ferravel/fvdebug.txt");
        std::vector<std::string> lines;
        size_t pos = seen_;
        while (pos < all.size()) {
            size_t nl = all.find('\n', pos);
            std::string line = all.substr(pos, nl == std::string::npos ? nl : nl + 1 - pos);
            size_t stamp_end = line.find("] ");
            lines.push_back(stamp_end == std::string::npos ? line : line.substr(stamp_end + 2));
            pos = nl == std::string::npos ? all.size() : nl + 1;
        }
        seen_ = all.size();
        return lines;
    }

private:
    size_t seen_ = 0;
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

inline std::string owned(char *text)
{
    if (!text)
        return "(none)";
    std::string s(text);
    fv_free(text);
    return s;
}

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
