// The wildcard rule of stored network keys: "%" stands for any run of
// characters. Trying every split at every "%" in turn takes time
// exponential in the number of "%" (a stored %6%6%6%6%6%6%6%6%6%6%6%7
// against a 64-digit SSID would never end), so only the last "%" seen is
// ever backtracked to: a later "%" can absorb whatever an earlier one
// would have, which gives the same answers in at most length-product
// steps.
#include "connect/store/store.h"

#include <stddef.h>

int match_pattern(const char *pattern, const char *text)
{
    const char *p = pattern, *t = text;
    const char *star = nullptr, *resume = nullptr;

    if (!pattern || !text)
        return 0;
    while (*t) {
        if (*p == '%') {
            while (*p == '%')
                p++;
            if (!*p)
                return 1;
            // The run taken by this "%" starts empty and grows on mismatch.
            star = p;
            resume = t;
        } else if (*p && *p == *t) {
            p++;
            t++;
        } else if (star) {
            p = star;
            t = ++resume;
        } else {
            return 0;
        }
    }
    while (*p == '%')
        p++;
    return *p == '\0';
}
