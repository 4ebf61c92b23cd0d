/*
 * html.h - internals of the HTML scanning folder: the URL utilities shared
 * by the page readers, the form submission, the WISPr client and the
 * service client, and the authentication-domain check.
 *
 * All take NUL-terminated texts and never change them. Texts given back
 * come from fv_malloc and belong to the caller, who releases them with
 * fv_free (the host with Free).
 */
#ifndef FV_HTML_H
#define FV_HTML_H

#include "base/ascii.h"

#include <stddef.h>

/* is_relative_url - 0 when url begins with "http://" or "https://" (ASCII
 * case ignored), else 1 (also for none). */
int is_relative_url(const char *url);

/* absolute_url - the reference relative resolved against page_url (the
 * URL the page was finally fetched from, http_page.url), entity-decoded, as
 * a new text. The page's scheme is the text before its first ':', its host
 * part everything from after "://" up to the next '/' (port and user
 * information kept). A reference starting "/" replaces the path; "//" takes
 * the page's scheme; one starting "?" keeps the page's path with this
 * query; "#..." and "" give the page's URL without its fragment; any other
 * reference is joined to the page's directory as text (no dot segments
 * removed). None when page_url has no ':' followed by two more characters,
 * when an argument is none or memory runs out; when only the decoding runs
 * out of memory the undecoded URL is given. */
char *absolute_url(const char *page_url, const char *relative);

/* full_url - for an absolute url (is_relative_url 0) an entity-decoded copy,
 * otherwise absolute_url(page_url, url). None when memory runs out or url
 * is none. */
char *full_url(const char *page_url, const char *url);

/* url_host - a new copy of the host of url: the text after the first ':'
 * and two more characters, up to the next ':' or '/' or the end (it may be
 * empty). None when url has no ':', fewer than three characters from the
 * ':' on, or memory runs out. */
char *url_host(const char *url);

/* check_auth_domain - whether url may receive credentials under domains, a
 * list of entries separated by commas (used as written, case matters), or
 * "*" for any https URL, or none for any URL at all. url must begin with
 * "https://" and its host must equal an entry or end in "." and the entry
 * with something in front. Returns 0 when allowed, -1 when refused (after
 * an "HTTP ERROR: authentication domain ..." line). */
int check_auth_domain(const char *url, const char *domains);

/* url_escape - text escaped for a query string or form body: space as
 * "+", letters, digits and "-" "." "_" "~" kept, every other byte as "%"
 * and two upper-case hex digits. None when memory runs out or text is
 * none. */
char *url_escape(const char *text);

/* ---- Tag scanner, forms and inputs ----
 *
 * The page is one text scanned left to right in place: no tree, no copy of
 * the page, no character sets. A range [start, end) must be followed by a
 * NUL at or after end (the page buffer always is), since the XML helpers
 * used for the title and heading rely on it. Every record and text given
 * back comes from fv_malloc and belongs to the caller. */

/* An attribute callback: context is the record being filled; name and
 * value point into the scanned text (name_len and value_len bytes, not
 * NUL-terminated); a bare attribute has an empty value. A callback copies
 * what it keeps. */
typedef void (*html_attribute_fn)(void *context, const char *name, size_t name_len,
                                  const char *value, size_t value_len);

/* scan_attributes - reports each attribute of one tag, from start up to the
 * tag's closing '>', to callback in order. A '>' ends the tag even inside a
 * quoted value; white space around '=' is not understood ("a = b" gives a
 * bare "a", an empty attribute and a bare "b"). Returns the position just
 * after the '>', or end when the text ends first (the attributes reported
 * by then stay reported). The text is not changed. */
const char *scan_attributes(html_attribute_fn callback, void *context, const char *start,
                            const char *end);

/* skip_comment - comment points at the "<!--" of a comment in a text that
 * ends at end. Returns the position of the comment's closing '>' ("-->",
 * "--  >", "---!>" and the like), or comment itself when it is never
 * closed, so that the caller steps on by one and reads its inside as
 * text. */
const char *skip_comment(const char *comment, const char *end);

/* html_after_comment - where a walk that only moves on goes on after the
 * comment at p ("<!--"): after its closing '>', or at p + 1 when it is not
 * closed. A comment found unclosed makes every later one unclosed too (its
 * search meets the same "--" runs up to the same end), so *unclosed,
 * false at the walk's start, saves searching the rest of the page again
 * for each: a page of unclosed comments stays one pass. */
