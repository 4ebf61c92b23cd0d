// The page that every request of a session fills, and the shared text of a
// result code.
#include "connect/http/http.h"

#include "platform/system/system.h"

#include <stdio.h>
#include <string.h>

struct http_page *http_page_new(uint32_t capacity)
{
    // The terminator after the body needs one byte at least.
    if (capacity == 0)
        return nullptr;
    struct http_page *page = static_cast<http_page *>(fv_calloc(1, sizeof(*page)));
    if (!page)
        return nullptr;
    page->data = static_cast<char *>(fv_calloc(capacity, 1));
    if (!page->data) {
        fv_free(page);
        return nullptr;
    }
    page->capacity = capacity;
    return page;
}

void http_page_free(struct http_page *page)
{
    if (!page)
        return;
    fv_free(page->data);
    fv_free(page->url);
    fv_free(page->location);
    fv_free(page);
}

void http_page_reset(struct http_page *page)
{
    fv_free(page->url);
    fv_free(page->location);
    page->url = nullptr;
    page->location = nullptr;
    page->length = 0;
    memset(page->data, 0, page->capacity);
}

char *http_page_body(struct http_page *page, uint32_t *length)
{
    if (!length)
        return nullptr;
    *length = page->length;
    return page->data;
}

const char *http_page_url(const struct http_page *page)
{
    return page->url;
}

const char *http_error_text(int code)
{
    static thread_local char text[16];
    memset(text, 0, sizeof(text));
    snprintf(text, sizeof(text), "%d", code);
    return text;
}
