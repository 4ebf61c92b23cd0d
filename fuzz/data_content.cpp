// Fuzz target: the get-data answer reader. The input as an answer gives
// at most the bytes its Base64 can hold; the input as data, put in a
// content element the way the service returns it, comes back exactly.
#include "connect/crypto/crypto.h"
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
    uint32_t count = 0;
    uint8_t *bytes = data_content(page->data, page->length, &count);
    check(bytes ? count <= page->length * 3 / 4 : count == 0);
    fv_free(bytes);
    http_page_free(page);

    // The round trip: the device's own encoding, lines and all.
    if (size > 65536)
        return 0;
    size_t b64_len = 0;
    char *b64 = b64_encode(data, size, &b64_len);
    if (!b64)
        return 0;
    char *answer = nullptr;
    int len = alloc_printf(&answer, "<data name=\"x\"><content>%s</content></data>", b64);
    fv_free(b64);
    if (len < 0)
        return 0;
    bytes = data_content(answer, static_cast<uint32_t>(len), &count);
    check(bytes && count == size && (size == 0 || memcmp(bytes, data, size) == 0));
    fv_free(bytes);
    fv_free(answer);
    return 0;
}
