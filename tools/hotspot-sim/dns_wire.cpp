// DNS messages of the simulated directory.
#include "dns_wire.h"

#include <vector>

namespace hsim {

namespace {

// The byte order on the wire is big-endian, so the high byte goes first: 0x0102 becomes the bytes
// 01 02. Bits above the low 16 are dropped without notice.
void put16(std::string &out, unsigned v)
{
    out += static_cast<char>((v >> 8) & 0xff);
    out += static_cast<char>(v & 0xff);
}

// Reads two bytes with no bounds check, so the caller must know that at + 1 lies inside m. The
// casts through unsigned char keep bytes of 0x80 and up from being sign-extended into the result.
unsigned get16(const std::string &m, size_t at)
{
    return static_cast<unsigned>(static_cast<unsigned char>(m[at])) << 8 | static_cast<unsigned char>(m[at + 1]);
}

// record - one resource record whose owner is the question's name (a
// pointer to offset 12), time to live 0.
std::string record(uint16_t type, uint16_t rclass, const std::string &data)
{
    std::string r;
    // Two set top bits mark a compression pointer; the other 14 bits hold the offset, 12, which is
    // the header's length and so where the question's name begins.
    put16(r, 0xc00c);
    put16(r, type);
    put16(r, rclass);
    // The time to live is a 32-bit field, written as two halves.
    put16(r, 0);
    put16(r, 0);
    put16(r, static_cast<unsigned>(data.size()));
    return r + data;
}

// strings - the parts as character-strings; false when one is too long.
bool strings(const std::vector<std::string> &parts, std::string *data)
{
    // dns_reply hands in the same buffer for every record, so what the record before left there
    // has to go.
    data->clear();
    for (const auto &p : parts) {
        if (p.size() > 255)
            return false;
        *data += static_cast<char>(p.size());
        *data += p;
    }
    // An empty part is legal and adds a lone zero length byte, so an empty text still gives one
    // byte of data.
    return true;
}

// Cuts text into exactly the given number of pieces, the longer ones first. A text shorter than
// that leaves the last pieces empty.
std::vector<std::string> split(const std::string &text, size_t pieces)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (size_t i = 0; i < pieces; i++) {
        // The rest divided by the pieces still to come, rounded up. For 10 bytes in 3 pieces: 12 /
        // 3 = 4, then (6 + 1) / 2 = 3, then 3.
        size_t n = (text.size() - at + (pieces - i) - 1) / (pieces - i);
        out.push_back(text.substr(at, n));
        at += n;
    }
    return out;
}

} // namespace

std::optional<DnsQuery> parse_dns_query(const std::string &msg, std::string *why)
{
    // The fixed-offset reads of the header below rely on these 12 bytes.
    if (msg.size() < 12) {
        *why = "shorter than a DNS header";
        return std::nullopt;
    }
    DnsQuery q;
    q.id = static_cast<uint16_t>(get16(msg, 0));
    q.flags = static_cast<uint16_t>(get16(msg, 2));
    if (q.flags & 0x8000) {
        *why = "a reply, not a query";
        return std::nullopt;
    }
    // The opcode sits in bits 11 to 14 of the flags; 0 is a standard query.
    if (((q.flags >> 11) & 0xf) != 0) {
        *why = "opcode " + std::to_string((q.flags >> 11) & 0xf) + ", not a standard query";
        return std::nullopt;
    }
    if (get16(msg, 4) != 1) {
        *why = std::to_string(get16(msg, 4)) + " questions, not one";
        return std::nullopt;
    }
    size_t at = 12;
    for (;;) {
        if (at >= msg.size()) {
            *why = "the question's name runs past the message";
            return std::nullopt;
        }
        const unsigned len = static_cast<unsigned char>(msg[at]);
        if (len == 0)
            break;
        // A plain label has at most 63 bytes; a length byte with either of its top bits set means
        // something else, such as a compression pointer, and is not followed.
        if (len > 63) {
            *why = "a compressed or extended label in the question";
            return std::nullopt;
        }
        // A label may end exactly at the end of the message here; the next pass then finds no
        // length byte and refuses the name.
        if (at + 1 + len > msg.size()) {
            *why = "the question's name runs past the message";
            return std::nullopt;
        }
        // No dot goes before the first label. A query for the root never gets here and leaves the
        // name empty.
        if (!q.name.empty())
            q.name += '.';
        q.name += msg.substr(at + 1, len);
        at += 1 + len;
    }
    // Steps over the zero byte that ended the name, on to the type.
    at++;
    if (at + 4 > msg.size()) {
        *why = "the question has no type and class";
        return std::nullopt;
    }
    q.type = static_cast<uint16_t>(get16(msg, at));
    q.qclass = static_cast<uint16_t>(get16(msg, at + 2));
    // Kept byte for byte so that dns_reply can echo it, letter case included. For the name a.b, at
    // is 17 here and the section is 17 + 4 - 12 = 9 bytes. Whatever follows the question in the
    // message is ignored.
    q.question = msg.substr(12, at + 4 - 12);
    return q;
}

// Writes each label after its length byte: "a.b" becomes 1 a 1 b 0. The empty name skips the loop
// and becomes the single zero byte of the root.
std::string encode_dns_name(const std::string &name)
{
    std::string out;
    size_t at = 0;
    while (at <= name.size() && !name.empty()) {
        size_t dot = name.find('.', at);
        if (dot == std::string::npos)
            dot = name.size();
        out += static_cast<char>(dot - at);
        out += name.substr(at, dot - at);
        at = dot + 1;
    }
    // Appended as a char, since the string literal "\0" would add nothing.
    return out + '\0';
}

