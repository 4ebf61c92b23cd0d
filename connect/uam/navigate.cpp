// Login-page navigation: one step of a login script, from the page a portal
// left to its login form (along "before" fragments and redirects), the
// form's submission, and after the last step the pages after sign-on.
#include "connect/uam/uam.h"

#include "connect/log/log.h"
#include "connect/html/html.h"
#include "connect/http/http.h"
#include "platform/system/system.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

void fragment_free(fragment_node *chain)
{
    while (chain) {
        fragment_node *next = chain->next;
        fv_free(chain->text);
        fv_free(chain);
        chain = next;
    }
}

fragment_node *template_take_all(template_entry **list, const char *name)
{
    fragment_node *chain = nullptr;

    // template_find meets the last of the text first, so putting each in
    // front leaves the chain in text order.
    while (template_find(*list, name)) {
        fragment_node *node = static_cast<fragment_node *>(fv_calloc(1, sizeof(*node)));
        if (!node) {
            while (template_find(*list, name))
                template_remove(list, name);
            fragment_free(chain);
            return nullptr;
        }
        node->text = template_take(list, name);
        node->next = chain;
        chain = node;
    }
    return chain;
}

// fragment_address - where fragment leads from page: a link or frame that
// holds it, or the fragment itself when it is an absolute URL; none when
// it does not apply here.
static char *fragment_address(const http_page *page, const char *fragment)
{
    eprintf("Looking for href fragment '%s'\n", fragment);
    char *address = find_href_fragment(page, fragment);
    if (address)
        return address;
    eprintf("No href, looking for frame fragment '%s'\n", fragment);
    address = find_frame_fragment(page, fragment);
    if (address)
        return address;
    if (!is_relative_url(fragment)) {
        eprintf("No frame, using absolute fragment '%s'\n", fragment);
        return fv_strdup(fragment);
    }
    return nullptr;
}

int follow_fragment(http_handle *handle, http_page *page, fragment_node **chain, int ignore_cert)
{
    int ret = -1;
    char *address = nullptr, *url = nullptr;
    fragment_node **slot = chain;

    // Fragments that do not apply here stay for later pages.
    for (; *slot; slot = &(*slot)->next) {
        address = fragment_address(page, (*slot)->text);
        if (address)
            break;
    }
    if (!address)
        return 0;
    {
        fragment_node *used = *slot;
        *slot = used->next;
        used->next = nullptr;
        fragment_free(used);
    }
    url = full_url(http_page_url(page), address);
    if (!url) {
        eprintf("No redir url\n");
        goto out;
    }
    eprintf("Fragment found, fetching '%s'\n", url);
    if (http_get(handle, url, page, 1, 0, ignore_cert, nullptr) != 0) {
        eprintf("Unable to fetch page\n");
        goto out;
    }
    ret = 1;
out:
    fv_free(address);
    fv_free(url);
    return ret;
}

void after_sign_on(http_handle *handle, http_page *page, template_entry **list, int ignore_cert)
{
    fragment_node *chain = template_take_all(list, "after");
    int budget = UAM_AFTER_BUDGET;

    eprintf("Checking for 'after' fragments\n");
    int found = follow_fragment(handle, page, &chain, ignore_cert);
    while (found != -1) {
        if (found == 1) {
            eprintf("After fragment was found\n");
        } else {
            char *url = find_redirect(page);
            if (url) {
                eprintf("Trying to fetch after sign-on redirection page %s\n", url);
                if (http_get(handle, url, page, 1, 0, ignore_cert, nullptr) != 0)
                    eprintf("Failed to follow redirect after sign-on\n");
                fv_free(url);
            }
            // Tested after the fetch: 21 redirect pages at most.
            if (!url || budget == 0) {
                eprintf("After and redirect processing complete.\n");
                break;
            }
            budget--;
        }
        eprintf("Checking for 'after' fragments\n");
        found = follow_fragment(handle, page, &chain, ignore_cert);
    }
    if (found == -1)
        eprintf("Problem handling after fragments\n");
    fragment_free(chain);
}

// form_index - the index of a "form" value "#N" (decimal digits that take
// up the rest, as strtol reads them), or -1 when it is no index.
static long form_index(const char *value)
{
    if (value[0] != '#' || !value[1])
        return -1;
    char *end = nullptr;
    errno = 0;
    long n = strtol(value + 1, &end, 10);
    if (*end || errno || end == value + 1 || n < 0)
        return -1;
    return n;
}

