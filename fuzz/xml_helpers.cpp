// Fuzz target: the XML element helpers over any bytes. The first byte picks
// the element name, the second the attribute name and the third where a
// shorter range ends; either name may also come from the input itself.
#include "connect/xml/xml.h"
#include "fuzz/fuzz_util.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static const char *const names[] = {
    "MessageType", "LoginURL", "network", "ssid", "log", "id", "Login", "Delay",
    "WISPAccessGatewayParam", "Redirect", "a", "",
};
static const size_t num_names = sizeof(names) / sizeof(names[0]);

// Every helper over [begin, end) of text, whose NUL is at text_end.
static void scan(const char *begin, const char *end, const char *text_end, const char *name,
                 const char *attribute)
{
    int empty = 0;
    const char *pos = xml_find_tag(begin, end, name, &empty);
    check(!pos || (pos > begin && pos <= end));
    check(empty == 0 || empty == 1);

    // A closing tag only has to start inside the range.
    pos = xml_find_end_tag(begin, end, name);
    check(!pos || (pos > begin && pos <= text_end));

    char *value = xml_extract_value(begin, end, name);
    check(!value || strlen(value) <= static_cast<size_t>(end - begin));
    fv_free(value);
    (void)xml_extract_uint(begin, end, name);

    char *attr = xml_extract_attribute(begin, end, name, attribute);
    check(!attr || strlen(attr) < static_cast<size_t>(end - begin));
    fv_free(attr);

    // Walk the siblings; each step starts strictly later.
    const char *from = begin, *element_end = nullptr;
    while (from < end) {
        const char *content = xml_find_element(from, end, &element_end, name, &empty);
        if (!content)
            break;
        check(content > from && content <= end);
        check(element_end >= content && element_end <= text_end);
        char *inner = xml_extract_value(content, element_end < end ? element_end : end, attribute);
        fv_free(inner);
        from = element_end;
    }
}

// pick - a name from the list, or (for the last slots) from the input: up
// to 16 bytes before the first newline of *data.
static const char *pick(uint8_t selector, const uint8_t **data, size_t *size, char *own)
{
    if (selector < 0xf0)
        return names[selector % num_names];
    size_t n = 0;
    while (n < *size && n < 16 && (*data)[n] != '\n') {
        own[n] = (*data)[n] ? static_cast<char>((*data)[n]) : 'x';
        n++;
    }
    own[n] = '\0';
    if (n < *size)
        n++; // the newline
    *data += n;
    *size -= n;
    return own;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char own_name[17], own_attr[17];
    if (size < 3)
        return 0;
    uint8_t name_sel = data[0], attr_sel = data[1], cut = data[2];
    data += 3;
    size -= 3;
    const char *name = pick(name_sel, &data, &size, own_name);
    const char *attribute = pick(attr_sel, &data, &size, own_attr);

    // The helpers need a NUL at or after end.
    char *text = static_cast<char *>(malloc(size + 1));
    if (!text)
        return 0;
    memcpy(text, data, size);
    text[size] = '\0';
    const char *text_end = text + size;

    scan(text, text_end, text_end, name, attribute);
    // A range that ends before the text does: names may be read past end.
    size_t short_len = size ? cut % (size + 1) : 0;
    scan(text, text + short_len, text_end, name, attribute);
    free(text);
    return 0;
}