// First collects the answer records for plan.reply, then writes header, question and records in
// that order. Without plan.txt there are no records and only plan.rcode speaks. A text that does
// not fit ends the call before anything is written.
std::optional<std::string> dns_reply(const DnsQuery &q, const DnsPlan &plan, std::string *why)
{
    std::vector<std::string> records;
    std::string data;
    int rcode = plan.rcode;
    bool truncated = false;
    const std::string &t = plan.text;

    // Adds one TXT record holding parts as its strings. On failure it sets why, giving the length
    // of the whole text rather than of the part, and the caller returns nothing.
    auto txt = [&](const std::vector<std::string> &parts, uint16_t rclass) {
        if (!strings(parts, &data)) {
            *why = "the text of " + std::to_string(t.size()) + " bytes does not fit the strings of the \"" +
                   dns_reply_name(plan.reply) + "\" reply (255 bytes each)";
            return false;
        }
        records.push_back(record(dns_type_txt, rclass, data));
        return true;
    };

    if (plan.txt) {
        switch (plan.reply) {
        case DnsReply::normal:
        case DnsReply::past_end:
            // Over 255 characters: two records, which the client joins
            // longer first; of two the same length it puts the second first.
            if (t.size() <= 255) {
                if (!txt({t}, dns_class_in))
                    return std::nullopt;
            } else {
                // 300 bytes split into 255 and 45 and go out in that order; 510 split into two of
                // 255 and the second half goes first. From 511 on, b is over 255 bytes and the
                // reply fails.
                std::string a = t.substr(0, 255), b = t.substr(255);
                if (!(a.size() > b.size() ? txt({a}, dns_class_in) && txt({b}, dns_class_in)
                                          : txt({b}, dns_class_in) && txt({a}, dns_class_in)))
                    return std::nullopt;
            }
            // Sets the truncation flag and the cut at the end. A text of 20 bytes makes a record
            // that states 21 bytes of data, of which 13 are sent.
            truncated = plan.reply == DnsReply::past_end;
            break;
        case DnsReply::two_records: {
            // The shorter part (or one the same length) first: the client
            // must put them in order.
            std::vector<std::string> parts = split(t, 2);
            // split puts the longer piece first, so 301 bytes give 151 and 150, and the 150 are
            // sent first.
            if (!txt({parts[1]}, dns_class_in) || !txt({parts[0]}, dns_class_in))
                return std::nullopt;
            break;
        }
        case DnsReply::three_records:
            for (const auto &p : split(t, 3))
                if (!txt({p}, dns_class_in))
                    return std::nullopt;
            break;
        case DnsReply::cname_and_txt:
            // The TXT record after it still has the question's name as owner, not the CNAME's
            // target, because record points every owner at the question.
            records.push_back(record(dns_type_cname, dns_class_in, encode_dns_name(plan.cname_target)));
            if (!txt({t}, dns_class_in))
                return std::nullopt;
            break;
        case DnsReply::class_ch:
            if (!txt({t}, dns_class_ch))
                return std::nullopt;
            break;
        case DnsReply::data_length_0:
            // No data at all, not even the length byte that an empty text would have.
            records.push_back(record(dns_type_txt, dns_class_in, ""));
            break;
        case DnsReply::zero_byte:
            // The zero byte and the x count towards the 255, so the text may have at most 253
            // bytes here.
            if (!txt({t + std::string(1, '\0') + "x"}, dns_class_in))
                return std::nullopt;
            break;
        case DnsReply::two_strings:
            // Both strings go into a single record, unlike the replies that use several records.
            if (!txt({t, "x"}, dns_class_in))
                return std::nullopt;
            break;
        case DnsReply::nxdomain:
            // Replaces the plan's rcode; the text is dropped and no record is sent.
            rcode = dns_nxdomain;
            break;
        case DnsReply::garbage: {
            // The same noise every time (a fixed linear congruential
            // sequence), where the answer record belongs.
            uint32_t state = 0x2545f491u;
            std::string noise;
            for (int i = 0; i < 240; i++) {
                // Unsigned arithmetic wraps at 32 bits by definition, which keeps the sequence the
                // same on every platform.
                state = state * 1664525u + 1013904223u;
                noise += static_cast<char>(state >> 24);
            }
            // Counted as one answer record although it has no owner, type or length of its own.
            records.push_back(noise);
            break;
        }
        }
    }

    std::string out;
    put16(out, q.id);
    // A reply, authoritative, recursion desired as asked, not available.
    unsigned flags = 0x8000 | 0x0400 | (q.flags & 0x0100) | (truncated ? 0x0200 : 0) | (rcode & 0xf);
    put16(out, flags);
    // The four counts: one question, the answers, no authority records and no additional ones.
    put16(out, 1);
    put16(out, static_cast<unsigned>(records.size()));
    put16(out, 0);
    put16(out, 0);
    // Must directly follow the 12 header bytes, or the owner pointers of the records would miss
    // the name.
    out += q.question;
    for (const auto &r : records)
        out += r;
    // Cut inside the last record's data: its stated length runs past the
    // end of the message.
    if (truncated)
        out.resize(out.size() - 8);
    return out;
}

} // namespace hsim
