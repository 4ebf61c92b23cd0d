// The form parser: one pass over a page for its forms and their inputs, its
// title and its first heading.
#include "connect/html/html.h"

#include "connect/log/log.h"
#include "connect/xml/xml.h"
#include "platform/system/system.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// log_len - a length for "%.*s".
static int log_len(size_t len)
{
    return len > INT_MAX ? INT_MAX : static_cast<int>(len);
}

// decoded_copy - a new, entity-decoded copy of len bytes of text (up to a
// NUL among them: texts end there), or none when memory runs out. Most
// values hold no '&' and need one copy only.
static char *decoded_copy(const char *text, size_t len)
{
    char *raw = fv_strndup(text, len);
    if (!raw || !memchr(text, '&', len))
        return raw;
    char *decoded = xml_unescape(raw);
    fv_free(raw);
    return decoded;
}

// ---- The page's arena ----
//
// The forms that parse_html finds, their inputs and the texts of both are
// carved from the blocks of one arena per page instead of being allocated
// one by one: a small page takes one allocation for all of them, a large
// one a few (each block twice the last). Every form in the arena holds it;
// the last one released frees the blocks, wiped. What form filling adds
// later (a value, an input, an escape) is an allocation of its own, and a
// removed input's bytes stay until the arena goes.

struct arena_block {
    arena_block *next;
    size_t size, used; // bytes after the header, and those handed out
};

struct html_arena {
    arena_block *blocks; // the newest first; the arena itself is in the oldest
    size_t holders;      // forms in the arena
};

static const size_t arena_align = alignof(max_align_t);
static const size_t arena_first_block = 2048;

static size_t arena_round(size_t n)
{
    return (n + arena_align - 1) & ~(arena_align - 1);
}

static const size_t arena_header = arena_round(sizeof(arena_block));

// arena_alloc - size bytes, aligned for any record; none when memory runs
// out (the arena stays as it was).
static void *arena_alloc(html_arena *arena, size_t size)
{
    if (size > SIZE_MAX / 4)
        return nullptr;
    size = arena_round(size);
    arena_block *b = arena->blocks;
    if (!b || b->size - b->used < size) {
        size_t want = b ? b->size * 2 : arena_first_block;
        while (want < size)
            want *= 2;
        arena_block *fresh = static_cast<arena_block *>(fv_malloc(arena_header + want));
        if (!fresh)
            return nullptr;
        fresh->next = b;
        fresh->size = want;
        fresh->used = 0;
        arena->blocks = b = fresh;
    }
    char *at = reinterpret_cast<char *>(b) + arena_header + b->used;
    b->used += size;
    return at;
}

// arena_new - an arena without holders, in its own first block.
static html_arena *arena_new(void)
{
    html_arena first = {nullptr, 0};
    html_arena *arena = static_cast<html_arena *>(arena_alloc(&first, sizeof(*arena)));
    if (arena)
        *arena = first;
    return arena;
}

// arena_drop - frees the arena once no form holds it; its bytes may hold a
// value the page filled in, so they are wiped.
static void arena_drop(html_arena *arena)
{
    if (!arena || arena->holders)
        return;
    for (arena_block *b = arena->blocks; b;) {
        arena_block *next = b->next;
        fv_clear_free(b, arena_header + b->used);
        b = next;
    }
}

// text_into - len bytes of text (up to a NUL among them) as a text at
// dest, entity-decoded when decode is set; false when memory for the
// decoding runs out. Decoding never makes a text longer, so it goes back
// in place; most texts hold no '&' and need the one copy only.
static bool text_into(char *dest, const char *text, size_t len, bool decode)
{
    memcpy(dest, text, len);
    dest[len] = '\0';
    if (!decode || !memchr(dest, '&', len))
        return true;
    char *decoded = xml_unescape(dest);
    if (!decoded)
        return false;
    strcpy(dest, decoded);
    fv_free(decoded);
    return true;
}

// arena_text - a new text in arena, as text_into makes it; none when
// memory runs out.
static char *arena_text(html_arena *arena, const char *text, size_t len, bool decode)
{
    len = strnlen(text, len);
    char *dest = static_cast<char *>(arena_alloc(arena, len + 1));
    if (dest && !text_into(dest, text, len, decode))
        return nullptr;
    return dest;
}

