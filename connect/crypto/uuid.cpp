// UUID texts: random ones from the platform's GUIDs, and name-based ones
// from SHA-1.
#include "connect/crypto/crypto.h"

#include "platform/system/system.h"

#include <stdio.h>

#define UUID_TEXT_SIZE 37 /* 36 characters and the NUL */

char *uuid_random_text(void)
{
    struct sys_guid guid;
    // A failed generator leaves a zeroed GUID, which would print as the
    // all-zero UUID of the anonymous identity: give none instead.
    if (sys_guid_new(&guid) != 0)
        return nullptr;
    char *text = static_cast<char *>(fv_malloc(UUID_TEXT_SIZE));
    if (!text)
        return nullptr;
    // The numeric fields print as numbers, as the usual GUID notation does.
    snprintf(text, UUID_TEXT_SIZE, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
             static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
             static_cast<unsigned>(guid.data3), guid.data4[0], guid.data4[1], guid.data4[2],
             guid.data4[3], guid.data4[4], guid.data4[5], guid.data4[6], guid.data4[7]);
    return text;
}

char *uuid_name_text(const uint8_t *name_space, const uint8_t *name, int name_len)
{
    if (!name_space || name_len < 0 || (!name && name_len > 0))
        return nullptr;
    const uint8_t *parts[2] = {name_space, name};
    size_t lens[2] = {16, static_cast<size_t>(name_len)};
    uint8_t d[SHA1_DIGEST_SIZE];
    sha1_digest_parts(2, parts, lens, d);

    char *text = static_cast<char *>(fv_malloc(UUID_TEXT_SIZE));
    if (!text)
        return nullptr;
    // The digest bytes stand as they are: no version nibble and no variant
    // bits are set, unlike RFC 4122's name-based UUIDs. Identities already
    // issued are these texts.
    snprintf(text, UUID_TEXT_SIZE,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", d[0], d[1],
             d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], d[12], d[13], d[14],
             d[15]);
    return text;
}
