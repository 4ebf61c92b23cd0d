// The "none" backend of the HTTP client: every call fails cleanly with
// INET_ERROR_NOT_SUPPORTED. The starting point of a new port.
#include "platform/inet/inet.h"

// Calls that would do work go through one helper, which records the error for the calling thread
// and yields the failure result, so the reason must be read with inet_last_error on that same
// thread.
static thread_local uint32_t last_error;

static int fail(void)
{
    last_error = INET_ERROR_NOT_SUPPORTED;
    return 0;
}

inet_handle *inet_open(const inet_char *, uint32_t, const inet_char *, const inet_char *, uint32_t)
{
    fail();
    return nullptr;
}

int inet_set_option(inet_handle *, uint32_t, const void *, uint32_t)
{
    return fail();
}

// Output arguments stay unwritten here, so only the result tells the caller that they hold
// nothing.
int inet_query_option(inet_handle *, uint32_t, void *, uint32_t *)
{
    return fail();
}

int inet_crack_url(const inet_char *, uint32_t, struct inet_url_parts *)
{
    return fail();
}

inet_handle *inet_connect(inet_handle *, const inet_char *, uint16_t, const inet_char *,
                          const inet_char *, uint32_t, uint32_t)
{
    fail();
    return nullptr;
}

inet_handle *inet_open_request(inet_handle *, const inet_char *, const inet_char *,
                               const inet_char *, const inet_char *, const inet_char *const *,
                               uint32_t)
{
    fail();
    return nullptr;
}

int inet_send_request(inet_handle *, const inet_char *, uint32_t, const void *, uint32_t)
{
    return fail();
}

int inet_query_info(inet_handle *, uint32_t, void *, uint32_t *)
{
    return fail();
}

int inet_query_data_available(inet_handle *, uint32_t *)
{
    return fail();
}

int inet_read_file(inet_handle *, void *, uint32_t, uint32_t *read)
{
    // The count is cleared despite the failure, so a loop that watches only the count sees no
    // data.
    if (read)
        *read = 0;
    return fail();
}

int inet_close_handle(inet_handle *)
{
    return fail();
}

// Reading does not reset the code; it is 0 until this thread's first failed call.
uint32_t inet_last_error(void)
{
    return last_error;
}

// No call here hands out memory, so there is nothing to release.
void inet_free(void *)
{
}