// form_in_arena - a zeroed form in *arena (made on first use), holding it;
// none when memory runs out.
static html_form *form_in_arena(html_arena **arena)
{
    if (!*arena && !(*arena = arena_new()))
        return nullptr;
    html_form *form = static_cast<html_form *>(arena_alloc(*arena, sizeof(html_form)));
    if (!form) {
        // An arena just made for this form goes again.
        if (!(*arena)->holders) {
            arena_drop(*arena);
            *arena = nullptr;
        }
        return nullptr;
    }
    *form = {};
    form->arena = *arena;
    (*arena)->holders++;
    return form;
}

void form_attribute(void *context, const char *name, size_t name_len, const char *value,
                    size_t value_len)
{
    html_form *form = static_cast<html_form *>(context);
    char **field = nullptr;

    eprintf("Form attribute: %.*s = %.*s\n", log_len(name_len), name, log_len(value_len), value);
    if (html_equals(name, name_len, "action", 6)) {
        while (value_len > 0 && html_is_space(*value)) {
            value++;
            value_len--;
        }
        field = &form->action;
    } else if (html_equals(name, name_len, "name", 4)) {
        field = &form->name;
    } else if (html_equals(name, name_len, "id", 2)) {
        field = &form->id;
    } else if (html_equals(name, name_len, "method", 6)) {
        if (html_equals(value, value_len, "post", 4))
            form->method = HTML_METHOD_POST;
        else if (html_equals(value, value_len, "get", 3))
            form->method = HTML_METHOD_GET;
        return;
    } else {
        return;
    }
    // A repeated attribute replaces the earlier value (in the arena, the
    // earlier one stays there unused).
    if (form->arena) {
        *field = arena_text(form->arena, value, value_len, true);
        return;
    }
    fv_free(*field);
    *field = decoded_copy(value, value_len);
}

void input_attribute(void *context, const char *name, size_t name_len, const char *value,
                     size_t value_len)
{
    html_input_attrs *attrs = static_cast<html_input_attrs *>(context);

    eprintf("Input attribute: %.*s = %.*s\n", log_len(name_len), name, log_len(value_len),
            value);
    // The first of a repeated attribute counts, as in a browser. The
    // length picks the one name to compare.
    switch (name_len) {
    case 4:
        if (html_equals(name, name_len, "name", 4)) {
            if (!attrs->name) {
                attrs->name = value;
                attrs->name_len = value_len;
            }
        } else if (html_equals(name, name_len, "type", 4)) {
            if (!attrs->type) {
                attrs->type = value;
                attrs->type_len = value_len;
            }
        }
        break;
    case 5:
        if (html_equals(name, name_len, "value", 5) && !attrs->value) {
            attrs->value = value;
            attrs->value_len = value_len;
        }
        break;
    case 7:
        if (html_equals(name, name_len, "checked", 7))
            attrs->checked = 1;
        break;
    default:
        break;
    }
}

// input_make - a new input whose name and value (entity-decoded) and type
// (as written) live in one block with the record: in arena, or its own
// allocation without one. Any of the three may be none.
static html_input *input_make(html_arena *arena, const char *name, size_t name_len,
                              const char *type, size_t type_len, const char *value,
                              size_t value_len)
{
    // A text ends at a NUL among its bytes.
    name_len = name ? strnlen(name, name_len) : 0;
    type_len = type ? strnlen(type, type_len) : 0;
    value_len = value ? strnlen(value, value_len) : 0;
    size_t size = sizeof(html_input) + (name ? name_len + 1 : 0) + (type ? type_len + 1 : 0) +
                  (value ? value_len + 1 : 0);
    html_input *input = static_cast<html_input *>(arena ? arena_alloc(arena, size)
                                                        : fv_malloc(size));
    if (!input)
        return nullptr;
    *input = {};
    input->in_arena = arena != nullptr;
    char *at = reinterpret_cast<char *>(input + 1);
    bool ok = true;
    if (name) {
        input->name = at;
        ok = text_into(at, name, name_len, true);
        at += name_len + 1;
    }
    if (type) {
        input->type = at;
        text_into(at, type, type_len, false);
        at += type_len + 1;
    }
    if (value && ok) {
        input->value = at;
        ok = text_into(at, value, value_len, true);
    }
    if (!ok) {
        // Nothing of it is in use yet: the arena's bytes go with the arena.
        if (!arena)
            fv_free(input);
        return nullptr;
    }
    return input;
}

