// Fuzz target: the login form filled from a script and its form data
// built, over fuzzed pages and scripts. The input is a script, a NUL and a
// page; without a NUL it is the page, filled with a few fixed scripts.
#include "fuzz/fuzz_util.h"
#include "connect/html/html.h"
#include "connect/uam/uam.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// The bytes url_escape writes and the separators between fields.
static bool form_data_byte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           strchr("-._~+%&=", c) != nullptr;
}

static void fill_and_build(html_form *forms, const char *script)
{
    const char *cursor = script;
    while (*cursor) {
        template_entry *list = parse_script_step(&cursor);
        for (html_form *f = forms; f; f = f->next) {
            int matches = template_for_each(list, entry_matches_form, f);
            check(matches == 0 || matches == 1);
            template_for_each(list, apply_template_entry, f);
            char *data = build_form_data(f);
            if (data) {
                for (const char *p = data; *p; p++)
                    check(form_data_byte(*p));
                // Building again sends the same: the choices are made.
                char *again = build_form_data(f);
                check(!again || strcmp(again, data) == 0);
                fv_free(again);
            }
            fv_free(data);
        }
        template_free(list);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const fixed[] = {
        "user=u\x01pass=p a&b",
        "x=3,4\x01-promo=\x01+lang=en\x01plan=b\x01agree=on",
        "username=\x01password=\x01|\x01go=1,2\x01=\x01",
    };
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, '\0', size));
    const size_t page_start = nul ? static_cast<size_t>(nul - data) + 1 : 0;
    http_page *page = fuzz_page(data + page_start, size - page_start);
    if (!page)
        return 0;
    const char *scripts[3];
    size_t num = 0;
    if (nul)
        scripts[num++] = reinterpret_cast<const char *>(data);
    else
        for (const char *s : fixed)
            scripts[num++] = s;
    for (size_t i = 0; i < num; i++) {
        html_form *forms = parse_html(page->data, page->length, nullptr, nullptr);
        fill_and_build(forms, scripts[i]);
        free_forms(forms);
    }
    http_page_free(page);
    return 0;
}
