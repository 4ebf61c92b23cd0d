// Fuzz target: the message answer reader over any bytes, for both kinds.
// A value comes only from an answer that begins with "<message", and is
// never longer than the answer.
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
    const bool is_message = page->length >= 8 && memcmp(page->data, "<message", 8) == 0;
    for (int kind = MESSAGE_TEXT; kind <= MESSAGE_URL; kind++) {
        char *value = message_answer(page->data, page->length, kind);
        check(!value || (is_message && strlen(value) <= page->length));
        fv_free(value);
    }
    http_page_free(page);
    return 0;
}