html_input *html_input_new(const char *name, size_t name_len, const char *type, size_t type_len)
{
    return input_make(nullptr, name, name_len, type, type_len, nullptr, 0);
}

void html_input_set_value(html_input *input, char *value)
{
    if (input->value_owned)
        fv_str_clear_free(input->value);
    else if (input->value)
        explicit_bzero(input->value, strlen(input->value));
    input->value = value;
    input->value_owned = value != nullptr;
    // A cached escape of the old value must not be sent.
    fv_str_clear_free(input->escaped_value);
    input->escaped_value = nullptr;
}

// append_form - add_form with the record made in *arena (made on first
// use), or its own allocation when arena is none.
static const char *append_form(html_form **head, html_form **tail, const char *tag,
                               const char *end, html_arena **arena)
{
    html_form *form = arena ? form_in_arena(arena)
                            : static_cast<html_form *>(fv_calloc(1, sizeof(html_form)));
    if (!form) {
        eprintf("add_form: malloc() failed\n");
        return nullptr;
    }
    // The attributes start right after the letters "form".
    const char *after = scan_attributes(form_attribute, form, tag + 5, end);
    if (*tail)
        (*tail)->next = form;
    else
        *head = form;
    *tail = form;
    return after;
}

const char *add_form(html_form **head, html_form **tail, const char *tag, const char *end)
{
    return append_form(head, tail, tag, end, nullptr);
}

// new_input - the input record of the tag at tag, scanned, with its value
// defaulted, in arena (none: its own allocation); none when it is not kept
// or memory runs out (*failed set). *after receives the position after
// the tag.
static html_input *new_input(html_arena *arena, const char *tag, const char *end,
                             const char **after, bool *failed)
{
    html_input_attrs attrs = {};
    // Over the tag name: "<input", "<select", "<button" or a longer one.
    const char *p = tag + 1;
    while (p < end && !html_is_space(*p) && *p != '>')
        p++;
    *after = scan_attributes(input_attribute, &attrs, p, end);

    // Controls that are never sent are dropped before anything is made.
    const char *type = attrs.type ? attrs.type : "";
    const size_t type_len = attrs.type ? strnlen(attrs.type, attrs.type_len) : 0;
    if (html_equals(type, type_len, "button", 6)) {
        eprintf("Ignoring button input\n");
        return nullptr;
    }
    if (html_equals(type, type_len, "reset", 5)) {
        eprintf("Ignoring reset input\n");
        return nullptr;
    }
    if (!attrs.name && !html_equals(type, type_len, "image", 5)) {
        eprintf("Ignoring non-image input with no name\n");
        return nullptr;
    }

    // A value the tag does not give: the empty text for text, password and
    // hidden inputs, "on" for a checkbox, else none.
    const char *value = attrs.value;
    size_t value_len = attrs.value_len;
    if (!value) {
        if (html_equals(type, type_len, "text", 4) || html_equals(type, type_len, "password", 8) ||
            html_equals(type, type_len, "hidden", 6))
            value = "";
        else if (html_equals(type, type_len, "checkbox", 8)) {
            value = "on";
            value_len = 2;
        }
    }
    html_input *input = input_make(arena, attrs.name, attrs.name_len, attrs.type, attrs.type_len,
                                   value, value_len);
    if (!input) {
        eprintf("add_input: malloc() failed\n");
        *failed = true;
        return nullptr;
    }
    input->checked = attrs.checked;
    if (!input->name)
        eprintf("Adding image input with no name\n");
    else
        eprintf("Adding input name=%s\n", input->name);
    return input;
}

// The end of a form's input list, remembered between inputs of one page so
// that a page with many inputs is not walked again for each.
struct input_tail {
    html_form *form;
    html_input **slot;
};

static const char *append_input(html_form *form, input_tail *tail, const char *tag,
                                const char *end)
{
    const char *after = end;
    bool failed = false;
    html_input *input = new_input(form->arena, tag, end, &after, &failed);
    if (failed)
        return nullptr;
    if (!input)
        return after;
    if (tail->form != form) {
        tail->form = form;
        tail->slot = &form->inputs;
    }
    while (*tail->slot)
        tail->slot = &(*tail->slot)->next;
    *tail->slot = input;
    tail->slot = &input->next;
    return after;
}

