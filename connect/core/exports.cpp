// The small exports that no other folder owns.
#include "connect/core/core.h"

#include "platform/system/system.h"

#include <string.h>

extern "C" DEZ_EXPORT void Free(void *ptr)
{
    fv_free(ptr);
}

extern "C" DEZ_EXPORT int StrLen(const char *text)
{
    return static_cast<int>(strlen(text));
}

extern "C" DEZ_EXPORT int Internal(void)
{
    return 0;
}
