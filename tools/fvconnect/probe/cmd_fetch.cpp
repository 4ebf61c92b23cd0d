// fvconnect fetch: what a hotspot answers the device. One HTTP handle and
// one page, as a session has them, for all the URLs in order, so cookies
// carry from one to the next.
#include "tools/fvconnect/fvconnect.h"

#include "base/constants.h"
#include "connect/http/http.h"
#include "connect/service/service.h"

#include <stdio.h>
#include <string.h>
#include <vector>

#define FETCH_MAX_HEADERS 64

// split_header - "Name: value" into its two texts (in place).
static int split_header(char *text, struct http_header *h)
{
    char *colon = strchr(text, ':');
    if (!colon || colon == text)
        return -1;
    *colon = '\0';
    const char *value = colon + 1;
    while (*value == ' ' || *value == '\t')
        value++;
    h->name = text;
    h->value = value;
    return 0;
}

static void print_block(int result, const struct http_page *page)
{
    printf("result %d\n", result);
    printf("status %u\n", static_cast<unsigned>(page->status));
    if (page->url)
        printf("url %s\n", page->url);
    if (page->location)
        printf("location %s\n", page->location);
    printf("length %u\n", static_cast<unsigned>(page->length));
}

int cmd_fetch(int argc, char **argv)
{
    std::vector<const char *> urls;
    struct http_header headers[FETCH_MAX_HEADERS];
    uint32_t header_count = 0;
    const char *post = nullptr, *content_type = nullptr;
    int follow = 0, close = 0, ignore_cert = 0, show_body = 0;

    for (int i = 0; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--post") == 0 && i + 1 < argc) {
            post = argv[++i];
        } else if (strcmp(a, "--content-type") == 0 && i + 1 < argc) {
            content_type = argv[++i];
        } else if (strcmp(a, "--header") == 0 && i + 1 < argc) {
            if (header_count == FETCH_MAX_HEADERS)
                return fvc_usage_error("fetch: at most %d headers", FETCH_MAX_HEADERS);
            if (split_header(argv[++i], &headers[header_count]) != 0)
                return fvc_usage_error("fetch: a header is written 'Name: value'");
            header_count++;
        } else if (strcmp(a, "--follow") == 0) {
            follow = 1;
        } else if (strcmp(a, "--close") == 0) {
            close = 1;
        } else if (strcmp(a, "--ignore-cert") == 0) {
            ignore_cert = 1;
        } else if (strcmp(a, "--body") == 0) {
            show_body = 1;
        } else if (strncmp(a, "--", 2) == 0) {
            return fvc_usage_error("fetch: unknown or incomplete option '%s'", a);
        } else {
            urls.push_back(a);
        }
    }
    if (urls.empty())
        return fvc_usage_error("usage: fetch URL... [--post BODY] [--content-type TYPE] "
                               "[--follow] [--close] [--ignore-cert] [--header 'Name: value']... "
                               "[--body]");
    // A POST carries only its content type, and never "Connection: Close".
    if (post && (header_count || close))
        return fvc_usage_error("fetch: --header and --close are for GET; a POST sends only "
                               "its content type");
    if (content_type && !post)
        return fvc_usage_error("fetch: --content-type goes with --post");

    struct http_handle *handle = http_init("Linux", FV_ANONYMOUS_UUID);
    if (!handle) {
        fprintf(stderr, "fvconnect: the HTTP client could not start\n");
        return 1;
    }
    struct http_page *page = http_page_new(FV_PAGE_CAPACITY);
    if (!page) {
        http_close(handle);
        fprintf(stderr, "fvconnect: no memory for the page\n");
        return 1;
    }
    const struct http_header_list list = {header_count, headers};
    int all_ok = 1;
    for (const char *url : urls) {
        int result = post ? http_post(handle, page, url, post, follow, ignore_cert, content_type)
                          : http_get(handle, url, page, follow, close, ignore_cert,
                                     header_count ? &list : nullptr);
        all_ok &= result == 0;
        print_block(result, page);
    }
    if (show_body) {
        putchar('\n');
        fwrite(page->data, 1, page->length, stdout);
    }
    fflush(stdout);
    http_page_free(page);
    http_close(handle);
    return all_ok ? 0 : 1;
}
