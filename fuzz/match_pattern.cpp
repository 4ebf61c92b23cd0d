// Fuzz target: the wildcard rule of stored network keys. Before the first
// NUL byte stands the pattern, after it the text (the whole input is the
// pattern, matched against itself, without a NUL). The answer must be that
// of a table of every prefix pair, which takes no shortcut.
#include "fuzz/fuzz_util.h"
#include "connect/store/store.h"

#include <stdint.h>
#include <string.h>
#include <string>
#include <vector>

// table_match - m[i][j]: the first i pattern characters match the first j
// text characters.
static bool table_match(const std::string &p, const std::string &t)
{
    std::vector<std::vector<char>> m(p.size() + 1, std::vector<char>(t.size() + 1, 0));
    m[0][0] = 1;
    for (size_t i = 1; i <= p.size(); i++) {
        for (size_t j = 0; j <= t.size(); j++) {
            if (p[i - 1] == '%')
                m[i][j] = m[i - 1][j] || (j > 0 && m[i][j - 1]);
            else
                m[i][j] = j > 0 && m[i - 1][j - 1] && p[i - 1] == t[j - 1];
        }
    }
    return m[p.size()][t.size()];
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 1024)
        return 0;
    const char *bytes = reinterpret_cast<const char *>(data);
    const char *nul = static_cast<const char *>(memchr(bytes, 0, size));
    std::string pattern(bytes, nul ? static_cast<size_t>(nul - bytes) : size);
    std::string text = nul ? std::string(nul + 1, size - pattern.size() - 1) : pattern;
    text = text.substr(0, strnlen(text.c_str(), text.size()));
    check((match_pattern(pattern.c_str(), text.c_str()) == 1) == table_match(pattern, text));
    // Every pattern matches itself read as text ("%" then stands for
    // itself), and "%" matches everything.
    check(match_pattern(pattern.c_str(), pattern.c_str()) == 1);
    check(match_pattern("%", text.c_str()) == 1);
    return 0;
}
