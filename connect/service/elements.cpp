// The registration elements and properties of the device, as the host sets
// them and the registration request sends them.
#include "connect/service/service.h"

#include "connect/log/log.h"
#include "connect/xml/xml.h"
#include "platform/system/system.h"

#include <string.h>

// The match is exact and case-sensitive, and the first one wins. The node returned still belongs
// to the list, so element_set can change it in place.
struct element_node *element_find(struct element_node *list, const char *name)
{
    for (; list; list = list->next)
        if (strcmp(list->name, name) == 0)
            return list;
    return nullptr;
}

int element_set(struct element_node **list, const char *name, const char *value)
{
    if (!name || !value)
        return -1;
    // Escaping comes before any change, so a failure here leaves the list and an old value as they
    // were. registration_document inserts the value verbatim and relies on this step.
    char *escaped = xml_escape(value);
    if (!escaped)
        return -1;
    struct element_node *node = element_find(*list, name);
    if (node) {
        fv_free(node->value);
        node->value = escaped;
        return 0;
    }
    node = static_cast<struct element_node *>(fv_calloc(1, sizeof(*node)));
    // The node is not linked yet, so a failed name copy can be undone by freeing just the node and
    // the escaped value.
    if (!node || !(node->name = fv_strdup(name))) {
        fv_free(node);
        fv_free(escaped);
        return -1;
    }
    node->value = escaped;
    // Setting "a" and then "b" gives the order b, a, which is also the order in the registration
    // document.
    node->next = *list;
    *list = node;
    return 0;
}

void elements_free(struct element_node *node)
{
    while (node) {
        struct element_node *next = node->next;
        fv_free(node->name);
        fv_free(node->value);
        fv_free(node);
        node = next;
    }
}

// set_limited - an element or property of at most max characters.
static int set_limited(struct element_node **list, const char *name, const char *value,
                       size_t max, const char *invalid)
{
    // The limit counts bytes of the raw text, before escaping: with max 16, 16 bytes pass and 17
    // are refused. A multi-byte UTF-8 character counts as several.
    if (!value || strlen(value) > max) {
        eprintf("%s", invalid);
        return -1;
    }
    return element_set(list, name, value);
}

int device_set_locale(struct fv_device *device, const char *locale)
{
    return set_limited(&device->elements, "locale", locale, 16, "Invalid locale.\n");
}

int device_set_devicename(struct fv_device *device, const char *name)
{
    return set_limited(&device->elements, "devicename", name, 63, "Invalid devicename.\n");
}

int device_set_model(struct fv_device *device, const char *model)
{
    return set_limited(&device->properties, "model", model, 128, "Invalid model.\n");
}

int device_set_element(struct fv_device *device, const char *name, const char *value)
{
    return element_set(&device->elements, name, value);
}
