// Fuzz target: the attribute scanner with every callback of the library,
// and the comment skipper, over any bytes as the inside of one tag.
#include "connect/html/html.h"
#include "fuzz/fuzz_util.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

struct bounds {
    const char *start, *end;
    const char *last_name; // attributes come in order
    size_t count;
};

// Each reported name and value lies inside the scanned range, after the
// one before.
static void within(void *context, const char *name, size_t name_len, const char *value,
                   size_t value_len)
{
    bounds *b = static_cast<bounds *>(context);
    check(name >= b->start && name + name_len <= b->end);
    check(value >= b->start && value + value_len <= b->end);
    check(value_len == 0 || value >= name + name_len);
    check(!b->last_name || name > b->last_name);
    b->last_name = name;
    b->count++;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = static_cast<char *>(malloc(size + 1));
    if (!text)
        return 0;
    memcpy(text, data, size);
    text[size] = '\0';
    const char *end = text + size;

    bounds b = {text, end, nullptr, 0};
    const char *after = scan_attributes(within, &b, text, end);
    check(after > text || (size == 0 && after == end));
    check(after <= end);
    check(after == end || after[-1] == '>');
    // A tag whose '>' is found ends there: no '>' before it outside the
    // scan.
    const char *gt = static_cast<const char *>(memchr(text, '>', size));
    check(gt ? after == gt + 1 : after == end);

    html_form form = {};
    scan_attributes(form_attribute, &form, text, end);
    html_input_attrs attrs = {};
    scan_attributes(input_attribute, &attrs, text, end);
    html_input *input = html_input_new(attrs.name, attrs.name_len, attrs.type, attrs.type_len);
    html_meta meta = {nullptr, nullptr};
    scan_attributes(meta_attribute, &meta, text, end);
    char *href = nullptr, *src = nullptr;
    scan_attributes(href_attribute, &href, text, end);
    scan_attributes(src_attribute, &src, text, end);
    char id[8] = "", notify[8] = "";
    scan_attributes(alive_id_attribute, id, text, end);
    scan_attributes(alive_notify_attribute, notify, text, end);
    check(strlen(id) <= 7 && strlen(notify) <= 7);

    fv_free(form.action);
    fv_free(form.name);
    fv_free(form.id);
    free_inputs(input);
    fv_free(meta.content);
    fv_free(meta.http_equiv);
    fv_free(href);
    fv_free(src);

    const char *close = skip_comment(text, end);
    check(close == text || (close > text && close < end && *close == '>'));
    free(text);
    return 0;
}
