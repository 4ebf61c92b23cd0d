// Fuzz target: the form parser with the title and heading, over any bytes
// as a page body. The input is copied into a page of its own size plus the
// NUL, as a request leaves the session's page.
#include "connect/html/html.h"
#include "connect/http/http.h"
#include "fuzz/fuzz_util.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static bool type_is(const html_input *in, const char *lit, size_t len)
{
    return in->type && html_equals(in->type, strlen(in->type), lit, len);
}

// Every text the parser keeps came out of the page (entity decoding only
// shrinks), and the model's own rules hold.
static void check_forms(const html_form *forms, size_t size)
{
    for (const html_form *f = forms; f; f = f->next) {
        check(f->method >= HTML_METHOD_NONE && f->method <= HTML_METHOD_POST);
        check(!f->action || strlen(f->action) <= size);
        check(!f->name || strlen(f->name) <= size);
        check(!f->id || strlen(f->id) <= size);
        for (const html_input *in = f->inputs; in; in = in->next) {
            check(in->name || type_is(in, "image", 5));
            check(!type_is(in, "button", 6) && !type_is(in, "reset", 5));
            check(!in->escaped_name && !in->escaped_value && !in->from_cred);
            check(in->checked == 0 || in->checked == 1);
            if (type_is(in, "text", 4) || type_is(in, "password", 8) ||
                type_is(in, "hidden", 6) || type_is(in, "checkbox", 8))
                check(in->value != nullptr);
            check(!in->name || strlen(in->name) <= size);
            check(!in->value || strlen(in->value) <= size);
            check(!in->type || strlen(in->type) <= size);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    http_page *page = fuzz_page(data, size);
    if (!page)
        return 0;
    size = page->length;

    char *title = nullptr, *heading = nullptr;
    html_form *forms = parse_html(page->data, page->length, &title, &heading);
    check(!title || strlen(title) <= size);
    check(!heading || strlen(heading) <= size);
    check_forms(forms, size);
    free_forms(forms);
    fv_free(title);
    fv_free(heading);
    http_page_free(page);
    return 0;
}
