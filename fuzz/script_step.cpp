// Fuzz target: login script text of any bytes read step by step, each
// step's list taken apart as the form login does it, and the placeholders
// of the text filled with a user name and password from the input.
#include "fuzz/fuzz_util.h"
#include "connect/uam/uam.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// count_placeholders - the non-overlapping 0x02 "u" and 0x02 "p" of text.
static void count_placeholders(const char *text, size_t *users, size_t *passwords)
{
    *users = *passwords = 0;
    for (size_t i = 0; text[i]; i++) {
        if (text[i] == '\x02' && (text[i + 1] == 'u' || text[i + 1] == 'p')) {
            (text[i + 1] == 'u' ? *users : *passwords) += 1;
            i++;
        }
    }
}

// Every entry came out of the step: its name and value are in the text.
static void check_list(const template_entry *list, const char *step, size_t step_len)
{
    for (; list; list = list->next) {
        check(list->name && list->value);
        check(strlen(list->name) + strlen(list->value) < step_len + 1);
        check(!strchr(list->value, '\x01'));
        check(memmem(step, step_len, list->value, strlen(list->value)) != nullptr);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The text runs to the first NUL; after it, the user name and the
    // password, separated by the next NUL (either may be missing).
    char *input = static_cast<char *>(fv_malloc(size + 2));
    if (!input)
        return 0;
    memcpy(input, data, size);
    input[size] = input[size + 1] = '\0';
    const char *text = input;
    const size_t len = strlen(text);
    const char *user = len < size ? input + len + 1 : nullptr;
    const char *password = user && user + strlen(user) < input + size ? user + strlen(user) + 1
                                                                        : nullptr;

    // Every step, the cursor always moving on, to the end of the text.
    const char *cursor = text;
    for (size_t steps = 0; *cursor; steps++) {
        check(steps <= len);
        const char *before = cursor;
        template_entry *list = parse_script_step(&cursor);
        check(cursor > before && cursor <= text + len);
        check_list(list, before, static_cast<size_t>(cursor - before));
        int ignore_cert = 0;
        char *domains = template_auth_domains(&list, &ignore_cert);
        check(ignore_cert == 0 || ignore_cert == 1);
        fragment_node *chain = template_take_all(&list, "before");
        for (const fragment_node *f = chain; f; f = f->next)
            check(f->text != nullptr);
        check(!template_find(list, "before"));
        char *action = template_take(&list, "action");
        fv_free(action);
        fragment_free(chain);
        fv_free(domains);
        template_free(list);
    }

    // The placeholders: the codes as the rules give them, or the text of
    // exactly the size the replacements make.
    size_t users, passwords;
    count_placeholders(text, &users, &passwords);
    char *copy = fv_strdup(text);
    if (copy) {
        char *updated = copy;
        int code = script_update(&updated, user, password);
        if (!users && !passwords) {
            check(code == 0 && updated == copy);
        } else if (users && !user) {
            check(code == (passwords && !password ? 105 : 103));
        } else if (passwords && !password) {
            check(code == 104);
        } else if (code == 0) {
            size_t want = len - 2 * (users + passwords) + (users ? users * strlen(user) : 0) +
                          (passwords ? passwords * strlen(password) : 0);
            check(strlen(updated) == want);
        } else {
            check(code == 255 && updated == copy);
        }
        if (code)
            check(updated == copy && strcmp(copy, text) == 0);
        fv_free(updated);
    }
    fv_free(input);
    return 0;
}
