// Redirect discovery: the next address of a page from its Location header,
// a meta refresh or a script assignment, and the links and frames whose
// address holds a fragment the login script names.
#include "connect/html/html.h"

#include "connect/http/http.h"
#include "connect/log/log.h"
#include "platform/system/system.h"

#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

// A delay at or above this is not waited for: the portal means a later
// refresh, not a redirect.
static const long max_meta_delay = 20;

// replace_text - *held becomes a copy of value (none when memory runs out).
static void replace_text(char **held, const char *value, size_t value_len)
{
    fv_free(*held);
    *held = fv_strndup(value, value_len);
}

void meta_attribute(void *context, const char *name, size_t name_len, const char *value,
                    size_t value_len)
{
    html_meta *meta = static_cast<html_meta *>(context);
    const char *name_end = name + name_len;
    if (html_has_prefix(name, name_end, "content", 7))
        replace_text(&meta->content, value, value_len);
    else if (html_has_prefix(name, name_end, "http-equiv", 10))
        replace_text(&meta->http_equiv, value, value_len);
}

void href_attribute(void *context, const char *name, size_t name_len, const char *value,
                    size_t value_len)
{
    if (html_has_prefix(name, name + name_len, "href", 4))
        replace_text(static_cast<char **>(context), value, value_len);
}

void src_attribute(void *context, const char *name, size_t name_len, const char *value,
                   size_t value_len)
{
    if (html_has_prefix(name, name + name_len, "src", 3))
        replace_text(static_cast<char **>(context), value, value_len);
}

// read_delay - the decimal number at the start of text, as strtol reads
// it (white space and a sign first, out-of-range values saturated, no
// digits 0); *after receives the position after the digits.
static long read_delay(const char *text, const char **after)
{
    const char *p = text;
    bool negative = false;
    long v = 0;

    while (html_is_space(*p))
        p++;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char *digits = p;
    for (; *p >= '0' && *p <= '9'; p++) {
        int d = *p - '0';
        if (v > (LONG_MAX - d) / 10)
            v = LONG_MAX; // saturates; later digits keep it there
        else
            v = v * 10 + d;
    }
    if (p == digits) {
        *after = text;
        return 0;
    }
    *after = p;
    return negative ? -v : v;
}

// meta_target - the address of a refresh's content after its delay: white
// space, one ';', white space and "url=" are skipped.
static const char *meta_target(const char *after_delay)
{
    const char *p = after_delay;
    while (html_is_space(*p))
        p++;
    if (*p == ';')
        p++;
    while (html_is_space(*p))
        p++;
    if (html_has_prefix(p, p + strnlen(p, 4), "url=", 4))
        p += 4;
    return p;
}

int find_meta_refresh(const http_page *page, char **url, long *delay)
{
    html_meta meta = {nullptr, nullptr};
    bool comments_unclosed = false;
    int ret = -1;

    *url = nullptr;
    *delay = 0;
    if (!page || !page->data)
        return -1;
    const char *p = page->data, *end = page->data + page->length;
    while (p < end) {
        p = static_cast<const char *>(memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p)
            break;
        if (html_has_prefix(p + 1, end, "!--", 3)) {
            p = html_after_comment(p, end, &comments_unclosed);
            continue;
        }
        // A line feed after the name does not count: only "<meta ".
        if (!html_has_prefix(p, end, "<meta ", 6)) {
            p++;
            continue;
        }
        eprintf("Found meta tag...\n");
        fv_free(meta.content);
        fv_free(meta.http_equiv);
        meta = {nullptr, nullptr};
        p = scan_attributes(meta_attribute, &meta, p + 5, end);
        if (!meta.content || !meta.http_equiv ||
            !html_has_prefix(meta.http_equiv, meta.http_equiv + strlen(meta.http_equiv),
                             "refresh", 7))
            continue;
        const char *after_delay = nullptr;
        long d = read_delay(meta.content, &after_delay);
        if (d >= max_meta_delay)
            continue;
        eprintf("Found meta refresh...\n");
        *url = full_url(page->url, meta_target(after_delay));
        *delay = d;
        ret = 0;
        break;
    }
    fv_free(meta.content);
    fv_free(meta.http_equiv);
    return ret;
}

