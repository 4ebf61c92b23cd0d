// The XML element helpers: tolerant scans for the first tag of a name, with
// values copied out and entity-decoded one level.
#include "connect/xml/xml.h"

#include "base/ascii.h"
#include "connect/crypto/crypto.h"
#include "connect/log/log.h"
#include "platform/system/system.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

// A byte that may stand in a tag name.
static bool xml_is_name_char(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return ascii_is_alnum(c) || u == '-' || u == '_' || u == '.' || u == ':' || u >= 0x80;
}

// end_tag_at - when p starts "</", a tag name that begins with name,
// whitespace and ">", the position after the '>', else none. A longer name
// closes too (</LoginURLs> for LoginURL), as opening tags match by prefix.
static const char *end_tag_at(const char *p, const char *name)
{
    if (p[0] != '<' || p[1] != '/')
        return nullptr;
    const char *q = ascii_name_at(p + 2, name);
    if (!q)
        return nullptr;
    while (xml_is_name_char(*q))
        q++;
    while (ascii_is_space(*q))
        q++;
    return *q == '>' ? q + 1 : nullptr;
}

// find_end_tag - the '<' of the first closing tag of name that starts in
// [begin, end); *after receives the position after its '>'.
static const char *find_end_tag(const char *begin, const char *end, const char *name,
                                const char **after)
{
    for (const char *p = begin; p < end; p++) {
        const char *q = end_tag_at(p, name);
        if (q) {
            *after = q;
            return p;
        }
    }
    return nullptr;
}

// find_open_tag - the position after the opening tag of name; *empty is
// set when it closed with "/>".
static const char *find_open_tag(const char *begin, const char *end, const char *name,
                                 int *empty)
{
    const char *p = begin;
    bool in_tag = false;
    char quote = 0;

    *empty = 0;
    while (p < end) {
        if (!in_tag) {
            // A closing tag never matches: '/' follows its '<'.
            const char *after = (*p == '<') ? ascii_name_at(p + 1, name) : nullptr;
            if (after) {
                in_tag = true;
                p = after;
                continue;
            }
        } else if (quote) {
            if (*p == quote)
                quote = 0;
        } else if (*p == '>') {
            return p + 1;
        } else if (*p == '/' && p + 1 < end && p[1] == '>') {
            *empty = 1;
            return p + 2;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        }
        p++;
    }
    return nullptr;
}

const char *xml_find_tag(const char *begin, const char *end, const char *name, int *empty)
{
    int is_empty = 0;
    if (empty)
        *empty = 0;
    if (!begin || !end || !name) {
        eprintf("NULL parameters passed in!\n");
        return nullptr;
    }
    const char *content = find_open_tag(begin, end, name, &is_empty);
    if (content && empty)
        *empty = is_empty;
    return content;
}

const char *xml_find_end_tag(const char *begin, const char *end, const char *name)
{
    const char *after = nullptr;
    if (!begin || !end || !name) {
        eprintf("NULL parameters passed in!\n");
        return nullptr;
    }
    return find_end_tag(begin, end, name, &after) ? after : nullptr;
}

char *xml_extract_value(const char *begin, const char *end, const char *name)
{
    const char *content, *value_end, *after = nullptr;
    char *raw, *value;
    int empty = 0;

    if (!begin || !end || !name) {
        eprintf("NULL parameters passed in!\n");
        return nullptr;
    }
    content = find_open_tag(begin, end, name, &empty);
    if (!content || empty || content >= end)
        return nullptr;
    // The first closing tag of the name ends the value, whatever nests.
    value_end = find_end_tag(content, end, name, &after);
    if (!value_end)
        return nullptr;

    size_t len = static_cast<size_t>(value_end - content);
    raw = static_cast<char *>(fv_malloc(len + 1));
    if (!raw) {
        eprintf("Extract value malloc failed\n");
        return nullptr;
    }
    memcpy(raw, content, len);
    raw[len] = '\0';
    value = xml_unescape(raw);
    fv_free(raw);
    return value;
}

// read_uint32 - what strtoul in base 10 gives where unsigned long has 32
// bits (the handset's): out-of-range values saturate, a '-' negates.
static uint32_t read_uint32(const char *p)
{
    bool negative = false, any = false, overflow = false;
    uint64_t v = 0;

    while (ascii_is_space(*p))
        p++;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    for (; *p >= '0' && *p <= '9'; p++) {
        any = true;
        if (!overflow) {
            v = v * 10 + static_cast<uint64_t>(*p - '0');
            overflow = v > UINT32_MAX;
        }
    }
    if (!any)
        return 0;
    if (overflow)
        return UINT32_MAX;
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v))
                    : static_cast<uint32_t>(v);
}

