// Fuzz target: the URL utilities. The input holds up to four texts
// separated by NUL bytes: a page URL, a reference, a domain list and a text
// to escape (a missing one is empty; the domain list is absent when the
// input has fewer than three parts).
#include "connect/html/html.h"
#include "fuzz/fuzz_util.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The escaped text decodes back to the text and holds only safe bytes.
static void check_escape(const char *text)
{
    char *escaped = url_escape(text);
    check(escaped != nullptr);
    const char *t = text;
    for (const char *p = escaped; *p; p++, t++) {
        if (*p == '+') {
            check(*t == ' ');
        } else if (*p == '%') {
            int hi = hex_value(p[1]), lo = hex_value(hi < 0 ? '\0' : p[2]);
            check(hi >= 0 && lo >= 0);
            check(static_cast<unsigned char>(*t) == hi * 16 + lo);
            p += 2;
        } else {
            check(strchr("-._~", *p) || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                  (*p >= '0' && *p <= '9'));
            check(*p == *t);
        }
    }
    check(*t == '\0');
    fv_free(escaped);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *copy = static_cast<char *>(malloc(size + 1));
    if (!copy)
        return 0;
    memcpy(copy, data, size);
    copy[size] = '\0';
    const char *parts[4] = {"", "", nullptr, ""};
    const char *p = copy, *end = copy + size;
    for (int i = 0; i < 4 && p <= end; i++) {
        parts[i] = p;
        p += strlen(p) + 1;
    }
    const char *page = parts[0], *ref = parts[1], *domains = parts[2], *text = parts[3];

    (void)is_relative_url(ref);
    fv_free(absolute_url(page, ref));
    fv_free(full_url(page, ref));
    char *host = url_host(page);
    check(!host || strlen(host) <= strlen(page));
    fv_free(host);
    int allowed = check_auth_domain(page, domains);
    check(allowed == 0 || allowed == -1);
    check(!domains || allowed == -1 || strncmp(page, "https://", 8) == 0);
    check_escape(text);
    check_escape(page);
    free(copy);
    return 0;
}
