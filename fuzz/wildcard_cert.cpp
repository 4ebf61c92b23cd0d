// Fuzz target: the wildcard rule. The input holds a certificate subject
// and a final URL separated by the first NUL byte (a missing URL is empty),
// both texts that a server chooses.
#include "connect/http/http.h"
#include "fuzz/fuzz_util.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Without a registry of the caller's there is no debug log: the lines
    // are formatted and dropped. Below a file, no folder of this path can
    // be made, not even by root.
    setenv("FV_REGISTRY", "/dev/null/fuzz/registry.db", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string input(reinterpret_cast<const char *>(data), size);
    size_t nul = input.find('\0');
    std::string subject = input.substr(0, nul);
    std::string url = nul == std::string::npos ? "" : input.substr(nul + 1);
    url = url.substr(0, url.find('\0'));

    char cn[256];
    memset(cn, 0x55, sizeof(cn));
    int wildcard = wildcard_common_name(subject.c_str(), cn);
    check(memchr(cn, '\0', sizeof(cn)) != nullptr);
    check(wildcard == (cn[0] && strchr(cn, '*') != nullptr));
    if (!wildcard)
        return 0;
    if (!wildcard_host_match(cn, url.c_str()))
        return 0;
    // A match is "*." and a suffix of the host, one label in front of it.
    check(cn[0] == '*' && cn[1] == '.');
    check(url.compare(0, 8, "https://") == 0);
    std::string host = url.substr(8, url.find('/', 8) == std::string::npos
                                         ? std::string::npos
                                         : url.find('/', 8) - 8);
    // The host is compared without its port (an IPv6 literal keeps its
    // brackets, and never matches).
    size_t close = host.find(']');
    if (host[0] == '[')
        host = host.substr(0, close == std::string::npos ? close : close + 1);
    else
        host = host.substr(0, host.find(':'));
    host = host.substr(0, 255);
    std::string suffix(cn + 1);
    check(host.size() > suffix.size());
    check(host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0);
    check(host.substr(0, host.size() - suffix.size()).find('.') == std::string::npos);
    return 0;
}
