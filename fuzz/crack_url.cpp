// Fuzz target: cracking a URL, as the transport does for every URL it is
// given (many come from portal pages). The input is the URL's bytes, one
// UTF-16 unit each; the parts must fit the buffers and be part of it.
#include "fuzz/fuzz_util.h"
#include "platform/inet/inet.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // With and without a terminator: an explicit length must be respected.
    std::vector<inet_char> url(data, data + size);
    inet_char host[256], path[1024];
    inet_url_parts parts = {0, host, 256, 0, path, 1024};
    if (size && size < UINT32_MAX &&
        inet_crack_url(url.data(), static_cast<uint32_t>(size), &parts)) {
        check(parts.scheme == INET_SCHEME_HTTP || parts.scheme == INET_SCHEME_HTTPS);
        check(parts.host_len > 0 && parts.host_len < 256 && host[parts.host_len] == 0);
        check(parts.path_len > 0 && parts.path_len < 1024 && path[parts.path_len] == 0);
        check(path[0] == '/');
        check(parts.port != 0);
    }
    url.push_back(0);
    parts = {0, host, 256, 0, path, 1024};
    inet_crack_url(url.data(), 0, &parts);
    return 0;
}
