// The login script model: one step of a script read into a name/value list,
// the list operations, the authentication domains and the placeholders of a
// template.
#include "connect/uam/uam.h"

#include "connect/log/log.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <string.h>

// entry_release - one entry with its texts; the value may be a password.
static void entry_release(template_entry *entry)
{
    fv_free(entry->name);
    fv_str_clear_free(entry->value);
    fv_free(entry);
}

// entry_add - template_add over pieces of a text.
static template_entry *entry_add(template_entry *list, const char *name, size_t name_len,
                                 const char *value, size_t value_len)
{
    template_entry *entry = static_cast<template_entry *>(fv_calloc(1, sizeof(*entry)));
    if (!entry)
        return list;
    entry->name = fv_strndup(name, name_len);
    entry->value = fv_strndup(value, value_len);
    if (!entry->name || !entry->value) {
        entry_release(entry);
        return list;
    }
    eprintf("Added %s\n", entry->name);
    entry->next = list;
    return entry;
}

template_entry *template_add(template_entry *list, const char *name, const char *value)
{
    if (!name || !value)
        return list;
    return entry_add(list, name, strlen(name), value, strlen(value));
}

template_entry *parse_script_step(const char **cursor)
{
    template_entry *list = nullptr;
    const char *p = *cursor;
    const char *name = p, *equals = nullptr;
    bool entry_start = true;

    if (!*p)
        return nullptr;
    for (;;) {
        // "|" 0x01 ends the step only where an entry would start; the text
        // of a name still without "=" is then dropped.
        if (entry_start && p[0] == '|' && p[1] == SCRIPT_SEPARATOR) {
            p += 2;
            break;
        }
        entry_start = false;
        if (!*p) {
            if (equals)
                list = entry_add(list, name, static_cast<size_t>(equals - name), equals + 1,
                                 static_cast<size_t>(p - equals - 1));
            break;
        }
        if (*p == SCRIPT_SEPARATOR) {
            if (equals) {
                list = entry_add(list, name, static_cast<size_t>(equals - name), equals + 1,
                                 static_cast<size_t>(p - equals - 1));
                equals = nullptr;
                name = p + 1;
            }
            // Without "=" the name goes on across the separator.
            entry_start = true;
        } else if (*p == '=' && !equals) {
            equals = p;
        }
        p++;
    }
    *cursor = p;
    return list;
}

// entry_slot - the link that points at the first entry called name, or
// none.
static template_entry **entry_slot(template_entry **list, const char *name)
{
    for (template_entry **slot = list; *slot; slot = &(*slot)->next) {
        if (strcmp((*slot)->name, name) == 0)
            return slot;
    }
    return nullptr;
}

const char *template_find(const template_entry *list, const char *name)
{
    if (!name)
        return nullptr;
    for (; list; list = list->next) {
        if (strcmp(list->name, name) == 0)
            return list->value;
    }
    return nullptr;
}

void template_remove(template_entry **list, const char *name)
{
    template_entry **slot = name ? entry_slot(list, name) : nullptr;
    if (!slot)
        return;
    template_entry *entry = *slot;
    *slot = entry->next;
    entry_release(entry);
}

char *template_take(template_entry **list, const char *name)
{
    template_entry **slot = name ? entry_slot(list, name) : nullptr;
    if (!slot)
        return nullptr;
    template_entry *entry = *slot;
    char *value = entry->value;
    entry->value = nullptr;
    *slot = entry->next;
    entry_release(entry);
    return value;
}

int template_for_each(const template_entry *list, template_entry_fn callback, void *context)
{
    if (!callback)
        return 0;
    for (; list; list = list->next) {
        int ret = callback(list->name, list->value, context);
        if (ret)
            return ret;
    }
    return 0;
}

void template_free(template_entry *list)
{
    while (list) {
        template_entry *next = list->next;
        entry_release(list);
        list = next;
    }
}

char *template_auth_domains(template_entry **list, int *ignore_cert)
{
    static const char *const names[] = {"secDom", "#d", "#s", "#ds"};
    char *domains = nullptr;

    for (const char *name : names) {
        if (!template_find(*list, name))
            continue;
        // The value is taken out of the entry, not copied: no want of
        // memory can lose the domain list and so send credentials anywhere.
        char *value = template_take(list, name);
        if (strcmp(name, "#s") == 0) {
            if (strcmp(value, "0") == 0)
                *ignore_cert = 1;
            fv_str_clear_free(value);
        } else {
            domains = value;
        }
        break;
    }
    if (*ignore_cert)
        eprintf("Certificate errors ignored\n");
    else
        eprintf("Authentication domain(s): %s\n", domains ? domains : "NULL");
    return domains;
}

// count_placeholders - the non-overlapping 0x02 "u" and 0x02 "p" of text.
static void count_placeholders(const char *text, size_t *users, size_t *passwords)
{
    *users = *passwords = 0;
    for (const char *p = text; (p = strchr(p, SCRIPT_PLACEHOLDER)); p++) {
        if (p[1] == 'u' || p[1] == 'p') {
            (p[1] == 'u' ? *users : *passwords) += 1;
            p++;
        }
    }
}

// add_product - *total += count * each, false when it would overflow.
static bool add_product(size_t *total, size_t count, size_t each)
{
    if (each && count > (SIZE_MAX - *total) / each)
        return false;
    *total += count * each;
    return true;
}

int script_update(char **text, const char *user, const char *password)
{
    size_t users, passwords;

    if (!text || !*text)
        return SCRIPT_UPDATE_OK;
    count_placeholders(*text, &users, &passwords);
    if (!users && !passwords)
        return SCRIPT_UPDATE_OK;
    if (users && !user)
        return passwords && !password ? SCRIPT_NEED_BOTH : SCRIPT_NEED_USER;
    if (passwords && !password)
        return SCRIPT_NEED_PASSWORD;

    // Exactly the size needed; each placeholder gives its two bytes back.
    const size_t len = strlen(*text);
    const size_t user_len = users ? strlen(user) : 0;
    const size_t password_len = passwords ? strlen(password) : 0;
    size_t size = len - 2 * (users + passwords) + 1;
    if (!add_product(&size, users, user_len) || !add_product(&size, passwords, password_len))
        return SCRIPT_NO_MEMORY;
    char *out = static_cast<char *>(fv_malloc(size));
    if (!out)
        return SCRIPT_NO_MEMORY;

    // One pass; what is put in is not scanned again.
    char *o = out;
    for (const char *p = *text; *p;) {
        if (p[0] == SCRIPT_PLACEHOLDER && (p[1] == 'u' || p[1] == 'p')) {
            const bool is_user = p[1] == 'u';
            memcpy(o, is_user ? user : password, is_user ? user_len : password_len);
            o += is_user ? user_len : password_len;
            p += 2;
        } else {
            *o++ = *p++;
        }
    }
    *o = '\0';
    fv_str_clear_free(*text);
    *text = out;
    return SCRIPT_UPDATE_OK;
}
