// New device keys.
#include "connect/crypto/crypto.h"

#include <string.h>

#define DEVICE_KEY_SIZE 32

char *key_random_text(void)
{
    uint8_t key[DEVICE_KEY_SIZE];
    char *text = nullptr;
    if (random_fill(key, sizeof(key)) == 0)
        text = b64_encode(key, sizeof(key), nullptr); // 44 characters and a line feed
    explicit_bzero(key, sizeof(key));
    return text;
}
