/*
 * dns_wire.h - DNS messages as the simulated directory reads and writes
 * them: one question in, a reply with the question echoed and the answer
 * records after it (names compressed to the question's), well formed or
 * malformed on purpose.
 */
#ifndef HSIM_DNS_WIRE_H
#define HSIM_DNS_WIRE_H

#include <cstdint>
#include <optional>
#include <string>

#include "directory_config.h"

namespace hsim {

/* The most of a UDP reply that c-ares 1.18 reads when it ignores
 * truncation (and sends no EDNS). */
inline constexpr size_t dns_udp_limit = 512;

inline constexpr int dns_noerror = 0, dns_servfail = 2, dns_nxdomain = 3, dns_notimp = 4,
                     dns_refused = 5;
inline constexpr uint16_t dns_type_txt = 16, dns_type_cname = 5, dns_class_in = 1,
                          dns_class_ch = 3;

struct DnsQuery {
    uint16_t id = 0;
    uint16_t flags = 0;
    std::string name;     /* the question's labels joined by dots, bytes as received */
    uint16_t type = 0;
    uint16_t qclass = 0;
    std::string question; /* the question section as received */
};

/* parse_dns_query - a standard query with one question; nothing, with why,
 * for anything else. */
std::optional<DnsQuery> parse_dns_query(const std::string &msg, std::string *why);

/* encode_dns_name - the labels of a dotted name on the wire. */
std::string encode_dns_name(const std::string &name);

/* What a reply carries. */
struct DnsPlan {
    int rcode = dns_noerror;
    bool txt = false;  /* a TXT answer with text (an empty text included) */
    std::string text;
    DnsReply reply = DnsReply::normal;
    std::string cname_target; /* cname_and_txt: the CNAME record's name */
};

/* dns_reply - the reply to q; nothing (with why) when the text does not
 * fit in the strings the reply gives it (255 bytes each). */
std::optional<std::string> dns_reply(const DnsQuery &q, const DnsPlan &plan, std::string *why);

} // namespace hsim

#endif /* HSIM_DNS_WIRE_H */
