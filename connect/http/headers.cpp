// The header block of a request: one text of "Name: value\r\n" lines with
// the limits the platform call was made for.
#include "connect/http/http.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

// append - as much of text as the block's 255 characters allow.
static size_t append(char *out, size_t len, const char *text)
{
    size_t room = HTTP_HEADER_TEXT_SIZE - 1 - len;
    size_t n = strlen(text);
    if (n > room)
        n = room;
    memcpy(out + len, text, n);
    out[len + n] = '\0';
    return len + n;
}

size_t http_header_text(char *out, const char *first, const struct http_header_list *headers,
                        int skip_content_type)
{
    size_t len = 0;
    out[0] = '\0';
    if (first)
        len = append(out, len, first);
    for (uint32_t i = 0; headers && i < headers->count; i++) {
        const char *name = headers->items[i].name ? headers->items[i].name : "";
        const char *value = headers->items[i].value ? headers->items[i].value : "";
        if (skip_content_type && strcasecmp(name, "Content-Type") == 0)
            continue;
        // Values can come from portal pages: a line break in one would end
        // the line early and let the page add headers of its own.
        if (strpbrk(name, "\r\n") || strpbrk(value, "\r\n"))
            continue;
        // A line cut at 127 characters loses its line end, and the next
        // header runs on in it: the limits are the block's own.
        char line[HTTP_HEADER_LINE_SIZE];
        snprintf(line, sizeof(line), "%s: %s\r\n", name, value);
        len = append(out, len, line);
    }
    return len;
}
