/*
 * uam.h - internals of the portal form login (UAM): the login script model,
 * the filling and submission of a portal's login form, and the walk from
 * the page a portal left to its login form and past it.
 *
 * A login script is a text of name=value entries separated by the byte
 * 0x01; a step ends at "|" 0x01 standing at the start of an entry, so steps
 * are separated by 0x01 "|" 0x01. In a template, 0x02 "u" stands for the
 * user name and 0x02 "p" for the password until script_update puts them in.
 *
 * Every text and record given back comes from fv_malloc and belongs to the
 * caller. Values may hold a password: they are wiped before they are
 * freed.
 */
#ifndef FV_UAM_H
#define FV_UAM_H

#include <stddef.h>

struct html_form;
struct html_input;
struct http_handle;
struct http_page;

#define SCRIPT_SEPARATOR '\x01'
#define SCRIPT_PLACEHOLDER '\x02'

/* script_update results. */
enum {
    SCRIPT_UPDATE_OK = 0,
    SCRIPT_NEED_USER = 103,
    SCRIPT_NEED_PASSWORD = 104,
    SCRIPT_NEED_BOTH = 105,
    SCRIPT_NO_MEMORY = 255,
};

/* ---- The login script model ---- */

/* One entry of a step; both texts owned. A step's list holds its entries
 * in reverse text order (new ones go to the front). */
struct template_entry {
    struct template_entry *next;
    char *name;
    char *value;
};

/* parse_script_step - the entries of the step at *cursor, or none when the
 * text there is empty or the step holds no entry. *cursor moves past the
 * step's "|" 0x01 (to the end of the text for the last step), also when the
 * step held no entry; it stays on an empty text. Text without "=" before a
 * separator becomes the front of the next entry's name. Logs "Added %s"
 * (the name) for each entry. */
struct template_entry *parse_script_step(const char **cursor);

/* template_add - list with a new entry (copies of name and value) in
 * front; the list unchanged when memory runs out. Logs "Added %s". */
struct template_entry *template_add(struct template_entry *list, const char *name,
                                    const char *value);

/* template_find - the value of the first entry in list order whose name is
 * name exactly (case matters): the last of the step's text. None when
 * there is none. */
const char *template_find(const struct template_entry *list, const char *name);

/* template_remove - removes and releases the entry template_find finds;
 * nothing when there is none. */
void template_remove(struct template_entry **list, const char *name);

/* template_take - the value of the entry template_find finds, taken out of
 * it (the caller owns the text), the entry removed; none when there is
 * none. Needs no memory, so it cannot fail. */
char *template_take(struct template_entry **list, const char *name);

/* template_for_each - callback(name, value, context) for each entry in
 * list order, stopping at the first non-zero result, which it returns; 0
 * when every call gave 0, for an empty list or without a callback. */
typedef int (*template_entry_fn)(const char *name, const char *value, void *context);
int template_for_each(const struct template_entry *list, template_entry_fn callback,
                      void *context);

/* template_free - releases every entry (values wiped); none is fine. */
void template_free(struct template_entry *list);

/* template_auth_domains - the authentication-domain list of the step as a
 * new text, or none: the first present of "secDom", "#d", "#s", "#ds"
 * counts and its entry is removed; "#s" gives no list, and its value "0"
 * sets *ignore_cert to 1. Logs "Certificate errors ignored" when
 * *ignore_cert is set, else "Authentication domain(s): %s". */
char *template_auth_domains(struct template_entry **list, int *ignore_cert);

/* script_update - puts user and password (either may be none) into the
 * placeholders of *text. 0 when there was none or all were replaced (*text
 * may then be a new text, the old one released); 103, 104 or 105 when the
 * user name, the password or both are needed; 255 when memory ran out
 * (*text unchanged). */
int script_update(char **text, const char *user, const char *password);

/* ---- Form filling and submission ---- */

/* A comparator of an input's text against an entry's text: 1 or 0. */
typedef int (*name_compare_fn)(const char *input_text, const char *entry_text);

/* names_equal - the texts are equal, ASCII case ignored. */
int names_equal(const char *input_text, const char *entry_text);

/* name_contains - input_text contains entry_text, ASCII case ignored; an
 * empty entry text is in any non-empty input text. */
int name_contains(const char *input_text, const char *entry_text);

/* find_ignore_case - the first occurrence of needle in haystack, ASCII
 * letters compared without regard to case, or none; an empty haystack (or
 * none) gives none. */