const char *add_input(html_form *form, const char *tag, const char *end)
{
    input_tail tail = {nullptr, nullptr};
    return append_input(form, &tail, tag, end);
}

void free_inputs(html_input *inputs)
{
    while (inputs) {
        html_input *next = inputs->next;
        fv_free(inputs->escaped_name);
        fv_str_clear_free(inputs->escaped_value);
        // The name, the type and the page's value live in the record's
        // block; that is the page's arena, or the record's own allocation.
        if (inputs->value_owned)
            fv_str_clear_free(inputs->value);
        else if (inputs->value && !inputs->in_arena)
            explicit_bzero(inputs->value, strlen(inputs->value));
        if (!inputs->in_arena)
            fv_free(inputs);
        inputs = next;
    }
}

void free_forms(html_form *forms)
{
    while (forms) {
        html_form *next = forms->next;
        free_inputs(forms->inputs);
        if (forms->arena) {
            // Its texts are in the arena too.
            forms->arena->holders--;
            arena_drop(forms->arena);
        } else {
            fv_free(forms->action);
            fv_free(forms->name);
            fv_free(forms->id);
            fv_free(forms);
        }
        forms = next;
    }
}

// The title and heading searches. An element whose closing tag is missing
// has none after it either, so a page of unclosed headings is not searched
// to its end once per tag.
struct heading_state {
    char *heading;
    bool heading_unclosed[10]; // no "</hN" after the last "<hN>"
};

// element_text - the text of the element called name whose opening tag is
// at p, up to the first closing tag of the name, entity-decoded: what
// xml_extract_value gives, with one copy. None for an empty ("/>") or
// unclosed element; *unclosed receives where its text starts when the
// closing tag is what is missing.
static char *element_text(const char *p, const char *end, const char *name,
                          const char **unclosed)
{
    int empty = 0;
    const char *content = xml_find_tag(p, end, name, &empty);
    if (!content || empty || content >= end)
        return nullptr;
    const char *after = xml_find_end_tag(content, end, name);
    if (!after) {
        *unclosed = content;
        return nullptr;
    }
    // The closing tag holds no other '<'.
    const char *close = static_cast<const char *>(
        memrchr(content, '<', static_cast<size_t>(after - content)));
    return decoded_copy(content, static_cast<size_t>(close - content));
}

static void try_heading(heading_state *st, const char *p, const char *end)
{
    int digit = p[2] - '0';
    if (st->heading_unclosed[digit])
        return;
    // The name as written: "h2" or "H2".
    const char name[3] = {p[1], p[2], '\0'};
    const char *unclosed = nullptr;
    st->heading = element_text(p, end, name, &unclosed);
    if (unclosed)
        st->heading_unclosed[digit] = true;
}

/*
 * The title is the text of the first "<title" the scan meets whose opening
 * tag ends in '>' (a '>' or "/>" inside quotes does not end it) and whose
 * element is closed. Reading each such tag on to its end by itself costs a
 * pass to the page's end for every tag when none ends (the tags never
 * close, or quotes hold every '>'). So all the tags are read in one sweep:
 * what ends a tag depends only on whether its read stands inside a
 * double-quoted value, an apostrophe-quoted one or neither, so at any
 * position the reads fall into three lanes, and reads in one lane end
 * alike from there on. A lane keeps its earliest tag only, the one whose
 * outcome counts first. The sweep runs only up to the tag the scan has
 * reached (a later tag joins the lane of no quote where it starts) and to
 * the page's end when the scan is over.
 */
enum { LANE_PLAIN, LANE_DOUBLE, LANE_SINGLE, LANES };

struct title_sweep {
    const char *at;          // the bytes before here are read
    const char *lane[LANES]; // each lane's earliest tag ('<'), or none
    const char *best;        // the earliest tag found whole so far, or none
    const char *text, *text_end;
    // The bytes a lane waits for: for each, where the next one stands, or
    // (no_more set) a position it does not stand before. Each is found
    // with memchr over a short window, so that a byte no lane waits for
    // any more is never searched for to the page's end.
    const char *next[4];
    bool no_more[4];
    // The closing-tag search: no "</title" starts in [close_from,
    // close_lt); close_lt is one (its '<'), or none when there is no more.
    const char *close_from, *close_lt;
};

