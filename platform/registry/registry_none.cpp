// The "none" backend: there is no registry; every call fails cleanly.
#include "platform/registry/registry.h"

// Each call that would need a stored key or value returns REGISTRY_ERROR_NOT_SUPPORTED, and
// opening or creating a key also nulls the caller's handle, so ignoring the result leaves no stray
// pointer. No state is kept, so calls may come in any order.
long reg_open_key(const char *, reg_key **out)
{
    if (out)
        *out = nullptr;
    return REGISTRY_ERROR_NOT_SUPPORTED;
}

long reg_create_key(const char *, reg_key **out, uint32_t *)
{
    if (out)
        *out = nullptr;
    return REGISTRY_ERROR_NOT_SUPPORTED;
}

long reg_query_value(reg_key *, const char *, uint32_t *, void *, uint32_t *)
{
    return REGISTRY_ERROR_NOT_SUPPORTED;
}

long reg_set_value(reg_key *, const char *, uint32_t, const void *, uint32_t)
{
    return REGISTRY_ERROR_NOT_SUPPORTED;
}

long reg_enum_value(reg_key *, uint32_t, char *, uint32_t *, uint32_t *, void *, uint32_t *)
{
    return REGISTRY_ERROR_NOT_SUPPORTED;
}

long reg_enum_key(reg_key *, uint32_t, char *, uint32_t *)
{
    return REGISTRY_ERROR_NOT_SUPPORTED;
}

long reg_delete_value(reg_key *, const char *)
{
    return REGISTRY_ERROR_NOT_SUPPORTED;
}

long reg_delete_key(const char *)
{
    return REGISTRY_ERROR_NOT_SUPPORTED;
}

// Succeeds for any handle, null included, so cleanup paths can close unconditionally.
long reg_close_key(reg_key *)
{
    return REGISTRY_ERROR_SUCCESS;
}

void reg_reset(void)
{
}