const char *find_ignore_case(const char *haystack, const char *needle);

/* apply_template_entry - callback of template_for_each, context the
 * html_form: applies the entry by equal names, else by containment.
 * Always 0, so that every entry is applied. Logs "Updating %s". */
int apply_template_entry(const char *name, const char *value, void *form);

/* apply_entry_to_form - applies one entry to the first input it concerns
 * under compare: "+name" adds an input in front, a text or other input is
 * set, a checkbox whose value is named too loses its value (it is then not
 * sent), a radio whose value is named is chosen, "-name" removes the
 * input. 0 when an input was added, changed or removed; -1 when none is
 * concerned or memory ran out. */
int apply_entry_to_form(struct html_form *form, const char *name, const char *value,
                        name_compare_fn compare);

/* entry_matches_form - callback of template_for_each, context the
 * html_form: 1 when the entry concerns one of its inputs (a name that
 * contains the entry's, "x" for a nameless image, "-name" for an input of
 * that name), else 0. */
int entry_matches_form(const char *name, const char *value, void *form);

/* build_form_data - chooses the submit control and one radio of each
 * group, then gives the URL-encoded data of what is sent, in input order,
 * as a new text (possibly empty); none when memory runs out. Logs
 * "Posting string". */
char *build_form_data(struct html_form *form);

/* field_text, image_field_text - the text of one field: without dest (none)
 * the room it needs (length + 1); with dest, written there (room bytes at
 * least that) and its length. 0 when the input sends nothing, -1 when
 * memory runs out. The escaped name and value are cached in the input. */
int field_text(struct html_input *input, char *dest, size_t room);
int image_field_text(struct html_input *input, char *dest, size_t room);

/* submit_form - sends data to url: POSTed for method HTML_METHOD_POST,
 * else as the query of a GET (the url's own query and fragment dropped),
 * following redirects, unless check_auth_domain refuses url under domains.
 * The outcome is only logged: the alive check after sign-on judges it. */
void submit_form(struct http_handle *handle, struct http_page *page, const char *url,
                 const char *data, int method, const char *domains, int ignore_cert);

/* ---- Login-page navigation ---- */

/* The walk before sign-on fetches at most this many redirect pages; the
 * walk after it, UAM_AFTER_BUDGET + 1 (its budget is tested after each
 * fetch). */
#define UAM_BEFORE_REDIRECTS 20
#define UAM_AFTER_BUDGET 20

/* One address fragment of "before" or "after" entries; text owned. */
struct fragment_node {
    char *text;
    struct fragment_node *next;
};

/* fragment_free - releases a chain; none is fine. */
void fragment_free(struct fragment_node *chain);

/* template_take_all - the values of every entry called name, as a chain in
 * text order, the entries removed from *list; none when there is none or
 * memory runs out (the entries taken are then gone as well). */
struct fragment_node *template_take_all(struct template_entry **list, const char *name);

/* follow_fragment - the first fragment of *chain found in a link or frame
 * of page, or that is an absolute URL itself, is taken out of the chain
 * and its address fetched into page. 1 when fetched, 0 when no fragment
 * applies to this page (the chain stays), -1 when the address could not be
 * made or fetched. */
int follow_fragment(struct http_handle *handle, struct http_page *page,
                    struct fragment_node **chain, int ignore_cert);

/* after_sign_on - the walk after the last step: the "after" fragments of
 * *list (taken out of it) and the redirects of the pages, at most
 * UAM_AFTER_BUDGET + 1 redirect fetches. Fetch errors are logged and the
 * walk goes on. */
void after_sign_on(struct http_handle *handle, struct http_page *page,
                   struct template_entry **list, int ignore_cert);

/* uam_login - one step of a login script at *position, from the page that
 * page holds: finds the login form (walking "before" fragments and
 * redirects while there is none), fills and submits it, and after the last
 * step walks the pages after sign-on. *position moves past the step. title,
 * heading and login_url (each may be none) receive new texts of the login
 * page's title and first heading and the submission URL when they are
 * still none. 0 when the step ran its course (submitted, or no form could
 * be reached); -1 when the step held no entry, a fragment failed, no
 * submission URL could be made or memory ran out. */
int uam_login(struct http_handle *handle, struct http_page *page, const char **position,
              char **title, char **heading, char **login_url);

#endif /* FV_UAM_H */
