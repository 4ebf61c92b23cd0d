// Fuzz target: the link and frame finders over any bytes as a page body,
// with a few fixed fragments and one from the input: up to 24 bytes before
// its first line feed (without a line feed there, none).
#include "connect/html/html.h"
#include "connect/http/http.h"
#include "fuzz/fuzz_util.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// What is found holds the fragment and came out of the page.
static void check_found(char *found, const char *fragment, size_t page_len)
{
    if (found) {
        check(strstr(found, fragment) != nullptr);
        check(strlen(found) <= page_len);
    }
    fv_free(found);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    http_page *page = fuzz_page(data, size);
    if (!page)
        return 0;
    size = page->length;
    page->url = fv_strdup("http://gw.test/portal/");

    char own[25];
    const char *fragments[] = {"login", "auth", "", "?", "html", own};
    size_t num = sizeof(fragments) / sizeof(fragments[0]) - 1;
    const char *nl = static_cast<const char *>(memchr(page->data, '\n', size < 25 ? size : 25));
    if (nl) {
        size_t n = static_cast<size_t>(nl - page->data);
        memcpy(own, page->data, n);
        own[n] = '\0';
        num++;
    }
    for (size_t i = 0; i < num; i++) {
        check_found(find_href_fragment(page, fragments[i]), fragments[i], size);
        check_found(find_frame_fragment(page, fragments[i]), fragments[i], size);
    }
    http_page_free(page);
    return 0;
}
