// fvconnect login-cache and templates: the local store through the
// library's exports, as a host keeps it.
#include "fvconnect.h"

#include "dezedarur.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int cmd_login_cache(int argc, char **argv)
{
    char *doc = nullptr;
    size_t len = 0;
    int ret = 1;

    if (argc != 1)
        return fvc_usage_error("usage: login-cache FILE");
    if (fvc_read_document(argv[0], &doc, &len) != 0) {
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
