/*
 * fuzz_util.h - what the fuzz targets share: a check that stops the run,
 * and the page a request leaves behind, holding a copy of the input.
 */
#ifndef FV_FUZZ_UTIL_H
#define FV_FUZZ_UTIL_H

#include "base/constants.h"
#include "connect/http/http.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* check - a property that must hold; the fuzzer reports the input. */
static inline void check(bool ok)
{
    if (!ok)
        abort();
}

/* fuzz_page - a page of exactly the input's size plus the NUL (at most the
 * FV_PAGE_CAPACITY - 1 bytes the session's page holds), as a request leaves it; none when
 * memory runs out. Released with http_page_free. */
static inline struct http_page *fuzz_page(const uint8_t *data, size_t size)
{
    if (size > FV_PAGE_CAPACITY - 1)
        size = FV_PAGE_CAPACITY - 1;
    struct http_page *page = http_page_new(static_cast<uint32_t>(size + 1));
    if (!page)
        return nullptr;
    if (size)
        memcpy(page->data, data, size);
    page->length = static_cast<uint32_t>(size);
    return page;
}

#endif /* FV_FUZZ_UTIL_H */
