// fvconnect login-cache and templates: the local store through the
// library's exports, as a host keeps it.
#include "fvconnect.h"

#include "dezedarur.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// A login-cache document is handed over with an int length.
#define DOCUMENT_MAX (static_cast<size_t>(INT_MAX) / 2)

int cmd_login_cache(int argc, char **argv)
{
    char *doc = nullptr;
    const char *file = nullptr;
    size_t len = 0;
    int ret = 1, cut = 0;

    for (int i = 0; i < argc; i++) {
        if (fvc_option_anonymous(argv[i]))
            continue;
        if (file)
            return fvc_usage_error("usage: login-cache FILE [--anonymous]");
        file = argv[i];
    }
    if (!file)
        return fvc_usage_error("usage: login-cache FILE [--anonymous]");
    if (const char *why = fvc_read_input(file, DOCUMENT_MAX, &doc, &len, &cut)) {
        fprintf(stderr, "fvconnect: login-cache: cannot read %s: %s\n", file, why);
        return 1;
    }
    if (cut) {
        fprintf(stderr, "fvconnect: login-cache: %s is longer than %zu bytes\n", file, DOCUMENT_MAX);
        free(doc);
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
