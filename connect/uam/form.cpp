// Form filling and submission: the script's entries put into the chosen
// login form, the clicked submit control and the radio choices, the
// URL-encoded form data and its submission.
#include "connect/uam/uam.h"

#include "base/ascii.h"
#include "connect/log/log.h"
#include "connect/crypto/crypto.h"
#include "connect/html/html.h"
#include "connect/http/http.h"
#include "platform/system/system.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

int names_equal(const char *input_text, const char *entry_text)
{
    if (!input_text || !entry_text)
        return 0;
    for (; *input_text && ascii_lower(*input_text) == ascii_lower(*entry_text);
         input_text++, entry_text++) {
    }
    return ascii_lower(*input_text) == ascii_lower(*entry_text);
}

const char *find_ignore_case(const char *haystack, const char *needle)
{
    if (!haystack || !*haystack || !needle)
        return nullptr;
    if (!*needle)
        return haystack;
    const char first = ascii_lower(*needle);
    for (const char *h = haystack; *h; h++) {
        if (ascii_lower(*h) != first)
            continue;
        size_t i = 1;
        while (needle[i] && ascii_lower(h[i]) == ascii_lower(needle[i]))
            i++;
        if (!needle[i])
            return h;
    }
    return nullptr;
}

int name_contains(const char *input_text, const char *entry_text)
{
    return find_ignore_case(input_text, entry_text) != nullptr;
}

// type_is - the input's type is lit (lower case), ASCII case ignored.
static bool type_is(const html_input *input, const char *lit)
{
    return input->type && names_equal(input->type, lit);
}

// update_input - the entry's value replaces the input's. Out of memory the
// page's value stays and the entry is spent: the form is then sent without
// it, and the alive check after sign-on tells the login failed.
static int update_input(html_input *input, const char *name, const char *value)
{
    char *copy = fv_strdup(value);
    if (!copy) {
        eprintf("apply_entry_to_form: malloc() failed\n");
        return 0;
    }
    html_input_set_value(input, copy);
    input->from_cred = 1;
    eprintf("Updated value for %s\n", name);
    return 0;
}

// add_input_front - the "+" entry: a new input without type in front.
static int add_input_front(html_form *form, const char *name, const char *value)
{
    html_input *input = html_input_new(name, strlen(name), nullptr, 0);
    char *copy = input ? fv_strdup(value) : nullptr;
    if (!copy) {
        free_inputs(input);
        eprintf("apply_entry_to_form: malloc() failed\n");
        return -1;
    }
    html_input_set_value(input, copy);
    input->from_cred = 1;
    input->next = form->inputs;
    form->inputs = input;
    eprintf("Adding input '%s'='%s'\n", name, value);
    return 0;
}

int apply_entry_to_form(html_form *form, const char *name, const char *value,
                        name_compare_fn compare)
{
    if (!form || !name || !value || !compare)
        return -1;
    if (name[0] == '+')
        return add_input_front(form, name + 1, value);

    for (html_input **slot = &form->inputs; *slot; slot = &(*slot)->next) {
        html_input *input = *slot;
        const bool named = input->name && compare(input->name, name);
        const bool checkbox = type_is(input, "checkbox");
        const bool radio = type_is(input, "radio");

        if (named && !checkbox && !radio)
            return update_input(input, name, value);
        if (!input->name && type_is(input, "image") && strcmp(name, "x") == 0)
            return update_input(input, name, value);
        if (named && (checkbox || radio) && input->value && compare(input->value, value)) {
            if (checkbox) {
                eprintf("Deleting value for checkbox '%s'='%s'\n", input->name, input->value);
                html_input_set_value(input, nullptr);
            } else {
                input->from_cred = 1;
                eprintf("Marking radio %s as from_cred\n", name);
            }
            return 0;
        }
        if (name[0] == '-' && input->name && compare(input->name, name + 1)) {
            eprintf("Deleting input '%s'='%s'\n", input->name, input->value ? input->value : "");
            *slot = input->next;
            input->next = nullptr;
            free_inputs(input);
            return 0;
        }
    }
    return -1;
}

int apply_template_entry(const char *name, const char *value, void *form)
{
    html_form *f = static_cast<html_form *>(form);
    eprintf("Updating %s\n", name);
    if (apply_entry_to_form(f, name, value, names_equal) < 0)
        apply_entry_to_form(f, name, value, name_contains);
    return 0;
}

int entry_matches_form(const char *name, const char *value, void *form)
{
    (void)value;
    for (const html_input *input = static_cast<html_form *>(form)->inputs; input;
         input = input->next) {
        if (input->name ? find_ignore_case(input->name, name) != nullptr
                        : type_is(input, "image") && strcmp(name, "x") == 0)
            return 1;
        if (name[0] == '-' && input->name && names_equal(input->name, name + 1))
            return 1;
    }
    return 0;
}

// escaped - *cache, made from text (none: the empty text) on first use.
static const char *escaped(char **cache, const char *text)
{
    if (!*cache)
        *cache = url_escape(text ? text : "");
    return *cache;
}

