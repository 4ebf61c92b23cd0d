// fvconnect login-cache and templates: the local store through the
// library's exports, as a host keeps it.
#include "fvconnect.h"

#include "dezedarur.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// read_document - the whole file into a new buffer; 0, or -1 with errno.
static int read_document(const char *path, char **out, size_t *out_len)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return -1;
    char *buf = nullptr;
    size_t len = 0, cap = 0;
    for (;;) {
        if (len == cap) {
            // A login-cache document is handed over with an int length.
            if (cap >= static_cast<size_t>(INT_MAX) / 2) {
                errno = EFBIG;
                break;
            }
            cap = cap ? cap * 2 : 65536;
            char *grown = static_cast<char *>(realloc(buf, cap));
            if (!grown)
                break;
            buf = grown;
        }
        size_t n = fread(buf + len, 1, cap - len, f);
        len += n;
        if (n == 0) {
            if (ferror(f))
                break;
            fclose(f);
            *out = buf;
            *out_len = len;
            return 0;
        }
    }
    int saved = errno;
    fclose(f);
    free(buf);
    errno = saved;
    return -1;
}

int cmd_login_cache(int argc, char **argv)
{
    char *doc = nullptr;
    size_t len = 0;
    int ret = 1;

    if (argc != 1)
        return fvc_usage_error("usage: login-cache FILE");
    if (read_document(argv[0], &doc, &len) != 0) {
        fprintf(stderr, "fvconnect: login-cache: cannot read %s: %s\n", argv[0], strerror(errno));
        return 1;
    }
    // The credentials that arrive are wrapped under the store's key: one
    // is made on first use, as the device identity is.
    fv_session *s = fvc_store_key_ensure() == 0 ? fvc_session_open(fvc_anonymous) : nullptr;
    if (s) {
        int r = DEZedarurUpdateLoginCache(s, doc, static_cast<int>(len));
        printf("result %d\n", r);
        ret = r == 0 ? 0 : 1;
        DEZedarurDeinit(s);
    }
    free(doc);
    return ret;
}

int cmd_templates(int argc, char **argv)
{
    if (argc != 1 || strcmp(argv[0], "clear") != 0)
        return fvc_usage_error("usage: templates clear");
    return DEZedarurClearLocalTemplates() == 0 ? 0 : 1;
}
