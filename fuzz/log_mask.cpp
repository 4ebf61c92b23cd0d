// Fuzz target: the log masking over any line. Before the first NUL byte
// stands a secret to register (none when it is empty), after it the line
// (the whole input is the line, without a NUL). The masked line must hold
// the secret nowhere (one without "*", which the mask itself is made of);
// without a secret it must hold no URL password that is not a mask, and
// mask to itself again.
#include "fuzz/fuzz_util.h"
#include "connect/log/logmask.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <string.h>
#include <string>

// masked - the line as the log writes it.
static std::string masked(const std::string &line)
{
    char *out = nullptr;
    size_t len = 0;
    int r = logmask_apply(line.data(), line.size(), &out, &len);
    check(r >= 0);
    if (r == 0)
        return line;
    std::string s(out, len);
    fv_free(out);
    return s;
}

// passwords_masked - every password of a URL's user information in text is
// a run of "*": the authority after "://" ends at "/", "?", "#", a quote,
// "<", ">", white space or a control byte; its last "@" ends the user
// information and the first ":" before it begins the password.
static bool passwords_masked(const std::string &text)
{
    for (size_t at = text.find("://"); at != std::string::npos; at = text.find("://", at + 1)) {
        size_t begin = at + 3, end = begin;
        while (end < text.size() && !strchr("/?#\"'<>", text[end]) &&
               static_cast<unsigned char>(text[end]) > ' ' && text[end] != 0x7f)
            end++;
        size_t last_at = text.rfind('@', end ? end - 1 : 0);
        if (last_at == std::string::npos || last_at < begin || last_at >= end)
            continue;
        size_t colon = text.find(':', begin);
        if (colon >= last_at)
            continue;
        for (size_t i = colon + 1; i < last_at; i++)
            if (text[i] != '*')
                return false;
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    const char *nul = static_cast<const char *>(memchr(bytes, 0, size));
    std::string secret(bytes, nul ? static_cast<size_t>(nul - bytes) : 0);
    std::string line = nul ? std::string(nul + 1, size - secret.size() - 1) : std::string(bytes, size);
    bool registered = !secret.empty() && secret.find('*') == std::string::npos;
    if (registered && logmask_register(secret.c_str()) != 0)
        return 0;
    std::string out = masked(line);
    // A secret's mask may join what stood apart (a space taken out): the
    // URLs are judged on lines without one.
    if (registered) {
        check(out.find(secret) == std::string::npos);
    } else {
        check(passwords_masked(out));
        check(masked(out) == out);
    }
    if (registered)
        logmask_unregister(secret.c_str());
    return 0;
}
