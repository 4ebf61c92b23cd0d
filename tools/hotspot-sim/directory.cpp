// The simulated directory: names, tokens and answers, checked and made
// with OpenSSL.
#include "directory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "dns_wire.h"
#include "scenario.h"
#include "text.h"

namespace hsim {

// Takes a DNS query name through to a finished Base64 answer. Directory::answer() has the name
// split into labels, picks the identity's key, decodes and unwraps the token, checks its MAC, and
// only then looks for the network or credential entry. answer_record() and wrap_answer() turn that
// entry into text under the same key. check_directory() runs those two builders ahead of any
// query, with the longest names, to find entries whose reply would be too large. The key map is
// the one thing that changes after construction, and a mutex guards it; the configuration is only
// read.
const char *dns_reply_name(DnsReply reply)
{
    switch (reply) {
    case DnsReply::normal: return "normal";
    case DnsReply::two_records: return "two-records";
    case DnsReply::three_records: return "three-records";
    case DnsReply::cname_and_txt: return "cname-and-txt";
    case DnsReply::class_ch: return "class-ch";
    case DnsReply::data_length_0: return "data-length-0";
    case DnsReply::past_end: return "past-end";
    case DnsReply::zero_byte: return "zero-byte";
    case DnsReply::two_strings: return "two-strings";
    case DnsReply::nxdomain: return "nxdomain";
    case DnsReply::garbage: return "garbage";
    }
    // Each enumerator returns above, so only a value from outside the enumeration gets here. A new
    // DnsReply needs a case here and a place in all_dns_replies().
    return "?";
}

const std::vector<DnsReply> &all_dns_replies()
{
    // Built once on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::vector<DnsReply> all = {
        DnsReply::normal,        DnsReply::two_records, DnsReply::three_records, DnsReply::cname_and_txt,
        DnsReply::class_ch,      DnsReply::data_length_0, DnsReply::past_end,    DnsReply::zero_byte,
        DnsReply::two_strings,   DnsReply::nxdomain,    DnsReply::garbage,
    };
    return all;
}

const char *nonce_mode_name(NonceMode mode)
{
    switch (mode) {
    case NonceMode::echo: return "echo";
    case NonceMode::upper: return "upper";
    case NonceMode::wrong: return "wrong";
    }
    return "?";
}

// ---- Encodings and crypto ----

std::optional<std::string> base64_decode(const std::string &text)
{
    std::string clean;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
            clean += c;
    // Base64 comes in groups of four characters. Empty text passes this test and decodes to an
    // empty string.
    if (clean.size() % 4)
        return std::nullopt;
    std::string out(clean.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t pad = 0;
    // At most two "=" can end the text, and each stands for one byte too many in n. "QUI=" decodes
    // to n = 3 with one pad, so 2 bytes are kept: "AB".
    while (pad < 2 && pad < clean.size() && clean[clean.size() - 1 - pad] == '=')
        pad++;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::string base64_encode(const std::string &bytes)
{
    // Four characters for each three bytes or part of three, and one more for the zero byte that
    // EVP_EncodeBlock writes at the end. For 40 bytes that is 57, cut back to n = 56 below.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()),
                            reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Collects five bits a character and puts out a byte whenever eight are there. A token of 52
// characters has 260 bits, which makes 32 bytes and leaves 4 bits that must be zero.
std::optional<std::string> base32_decode(const std::string &text)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // strchr also finds the string's own terminator, so a zero character has to be turned away
        // first or it would count as digit 32.
        const char *at = c ? std::strchr(alphabet, c) : nullptr;
        if (!at)
            return std::nullopt;
        // At most 7 bits are pending before a character and 12 after it, so twelve bits are enough
        // and the older ones, already put out, are dropped.
        bits = (bits << 5 | static_cast<uint32_t>(at - alphabet)) & 0xfff;
        count += 5;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    // What is left over must be padding bits of zero, fewer than 5.
    if (count >= 5 || (bits & ((1u << count) - 1)) != 0)
        return std::nullopt;
    return out;
}

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Both directions share this code. A wrapped text is one 8-byte block longer than its plain text,
// so the least input is 16 bytes for wrapping and 24 for unwrapping, in whole blocks.
std::optional<std::string> wrap_op(const std::string &key16, const std::string &in, bool wrap)
{
    if (key16.size() != 16 || in.size() % 8 || in.size() < (wrap ? 16u : 24u))
        return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    // EVP turns down wrap-mode ciphers unless this flag is set, so it has to come before the init
    // call.
    EVP_CIPHER_CTX_set_flags(ctx.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    const auto *k = reinterpret_cast<const unsigned char *>(key16.data());
    // No IV given: the default initial value A6A6A6A6A6A6A6A6.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_wrap(), nullptr, k, nullptr, wrap ? 1 : 0) != 1)
        return std::nullopt;
    // Wrapping adds 8 bytes and unwrapping takes 8 away, so 16 spare bytes cover both; the string
    // is cut to the real length at the end.
    std::string out(in.size() + 16, '\0');
    int n = 0, m = 0;
    // When unwrapping, a wrong key or a changed input shows up here as a failed call, and the
    // caller gets nothing rather than partial plain text.
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &n,
                         reinterpret_cast<const unsigned char *>(in.data()), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + n, &m) != 1 || n <= 0)
        return std::nullopt;
    out.resize(static_cast<size_t>(n + m));
    return out;
}

} // namespace

