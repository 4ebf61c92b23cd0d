// The library's one allocator family, over the C allocator, with the fault
// injection that tests use to walk every error path.
#include "platform/system/system.h"

#include <stdlib.h>
#include <string.h>

// Per thread: a test counts and fails the allocations of its own thread,
// and the count costs no atomic operation on the library's hot paths.
static thread_local long alloc_countdown;
static thread_local long alloc_count;

// True when this allocation is the one a test asked to fail.
static bool alloc_should_fail(void)
{
    alloc_count++;
    if (alloc_countdown == 0)
        return false;
    return --alloc_countdown == 0;
}

long fv_alloc_fail_after(long n)
{
    alloc_countdown = n < 0 ? 0 : n;
    long count = alloc_count;
    alloc_count = 0;
    return count;
}

void *fv_malloc(size_t size)
{
    if (alloc_should_fail())
        return nullptr;
    return malloc(size ? size : 1);
}

void *fv_calloc(size_t count, size_t size)
{
    if (alloc_should_fail())
        return nullptr;
    if (count == 0 || size == 0)
        count = size = 1;
    return calloc(count, size);
}

void *fv_realloc(void *ptr, size_t size)
{
    if (alloc_should_fail())
        return nullptr;
    return realloc(ptr, size ? size : 1);
}

void fv_free(void *ptr)
{
    free(ptr);
}

char *fv_strndup(const char *text, size_t len)
{
    if (!text)
        return nullptr;
    size_t n = strnlen(text, len);
    char *copy = static_cast<char *>(fv_malloc(n + 1));
    if (!copy)
        return nullptr;
    memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

char *fv_strdup(const char *text)
{
    return text ? fv_strndup(text, strlen(text)) : nullptr;
}

void *fv_memdup(const void *data, size_t len)
{
    void *copy = fv_malloc(len);
    if (copy && len)
        memcpy(copy, data, len);
    return copy;
}

int fv_set_text(char **field, const char *text)
{
    char *copy = nullptr;
    if (text && !(copy = fv_strdup(text)))
        return -1;
    fv_free(*field);
    *field = copy;
    return 0;
}

void fv_clear_free(void *ptr, size_t len)
{
    if (!ptr)
        return;
    // explicit_bzero is not optimised away as a dead store before free.
    explicit_bzero(ptr, len);
    free(ptr);
}

void fv_str_clear_free(char *text)
{
    if (text)
        fv_clear_free(text, strlen(text));
}
