// REGISTRY_SZ data from and to the library's 8-bit texts, as the handset's
// stores widen and narrow them: one UTF-16 unit per byte.
#include "platform/registry/registry.h"

#include "platform/system/system.h"

#include <string.h>

uint8_t *reg_widen(const char *text, uint32_t *len)
{
    size_t n = strlen(text);
    if (n >= (UINT32_MAX / 2) - 1)
        return nullptr;
    uint32_t size = static_cast<uint32_t>((n + 1) * 2);
    uint8_t *out = static_cast<uint8_t *>(fv_malloc(size));
    if (!out)
        return nullptr;
    for (size_t i = 0; i <= n; i++) {
        out[i * 2] = static_cast<uint8_t>(text[i]);
        out[i * 2 + 1] = 0;
    }
    *len = size;
    return out;
}

char *reg_narrow(const void *data, uint32_t len)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    size_t units = len / 2, n = 0;
    while (n < units && (p[n * 2] | p[n * 2 + 1]))
        n++;
    char *out = static_cast<char *>(fv_malloc(n + 1));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < n; i++)
        out[i] = static_cast<char>(p[i * 2]);
    out[n] = '\0';
    return out;
}
