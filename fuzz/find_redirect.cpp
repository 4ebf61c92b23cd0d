// Fuzz target: redirect discovery over any bytes. Before the first NUL
// byte of the input stands the Location header (none without a NUL); the
// rest is the page body. The page's URL is picked by the input's length.
// Sleeping is replaced, so a meta refresh never waits.
#include "connect/html/html.h"
#include "connect/http/http.h"
#include "fuzz/fuzz_util.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static void no_sleep(uint32_t) {}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    sys_set_sleep(no_sleep);
    return 0;
}

static const char *const page_urls[] = {
    "http://gw.test/portal/index.html?x=1",
    "https://h",
    "http://u:p@h:81/d1/d2/#f",
};

// Every address found is absolute, under the page's scheme when relative.
static void check_url(char *url)
{
    check(!url || is_relative_url(url) == 0);
    fv_free(url);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    const uint8_t *body = nul ? nul + 1 : data;
    size_t body_len = size - static_cast<size_t>(body - data);

    http_page *page = fuzz_page(body, body_len);
    if (!page)
        return 0;
    page->url = fv_strdup(page_urls[size % (sizeof(page_urls) / sizeof(page_urls[0]))]);
    if (nul)
        page->location = fv_strndup(reinterpret_cast<const char *>(data),
                                    static_cast<size_t>(nul - data));

    // The header once, then the text.
    check_url(find_redirect(page));
    check(page->location == nullptr);
    check_url(find_redirect(page));

    char *url = nullptr;
    long delay = 0;
    if (find_meta_refresh(page, &url, &delay) == 0)
        check(delay < 20);
    else
        check(url == nullptr);
    check_url(url);
    static const char *const keywords[] = {"document.location", "window.location",
                                           "location.href", "location.replace("};
    for (const char *keyword : keywords)
        check_url(find_script_redirect(page, keyword));
    http_page_free(page);
    return 0;
}
