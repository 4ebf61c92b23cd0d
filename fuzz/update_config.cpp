// The log configuration document from the service, any bytes: the readers
// never look past the host's length, and the store ends in a sound state.
#include "connect/diag/diag.h"
#include "connect/log/log.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy without a terminator, as a host may pass it.
    char *doc = static_cast<char *>(malloc(size ? size : 1));
    if (size)
        memcpy(doc, data, size);
    config_update(doc, static_cast<int>(size));
    free(doc);

    // Whatever it said, the buffers agree with the switch.
    if (corelog_is_on() != corelog_exists(CORELOG_DEBUG))
        abort();
    eprintf("fuzz line\n");
    config_apply(nullptr, 0);
    config_apply(nullptr, 0);
    if (corelog_is_on() || corelog_exists(CORELOG_DEBUG))
        abort();
    return 0;
}
