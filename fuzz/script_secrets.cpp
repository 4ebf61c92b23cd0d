// Fuzz target: a login script of any bytes, as the directory may send it,
// scanned for the password values the login masks. Every value reported
// lies inside the script, holds no separator, and follows the "=" of an
// entry whose name speaks of a password.
#include "fuzz/fuzz_util.h"
#include "connect/login/login.h"
#include "platform/system/system.h"

#include <ctype.h>
#include <stdint.h>
#include <string.h>

struct scan {
    const char *script;
    size_t len;
    size_t values;
};

static bool names_password(const char *name, size_t len)
{
    for (size_t i = 0; i < len; i++) {
        const char *p = name + i;
        const size_t left = len - i;
        if ((left >= 4 && strncasecmp(p, "pass", 4) == 0) || (left >= 3 && strncasecmp(p, "pwd", 3) == 0))
            return true;
    }
    return false;
}

static int value_seen(void *ctx, const char *value, size_t value_len)
{
    scan *s = static_cast<scan *>(ctx);
    check(value > s->script && value + value_len <= s->script + s->len);
    check(value[-1] == '=');
    check(!memchr(value, '\x01', value_len));
    check(value[value_len] == '\0' || value[value_len] == '\x01');
    // The entry's name: from after the separator before it to its first "=".
    const char *start = value - 1;
    while (start > s->script && start[-1] != '\x01')
        start--;
    const char *eq = static_cast<const char *>(memchr(start, '=', static_cast<size_t>(value - start)));
    check(eq == value - 1);
    check(names_password(start, static_cast<size_t>(eq - start)));
    s->values++;
    return 0;
}

static int stop_at_first(void *, const char *, size_t)
{
    return 7;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *script = static_cast<char *>(fv_malloc(size + 1));
    if (!script)
        return 0;
    memcpy(script, data, size);
    script[size] = '\0';
    scan s = {script, strlen(script), 0};
    check(script_password_values(script, value_seen, &s) == 0);
    size_t equals = 0;
    for (size_t i = 0; i < s.len; i++)
        equals += script[i] == '=';
    check(s.values <= equals);
    check(script_password_values(script, stop_at_first, nullptr) == (s.values ? 7 : 0));
    fv_free(script);
    return 0;
}
