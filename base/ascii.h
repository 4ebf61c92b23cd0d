/*
 * ascii.h - ASCII classes and case folding, without the C library's locale:
 * pages and names from outside are bytes, and only A-Z fold.
 */
#ifndef FV_BASE_ASCII_H
#define FV_BASE_ASCII_H

#include <stddef.h>

static inline char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
}

static inline bool ascii_is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static inline bool ascii_is_digit(char c)
{
    return c >= '0' && c <= '9';
}

static inline bool ascii_is_alnum(char c)
{
    return ascii_is_alpha(c) || ascii_is_digit(c);
}

/* ascii_is_space - the six white-space characters of the C library's
 * "C" locale. */
static inline bool ascii_is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

/* ascii_has_prefix - whether [p, end) begins with the lower-case literal
 * lit of len bytes, case ignored. */
static inline bool ascii_has_prefix(const char *p, const char *end, const char *lit, size_t len)
{
    if ((size_t)(end - p) < len)
        return false;
    for (size_t i = 0; i < len; i++)
        if (ascii_lower(p[i]) != lit[i])
            return false;
    return true;
}

/* ascii_starts_with - whether the text begins with the lower-case literal
 * lit, case ignored; the text's NUL never matches, so it is not read past. */
static inline bool ascii_starts_with(const char *text, const char *lit)
{
    for (; *lit; text++, lit++)
        if (ascii_lower(*text) != *lit)
            return false;
    return true;
}

/* ascii_name_at - when text begins with name, both compared with case
 * folded, the position after it in text, else none. The byte after the
 * name is not looked at. */
static inline const char *ascii_name_at(const char *text, const char *name)
{
    for (; *name; text++, name++)
        if (ascii_lower(*text) != ascii_lower(*name))
            return nullptr;
    return text;
}

#endif /* FV_BASE_ASCII_H */
