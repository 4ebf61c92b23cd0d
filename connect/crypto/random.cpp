// Random bytes from the platform's generator.
#include "connect/crypto/crypto.h"

#include "platform/system/system.h"

int random_fill(void *buf, size_t count)
{
    // The platform layer stands for the handset's cryptographic service:
    // its error number goes back unchanged.
    return sys_random(buf, count);
}
