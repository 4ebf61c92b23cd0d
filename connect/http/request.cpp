// The request layer: GET and POST into the session's page, with the marker
// header on every request and both ends of the exchange in the debug log.
#include "connect/http/http.h"

#include "connect/log/log.h"
#include "platform/system/system.h"

// terminate - cuts the body to leave room for its NUL and writes it.
static void terminate(struct http_page *page)
{
    if (page->length >= page->capacity)
        page->length = page->capacity - 1;
    page->data[page->length] = '\0';
}

int http_get_quiet(struct http_handle *handle, const char *url, struct http_page *page,
                   int follow, int close, int ignore_cert, const struct http_header_list *headers)
{
    uint32_t count = headers ? headers->count : 0;
    // The pointers are copied, not the texts.
    struct http_header *items =
        static_cast<http_header *>(fv_calloc(static_cast<size_t>(count) + 1, sizeof(*items)));
    if (!items)
        return -1;
    for (uint32_t i = 0; i < count; i++)
        items[i] = headers->items[i];
    items[count] = {"X-FV-FVNET", "YES"};
    struct http_header_list list = {count + 1, items};

    int ret = wininet_get(handle, url, page, follow, close, ignore_cert, &list);
    terminate(page);
    fv_free(items);
    return ret;
}

int http_get(struct http_handle *handle, const char *url, struct http_page *page, int follow,
             int close, int ignore_cert, const struct http_header_list *headers)
{
    eprintf("HTTP GET: %s (%s,%s,%s)\n", url ? url : "", follow ? "FOLLOW" : "NO_FOLLOW",
            close ? "CLOSE" : "NO_CLOSE", ignore_cert ? "IGNORE_CERT" : "NO_IGNORE_CERT");
    int ret = http_get_quiet(handle, url, page, follow, close, ignore_cert, headers);
    if (!follow && page->location)
        eprintf("HTTP RECV LOCATION HDR: %s\n", page->location);
    eprintf("HTTP RECV %d BYTES:\n%s\n", static_cast<int>(page->length), page->data);
    return ret;
}

int http_post(struct http_handle *handle, struct http_page *page, const char *url,
              const char *body, int follow, int ignore_cert, const char *content_type)
{
    eprintf("HTTP POST: %s (%s,%s)\n", url ? url : "", follow ? "FOLLOW" : "NO_FOLLOW",
            ignore_cert ? "IGNORE_CERT" : "NO_IGNORE_CERT");
    const struct http_header items[2] = {
        {"Content-Type", content_type ? content_type : "application/x-www-form-urlencoded"},
        {"X-FV-FVNET", "YES"},
    };
    const struct http_header_list list = {2, items};
    // A POST without a body text still is one: an empty body.
    int ret = wininet_post(handle, page, url, body ? body : "", follow, ignore_cert, &list);
    terminate(page);
    eprintf("HTTP RECV %d BYTES:\n%s\n", static_cast<int>(page->length), page->data);
    return ret;
}
