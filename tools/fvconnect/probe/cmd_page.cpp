// fvconnect page: a saved portal page as the device sees it - its title,
// heading, forms with their inputs, and the redirect found - for operators
// who write login scripts.
#include "tools/fvconnect/fvconnect.h"

#include "base/constants.h"
#include "connect/html/html.h"
#include "connect/http/http.h"
#include "platform/system/system.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

// The session's page: FV_PAGE_CAPACITY - 1 body bytes and the NUL.
static const uint32_t page_capacity = FV_PAGE_CAPACITY;

// utf8_length - the length of the well-formed UTF-8 sequence at p (of n
// bytes available), or 0 when it is not one.
static size_t utf8_length(const unsigned char *p, size_t n, size_t *valid_prefix)
{
    unsigned char c = p[0];
    size_t len;
    unsigned char lo = 0x80, hi = 0xbf;

    *valid_prefix = 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xc2 && c <= 0xdf) {
        len = 2;
    } else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        if (c == 0xe0)
            lo = 0xa0; // no overlong forms
        else if (c == 0xed)
            hi = 0x9f; // no surrogates
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        if (c == 0xf0)
            lo = 0x90;
        else if (c == 0xf4)
            hi = 0x8f; // nothing above U+10FFFF
    } else {
        return 0;
    }
    size_t i = 1;
    for (; i < len && i < n; i++) {
        unsigned char b = p[i];
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xbf))
            break;
    }
    *valid_prefix = i;
    return i == len ? len : 0;
}

// json_string - text as a JSON string; bytes that are no UTF-8 become
// U+FFFD, one for each maximal ill-formed part (as decoders commonly do).
static std::string json_string(const char *text)
{
    if (!text)
        return "null";
    std::string out = "\"";
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    size_t n = strlen(text);
    for (size_t i = 0; i < n;) {
        size_t prefix = 0, len = utf8_length(p + i, n - i, &prefix);
        if (len == 0) {
            out += "\xef\xbf\xbd";
            i += prefix ? prefix : 1;
            continue;
        }
        unsigned char c = p[i];
        if (len > 1) {
            out.append(text + i, len);
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
        i += len;
    }
    out += '"';
    return out;
}

static const char *method_name(int method)
{
    switch (method) {
    case HTML_METHOD_GET:
        return "GET";
    case HTML_METHOD_POST:
        return "POST";
    default:
        return "none";
    }
}

// The text output quotes texts the way JSON does, so that white space and
// odd bytes stay visible; an absent text is "none".
static std::string shown(const char *text)
{
    return text ? json_string(text) : "none";
}

static void print_text(const char *title, const char *heading, const html_form *forms,
                       const char *redirect, bool refresh, long delay)
{
    printf("title: %s\n", shown(title).c_str());
    printf("heading: %s\n", shown(heading).c_str());
    int index = 0;
    for (const html_form *f = forms; f; f = f->next, index++) {
        printf("form %d: name=%s id=%s action=%s method=%s\n", index, shown(f->name).c_str(),
               shown(f->id).c_str(), shown(f->action).c_str(), method_name(f->method));
        for (const html_input *in = f->inputs; in; in = in->next)
            printf("  input type=%s name=%s value=%s%s\n", shown(in->type).c_str(),
                   shown(in->name).c_str(), shown(in->value).c_str(),
                   in->checked ? " checked" : "");
    }
    if (!forms)
        printf("forms: none\n");
    if (!redirect)
        printf("redirect: none\n");
    else if (refresh)
        printf("redirect: %s (meta refresh, delay %ld s)\n", shown(redirect).c_str(), delay);
    else
        printf("redirect: %s\n", shown(redirect).c_str());
}

static void print_json(const char *title, const char *heading, const html_form *forms,
                       const char *redirect, bool refresh, long delay)
{
    std::string out = "{\"title\": " + json_string(title) +
                      ", \"heading\": " + json_string(heading) + ", \"forms\": [";
    for (const html_form *f = forms; f; f = f->next) {
        if (f != forms)
            out += ", ";
        out += "{\"name\": " + json_string(f->name) + ", \"id\": " + json_string(f->id) +
               ", \"action\": " + json_string(f->action) +
               ", \"method\": " + std::to_string(f->method) + ", \"inputs\": [";
        for (const html_input *in = f->inputs; in; in = in->next) {
            if (in != f->inputs)
                out += ", ";
            out += "{\"type\": " + json_string(in->type) + ", \"name\": " +
                   json_string(in->name) + ", \"value\": " + json_string(in->value) +
                   ", \"checked\": " + (in->checked ? "true" : "false") + "}";
        }
        out += "]}";
    }
    out += "], \"redirect\": " + json_string(redirect) + ", \"delay\": " +
           (redirect && refresh ? std::to_string(delay) : std::string("null")) + "}\n";
    fputs(out.c_str(), stdout);
}

// The device never waits here: the delay is shown instead.
static void no_sleep(uint32_t) {}

int cmd_page(int argc, char **argv)
{
    const char *file = nullptr, *url = "http://localhost/";
    bool json = false;
    char *bytes = nullptr;
    size_t len = 0;
    int cut = 0;

    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--url") == 0 && i + 1 < argc)
            url = argv[++i];
        else if (strcmp(argv[i], "--json") == 0)
            json = true;
        else if (fvc_option_anonymous(argv[i]))
            continue;
        else if ((argv[i][0] != '-' || strcmp(argv[i], "-") == 0) && !file)
            file = argv[i];
        else
            return fvc_usage_error("usage: page FILE [--url URL] [--json]");
    }
    if (!file)
        return fvc_usage_error("usage: page FILE [--url URL] [--json]");

    // As the transport fills the page: up to capacity - 1 bytes.
    if (const char *why = fvc_read_input(file, page_capacity - 1, &bytes, &len, &cut)) {
        fprintf(stderr, "fvconnect: page: cannot read %s: %s\n", file, why);
        return 1;
    }
    http_page *page = http_page_new(page_capacity);
    if (!page || !(page->url = fv_strdup(url))) {
        http_page_free(page);
        free(bytes);
        fprintf(stderr, "fvconnect: page: out of memory\n");
        return 1;
    }
    memcpy(page->data, bytes, len + 1);
    page->length = static_cast<uint32_t>(len);
    free(bytes);
    if (cut)
        fprintf(stderr, "fvconnect: page: %s is longer than %u bytes; the device reads only "
                        "the first %u\n",
                file, page_capacity - 1, page_capacity - 1);

    char *title = nullptr, *heading = nullptr, *meta_url = nullptr;
    long delay = 0;
    html_form *forms = parse_html(page->data, page->length, &title, &heading);
    sys_sleep_fn old_sleep = sys_set_sleep(no_sleep);
    char *redirect = find_redirect(page);
    sys_set_sleep(old_sleep);
    // Whether the meta refresh is what gave the redirect (a saved page has
    // no Location header, so it comes first).
    bool refresh = find_meta_refresh(page, &meta_url, &delay) == 0;

    if (json)
        print_json(title, heading, forms, redirect, refresh, delay);
    else
        print_text(title, heading, forms, redirect, refresh, delay);

    fv_free(meta_url);
    fv_free(redirect);
    fv_free(title);
    fv_free(heading);
    free_forms(forms);
    http_page_free(page);
    return 0;
}