// put_field - the length of the field written by format (or its room
// without dest); -1 past what an int counts.
static int put_field(char *dest, size_t room, size_t len, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
static int put_field(char *dest, size_t room, size_t len, const char *format, ...)
{
    if (len >= INT_MAX)
        return -1;
    if (!dest)
        return static_cast<int>(len + 1);
    if (room <= len)
        return -1;
    va_list args;
    va_start(args, format);
    vsnprintf(dest, room, format, args);
    va_end(args);
    return static_cast<int>(len);
}

int field_text(html_input *input, char *dest, size_t room)
{
    if (type_is(input, "submit") && !input->from_cred)
        return 0;
    const char *name = escaped(&input->escaped_name, input->name);
    const char *value = escaped(&input->escaped_value, input->value);
    if (!name || !value)
        return -1;
    int ret = put_field(dest, room, strlen(name) + 1 + strlen(value), "%s=%s", name, value);
    if (dest && ret >= 0)
        eprintf("Adding %s\n", input->name ? input->name : "");
    return ret;
}

// click_point - the digits of "X,Y" into x and y (as written); false for
// any other text.
static bool click_point(const char *value, const char **x, size_t *x_len, const char **y,
                        size_t *y_len)
{
    *x = value;
    *x_len = strspn(value, "0123456789");
    if (!*x_len || value[*x_len] != ',')
        return false;
    *y = value + *x_len + 1;
    *y_len = strspn(*y, "0123456789");
    return *y_len && !(*y)[*y_len];
}

int image_field_text(html_input *input, char *dest, size_t room)
{
    const char *x = "0", *y = "0";
    size_t x_len = 1, y_len = 1;

    if (!input->from_cred)
        return 0;
    if (input->value && !click_point(input->value, &x, &x_len, &y, &y_len))
        return 0;
    const char *name = "", *dot = "";
    if (input->name) {
        name = escaped(&input->escaped_name, input->name);
        if (!name)
            return -1;
        dot = ".";
    }
    const size_t name_len = strlen(name) + strlen(dot);
    int ret = put_field(dest, room, 2 * name_len + x_len + y_len + 5, "%s%sx=%.*s&%s%sy=%.*s",
                        name, dot, static_cast<int>(x_len), x, name, dot,
                        static_cast<int>(y_len), y);
    if (dest && ret >= 0) {
        if (input->name)
            eprintf("Adding %s\n", input->name);
        else
            eprintf("Adding unnamed image\n");
    }
    return ret;
}

// choose_submit - the clicked control: one the script chose, else the
// first submit or image, an image then clicked at 0,0.
static void choose_submit(html_form *form)
{
    html_input *first = nullptr;
    for (html_input *input = form->inputs; input; input = input->next) {
        if (!type_is(input, "submit") && !type_is(input, "image"))
            continue;
        if (input->from_cred)
            return;
        if (!first)
            first = input;
    }
    if (!first)
        return;
    first->from_cred = 1;
    if (type_is(first, "image"))
        html_input_set_value(first, nullptr);
}

// choose_radios - one radio of each group (same name, case matters) is
// sent: the script's, else the last checked one, else the first.
static void choose_radios(html_form *form)
{
    for (html_input *leader = form->inputs; leader; leader = leader->next) {
        if (!type_is(leader, "radio") || !leader->name)
            continue;
        html_input *first = nullptr, *checked = nullptr;
        bool decided = false;
        for (html_input *r = form->inputs; r; r = r->next) {
            if (!type_is(r, "radio") || !r->name || strcmp(r->name, leader->name) != 0)
                continue;
            // A group is decided once, at its first member.
            if (!first && r != leader) {
                decided = true;
                break;
            }
            if (!first)
                first = r;
            if (r->from_cred) {
                decided = true;
                break;
            }
            if (r->checked)
                checked = r;
        }
        if (!decided)
            (checked ? checked : first)->from_cred = 1;
    }
}

static bool is_sent(const html_input *input)
{
    if (type_is(input, "radio"))
        return input->from_cred;
    return input->value || input->from_cred;
}

static int one_field(html_input *input, char *dest, size_t room)
{
    return type_is(input, "image") ? image_field_text(input, dest, room)
                                   : field_text(input, dest, room);
}

char *build_form_data(html_form *form)
{
    size_t total = 0;
    bool any = false;

    eprintf("Posting string\n");
    choose_submit(form);
    choose_radios(form);

    // Sized exactly by the same field texts without a destination.
    for (html_input *input = form->inputs; input; input = input->next) {
        if (!is_sent(input))
            continue;
        int room = one_field(input, nullptr, 0);
        if (room < 0)
            return nullptr;
        if (!room)
            continue;
        if (total > SIZE_MAX - static_cast<size_t>(room) - 1)
            return nullptr;
        total += static_cast<size_t>(room - 1) + (any ? 1 : 0);
        any = true;
    }
    char *data = static_cast<char *>(fv_malloc(total + 1));
    if (!data)
        return nullptr;
    size_t o = 0;
    for (html_input *input = form->inputs; input; input = input->next) {
        if (!is_sent(input) || !one_field(input, nullptr, 0))
            continue;
        if (o)
            data[o++] = '&';
        int n = one_field(input, data + o, total + 1 - o);
        if (n < 0) {
            fv_clear_free(data, total + 1);
            return nullptr;
        }
        o += static_cast<size_t>(n);
    }
    data[o] = '\0';
    return data;
}

void submit_form(http_handle *handle, http_page *page, const char *url, const char *data,
                 int method, const char *domains, int ignore_cert)
{
    eprintf("Submitting form to %s\n", url ? url : "");
    if (check_auth_domain(url, domains) != 0)
        return;
    if (method == HTML_METHOD_POST) {
        int ret = http_post(handle, page, url, data, 1, ignore_cert,
                            "application/x-www-form-urlencoded");
        if (ret)
            eprintf("Problem posting form (%s)\n", http_error_text(ret));
        return;
    }
    // The data replaces the action's query, as a browser does; a fragment
    // goes too, or the data would stand in it and never be sent.
    const size_t base = strcspn(url, "?#");
    char *address = nullptr;
    if (base > INT_MAX || alloc_printf(&address, "%.*s?%s", static_cast<int>(base), url,
                                       data ? data : "") < 0)
        return;
    int ret = http_get(handle, address, page, 1, 0, ignore_cert, nullptr);
    if (ret)
        eprintf("Problem getting form (%s)\n", http_error_text(ret));
    fv_str_clear_free(address);
}