const char *html_after_comment(const char *p, const char *end, bool *unclosed);

/* html_method values. */
enum {
    HTML_METHOD_NONE = 0,
    HTML_METHOD_GET = 1,
    HTML_METHOD_POST = 2,
};

/* One input, select or button of a form; every text owned by the record.
 * The record's block holds the name, the type and the page's value; it is
 * the page's arena for the inputs parse_html finds (in_arena), else the
 * record's own allocation. A value put in later is its own allocation
 * (value_owned): change it with html_input_set_value only. */
struct html_input {
    struct html_input *next;
    char *name;          /* entity-decoded, or none; in the record's block */
    char *value;         /* entity-decoded or defaulted, or none */
    char *escaped_name;  /* URL-escaped name, cached by form submission */
    char *escaped_value; /* URL-escaped value, cached by form submission */
    char *type;          /* as written, or none; in the record's block */
    int from_cred;       /* value or choice comes from the login script */
    int checked;         /* the tag carries "checked" */
    int in_arena;        /* the record's block is in its page's arena */
    int value_owned;     /* value is an allocation of its own */
};

/* The attributes of one input tag as input_attribute finds them: where the
 * first name, value and type stand in the page (none when absent), and
 * whether "checked" is there. */
struct html_input_attrs {
    const char *name, *value, *type;
    size_t name_len, value_len, type_len;
    int checked;
};

/* The blocks that hold one page's forms and inputs (forms.cpp). */
struct html_arena;

/* One form tag of the page; every text and the input list owned by it. The
 * forms of parse_html and their texts live in their page's arena (arena),
 * those of add_form in allocations of their own (arena none); both are
 * read alike and released with free_forms. */
struct html_form {
    struct html_form *next;
    char *action;  /* leading white space removed, entity-decoded, or none */
    int method;    /* HTML_METHOD_* */
    char *name;    /* entity-decoded, or none */
    char *id;      /* entity-decoded, or none */
    struct html_input *inputs;
    struct html_arena *arena; /* holds this record and its texts, or none */
};

/* parse_html - the forms of page (length bytes, NUL-terminated after
 * them), in page order, each with its inputs; none for a page without
 * forms (or none). The forms, their inputs and their texts are carved from
 * one arena for the page (one allocation for a small page, a few for a
 * large one), which the last form released frees. Inputs before the first form tag are put in front of
 * the first form's inputs, or dropped when there is no form; inputs after
 * a closing form tag join the last form. Running out of memory for a form
 * or input ends the scan with the forms found so far. *title and *heading
 * (either may be none) receive new texts of the first title element and
 * of the first bare h1 to h9 element, entity-decoded, or none. The caller
 * releases the list with free_forms and both texts with fv_free. Logs
 * "Parsing HTML". */
struct html_form *parse_html(const char *page, size_t length, char **title, char **heading);

/* add_form - appends a new form to the list *head ... *tail (both updated)
 * from the form tag at tag ("<form..."), its attributes scanned up to end.
 * Returns the position after the tag, or none when memory runs out (after
 * "add_form: malloc() failed"). */
const char *add_form(struct html_form **head, struct html_form **tail, const char *tag,
                     const char *end);

/* add_input - appends the input, select or button tag at tag ("<...") to
 * form's inputs (in the form's arena when it has one), unless it is a button or reset input or has no name (an
 * image input may lack one). Returns the position after the tag, also when
 * the input was dropped; none when memory runs out (after
 * "add_input: malloc() failed"). */
const char *add_input(struct html_form *form, const char *tag, const char *end);

/* free_forms - releases every form of the list with its texts and inputs;
 * none is fine. */
void free_forms(struct html_form *forms);

/* html_input_new - a new input record whose name (name_len bytes, up to a
 * NUL among them, entity-decoded) and type (type_len bytes, as written)
 * live in the record's own block: they are never replaced, so one
 * allocation holds them. Either may be none. The value starts as none.
 * None when memory runs out. */
struct html_input *html_input_new(const char *name, size_t name_len, const char *type,
                                  size_t type_len);

/* html_input_set_value - value (an allocation of its own, or none) replaces
 * input's value, which is released (wiped: it may hold a password), and
 * the cached escape of the old one. */
void html_input_set_value(struct html_input *input, char *value);

/* free_inputs - releases every input of the list with its texts (values
 * wiped first: they may hold a password); none is fine. An input of a
 * page's arena may be taken out of its form and released alone: its bytes
 * go with the arena. */