static const char lane_bytes[4] = {'"', '\'', '>', '/'};

static void sweep_init(title_sweep *sw, const char *page)
{
    *sw = {};
    sw->at = page;
}

// title_close - the '<' of the first closing title tag at or after
// content, or none. The contents asked for only move on, so no byte is
// searched twice.
static const char *title_close(title_sweep *sw, const char *content, const char *end)
{
    if (sw->close_from && content >= sw->close_from &&
        (!sw->close_lt || content <= sw->close_lt))
        return sw->close_lt;
    const char *after = xml_find_end_tag(content, end, "title");
    sw->close_from = content;
    sw->close_lt = after ? static_cast<const char *>(memrchr(
                               content, '<', static_cast<size_t>(after - content)))
                         : nullptr;
    return sw->close_lt;
}

// sweep_tag_ends - the plain lane's tag ends its opening tag at gt (the
// '>'), empty when written "/>".
static void sweep_tag_ends(title_sweep *sw, const char *gt, bool empty, const char *end)
{
    const char *tag = sw->lane[LANE_PLAIN];
    sw->lane[LANE_PLAIN] = nullptr;
    const char *content = gt + 1;
    if (empty || content >= end)
        return;
    const char *close = title_close(sw, content, end);
    if (!close || (sw->best && sw->best < tag))
        return;
    sw->best = tag;
    sw->text = content;
    sw->text_end = close;
    // A later tag can no longer win.
    for (const char *&t : sw->lane)
        if (t && t > tag)
            t = nullptr;
}

// sweep_byte - the lanes read the byte at x, one they may wait for.
static void sweep_byte(title_sweep *sw, const char *x, const char *end)
{
    switch (*x) {
    case '"': {
        const char *t = sw->lane[LANE_PLAIN];
        sw->lane[LANE_PLAIN] = sw->lane[LANE_DOUBLE];
        sw->lane[LANE_DOUBLE] = t;
        break;
    }
    case '\'': {
        const char *t = sw->lane[LANE_PLAIN];
        sw->lane[LANE_PLAIN] = sw->lane[LANE_SINGLE];
        sw->lane[LANE_SINGLE] = t;
        break;
    }
    case '>':
        if (sw->lane[LANE_PLAIN])
            sweep_tag_ends(sw, x, false, end);
        break;
    case '/': // ends the tag only before a '>'
        if (sw->lane[LANE_PLAIN] && end - x > 1 && x[1] == '>')
            sweep_tag_ends(sw, x + 1, true, end);
        break;
    default:
        break;
    }
}

// Most title tags end within a few bytes: those are read one by one, and
// only a longer read goes on by memchr over windows of the page.
static const int sweep_direct = 32;
static const size_t sweep_window = 256;

// sweep_to - reads on up to to (at most end).
static void sweep_to(title_sweep *sw, const char *to, const char *end)
{
    int direct = sweep_direct;
    while (sw->at < to) {
        const bool plain = sw->lane[LANE_PLAIN] != nullptr;
        if (!plain && !sw->lane[LANE_DOUBLE] && !sw->lane[LANE_SINGLE]) {
            sw->at = to;
            return;
        }
        if (direct > 0) {
            direct--;
            sweep_byte(sw, sw->at, end);
            sw->at++;
            continue;
        }
        const bool wanted[4] = {plain || sw->lane[LANE_DOUBLE], plain || sw->lane[LANE_SINGLE],
                                plain, plain};
        const char *x = to;
        bool hit = false;
        for (int i = 0; i < 4; i++) {
            if (!wanted[i])
                continue;
            if (!sw->next[i] || sw->next[i] < sw->at || (sw->no_more[i] && sw->next[i] == sw->at)) {
                size_t n = static_cast<size_t>(end - sw->at);
                if (n > sweep_window)
                    n = sweep_window;
                const char *f = static_cast<const char *>(memchr(sw->at, lane_bytes[i], n));
                sw->no_more[i] = !f;
                sw->next[i] = f ? f : sw->at + n;
            }
            if (sw->next[i] < x || (sw->next[i] == x && !sw->no_more[i])) {
                x = sw->next[i];
                hit = !sw->no_more[i];
            }
        }
        if (x >= to) {
            sw->at = to;
            return;
        }
        // Without a hit, no byte a lane waits for stands before x.
        if (hit)
            sweep_byte(sw, x, end);
        sw->at = hit ? x + 1 : x;
    }
}