// choose_form - the login form of forms: the one the script's "form"
// value names (an index, a name or an id), else the first that an entry
// concerns.
static html_form *choose_form(html_form *forms, const char *form_value,
                              const template_entry *list)
{
    if (form_value) {
        const long index = form_index(form_value);
        long i = 0;
        for (html_form *f = forms; f; f = f->next, i++) {
            if (i == index || (f->name && strcmp(f->name, form_value) == 0) ||
                (f->id && strcmp(f->id, form_value) == 0))
                return f;
        }
    }
    for (html_form *f = forms; f; f = f->next) {
        if (template_for_each(list, entry_matches_form, f))
            return f;
    }
    return nullptr;
}

// keep_first - *place takes text when it is still empty and text is not;
// text is released otherwise.
static void keep_first(char **place, char *text)
{
    if (place && !*place && text && *text)
        *place = text;
    else
        fv_free(text);
}

int uam_login(http_handle *handle, http_page *page, const char **position, char **title,
              char **heading, char **login_url)
{
    int ret = -1, ignore_cert = 0, redirects = 0;
    template_entry *list = nullptr;
    fragment_node *before = nullptr;
    char *domains = nullptr, *action = nullptr, *form_value = nullptr;
    char *page_title = nullptr, *page_heading = nullptr, *data = nullptr, *url = nullptr;
    html_form *forms = nullptr, *form = nullptr;
    const char *target = nullptr;

    list = parse_script_step(position);
    if (!list)
        goto out;
    domains = template_auth_domains(&list, &ignore_cert);
    before = template_take_all(&list, "before");
    action = template_take(&list, "action");
    form_value = template_take(&list, "form");

    for (;;) {
        forms = parse_html(page->data, page->length, &page_title, &page_heading);
        form = choose_form(forms, form_value, list);
        if (form)
            break;
        fv_free(page_title);
        fv_free(page_heading);
        page_title = page_heading = nullptr;
        free_forms(forms);
        forms = nullptr;

        eprintf("No login form - checking for before fragments\n");
        int found = follow_fragment(handle, page, &before, ignore_cert);
        if (found == 1) {
            eprintf("Before fragment was found\n");
            continue;
        }
        if (found < 0) {
            eprintf("Problem handling before fragments\n");
            goto out;
        }
        eprintf("No before fragments - checking for redirects\n");
        // A portal that keeps redirecting (a page refreshing itself) is
        // left after so many pages, before its next wait.
        if (redirects == UAM_BEFORE_REDIRECTS) {
            eprintf("Redirect limit of %d reached before sign-on - skipping login\n",
                    UAM_BEFORE_REDIRECTS);
            goto finish;
        }
        char *next = find_redirect(page);
        if (!next) {
            eprintf("No redirects - skipping login\n");
            goto finish;
        }
        eprintf("Trying to fetch redirection page %s\n", next);
        redirects++;
        int fetched = http_get(handle, next, page, 1, 0, ignore_cert, nullptr);
        fv_free(next);
        if (fetched != 0) {
            eprintf("Failed to follow redirect before sign-on\n");
            goto finish;
        }
    }

    eprintf("Found login form\n");
    keep_first(title, page_title);
    keep_first(heading, page_heading);
    page_title = page_heading = nullptr;
    template_for_each(list, apply_template_entry, form);
    data = build_form_data(form);
    if (!data)
        goto out;

    // The script's "action" stands for the form's.
    target = action ? action : form->action;
    if (!target || !*target || strcmp(target, "#") == 0)
        target = http_page_url(page);
    url = full_url(http_page_url(page), target);
    if (!url) {
        eprintf("Failed to get full URL\n");
        goto out;
    }
    if (login_url && !*login_url)
        *login_url = fv_strdup(url);
    submit_form(handle, page, url, data, form->method, domains, ignore_cert);

finish:
    // Only the last step walks the pages after sign-on.
    if (!**position)
        after_sign_on(handle, page, &list, ignore_cert);
    ret = 0;
out:
    template_free(list);
    fragment_free(before);
    fv_free(domains);
    fv_free(action);
    fv_free(form_value);
    fv_free(page_title);
    fv_free(page_heading);
    fv_str_clear_free(data);
    fv_free(url);
    free_forms(forms);
    return ret;
}
