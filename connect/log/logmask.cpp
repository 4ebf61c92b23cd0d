// Secrets kept out of the log: the registered credentials, in each form a
// log line may carry them, and the password of every URL's user
// information, written over with "****" before a line reaches the debug
// file or the core log.
#include "connect/log/logmask.h"

#include "platform/system/system.h"

#include <atomic>
#include <pthread.h>
#include <stdint.h>
#include <string.h>

// The raw text and its distinct URL-escaped forms: a space as "+" or
// "%20", hex digits in upper or lower case.
#define FORMS_MAX 5

struct mask_secret {
    char *forms[FORMS_MAX]; // forms[0]: the secret as registered
    size_t lens[FORMS_MAX];
    size_t count;
    unsigned long refs;
};

static pthread_mutex_t mask_lock = PTHREAD_MUTEX_INITIALIZER;
static mask_secret *secrets;
static size_t num_secrets, cap_secrets;
// Read without the lock so that a line is not held up while none is
// registered, which is nearly always.
static std::atomic<size_t> registered{0};

static bool unreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
}

// escape_form - text escaped as a URL may carry it, in a buffer of exactly
// its size (no growing: no copy of a secret is left behind in freed
// memory); none when memory runs out.
static char *escape_form(const char *text, size_t len, bool plus, bool upper, size_t *out_len)
{
    const char *hex = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    size_t n = 0;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        n += unreserved(c) || (c == ' ' && plus) ? 1 : 3;
    }
    char *out = static_cast<char *>(fv_malloc(n + 1));
    if (!out)
        return nullptr;
    char *o = out;
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' && plus) {
            *o++ = '+';
        } else if (unreserved(c)) {
            *o++ = static_cast<char>(c);
        } else {
            *o++ = '%';
            *o++ = hex[c >> 4];
            *o++ = hex[c & 0x0f];
        }
    }
    *o = '\0';
    *out_len = n;
    return out;
}

static void secret_wipe(mask_secret *s)
{
    for (size_t i = 0; i < s->count; i++)
        fv_clear_free(s->forms[i], s->lens[i] + 1);
    *s = {};
}

