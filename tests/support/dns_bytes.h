/*
 * dns_bytes.h - pieces of DNS messages for tests that build them byte by
 * byte: a 16-bit number in network order and a dotted name on the wire.
 */
#ifndef FV_TEST_DNS_BYTES_H
#define FV_TEST_DNS_BYTES_H

#include <string>

namespace fvtest {

inline std::string u16(unsigned v)
{
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xff)};
}

/* wire - "a.b" as the labels 1 'a' 1 'b' and the root's 0. */
inline std::string wire(const std::string &name)
{
    std::string out;
    size_t at = 0;
    while (at < name.size()) {
        size_t dot = name.find('.', at);
        dot = dot == std::string::npos ? name.size() : dot;
        out += static_cast<char>(dot - at) + name.substr(at, dot - at);
        at = dot + 1;
    }
    return out + std::string(1, '\0');
}

} // namespace fvtest

#endif /* FV_TEST_DNS_BYTES_H */
