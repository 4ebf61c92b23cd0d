// Fuzz target: the gateway's messages over any bytes: the block found in
// the input as a page, and the input itself taken as a block, read by every
// reader of the WISPr client.
#include "connect/wispr/wispr.h"
#include "fuzz/fuzz_util.h"

#include <stdint.h>
#include <string.h>

// length_at_most - a text of the record lies within the block it came from
// (entity decoding only shortens).
static bool length_at_most(const char *text, const char *begin, const char *end)
{
    return !text || strlen(text) <= static_cast<size_t>(end - begin);
}

// read_all - every reader over [begin, end), whose NUL is at or after end.
static void read_all(const char *begin, const char *end)
{
    wispr_redirect redirect = {};
    if (wispr_parse_redirect(begin, end, &redirect) == 0) {
        check(length_at_most(redirect.access_procedure, begin, end));
        check(length_at_most(redirect.access_location, begin, end));
        check(length_at_most(redirect.location_name, begin, end));
        check(length_at_most(redirect.login_url, begin, end));
        check(length_at_most(redirect.abort_login_url, begin, end));
    }
    wispr_redirect_clear(&redirect);

    wispr_auth_reply reply = {};
    if (wispr_parse_auth_reply(begin, end, &reply) == 0) {
        check(length_at_most(reply.reply_message, begin, end));
        check(length_at_most(reply.login_results_url, begin, end));
        check(length_at_most(reply.logoff_url, begin, end));
    }
    wispr_auth_reply_clear(&reply);

    wispr_proxy proxy = {};
    if (wispr_parse_proxy(begin, end, &proxy) == 0)
        check(length_at_most(proxy.next_url, begin, end));
    wispr_proxy_clear(&proxy);

    wispr_logoff_reply logoff = {};
    (void)wispr_parse_logoff_reply(begin, end, &logoff);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    http_page *page = fuzz_page(data, size);
    if (!page)
        return 0;
    const char *body = page->data, *body_end = page->data + page->length;

    const char *end = nullptr;
    const char *block = wispr_find_block(body, page->length, &end);
    if (block) {
        check(block > body && block <= body_end);
        check(end >= block && end <= body_end);
        read_all(block, end);
    }
    read_all(body, body_end);
    http_page_free(page);
    return 0;
}
