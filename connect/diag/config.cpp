// The log configuration that the service sends: which log buffers to keep.
#include "connect/diag/diag.h"

#include "connect/log/log.h"
#include "connect/xml/xml.h"
#include "platform/system/system.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

// leading_number - the number at the start of an element's text, as the C
// library reads it (white space and a sign allowed); 0 without digits or
// without the element.
static long leading_number(const char *begin, const char *end, const char *name)
{
    char *text = xml_extract_value(begin, end, name);
    if (!text)
        return 0;
    long v = strtol(text, nullptr, 10);
    fv_free(text);
    return v;
}

void config_apply(const char *document, size_t length)
{
    long status[2] = {1, 0}; // keep the general buffer; core log off
    int found = 0;
    char *copy = nullptr;

    // The readers may look a few bytes past the range and rely on a NUL
    // there; the host's document carries none, so scan a terminated copy.
    if (document && length < SIZE_MAX)
        copy = static_cast<char *>(fv_malloc(length + 1));
    if (copy) {
        memcpy(copy, document, length);
        copy[length] = '\0';
        const char *pos = copy, *end = copy + length;
        while (pos < end) {
            const char *element_end = nullptr;
            const char *content = xml_find_element(pos, end, &element_end, "log", nullptr);
            if (!content || !element_end || element_end <= pos)
                break;
            found = 1;
            char *id_text = xml_extract_value(content, element_end, "id");
            if (id_text) {
                long id = strtol(id_text, nullptr, 10);
                fv_free(id_text);
                if (id == 0 || id == 1)
                    status[id] = leading_number(content, element_end, "status");
            }
            pos = element_end;
        }
        fv_free(copy);
    }

    if (found && status[0] == 0)
        corelog_release(CORELOG_GENERAL);
    else
        corelog_create(CORELOG_GENERAL, CORELOG_GENERAL_CAPACITY, CORELOG_GENERAL_RESERVE,
                       CORELOG_GENERAL_RESERVE);

    if (found && status[1] != 0)
        corelog_on();
    else
        corelog_off_by_config();
}

int config_update(const char *document, int length)
{
    config_apply(document, length > 0 ? static_cast<size_t>(length) : 0);
    return 0;
}
