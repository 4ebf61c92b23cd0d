/*
 * uam_test.h - shared pieces of the form login tests: script texts written
 * readably, a step's list written out, and forms filled from a step.
 */
#ifndef FV_UAM_TEST_H
#define FV_UAM_TEST_H

#include "tests/unit/connect/html/html_test.h"

#include "connect/uam/uam.h"

#include <string>

namespace uamtest {

// script - a script text with "^" for the separator 0x01 and "@" for the
// placeholder byte 0x02 ("user=@u^pass=@p").
inline std::string script(const std::string &readable)
{
    std::string out = readable;
    for (auto &c : out) {
        if (c == '^')
            c = '\x01';
        else if (c == '@')
            c = '\x02';
    }
    return out;
}

// readable - the inverse of script, for messages.
inline std::string readable(const std::string &text)
{
    std::string out = text;
    for (auto &c : out) {
        if (c == '\x01')
            c = '^';
        else if (c == '\x02')
            c = '@';
    }
    return out;
}

// entries - a list in list order as "name=value" joined by " ", or
// "(none)".
inline std::string entries(const template_entry *list)
{
    if (!list)
        return "(none)";
    std::string out;
    for (; list; list = list->next)
        out += (out.empty() ? "" : " ") + readable(list->name) + "=" + readable(list->value);
    return out;
}

// FilledForm - the first form of a page, filled with one step of a script
// as the portal login does it.
struct FilledForm {
    htmltest::Page page;
    html_form *forms = nullptr;
    template_entry *list = nullptr;

    FilledForm(const std::string &html, const std::string &readable_script)
        : page(html)
    {
        forms = parse_html(page.page->data, page.page->length, nullptr, nullptr);
        std::string text = script(readable_script);
        const char *cursor = text.c_str();
        list = parse_script_step(&cursor);
        if (forms)
            template_for_each(list, apply_template_entry, forms);
    }
    ~FilledForm()
    {
        free_forms(forms);
        template_free(list);
    }
    FilledForm(const FilledForm &) = delete;
    FilledForm &operator=(const FilledForm &) = delete;

    // data - build_form_data of the form, or "(none)".
    std::string data() { return forms ? htmltest::owned(build_form_data(forms)) : "(no form)"; }
};

} // namespace uamtest

#endif /* FV_UAM_TEST_H */
