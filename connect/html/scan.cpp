// The tag scanner: the attributes of one tag reported to a callback, the
// comment skipper, and the two callbacks that read the alive answer's tag.
#include "connect/html/html.h"

#include <stddef.h>
#include <string.h>

// Character classes of the attribute scanner: the bytes that can end a
// name or an unquoted value. Everything else is skipped in a tight loop.
enum : unsigned char {
    C_SPACE = 1,
    C_GT = 2,
    C_EQUALS = 4,
    C_QUOTE = 8,
};

struct char_classes {
    unsigned char of[256];
    constexpr char_classes() : of()
    {
        for (const char *c = " \t\n\v\f\r"; *c; c++)
            of[static_cast<unsigned char>(*c)] = C_SPACE;
        of[static_cast<unsigned char>('>')] = C_GT;
        of[static_cast<unsigned char>('=')] = C_EQUALS;
        of[static_cast<unsigned char>('"')] = C_QUOTE;
        of[static_cast<unsigned char>('\'')] = C_QUOTE;
    }
};
static constexpr char_classes classes;

static inline unsigned char class_of(char c)
{
    return classes.of[static_cast<unsigned char>(c)];
}

const char *scan_attributes(html_attribute_fn callback, void *context, const char *start,
                            const char *end)
{
    const char *name_start = start, *value_start = nullptr, *equals = nullptr;
    const char *p = start;

    while (p < end) {
        if (!value_start) {
            // A name: quotes are name bytes here.
            while (p < end && !(class_of(*p) & (C_SPACE | C_GT | C_EQUALS)))
                p++;
            if (p == end)
                break;
            if (*p == '>')
                goto finish;
            if (*p == '=') {
                equals = p;
                value_start = p + 1;
            } else {
                if (!html_is_space(*name_start) && name_start != p)
                    callback(context, name_start, static_cast<size_t>(p - name_start), p, 0);
                name_start = p + 1;
            }
            p++;
            continue;
        }
        // An unquoted value; a quote starts the value anew, dropping what
        // stood between '=' and it.
        while (p < end && !(class_of(*p) & (C_SPACE | C_GT | C_QUOTE)))
            p++;
        if (p == end)
            break;
        if (*p == '>')
            goto finish;
        if (html_is_space(*p)) {
            callback(context, name_start, static_cast<size_t>(equals - name_start), value_start,
                     static_cast<size_t>(p - value_start));
            value_start = equals = nullptr;
            name_start = ++p;
            continue;
        }
        {
            const char quote = *p++;
            value_start = p;
            while (p < end && *p != quote && *p != '>')
                p++;
            if (p == end)
                break;
            // Even inside quotes: a '>' ends the tag.
            if (*p == '>')
                goto finish;
            callback(context, name_start, static_cast<size_t>(equals - name_start), value_start,
                     static_cast<size_t>(p - value_start));
            value_start = equals = nullptr;
            name_start = ++p;
        }
    }
    return end;

finish:
    if (value_start) {
        const char *name_end = equals ? equals : name_start;
        callback(context, name_start, static_cast<size_t>(name_end - name_start), value_start,
                 static_cast<size_t>(p - value_start));
    } else if (!html_is_space(*name_start) && name_start != p) {
        callback(context, name_start, static_cast<size_t>(p - name_start), p, 0);
    }
    return p + 1;
}

const char *skip_comment(const char *comment, const char *end)
{
    const char *p = comment;

    for (;;) {
        // The next "--"; the first one found is the opener's own.
        const char *dash;
        for (;;) {
            dash = static_cast<const char *>(memchr(p, '-', static_cast<size_t>(end - p)));
            if (!dash || end - dash < 2)
                return comment;
            if (dash[1] == '-')
                break;
            p = dash + 1;
        }
        p = dash + 2;
        while (p < end && *p == '-')
            p++;
        while (p < end && html_is_space(*p))
            p++;
        if (p == end)
            return comment;
        if (*p == '>')
            return p;
        if (*p == '!' && end - p > 1 && p[1] == '>')
            return p + 1;
    }
}

const char *html_after_comment(const char *p, const char *end, bool *unclosed)
{
    if (*unclosed)
        return p + 1;
    const char *close = skip_comment(p, end);
    if (close != p)
        return close + 1;
    *unclosed = true;
    return p + 1;
}

// copy_short - value into the 8-byte buffer, cut to 7 bytes.
static void copy_short(void *context, const char *value, size_t value_len)
{
    char *buf = static_cast<char *>(context);
    size_t n = value_len < 7 ? value_len : 7;
    memcpy(buf, value, n);
    buf[n] = '\0';
}

void alive_id_attribute(void *context, const char *name, size_t name_len, const char *value,
                        size_t value_len)
{
    if (html_has_prefix(name, name + name_len, "id", 2))
        copy_short(context, value, value_len);
}

void alive_notify_attribute(void *context, const char *name, size_t name_len,
                            const char *value, size_t value_len)
{
    if (html_has_prefix(name, name + name_len, "notify", 6))
        copy_short(context, value, value_len);
}
