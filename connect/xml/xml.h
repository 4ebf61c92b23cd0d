/*
 * xml.h - the XML element helpers that every XML reader of the library
 * uses: WISPr messages, service answers, the log configuration, page
 * titles.
 *
 * The helpers build no tree. Each call scans a range [begin, end) of one
 * text for the first tag of a name and gives positions inside the text or a
 * new copy of a value. Names compare without regard to ASCII case and over
 * the given name's length only, so "Login" also finds a <LoginURL> tag;
 * nesting is not understood.
 *
 * The text must be NUL-terminated at or after end: a name that starts
 * before end is compared to its last byte, which may lie past end. Every
 * comparison stops at the first byte that differs, so it never passes the
 * NUL.
 *
 * Texts given back come from fv_malloc and belong to the caller, who
 * releases them with fv_free (the host with Free).
 */
#ifndef FV_XML_H
#define FV_XML_H

#include <stdint.h>

/* xml_find_tag - the position just after the opening tag of the first
 * element called name in [begin, end), or none. Quoted attribute values do
 * not end the tag. empty (may be none) receives 1 when the tag closed with
 * "/>", else 0. Logs "NULL parameters passed in!" and gives none when
 * begin, end or name is none. */
const char *xml_find_tag(const char *begin, const char *end, const char *name, int *empty);

/* xml_find_end_tag - the position just after the first closing tag of name
 * ("</", a tag name that begins with name, any whitespace, ">") that
 * starts in [begin, end), or none.
 * Since only the tag's "<" must lie before end, the position can be past
 * end. Logs and gives none for a missing argument. */
const char *xml_find_end_tag(const char *begin, const char *end, const char *name);

/* xml_extract_value - the entity-decoded text between the opening tag of
 * the first element called name and the next closing tag of that name, as
 * a new text; none for a missing or empty (written "/>") element, a missing
 * closing tag or want of memory. No whitespace is trimmed. Logs for a
 * missing argument. */
char *xml_extract_value(const char *begin, const char *end, const char *name);

/* xml_extract_uint - that value read as an unsigned decimal number the way
 * a 32-bit strtoul reads it (leading whitespace and a sign allowed, digits
 * up to the first other character, too large gives 4294967295); 0 when
 * there is no such element or no digits. */
uint32_t xml_extract_uint(const char *begin, const char *end, const char *name);

/* xml_find_element - the start of the content of the first element called
 * name (just after its opening tag), or none. *element_end receives the
 * position after the element's closing tag (end when it has none; the
 * content start for an empty element); it is left alone when none is
 * given. A list of siblings is walked by calling again from *element_end.
 * empty (may be none) receives 1 for an element written "/>". Logs and
 * gives none when begin, end, element_end or name is none. */
const char *xml_find_element(const char *begin, const char *end, const char **element_end,
                             const char *name, int *empty);

/* xml_extract_attribute - the value of attribute in the first tag called
 * tag in [begin, end), as a new text without its quotes and without entity
 * decoding. None when that first tag lacks the attribute, its value is not
 * quoted (either quote kind), the range ends first or memory runs out;
 * later tags of the name are never examined. Logs for a missing argument. */
char *xml_extract_attribute(const char *begin, const char *end, const char *tag,
                            const char *attribute);

/* xml_unescape - a new copy of text with the five XML characters decoded
 * from "&amp;" "&apos;" "&gt;" "&lt;" "&quot;" and "&#038;" "&#039;"
 * "&#062;" "&#060;" "&#034;" (exact case, one level); every other "&"
 * stays. None when memory runs out or text is none. */
char *xml_unescape(const char *text);

/* xml_escape - a new copy of text with '"' '&' '\'' '<' '>' written as
 * "&quot;" "&amp;" "&apos;" "&lt;" "&gt;". None when memory runs out or
 * text is none. */
char *xml_escape(const char *text);

#endif /* FV_XML_H */
