// Fuzz target: the tolerant Base64 decoder over arbitrary bytes. Whatever
// it accepts must survive encoding and decoding again unchanged.
#include "connect/crypto/crypto.h"

#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t len = 0;
    uint8_t *bytes = b64_decode(reinterpret_cast<const char *>(data), size, &len);
    if (!bytes)
        return 0;
    if (len > size)
        abort();

    size_t text_len = 0;
    char *text = b64_encode(bytes, len, &text_len);
    if (!text || strlen(text) != text_len)
        abort();
    size_t again_len = 0;
    uint8_t *again = b64_decode(text, text_len, &again_len);
    if (!again || again_len != len || (len && memcmp(again, bytes, len) != 0))
        abort();

    fv_free(again);
    fv_free(text);
    fv_free(bytes);
    return 0;
}