void free_inputs(struct html_input *inputs);

/* form_attribute - callback for add_form, context an html_form: "action"
 * (leading white space removed), "name" and "id" each replace an earlier
 * value; "method" GET or POST (any case) sets the method, another value
 * leaves it. Logs "Form attribute: %s = %s". */
void form_attribute(void *context, const char *name, size_t name_len, const char *value,
                    size_t value_len);

/* input_attribute - callback for add_input, context an html_input_attrs:
 * the first "name", "value" and "type" are noted (add_input keeps the type
 * as written and the others entity-decoded); "checked" sets the flag. Logs
 * "Input attribute: %s = %s". */
void input_attribute(void *context, const char *name, size_t name_len, const char *value,
                     size_t value_len);

/* alive_id_attribute, alive_notify_attribute - callbacks for the alive
 * answer's tag, context a buffer of 8 bytes: an attribute whose name begins
 * with "id" (or "notify"), any case, has its value copied there, at most 7
 * bytes and a NUL; a later one overwrites. */
void alive_id_attribute(void *context, const char *name, size_t name_len, const char *value,
                        size_t value_len);
void alive_notify_attribute(void *context, const char *name, size_t name_len,
                            const char *value, size_t value_len);

/* ---- Redirect discovery ----
 *
 * The finders read a page record (connect/http/http.h): its text of length
 * bytes, NUL-terminated, its final URL and its Location header. Addresses
 * are made absolute with full_url against the page's URL, except those of
 * the link and frame finders, which are given as written. */

struct http_page;

/* find_redirect - the next address of page as a new absolute URL, or none:
 * its Location header (which is then released and cleared in the record,
 * so that asking again looks at the text), else the first meta refresh
 * with a delay below 20 seconds (after sys_sleep of the delay), else a
 * script assignment of "document.location", "window.location",
 * "location.href" or "location.replace(", in that order of keywords. */
char *find_redirect(struct http_page *page);

/* find_meta_refresh - the first meta refresh of page (outside comments)
 * whose delay is below 20 seconds: 0 with *url its address made absolute
 * (none when memory runs out) and *delay its delay in seconds, or -1 with
 * *url none when the page has none. It does not wait; find_redirect
 * does. */
int find_meta_refresh(const struct http_page *page, char **url, long *delay);

/* find_script_redirect - the first accepted script assignment of keyword
 * in page, as a new absolute URL, or none. The address is a quoted
 * literal not continued with "+" (and closed by ")" for
 * "location.replace("), standing in element content, a comment, the body
 * tag or a page without markup before it. */
char *find_script_redirect(const struct http_page *page, const char *keyword);

/* find_href_fragment - the "href" of the first "<a " link whose value
 * contains fragment, as a new text as written, or none. */
char *find_href_fragment(const struct http_page *page, const char *fragment);

/* find_frame_fragment - the "src" of the first "<frame " or "<iframe "
 * whose value contains fragment, as a new text as written, or none. */
char *find_frame_fragment(const struct http_page *page, const char *fragment);

/* The meta tag's values seen by meta_attribute; texts owned. */
struct html_meta {
    char *content;
    char *http_equiv;
};

/* meta_attribute - callback, context an html_meta: names beginning with
 * "content" or "http-equiv" (any case) replace that value. */
void meta_attribute(void *context, const char *name, size_t name_len, const char *value,
                    size_t value_len);

/* href_attribute, src_attribute - callbacks, context a char * holding the
 * last value: names beginning with "href" (or "src"), any case, replace
 * and release the value held. */
void href_attribute(void *context, const char *name, size_t name_len, const char *value,
                    size_t value_len);
void src_attribute(void *context, const char *name, size_t name_len, const char *value,
                   size_t value_len);

/* ---- Helpers of the scanners ---- */

/* html_is_space, html_has_prefix, html_equals - the scanners' names for
 * the ASCII helpers of base/ascii.h: white space, a lower-case literal at
 * the start of a range, a text that is a lower-case literal. */
static inline bool html_is_space(char c)
{
    return ascii_is_space(c);
}

static inline bool html_has_prefix(const char *p, const char *end, const char *lit, size_t len)
{
    return ascii_has_prefix(p, end, lit, len);
}

static inline bool html_equals(const char *text, size_t len, const char *lit, size_t lit_len)
{
    return len == lit_len && ascii_has_prefix(text, text + len, lit, lit_len);
}

#endif /* FV_HTML_H */
