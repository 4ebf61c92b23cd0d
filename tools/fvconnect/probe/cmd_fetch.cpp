// fvconnect fetch: what a hotspot answers the device. One HTTP handle and
// one page, as a session has them, for all the URLs in order, so cookies
// carry from one to the next.
#include "tools/fvconnect/fvconnect.h"

#include "base/constants.h"
#include "connect/http/http.h"
#include "connect/service/service.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <vector>

#define FETCH_MAX_HEADERS 64
#define FETCH_HEADER_LINE_MAX (HTTP_HEADER_LINE_SIZE - 1)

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

// has_line_break - a CR or LF would end the header line early and start
// another the user did not write.
static int has_line_break(const char *text)
{
    return strpbrk(text, "\r\n") != nullptr;
}

static void print_block(int result, const struct http_page *page)
{
    char words[64];
    printf("result %s\n", fvc_transport_text(result, words));
    // A failed fetch has no answer: the page's status is the last one's.
    printf("status %u\n", result == 0 ? static_cast<unsigned>(page->status) : 0u);
    if (page->url) {
        fputs("url ", stdout);
        fvc_print_escaped(stdout, page->url);
        putchar('\n');
    }
    if (page->location) {
        fputs("location ", stdout);
        fvc_print_escaped(stdout, page->location);
        putchar('\n');
    }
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
            if (has_line_break(content_type))
                return fvc_usage_error("fetch: --content-type must not hold a line break (CR or LF)");
        } else if (strcmp(a, "--header") == 0 && i + 1 < argc) {
            if (header_count == FETCH_MAX_HEADERS)
                return fvc_usage_error("fetch: at most %d headers", FETCH_MAX_HEADERS);
            char *text = argv[++i];
            if (has_line_break(text))
                return fvc_usage_error("fetch: a --header must not hold a line break (CR or LF)");
            struct http_header *h = &headers[header_count];
            if (split_header(text, h) != 0)
                return fvc_usage_error("fetch: a header is written 'Name: value'");
            // The transport would leave it out of a GET, or cut the line.
            if (strcasecmp(h->name, "Content-Type") == 0)
                return fvc_usage_error("fetch: a GET sends no Content-Type; --content-type goes "
                                       "with --post");
            if (strlen(h->name) + 2 + strlen(h->value) > FETCH_HEADER_LINE_MAX)
                return fvc_usage_error("fetch: a header line is at most %d characters",
                                       FETCH_HEADER_LINE_MAX);
            header_count++;
        } else if (fvc_option_anonymous(a)) {
            continue;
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
        // The page holds capacity - 1 body bytes: a longer body stops there.
        if (page->length == FV_PAGE_CAPACITY - 1) {
            fputs("fvconnect: fetch: the body of ", stderr);
            fvc_print_escaped(stderr, url);
            fprintf(stderr, " fills the page (%u bytes); the device reads no more of it\n",
                    FV_PAGE_CAPACITY - 1);
        }
    }
    if (show_body) {
        putchar('\n');
        fwrite(page->data, 1, page->length, stdout);
    }
    http_page_free(page);
    http_close(handle);
    return all_ok ? 0 : 1;
}