std::optional<std::string> aes_unwrap(const std::string &key16, const std::string &wrapped)
{
    return wrap_op(key16, wrapped, false);
}

std::optional<std::string> aes_wrap(const std::string &key16, const std::string &plain)
{
    return wrap_op(key16, plain, true);
}

std::string hmac_sha1(const std::string &key, const std::string &data)
{
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char *>(data.data()),
         data.size(), mac, &len);
    return std::string(reinterpret_cast<char *>(mac), len);
}

std::string to_hex(const std::string &bytes, bool upper)
{
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned because a negative char would give an index outside the digit
    // table.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// ---- Query names ----

std::string DirectoryName::signed_text(const std::string &nonce_text) const
{
    // With identity "id", ssid_hex "6162" and kind_zone "v1.dir.fv.test" the text is the nonce
    // followed by ".id.6162.v1.dir.fv.test"; a "c1" name leaves out the SSID part. The labels go
    // in with the case they were received in, since the MAC depends on every character.
    return nonce_text + "." + identity + (network() ? "." + ssid_hex : "") + "." + kind_zone;
}

// Empty labels are kept, so the count is the number of dots plus one: "a..b" gives "a", "" and
// "b". The label counts checked in parse_directory_name() rely on that.
static std::vector<std::string> labels_of(const std::string &name)
{
    std::vector<std::string> out;
    size_t at = 0;
    for (;;) {
        size_t dot = name.find('.', at);
        out.push_back(name.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
        if (dot == std::string::npos)
            return out;
        at = dot + 1;
    }
}

// Reads the name from its right end: first the zone, then the kind label, then what the kind calls
// for. *outside tells a name that is not below the zone from one that is but has the wrong labels;
// both return nothing and set *why.
std::optional<DirectoryName> parse_directory_name(const std::string &name, const std::string &zone,
                                                  std::string *why, bool *outside)
{
    *outside = false;
    const std::vector<std::string> labels = labels_of(name), zone_labels = labels_of(zone);
    const size_t z = zone_labels.size();
    // The zone's own name is not enough: at least one label must stand before it, which also keeps
    // k below from going under zero.
    bool in_zone = labels.size() > z;
    for (size_t i = 0; in_zone && i < z; i++)
        in_zone = iequals(labels[labels.size() - z + i], zone_labels[i]);
    if (!in_zone) {
        *outside = true;
        *why = "not a name below the zone " + zone;
        return std::nullopt;
    }

    DirectoryName d;
    // "x.y.z.c1.dir.fv.test" has 7 labels and the zone 3, so k = 3 and the three labels before it
    // go into rest.
    const size_t k = labels.size() - z - 1; // the kind label
    d.kind = lower(labels[k]);
    // Cut from the name instead of put together again, so the sender's letter case survives for
    // signed_text(). For zone "dir.fv.test" and kind "v1" it is the last 11 + 1 + 2 = 14
    // characters.
    d.kind_zone = name.substr(name.size() - (zone.size() + 1 + labels[k].size()));
    std::vector<std::string> rest(labels.begin(), labels.begin() + static_cast<long>(k));
    if (d.kind == "c1") {
        if (rest.size() != 3) {
            *why = "a credential name has 3 labels before \"c1\" (credid, token, identity), not " +
                   std::to_string(rest.size());
            return std::nullopt;
        }
        d.credid = rest[0];
        d.token = rest[1];
        d.identity = rest[2];
        return d;
    }
    if (d.kind != "v1" && d.kind != "t1" && d.kind != "p1") {
        *why = "unknown kind label \"" + labels[k] + "\" (expected v1, t1, p1 or c1)";
        return std::nullopt;
    }
    // BSSID [stamp] [credid for t1] token identity SSID.
    const size_t fixed = d.kind == "t1" ? 5 : 4;
    // The one extra label allowed is the stamp, so the count alone tells whether it is there.
    if (rest.size() != fixed && rest.size() != fixed + 1) {
        *why = "a \"" + d.kind + "\" name has " + std::to_string(fixed) + " or " + std::to_string(fixed + 1) +
               " labels before the kind, not " + std::to_string(rest.size());
        return std::nullopt;
    }
    // The last three labels are taken from the end and the others in order from the front, so the
    // optional stamp shifts nothing wrongly. A "t1" name with 6 labels has BSSID 0, stamp 1,
    // credid 2, token 3, identity 4 and SSID 5.
    d.ssid_hex = rest.back();
    d.identity = rest[rest.size() - 2];
    d.token = rest[rest.size() - 3];
    size_t at = 0;
    d.bssid = rest[at++];
    if (rest.size() == fixed + 1)
        d.stamp = rest[at++];
    if (d.kind == "t1")
        d.credid = rest[at++];
    return d;
}

// ---- Answers ----

static std::string hex_field(int32_t v)
{
    char buf[16];
    // Widened first because the lowest int32_t has no positive counterpart in 32 bits. It comes
    // out as "-80000000", and -1 as "-1", where a plain %x would print ffffffff.
    const int64_t wide = v;
    snprintf(buf, sizeof(buf), "%s%llx", wide < 0 ? "-" : "",
             static_cast<unsigned long long>(wide < 0 ? -wide : wide));
    return buf;
}

std::string answer_record(const DirectoryAnswer &answer, const std::string &nonce)
{
    std::string n = nonce;
    // Flips the lowest bit of the last byte, so the nonce surely differs but keeps its length: a
    // last byte of 0x07 becomes 0x06. The nonce must not be empty.
    if (answer.nonce == NonceMode::wrong)
        n[n.size() - 1] = static_cast<char>(n[n.size() - 1] ^ 1);
    std::string record = "nonce=" + to_hex(n, answer.nonce == NonceMode::upper) + "\x01";
    if (answer.date)
        record += "date=" + hex_field(*answer.date) + "\x01";
    if (answer.credid)
        record += "credid=" + hex_field(*answer.credid) + "\x01";
    return record + answer.text;
}

std::string wrap_answer(const std::string &key, const std::string &record, bool terminator)
{
    // A record of 24 bytes grows to 32 with the terminator and stays 24 without it; one of 25
    // becomes 32 either way. With an 8-byte nonce the record has at least 23 bytes, so the wrap's
    // minimum of 16 is always met.
    std::string plain = record;
    // Zero bytes fill the last block, at least one; without the
    // terminator it is filled with empty entries and may need none.
    if (terminator)
        plain.resize((plain.size() / 8 + 1) * 8, '\0');
    else
        plain.resize((plain.size() + 7) / 8 * 8, '\x01');
    // The library's wrap counts steps in 8 bits, as RFC 3394 does only up
    // to 42 blocks; a reply of 512 bytes never holds more.
    if (plain.size() / 8 > 42)
        throw std::runtime_error("directory: an answer of " + std::to_string(plain.size() / 8) +
                                 " blocks is past what the client's key wrap agrees on");
    // The wrap takes six steps a block, so 42 blocks end at step 252, which still fits in 8 bits,
    // while 43 would reach 258. Only the first half of the key is used here; the second half is
    // the MAC key.
    std::optional<std::string> wrapped = aes_wrap(key.substr(0, 16), plain);
    if (!wrapped)
        throw std::runtime_error("directory: the key wrap failed");
    // The largest plain text, 336 bytes, wraps to 344 and becomes 460 characters.
    return base64_encode(*wrapped);
}

// ---- The directory ----

Directory::Directory(const DirectoryConfig &config) : config_(config)
{
    // The keys are copied under lower-case identities, but config_ is a reference, so the caller's
    // configuration must outlive this object.
    for (const auto &d : config.devices)
        keys_[lower(d.uuid)] = d.key;
}

void Directory::add_device_key(const std::string &uuid, const std::string &key)
{
    // Queries may be looking up keys on another thread. A key given for an identity already in the
    // map replaces the old one.
    std::lock_guard<std::mutex> lock(mutex_);
    keys_[lower(uuid)] = key;
}

std::optional<std::string> Directory::key_of(const std::string &identity) const
{
    // Tested before the map, so a device entry with the same identity cannot change the anonymous
    // key.
    if (identity == anonymous_uuid)
        return config_.anonymous_key;
    // The key is returned as a copy, so the caller can go on using it after the lock is gone. The
    // lookup is exact: an identity with upper-case letters is not found.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = keys_.find(identity);
    if (it == keys_.end())
        return std::nullopt;
    return it->second;
}

// Each failed step returns at once with why set, and the flags show how far the query came: known
// after the labels, verified after the MAC, txt only when an entry was found. Failing before
// verified leaves nonce empty.
DirectoryOutcome Directory::answer(const std::string &name) const
{
    DirectoryOutcome out;
    std::string why;
    out.name = parse_directory_name(name, config_.zone, &why, &out.outside);
    if (!out.name) {
        out.why = why;
        return out;
    }
    out.known = true;
    const DirectoryName &n = *out.name;

    // The identity stands in the name as the client lowered it.
    std::optional<std::string> key = key_of(n.identity);
    if (!key) {
        out.why = "identity \"" + n.identity + "\" has no key here (neither the anonymous identity nor a listed device)";
        return out;
    }
    out.key_name = n.identity == anonymous_uuid ? "anonymous" : "device";
    std::optional<std::string> token = base32_decode(n.token);
    if (!token || token->size() != 32) {
        out.why = "token \"" + n.token + "\" is not 52 upper-case Base32 characters of 32 bytes";
        return out;
    }
    // The 32 token bytes unwrap to 24: an 8-byte nonce, then 16 bytes of MAC.
    std::optional<std::string> plain = aes_unwrap(key->substr(0, 16), *token);
    if (!plain || plain->size() != 24) {
        out.why = "token does not unwrap under the " + out.key_name + " key of \"" + n.identity +
                  "\" (integrity check failed)";
        return out;
    }
    const std::string nonce = plain->substr(0, 8);
    // The MAC covers the nonce as lower-case hex, to_hex's default, and not its raw bytes.
    const std::string signed_text = n.signed_text(to_hex(nonce));
    const std::string mac = hmac_sha1(key->substr(16, 16), signed_text);
    // The token carries just the first 16 of the 20 HMAC-SHA1 bytes. CRYPTO_memcmp takes the same
    // time wherever the first difference is.
    if (CRYPTO_memcmp(mac.data(), plain->data() + 8, 16) != 0) {
        out.why = "token's MAC does not match the signed text \"" + signed_text + "\"";
        return out;
    }
    out.verified = true;
    out.nonce = to_hex(nonce);

    const DirectoryAnswer *answer = nullptr;
    if (n.network()) {
        const DirectoryNetwork *found = nullptr;
        for (const auto &net : config_.networks) {
            // The name holds at most 31 SSID bytes, as 62 hex digits, because a DNS label ends at
            // 63 characters and a full 32 bytes would need 64. Longer SSIDs are therefore compared
            // by their first 31 bytes.
            if (to_hex(net.ssid.substr(0, 31)) != n.ssid_hex)
                continue;
            // An entry with this very BSSID wins wherever it stands in the list, so the search
            // goes on after an entry without one, and the first of those is kept as the fallback.
            if (net.bssid && iequals(*net.bssid, n.bssid)) {
                found = &net;
                break;
            }
            if (!net.bssid && !found)
                found = &net;
        }
        if (!found) {
            out.why = "no network with SSID " + n.ssid_hex + " and BSSID " + n.bssid;
            return out;
        }
        // The parser lets through just three network kinds, so what is neither "v1" nor "t1" is
        // "p1" here.
        const auto &entry = n.kind == "v1" ? found->script : n.kind == "t1" ? found->templ : found->probe;
        if (!entry) {
            out.why = found->field + " has no " +
                      (n.kind == "v1" ? "script" : n.kind == "t1" ? "template" : "probe");
            return out;
        }
        answer = &*entry;
    } else {
        const std::string &label = *n.credid;
        char *end = nullptr;
        // Eight hex digits are the most that fit in 32 bits. A longer label leaves end null and is
        // turned down by the next test.
        unsigned long id = label.size() <= 8 ? strtoul(label.c_str(), &end, 16) : 0;
        // strtoul would skip leading spaces and take a sign, so the first character must itself be
        // a hex digit; *end catches a stray tail as in "12g".
        if (label.empty() || !end || *end || !isxdigit(static_cast<unsigned char>(label[0]))) {
            out.why = "credential id label \"" + label + "\" is not hex";
            return out;
        }
        // Compared as unsigned, so label "ffffffff" finds credid -1. If an id is listed twice, the
        // later entry is used.
        for (const auto &c : config_.credentials)
            if (static_cast<uint32_t>(c.credid) == id)
                answer = &c.answer;
        if (!answer) {
            out.why = "no credential with id " + std::to_string(static_cast<int32_t>(id));
            return out;
        }
    }
    out.entry = answer->field;
    out.reply = answer->reply;
    out.delay_ms = answer->delay_ms;
    // The answer goes out under the key that opened the token, with the raw nonce from it.
    out.txt = wrap_answer(*key, answer_record(*answer, nonce), answer->terminator);
    return out;
}

// ---- The 512-byte rule ----

namespace {

// worst_name - the longest name a library query for this answer can have:
// every optional label present at its longest, the longest identity.
std::string worst_name(const DirectoryConfig &d, const std::string &kind, const std::string *ssid)
{
    // The anonymous identity can always be asked for, so its 36 characters are the least even when
    // each device name is shorter or none is listed.
    size_t identity = std::strlen(anonymous_uuid);
    for (const auto &dev : d.devices)
        identity = std::max(identity, dev.uuid.size());
    std::string name;
    if (ssid)
        name += "ffffffffffff.4294967295.";
    if (kind == "t1" || kind == "c1")
        name += "ffffffff.";
    // Thirty-two token bytes take 52 Base32 characters. For "v1", a 32-byte SSID, 36-character
    // identities and zone "dir.fv.test", the whole name comes to 191 characters.
    name.append(52, 'A');
    name += '.';
    name.append(identity, 'a');
    if (ssid) {
        name += '.';
        name += to_hex(ssid->substr(0, 31));
    }
    name += '.';
    name += kind;
    name += '.';
    name += d.zone;
    return name;
}

void check_answer(const DirectoryConfig &d, const DirectoryAnswer &a, const std::string &kind,
                  const std::string *ssid)
{
    DnsQuery q;
    q.name = worst_name(d, kind, ssid);
    // Type 16 (TXT) and class 1 (IN), two bytes each. The length is given because the literal has
    // zero bytes in it.
    q.question = encode_dns_name(q.name) + std::string("\0\x10\0\x01", 4);
    DnsPlan plan;
    plan.txt = true;
    plan.reply = a.reply;
    plan.cname_target = "alias." + d.zone;
    // Any 8 bytes will do as the nonce, since only the record's length matters here.
    const std::string record = answer_record(a, std::string(8, '\0'));
    // Tested before wrap_answer(), so that a text that is too long is reported as a ScenarioError
    // naming its field. A record of 335 bytes makes 42 blocks and passes; 336 makes 43.
    if (record.size() / 8 + 1 > 42)
        throw ScenarioError("scenario: " + a.field + ": an answer record of " + std::to_string(record.size()) +
                            " bytes cannot fit in a reply of " + std::to_string(dns_udp_limit) +
                            " bytes, the most that c-ares reads over UDP; make the text shorter");
    // The key does not affect the length, so one stands for all identities. The terminator is left
    // on because that filling is never the shorter one.
    plan.text = wrap_answer(d.anonymous_key, record);
    std::string why;
    std::optional<std::string> reply = dns_reply(q, plan, &why);
    if (!reply)
        throw ScenarioError("scenario: " + a.field + ": " + why);
    if (reply->size() > dns_udp_limit)
        throw ScenarioError("scenario: " + a.field + ": the reply can take " + std::to_string(reply->size()) +
                            " bytes, more than the " + std::to_string(dns_udp_limit) +
                            " that c-ares reads of a reply over UDP; make the text shorter");
}

} // namespace

// Stops at the first entry that does not fit. The anonymous key must already be filled in, since
// the trial answers are wrapped with it.
void check_directory(const DirectoryConfig &d)
{
    for (const auto &n : d.networks) {
        if (n.script)
            check_answer(d, *n.script, "v1", &n.ssid);
        if (n.templ)
            check_answer(d, *n.templ, "t1", &n.ssid);
        if (n.probe)
            check_answer(d, *n.probe, "p1", &n.ssid);
    }
    for (const auto &c : d.credentials)
        check_answer(d, c.answer, "c1", nullptr);
}

} // namespace hsim
