// Fuzz target: the answer record after unwrap. The input is the plaintext
// record (text up to its first zero byte). It is read directly and behind
// a matching nonce field, whose fields and payload must lie inside it;
// then it is wrapped under a fixed key, written in Base64 and taken back
// through answer_unwrap, which must give exactly the plaintext again.
#include "connect/crypto/crypto.h"
#include "connect/directory/directory.h"

#include "platform/system/system.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static const char nonce_text[] = "0123456789abcdef";
static const uint8_t key[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// read_record - reads record; fields and payload checked against it.
static void read_record(const char *record)
{
    struct answer_record rec;
    if (answer_read(record, nonce_text, &rec) != 0)
        return;
    const size_t len = strlen(record);
    if (rec.payload < record + 23 || rec.payload > record + len)
        abort();
    char *user = nullptr, *pass = nullptr;
    if (credential_read(rec.payload, &user, &pass) == 0) {
        if (!strstr(rec.payload, user) || !strstr(rec.payload, pass))
            abort();
        fv_free(user);
        fv_str_clear_free(pass);
    } else if (user || pass) {
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 4096)
        return 0;
    static const char head[] = "nonce=0123456789abcdef\x01";
    const size_t head_len = sizeof(head) - 1;
    char *record = static_cast<char *>(malloc(head_len + size + 1));
    if (!record)
        abort();
    memcpy(record, head, head_len);
    if (size)
        memcpy(record + head_len, data, size);
    record[head_len + size] = '\0';
    read_record(record + head_len);
    read_record(record);

    // Through the wrap: the plaintext zero-filled to whole blocks, with
    // one block at least.
    const size_t blocks = size / 8 + 1;
    uint8_t *plain = static_cast<uint8_t *>(calloc(blocks, 8));
    uint8_t *wrapped = static_cast<uint8_t *>(malloc((blocks + 1) * 8));
    if (!plain || !wrapped)
        abort();
    if (size)
        memcpy(plain, data, size);
    if (key_wrap(key, blocks, plain, wrapped) != 0)
        abort();
    char *text = b64_encode(wrapped, (blocks + 1) * 8, nullptr);
    size_t plain_len = 0;
    char *back = text ? answer_unwrap(text, key, &plain_len) : nullptr;
    if (!back || plain_len != blocks * 8 || memcmp(back, plain, plain_len) != 0 || back[plain_len] != '\0')
        abort();
    read_record(back);

    fv_clear_free(back, plain_len + 1);
    fv_free(text);
    free(wrapped);
    free(plain);
    free(record);
    return 0;
}
