// Fuzz target: the registration answer reader over any bytes, with and
// without a place for the URL. The code is one of the four, and an answer
// of no known result gives back no texts.
#include "connect/service/service.h"
#include "fuzz/fuzz_util.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    struct http_page *page = fuzz_page(data, size);
    if (!page)
        return 0;
    for (int with_url = 0; with_url < 2; with_url++) {
        char *message = nullptr, *url = nullptr;
        int code = registration_answer(page->data, page->length, &message, with_url ? &url : nullptr);
        check(code == REG_OK || code == REG_PENDING || code == REG_ERROR || code == REGISTER_FAILED);
        check(code != REGISTER_FAILED || (!message && !url));
        check(with_url || !url);
        check(!message || strlen(message) <= page->length);
        check(!url || strlen(url) <= page->length);
        fv_free(message);
        fv_free(url);
    }
    http_page_free(page);
    return 0;
}