// secret_make - s with the secret and its distinct forms.
static int secret_make(mask_secret *s, const char *secret)
{
    static const bool variants[][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
    const size_t len = strlen(secret);

    *s = {};
    s->refs = 1;
    s->forms[0] = fv_strdup(secret);
    if (!s->forms[0])
        return -1;
    s->lens[0] = len;
    s->count = 1;
    for (const auto &v : variants) {
        size_t form_len = 0;
        char *form = escape_form(secret, len, v[0], v[1], &form_len);
        if (!form) {
            secret_wipe(s);
            return -1;
        }
        bool known = false;
        for (size_t i = 0; i < s->count; i++)
            known |= s->lens[i] == form_len && memcmp(s->forms[i], form, form_len) == 0;
        if (known) {
            fv_clear_free(form, form_len + 1);
            continue;
        }
        s->forms[s->count] = form;
        s->lens[s->count] = form_len;
        s->count++;
    }
    return 0;
}

static mask_secret *secret_find(const char *secret)
{
    for (size_t i = 0; i < num_secrets; i++) {
        if (strcmp(secrets[i].forms[0], secret) == 0)
            return &secrets[i];
    }
    return nullptr;
}

int logmask_register(const char *secret)
{
    int ret = -1;

    if (!secret || !*secret)
        return 0;
    pthread_mutex_lock(&mask_lock);
    mask_secret *known = secret_find(secret);
    if (known) {
        known->refs++;
        ret = 0;
        goto out;
    }
    if (num_secrets == cap_secrets) {
        size_t cap = cap_secrets ? cap_secrets * 2 : 4;
        // The records hold pointers only: moving them leaves no secret
        // behind.
        mask_secret *grown = static_cast<mask_secret *>(fv_realloc(secrets, cap * sizeof(*grown)));
        if (!grown)
            goto out;
        secrets = grown;
        cap_secrets = cap;
    }
    if (secret_make(&secrets[num_secrets], secret) < 0)
        goto out;
    num_secrets++;
    registered = num_secrets;
    ret = 0;
out:
    pthread_mutex_unlock(&mask_lock);
    return ret;
}

void logmask_unregister(const char *secret)
{
    if (!secret || !*secret)
        return;
    pthread_mutex_lock(&mask_lock);
    mask_secret *s = secret_find(secret);
    if (s && --s->refs == 0) {
        secret_wipe(s);
        *s = secrets[--num_secrets];
        registered = num_secrets;
    }
    pthread_mutex_unlock(&mask_lock);
}

void logmask_clear(void)
{
    pthread_mutex_lock(&mask_lock);
    for (size_t i = 0; i < num_secrets; i++)
        secret_wipe(&secrets[i]);
    fv_free(secrets);
    secrets = nullptr;
    num_secrets = cap_secrets = 0;
    registered = 0;
    pthread_mutex_unlock(&mask_lock);
}

// The scan of one line: for each form of each secret, where it next
// occurs (len for nowhere), found again only once the scan has passed it,
// so that a line is searched once per form.
struct mask_scan {
    size_t *next;
    size_t num;
    // The URL rule: the next password span found, valid while url_end is
    // past the scan's position; url_from is where its next search begins.
    size_t url_start, url_end, url_from;
};

static const char *form_at(size_t k, size_t *len)
{
    for (size_t i = 0; i < num_secrets; i++) {
        if (k < secrets[i].count) {
            *len = secrets[i].lens[k];
            return secrets[i].forms[k];
        }
        k -= secrets[i].count;
    }
    *len = 0;
    return nullptr;
}

// next_secret - the earliest occurrence at or after from of a registered
// secret's form (the longest of those starting there): true with its span.
static bool next_secret(mask_scan *scan, const char *text, size_t len, size_t from,
                        size_t *start, size_t *end)
{
    size_t best = len, best_len = 0;
    for (size_t k = 0; k < scan->num; k++) {
        size_t form_len;
        const char *form = form_at(k, &form_len);
        if (scan->next[k] < from || scan->next[k] == SIZE_MAX) {
            const void *hit = from < len ? memmem(text + from, len - from, form, form_len)
                                         : nullptr;
            scan->next[k] = hit ? static_cast<size_t>(static_cast<const char *>(hit) - text) : len;
        }
        if (scan->next[k] < best || (scan->next[k] == best && best < len && form_len > best_len)) {
            best = scan->next[k];
            best_len = form_len;
        }
    }
    if (best == len)
        return false;
    *start = best;
    *end = best + best_len;
    return true;
}

// url_password - the first password of a URL's user information
// ("scheme://user:password@host") whose search begins at or after from:
// true with the password's span (which may be empty). The authority ends
// at "/", "?", "#", white space, a quote or the line's end; its last "@"
// ends the user information, whose first ":" begins the password.
static bool url_password(const char *text, size_t len, size_t from, size_t *start, size_t *end)
{
    while (from + 3 <= len) {
        const char *hit = static_cast<const char *>(memmem(text + from, len - from, "://", 3));
        if (!hit)
            return false;
        size_t auth = static_cast<size_t>(hit - text) + 3, stop = auth, at = len, colon = len;
        for (; stop < len; stop++) {
            unsigned char c = static_cast<unsigned char>(text[stop]);
            if (c == '/' || c == '?' || c == '#' || c <= ' ' || c == '"' || c == '\'' ||
                c == '<' || c == '>' || c == 0x7f)
                break;
            if (c == '@')
                at = stop;
        }
        for (size_t i = auth; i < at && at < len; i++) {
            if (text[i] == ':') {
                colon = i;
                break;
            }
        }
        if (at < len && colon < at) {
            *start = colon + 1;
            *end = at;
            return true;
        }
        from = auth;
    }
    return false;
}

// next_url_password - the URL rule's next span that reaches past from (the
// part of it after from, when a secret's mask began inside it).
static bool next_url_password(mask_scan *scan, const char *text, size_t len, size_t from,
                              size_t *start, size_t *end)
{
    while (scan->url_end <= from || scan->url_start == scan->url_end) {
        if (scan->url_from > len ||
            !url_password(text, len, scan->url_from, &scan->url_start, &scan->url_end)) {
            scan->url_from = len + 1;
            return false;
        }
        scan->url_from = scan->url_end + 1;
        if (scan->url_end > from && scan->url_start < scan->url_end)
            break;
    }
    *start = scan->url_start > from ? scan->url_start : from;
    *end = scan->url_end;
    return true;
}

// next_span - the next span to mask at or after from. Every rule gives its
// own next span and the earliest wins (the longer of two that begin
// together): the registered secrets, and the password of every URL's user
// information, registered or not.
static bool next_span(mask_scan *scan, const char *text, size_t len, size_t from, size_t *start,
                      size_t *end)
{
    size_t s1 = 0, e1 = 0, s2 = 0, e2 = 0;
    bool secret = scan->num && next_secret(scan, text, len, from, &s1, &e1);
    bool url = next_url_password(scan, text, len, from, &s2, &e2);
    if (secret && (!url || s1 < s2 || (s1 == s2 && e1 >= e2))) {
        *start = s1;
        *end = e1;
        return true;
    }
    if (url) {
        *start = s2;
        *end = e2;
    }
    return url;
}

// mask_pass - the masked line into out (none: only its length counted).
// Returns the masked length and whether anything was masked.
static size_t mask_pass(mask_scan *scan, const char *text, size_t len, char *out, bool *any)
{
    const size_t mask_len = sizeof(LOGMASK_TEXT) - 1;
    size_t from = 0, o = 0, start, end;

    for (size_t k = 0; k < scan->num; k++)
        scan->next[k] = SIZE_MAX;
    scan->url_start = scan->url_end = scan->url_from = 0;
    *any = false;
    while (next_span(scan, text, len, from, &start, &end)) {
        if (out) {
            memcpy(out + o, text + from, start - from);
            memcpy(out + o + (start - from), LOGMASK_TEXT, mask_len);
        }
        o += start - from + mask_len;
        from = end;
        *any = true;
    }
    if (out) {
        memcpy(out + o, text + from, len - from);
        out[o + len - from] = '\0';
    }
    return o + len - from;
}

int logmask_apply(const char *text, size_t len, char **masked, size_t *masked_len)
{
    int ret = -1;
    size_t stack_next[16];
    mask_scan scan = {stack_next, 0, 0, 0, 0};
    char *out = nullptr;
    bool any = false;

    *masked = nullptr;
    *masked_len = 0;
    // Without registered secrets only the URL rule applies; a line without
    // "://" has nothing it would mask.
    if (!registered.load() && !memmem(text, len, "://", 3))
        return 0;
    pthread_mutex_lock(&mask_lock);
    for (size_t i = 0; i < num_secrets; i++)
        scan.num += secrets[i].count;
    if (scan.num > sizeof(stack_next) / sizeof(stack_next[0])) {
        scan.next = static_cast<size_t *>(fv_calloc(scan.num, sizeof(size_t)));
        if (!scan.next)
            goto out;
    }
    {
        // Counted first, then written into a buffer of that size.
        size_t n = mask_pass(&scan, text, len, nullptr, &any);
        if (!any) {
            ret = 0;
            goto out;
        }
        out = static_cast<char *>(fv_malloc(n + 1));
        if (!out)
            goto out;
        *masked_len = mask_pass(&scan, text, len, out, &any);
        *masked = out;
        ret = 1;
    }
out:
    pthread_mutex_unlock(&mask_lock);
    if (scan.next != stack_next)
        fv_free(scan.next);
    return ret;
}

int logmask_active(void)
{
    return registered.load() != 0;
}
