// Fuzz target: the TXT completion handler over arbitrary DNS messages, as
// c-ares hands them over. What it stores is a text no longer than the
// message; reading never leaves the message (the input is exactly sized).
#include "connect/directory/directory.h"

#include "platform/system/system.h"

#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > INT_MAX)
        return 0;
    char *slot = nullptr;
    // c-ares passes its answer buffer as writable bytes; the handler must
    // not change them.
    uint8_t *msg = static_cast<uint8_t *>(malloc(size ? size : 1));
    if (!msg)
        abort();
    if (size)
        memcpy(msg, data, size);
    txt_answer_handler(&slot, 0, 0, msg, static_cast<int>(size));
    if (slot && strlen(slot) > size)
        abort();
    if (size && memcmp(msg, data, size) != 0)
        abort();
    fv_free(slot);
    free(msg);
    return 0;
}
