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

// find_fragment - the walk shared by the link finder ("<a ", href) and
// the frame finder ("<frame " and "<iframe ", src). Each tag's attributes
// are scanned from just after its opener. The frame walk goes on at the
// character after the '<' rather than after the tag, so that a frame
// written inside another tag's value is seen too.
static char *find_fragment(const http_page *page, const char *fragment, bool frames)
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
        size_t opener = 0;
        if (!frames && html_has_prefix(p, end, "<a ", 3))
            opener = 3;
        else if (frames && html_has_prefix(p, end, "<frame ", 7))
            opener = 7;
        else if (frames && html_has_prefix(p, end, "<iframe ", 8))
            opener = 8;
        if (opener) {
            const char *after = scan_attributes(frames ? src_attribute : href_attribute, &held,
                                                p + opener, end);
            // The value carries over to a later tag without one.
            if (held) {
                if (frames)
                    eprintf(" found [i]frame src='%s'\n", held);
                else
                    eprintf(" found href='%s'\n", held);
                if (strstr(held, fragment))
                    return held;
            }
            p = frames ? p + 1 : after;
        } else if (html_has_prefix(p + 1, end, "!--", 3)) {
            p = html_after_comment(p, end, &comments_unclosed);
        } else {
            p++;
        }
    }
    fv_free(held);
    return nullptr;
}

char *find_href_fragment(const http_page *page, const char *fragment)
{
    return find_fragment(page, fragment, false);
}

char *find_frame_fragment(const http_page *page, const char *fragment)
{
    return find_fragment(page, fragment, true);
}
