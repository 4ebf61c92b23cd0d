// Fuzz target: the entity decoder and the escaper. Decoding never
// lengthens a text, and decoding an escaped text gives it back.
#include "connect/xml/xml.h"
#include "fuzz/fuzz_util.h"
#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = static_cast<char *>(malloc(size + 1));
    if (!text)
        return 0;
    memcpy(text, data, size);
    text[size] = '\0';
    // The texts are NUL-terminated: everything after a NUL is not theirs.
    size_t len = strlen(text);

    char *decoded = xml_unescape(text);
    check(decoded != nullptr);
    check(strlen(decoded) <= len);

    char *escaped = xml_escape(text);
    check(escaped != nullptr);
    check(strpbrk(escaped, "\"'<>") == nullptr);
    char *round = xml_unescape(escaped);
    check(round != nullptr);
    check(strcmp(round, text) == 0);

    fv_free(round);
    fv_free(escaped);
    fv_free(decoded);
    free(text);
    return 0;
}