uint32_t xml_extract_uint(const char *begin, const char *end, const char *name)
{
    char *value = xml_extract_value(begin, end, name);
    if (!value)
        return 0;
    uint32_t n = read_uint32(value);
    fv_free(value);
    return n;
}

const char *xml_find_element(const char *begin, const char *end, const char **element_end,
                             const char *name, int *empty)
{
    const char *content, *after = nullptr;
    int is_empty = 0;

    if (!begin || !end || !element_end || !name) {
        eprintf("NULL parameters passed in!\n");
        return nullptr;
    }
    content = find_open_tag(begin, end, name, &is_empty);
    if (!content)
        return nullptr;
    if (empty)
        *empty = is_empty;
    if (is_empty)
        *element_end = content;
    else
        *element_end = find_end_tag(content, end, name, &after) ? after : end;
    return content;
}

char *xml_extract_attribute(const char *begin, const char *end, const char *tag,
                            const char *attribute)
{
    const char *p = begin, *value = nullptr;
    bool in_tag = false, found = false;
    char quote = 0;

    if (!begin || !end || !tag || !attribute) {
        eprintf("NULL parameters passed in!\n");
        return nullptr;
    }
    while (p < end) {
        if (!in_tag) {
            const char *after = (*p == '<') ? ascii_name_at(p + 1, tag) : nullptr;
            if (after) {
                in_tag = true;
                p = after;
                continue;
            }
        } else if (quote) {
            if (*p == quote) {
                if (value)
                    return fv_strndup(value, static_cast<size_t>(p - value));
                quote = 0;
            }
        } else if (ascii_is_space(*p)) {
            // skipped; it marks where an attribute name may start
        } else if (*p == '>') {
            // Only the first tag of the name counts.
            return nullptr;
        } else if (*p == '"' || *p == '\'') {
            // Before the name: a value skipped whole; after it: the value.
            quote = *p;
            if (found)
                value = p + 1;
        } else if (!found && ascii_is_space(p[-1])) {
            const char *after = ascii_name_at(p, attribute);
            if (after) {
                found = true;
                p = after;
                continue;
            }
        }
        p++;
    }
    return nullptr;
}

// Tried in this order at each '&'; compared exactly.
static const struct {
    const char *entity;
    size_t len;
    char c;
} xml_entities[] = {
    {"&amp;", 5, '&'},   {"&apos;", 6, '\''}, {"&gt;", 4, '>'},   {"&lt;", 4, '<'},
    {"&quot;", 6, '"'},  {"&#038;", 6, '&'},  {"&#039;", 6, '\''}, {"&#062;", 6, '>'},
    {"&#060;", 6, '<'},  {"&#034;", 6, '"'},
};

char *xml_unescape(const char *text)
{
    if (!text)
        return nullptr;
    size_t len = strlen(text);
    // Decoding only shortens, so the input's size always suffices.
    char *out = static_cast<char *>(fv_calloc(len + 1, 1));
    if (!out)
        return nullptr;
    size_t o = 0;
    for (const char *p = text; *p;) {
        if (*p == '&') {
            size_t i;
            for (i = 0; i < sizeof(xml_entities) / sizeof(xml_entities[0]); i++) {
                // strncmp stops at the text's NUL.
                if (strncmp(p, xml_entities[i].entity, xml_entities[i].len) == 0)
                    break;
            }
            if (i < sizeof(xml_entities) / sizeof(xml_entities[0])) {
                out[o++] = xml_entities[i].c;
                p += xml_entities[i].len;
                continue;
            }
        }
        out[o++] = *p++;
    }
    return out;
}

// xml_piece - the five special characters as their entities.
static size_t xml_piece(unsigned char c, char out[8])
{
    const char *rep;
    switch (c) {
    case '"': rep = "&quot;"; break;
    case '&': rep = "&amp;"; break;
    case '\'': rep = "&apos;"; break;
    case '<': rep = "&lt;"; break;
    case '>': rep = "&gt;"; break;
    default:
        out[0] = static_cast<char>(c);
        return 1;
    }
    size_t n = strlen(rep);
    memcpy(out, rep, n);
    return n;
}

char *xml_escape(const char *text)
{
    return escape_text(text, xml_piece);
}
