// Fuzz target: the notify answer reader over any bytes, as a request leaves
// them in the page. Only an answer that begins with "<notify" has flags,
// and only the bits of the flag table.
#include "connect/service/service.h"
#include "fuzz/fuzz_util.h"

#include <stdint.h>
#include <string.h>

static const int known_flags = FV_NOTICE_REGISTRATION | FV_NOTICE_PROFILE | FV_NOTICE_MESSAGE |
                               FV_NOTICE_SOFTWARE | FV_NOTICE_LOG | FV_NOTICE_CONFIG |
                               FV_NOTICE_ADS | FV_NOTICE_FOOTPRINT | FV_NOTICE_CACHE |
                               FV_NOTICE_LOCAL_TEMPLATES;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    struct http_page *page = fuzz_page(data, size);
    if (!page)
        return 0;
    int flags = notify_flags(page->data, page->length);
    const bool is_notify = page->length >= 7 && memcmp(page->data, "<notify", 7) == 0;
    check(is_notify ? flags >= 0 && (flags & ~known_flags) == 0 : flags == -1);
    // The log flag needs the log element's opening tag.
    check(!(flags > 0 && (flags & FV_NOTICE_LOG)) || memmem(page->data, page->length, "<log>", 5));
    http_page_free(page);
    return 0;
}