char *find_redirect(http_page *page)
{
    static const char *const keywords[] = {
        "document.location", "window.location", "location.href", "location.replace(",
    };
    char *url = nullptr;
    long delay = 0;

    eprintf("Looking for redirects in page\n");
    if (!page)
        return nullptr;
    if (page->location) {
        // Used once: asking again looks at the page's text.
        url = full_url(page->url, page->location);
        fv_free(page->location);
        page->location = nullptr;
        return url;
    }
    if (!page->data)
        goto none;
    eprintf("Looking for meta tag redirects...\n");
    if (find_meta_refresh(page, &url, &delay) == 0) {
        if (url) {
            if (delay >= 1) {
                eprintf("Wait %d s\n", static_cast<int>(delay));
                sys_sleep(static_cast<uint32_t>(delay) * 1000u);
            }
            eprintf("Redirecting to %s\n", url);
        }
        return url;
    }
    for (const char *keyword : keywords) {
        url = find_script_redirect(page, keyword);
        if (url)
            return url;
    }
none:
    eprintf("No redirects found in this page\n");
    return nullptr;
}

static bool is_line_space(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

static const char *max_pos(const char *a, const char *b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return a > b ? a : b;
}

// The nearest '<' or '>' before a position, found backwards but never
// over text already searched: the addresses of one search only move on.
struct mark_cache {
    const char *upto; // text before here has been searched
    const char *mark; // the nearest '<' or '>' before upto, or none
};

static const char *nearest_mark(mark_cache *cache, const char *pos)
{
    size_t len = static_cast<size_t>(pos - cache->upto);
    const char *lt = static_cast<const char *>(memrchr(cache->upto, '<', len));
    const char *gt = static_cast<const char *>(memrchr(cache->upto, '>', len));
    const char *m = max_pos(lt, gt);
    if (m)
        cache->mark = m;
    cache->upto = pos;
    return cache->mark;
}

// in_script_context - whether an address at addr stands where a browser
// runs it: in element content (after a '>'), in a comment (a script hidden
// from old browsers), in the body tag (an onload handler) or in a page
// without any markup before it. Other tags' handlers (onclick) only run
// on a click.
static bool in_script_context(mark_cache *cache, const char *addr, const char *end)
{
    const char *m = nearest_mark(cache, addr);
    if (!m || *m == '>')
        return true;
    return html_has_prefix(m, end, "<!--", 4) || html_has_prefix(m + 1, end, "body", 4);
}

char *find_script_redirect(const http_page *page, const char *keyword)
{
    if (!page || !page->data || !keyword || !*keyword)
        return nullptr;
    const char *p = page->data, *end = page->data + page->length;
    const size_t keyword_len = strlen(keyword);
    const bool is_call = strcmp(keyword, "location.replace(") == 0;
    mark_cache marks = {page->data, nullptr};

    for (;;) {
        const char *k =
            static_cast<const char *>(memmem(p, static_cast<size_t>(end - p), keyword, keyword_len));
        if (!k)
            return nullptr;
        const char *q = k + keyword_len;
        while (q < end && html_is_space(*q))
            q++;
        if (!is_call) {
            if (q == end || *q != '=') {
                p = q;
                continue;
            }
            q++;
            while (q < end && html_is_space(*q))
                q++;
        }
        if (q == end || (*q != '"' && *q != '\'')) {
            p = q;
            continue;
        }
        const char *addr = q + 1;
        const char *close =
            static_cast<const char *>(memchr(addr, *q, static_cast<size_t>(end - addr)));
        if (!close)
            return nullptr;
        const char *r = close + 1;
        while (r < end && is_line_space(*r))
            r++;
        // "x" + y: only the start of an expression.
        if (r < end && *r == '+') {
            p = r;
            continue;
        }
        if (is_call && (r == end || *r != ')')) {
            p = r;
            continue;
        }
        if (!in_script_context(&marks, addr, end)) {
            p = close + 1;
            continue;
        }
        char *raw = fv_strndup(addr, static_cast<size_t>(close - addr));
        char *url = raw ? full_url(page->url, raw) : nullptr;
        fv_free(raw);
        return url;
    }
}

char *find_href_fragment(const http_page *page, const char *fragment)
{
    char *held = nullptr;
    bool comments_unclosed = false;

    if (!page || !page->data || !fragment)
        return nullptr;
    const char *p = page->data, *end = page->data + page->length;
    while (p < end) {
        p = static_cast<const char *>(memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p)
            break;
        if (html_has_prefix(p, end, "<a ", 3)) {
            p = scan_attributes(href_attribute, &held, p + 3, end);
            // The value carries over to a later link without one.
            if (held) {
                eprintf(" found href='%s'\n", held);
                if (strstr(held, fragment))
                    return held;
            }
        } else if (html_has_prefix(p + 1, end, "!--", 3)) {
            p = html_after_comment(p, end, &comments_unclosed);
        } else {
            p++;
        }
    }
    fv_free(held);
    return nullptr;
}

/*
 * The frame finder. Its walk goes on at the character after each frame
 * tag's '<' rather than after the tag, so that a frame written inside
 * another tag's value is seen too; the "src" checked after each tag is the
 * last one its attribute scan reported, or the one held from before. A
 * scan ends at the first '>' after its start whatever it reads, so the
 * tags whose scans overlap all end at one '>' (or the page's end): a
 * group. A tag alone is scanned as it stands. The scans of a group are run
 * together in one pass over it: each scan's state is its mode (name,
 * unquoted value, quoted value) and where its name, '=' and value began,
 * and scans that come to the same state read alike from there on, so the
 * pass keeps one lane per distinct state, never one per tag. White space
 * (every opener ends in one) merges all lanes outside quotes, and a quote
 * all lanes inside that quote, which leaves at most six lanes at any time
 * (a search of every way the counts of name, value and quoted lanes can
 * move finds no more): the pass is linear in the group's length.
 *
 * Which "src" a tag ends with is the last one reported on any lane it
 * went through. Each lane reports into a node; lanes that merge, and a
 * tag that joins a lane, go on in a new node that becomes the parent of
 * those before, so that a tag's result is the newest report on the path
 * from its first node up to the root.
 */

// A view of a "src" value in the page, up to its first NUL as a copy of
// it would be.
struct src_view {
    const char *value;
    size_t len;
};

static void src_view_attribute(void *context, const char *name, size_t name_len,
                               const char *value, size_t value_len)
{
    if (html_has_prefix(name, name + name_len, "src", 3))
        *static_cast<src_view *>(context) = {value, value_len};
}

// next_frame - the next frame tag of the walk at or after p, with the
// length of its opener, or none.
static const char *next_frame(const char *p, const char *end, bool *comments_unclosed,
                              size_t *opener)
{
    while (p < end) {
        p = static_cast<const char *>(memchr(p, '<', static_cast<size_t>(end - p)));
        if (!p)
            return nullptr;
        if (html_has_prefix(p, end, "<frame ", 7)) {
            *opener = 7;
            return p;
        }
        if (html_has_prefix(p, end, "<iframe ", 8)) {
            *opener = 8;
            return p;
        }
        if (html_has_prefix(p + 1, end, "!--", 3))
            p = html_after_comment(p, end, comments_unclosed);
        else
            p++;
    }
    return nullptr;
}

struct frame_node {
    int parent;        // the node this one went on in, or -1
    int result;        // the node of the newest report on the way up, or -1
    const char *value; // the last "src" reported here, or none
    size_t len;        // its length (up to its first NUL once measured)
    bool measured;
    bool searched;     // its value was searched for the fragment
};

enum frame_mode : unsigned char { FRAME_NAME, FRAME_UNQUOTED, FRAME_QUOTED };

struct frame_lane {
    frame_mode mode;
    char quote;
    const char *name, *equals, *value; // as scan_attributes keeps them
    int node;
};

struct frame_group {
    frame_node *nodes;
    int num_nodes;
    frame_lane *lanes;
    int num_lanes;
};

static int frame_new_node(frame_group *g)
{
    g->nodes[g->num_nodes] = {-1, -1, nullptr, 0, false, false};
    return g->num_nodes++;
}

static void frame_report(frame_group *g, const frame_lane *lane, const char *name,
                         size_t name_len, const char *value, size_t value_len)
{
    if (html_has_prefix(name, name + name_len, "src", 3)) {
        g->nodes[lane->node].value = value;
        g->nodes[lane->node].len = value_len;
    }
}

// frame_reset - the lane's attribute ends at x (a white space or the
// closing quote): reported, and a name starts after it.
static void frame_reset(frame_group *g, frame_lane *lane, const char *x)
{
    if (lane->mode == FRAME_NAME) {
        if (!html_is_space(*lane->name) && lane->name != x)
            frame_report(g, lane, lane->name, static_cast<size_t>(x - lane->name), x, 0);
    } else {
        frame_report(g, lane, lane->name, static_cast<size_t>(lane->equals - lane->name),
                     lane->value, static_cast<size_t>(x - lane->value));
    }
    lane->mode = FRAME_NAME;
    lane->name = x + 1;
    lane->equals = lane->value = nullptr;
}

// frame_merge - the lanes that now read a name from start are one lane,
// whose node is a new parent of theirs; a tag that starts there (tag_node
// not none) goes on in it too, so that it sees only what comes after.
static void frame_merge(frame_group *g, const char *start, int *tag_node)
{
    int count = 0;
    for (int i = 0; i < g->num_lanes; i++)
        if (g->lanes[i].mode == FRAME_NAME && g->lanes[i].name == start)
            count++;
    if (count <= 1 && !tag_node)
        return;
    const int node = frame_new_node(g);
    bool kept_one = false;
    int kept = 0;
    for (int i = 0; i < g->num_lanes; i++) {
        frame_lane lane = g->lanes[i];
        if (lane.mode == FRAME_NAME && lane.name == start) {
            g->nodes[lane.node].parent = node;
            if (kept_one)
                continue;
            kept_one = true;
            lane.node = node;
        }
        g->lanes[kept++] = lane;
    }
    g->num_lanes = kept;
    if (!kept_one)
        g->lanes[g->num_lanes++] = {FRAME_NAME, 0, start, nullptr, nullptr, node};
    if (tag_node)
        *tag_node = node;
}

// frame_byte - every lane reads the byte at x: white space, '=' or a quote
// (no other byte changes a lane; the '>' ends the group).
static void frame_byte(frame_group *g, const char *x)
{
    const char c = *x;
    bool reset = false;
    for (int i = 0; i < g->num_lanes; i++) {
        frame_lane *lane = &g->lanes[i];
        switch (lane->mode) {
        case FRAME_NAME:
            if (html_is_space(c)) {
                frame_reset(g, lane, x);
                reset = true;
            } else if (c == '=') {
                lane->mode = FRAME_UNQUOTED;
                lane->equals = x;
                lane->value = x + 1;
            }
            break;
        case FRAME_UNQUOTED:
            if (html_is_space(c)) {
                frame_reset(g, lane, x);
                reset = true;
            } else if (c == '"' || c == '\'') {
                // What stood between '=' and the quote is dropped.
                lane->mode = FRAME_QUOTED;
                lane->quote = c;
                lane->value = x + 1;
            }
            break;
        case FRAME_QUOTED:
            if (c == lane->quote) {
                frame_reset(g, lane, x);
                reset = true;
            }
            break;
        }
    }
    if (reset)
        frame_merge(g, x + 1, nullptr);
}

// frame_finish - every lane reads the group's closing '>' at gt.
static void frame_finish(frame_group *g, const char *gt)
{
    for (int i = 0; i < g->num_lanes; i++) {
        frame_lane *lane = &g->lanes[i];
        if (lane->mode != FRAME_NAME)
            frame_report(g, lane, lane->name, static_cast<size_t>(lane->equals - lane->name),
                         lane->value, static_cast<size_t>(gt - lane->value));
        else if (!html_is_space(*lane->name) && lane->name != gt)
            frame_report(g, lane, lane->name, static_cast<size_t>(gt - lane->name), gt, 0);
    }
}

// The bytes that can change a lane.
struct frame_special_bytes {
    bool of[256];
    constexpr frame_special_bytes() : of()
    {
        for (const char *c = " \t\n\v\f\r=\"'"; *c; c++)
            of[static_cast<unsigned char>(*c)] = true;
    }
};
static constexpr frame_special_bytes frame_special;

static inline bool frame_is_special(char c)
{
    return frame_special.of[static_cast<unsigned char>(c)];
}

// The walk's place: the tag it is at and how the comments stand.
struct frame_walk {
    const char *tag;
    size_t opener;
    bool comments_unclosed;
};

static void frame_walk_next(frame_walk *w, const char *end)
{
    w->tag = next_frame(w->tag + 1, end, &w->comments_unclosed, &w->opener);
}

/* frame_group_run - runs the group of tags from w's tag on that all end at
 * close (the first '>' after the first tag's opener, or end): fills
 * results[] with each tag's last "src" node (-1 for none) in g, and leaves
 * w at the first tag after the group. */
static void frame_group_run(frame_group *g, frame_walk *w, const char *close, const char *end,
                            int *results)
{
    int num_tags = 0;
    const char *x = w->tag + w->opener;
    while (w->tag && w->tag < close) {
        const char *start = w->tag + w->opener;
        // Up to the tag's start, the bytes that change a lane.
        for (; x < start; x++)
            if (frame_is_special(*x))
                frame_byte(g, x);
        frame_merge(g, start, &results[num_tags++]);
        frame_walk_next(w, end);
    }
    for (; x < close; x++)
        if (frame_is_special(*x))
            frame_byte(g, x);
    // A scan that meets the page's end reports nothing more.
    if (close < end)
        frame_finish(g, close);
    // Parents come after their children: the newest report on the way up
    // is known for the parent first.
    for (int i = g->num_nodes - 1; i >= 0; i--) {
        frame_node *n = &g->nodes[i];
        n->result = n->parent >= 0 ? g->nodes[n->parent].result : -1;
        if (n->result < 0 && n->value)
            n->result = i;
    }
    for (int t = 0; t < num_tags; t++)
        results[t] = g->nodes[results[t]].result;
}

// frame_check - logs the held value after a tag and whether it holds the
// fragment; searched tells that this value was searched before.
static bool frame_check(const src_view *held, const char *fragment, size_t fragment_len,
                        bool *searched)
{
    if (!held->value)
        return false;
    eprintf(" found [i]frame src='%.*s'\n", static_cast<int>(held->len), held->value);
    if (*searched)
        return false;
    *searched = true;
    return memmem(held->value, held->len, fragment, fragment_len) != nullptr;
}

char *find_frame_fragment(const http_page *page, const char *fragment)
{
    src_view held = {nullptr, 0};
    bool held_searched = false, match = false;
    frame_group g = {};
    int *results = nullptr;

    if (!page || !page->data || !fragment)
        return nullptr;
    const char *end = page->data + page->length;
    const size_t fragment_len = strlen(fragment);
    frame_walk w = {nullptr, 0, false};
    w.tag = next_frame(page->data, end, &w.comments_unclosed, &w.opener);
    while (w.tag && !match) {
        const char *start = w.tag + w.opener;
        const char *gt =
            static_cast<const char *>(memchr(start, '>', static_cast<size_t>(end - start)));
        const char *close = gt ? gt : end;
        frame_walk after = w;
        frame_walk_next(&after, end);
        if (!after.tag || after.tag >= close) {
            src_view v = {nullptr, 0};
            scan_attributes(src_view_attribute, &v, start, end);
            if (v.value) {
                held = {v.value, strnlen(v.value, v.len)};
                held_searched = false;
            }
            match = frame_check(&held, fragment, fragment_len, &held_searched);
            w = after;
            continue;
        }
        // A group: counted first, as the walk will go.
        size_t num_tags = 0;
        for (frame_walk c = w; c.tag && c.tag < close; frame_walk_next(&c, end))
            num_tags++;
        // Every tag makes one node and at most one lane, and every merge
        // of lanes one node more.
        g.nodes = static_cast<frame_node *>(fv_malloc(2 * num_tags * sizeof(frame_node)));
        g.lanes = static_cast<frame_lane *>(fv_malloc(num_tags * sizeof(frame_lane)));
        results = static_cast<int *>(fv_malloc(num_tags * sizeof(int)));
        if (!g.nodes || !g.lanes || !results) {
            eprintf("find_frame_fragment: malloc() failed\n");
            break;
        }
        g.num_nodes = g.num_lanes = 0;
        frame_group_run(&g, &w, close, end, results);
        for (size_t t = 0; t < num_tags && !match; t++) {
            if (results[t] >= 0) {
                frame_node *node = &g.nodes[results[t]];
                if (!node->measured) {
                    node->len = strnlen(node->value, node->len);
                    node->measured = true;
                }
                held = {node->value, node->len};
                held_searched = node->searched;
                match = frame_check(&held, fragment, fragment_len, &held_searched);
                node->searched = held_searched;
            } else {
                match = frame_check(&held, fragment, fragment_len, &held_searched);
            }
        }
        fv_free(g.nodes);
        fv_free(g.lanes);
        fv_free(results);
        g = {};
        results = nullptr;
    }
    fv_free(g.nodes);
    fv_free(g.lanes);
    fv_free(results);
    return match ? fv_strndup(held.value, held.len) : nullptr;
}
