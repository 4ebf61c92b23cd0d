// The wildcard rule of network keys as first written, for tests and
// benchmarks to compare with: at a "%", the rest of the pattern is tried at
// every position of the text in turn. Exponential in the number of "%".
#ifndef FV_STORE_PATTERN_MODEL_H
#define FV_STORE_PATTERN_MODEL_H

namespace storetest {

inline bool backtracking_model(const char *p, const char *t)
{
    while (*t) {
        if (*p == '%') {
            while (*p == '%')
                p++;
            if (!*p)
                return true;
            for (const char *s = t; *s; s++)
                if (backtracking_model(p, s))
                    return true;
            return false;
        }
        if (*p != *t)
            return false;
        p++;
        t++;
    }
    while (*p == '%')
        p++;
    return !*p;
}

} // namespace storetest

#endif