// sweep_add - the scan meets "<title" at tag, with more than 6 bytes to
// the end: its read starts after the name, in the plain lane.
static void sweep_add(title_sweep *sw, const char *tag, const char *end)
{
    if (sw->best)
        return; // a later tag cannot win
    sweep_to(sw, tag + 6, end);
    if (!sw->lane[LANE_PLAIN])
        sw->lane[LANE_PLAIN] = tag;
}

// sweep_title - the title once the scan is over: a new text, or none.
static char *sweep_title(title_sweep *sw, const char *end)
{
    sweep_to(sw, end, end);
    if (!sw->best)
        return nullptr;
    return decoded_copy(sw->text, static_cast<size_t>(sw->text_end - sw->text));
}

// merge_holding - inputs found before the first form go in front of its
// inputs; without any form they are dropped.
static void merge_holding(html_form *holding, html_form *forms)
{
    if (!holding)
        return;
    if (forms && holding->inputs) {
        html_input *last = holding->inputs;
        while (last->next)
            last = last->next;
        last->next = forms->inputs;
        forms->inputs = holding->inputs;
        holding->inputs = nullptr;
    }
    free_forms(holding);
}

html_form *parse_html(const char *page, size_t length, char **title, char **heading)
{
    html_form *head = nullptr, *tail = nullptr, *holding = nullptr;
    html_arena *arena = nullptr;
    heading_state st = {};
    title_sweep sweep;
    input_tail inputs = {nullptr, nullptr};
    bool form_open = false, comments_unclosed = false;

    if (title)
        *title = nullptr;
    if (heading)
        *heading = nullptr;
    eprintf("Parsing HTML\n");
    if (!page)
        return nullptr;

    const char *p = page, *end = page + length;
    sweep_init(&sweep, page);
    while (p < end) {
        // Only the few characters after each '<' are looked at.
        p = static_cast<const char *>(memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p)
            break;
        const char *next = p + 1;
        switch (end - p > 1 ? p[1] : '\0') {
        case 'f':
        case 'F':
            if (!html_has_prefix(p + 1, end, "form", 4) || form_open)
                break;
            next = append_form(&head, &tail, p, end, &arena);
            if (!next)
                goto out;
            form_open = true;
            break;
        case '/':
            if (html_has_prefix(p + 2, end, "form", 4))
                form_open = false;
            break;
        case 'i':
        case 'I':
        case 's':
        case 'S':
        case 'b':
        case 'B': {
            if (!html_has_prefix(p + 1, end, "input", 5) &&
                !html_has_prefix(p + 1, end, "select", 6) &&
                !html_has_prefix(p + 1, end, "button", 6))
                break;
            html_form *form = tail;
            if (!form) {
                if (!holding)
                    holding = form_in_arena(&arena);
                if (!holding) {
                    eprintf("add_form: malloc() failed\n");
                    break;
                }
                form = holding;
            }
            next = append_input(form, &inputs, p, end);
            if (!next)
                goto out;
            break;
        }
        case '!':
            if (html_has_prefix(p + 2, end, "--", 2))
                next = html_after_comment(p, end, &comments_unclosed);
            break;
        case 't':
        case 'T':
            // The inside is scanned on, so a form in a title is still seen.
            if (title && end - p > 6 && html_has_prefix(p + 1, end, "title", 5))
                sweep_add(&sweep, p, end);
            break;
        case 'h':
        case 'H':
            if (!st.heading && end - p > 3 && p[2] >= '0' && p[2] <= '9' && p[3] == '>')
                try_heading(&st, p, end);
            break;
        default:
            break;
        }
        p = next;
    }
out:
    merge_holding(holding, head);
    if (title)
        *title = sweep_title(&sweep, end);
    if (heading)
        *heading = st.heading;
    else
        fv_free(st.heading);
    return head;
}
