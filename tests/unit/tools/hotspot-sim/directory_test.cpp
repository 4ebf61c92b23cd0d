// The simulator's directory: its scenario section and what it refuses, its
// DNS face on the wire (asked with raw queries), and its record of why a
// query got no entry.
#include "sim_test.h"

#include "tests/support/dns_bytes.h"

#include "base/settings.h"
#include "connect/crypto/crypto.h"
#include "connect/directory/directory.h"
#include "platform/system/system.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

using fvtest::RunResult;
using nlohmann::json;

namespace {

// Runs the simulator program and checks its directory from three sides: scenarios it must refuse,
// queries it must answer, and the reasons it records for queries without an entry. Refusals are
// read from the exit status and error text of a short run. For the wire test the port comes from
// the ready line, query() bytes go out through Udp, and parse() takes the reply apart; the control
// call GET /directory then tells what was recorded for that query. Another test uses the library's
// own lookup, which finds the simulator through environment variables and a settings reload.
const char *kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
const char *kUuid = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";

using fvtest::u16;
using fvtest::wire;

// The header is six 16-bit fields, 12 bytes: id, flags, one question, and no records in the other
// three sections. By default it asks for TXT (16) with the recursion-desired bit 0x0100; the last
// field is class IN (1). Callers rely on the question being everything after byte 12.
std::string query(unsigned id, const std::string &name, unsigned type = 16, unsigned flags = 0x0100)
{
    return u16(id) + u16(flags) + u16(1) + u16(0) + u16(0) + u16(0) + wire(name) + u16(type) + u16(1);
}

struct Reply {
    unsigned id = 0, flags = 0, answers = 0;
    std::string question;
    std::vector<std::string> texts; // the first string of each TXT record
};

// Expects each answer to name its owner with a two-byte compression pointer: type, class and TTL
// then fill the record up to byte 10, where the data length stands. The question is not decoded to
// find its end, so question_len must be its size as sent.
Reply parse(const std::string &m, size_t question_len)
{
    Reply r;
    // Reads two bytes in network order. The cast to unsigned char keeps a byte such as 0x85 from
    // being sign-extended.
    auto g = [&](size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(m[at])) << 8 | static_cast<unsigned char>(m[at + 1]); };
    r.id = g(0);
    r.flags = g(2);
    r.answers = g(6);
    r.question = m.substr(12, question_len);
    size_t at = 12 + question_len;
    // Stops where the message ends, whatever the header claims, so a reply with missing records
    // shows as too few texts.
    for (unsigned i = 0; i < r.answers && at + 12 <= m.size(); i++) {
        const unsigned len = g(at + 10);
        // Byte 12 of the record is the length of the first string and its text starts at 13. For
        // "abc" alone the data length is 4, so the next record is 16 bytes on; further strings are
        // skipped, as len covers them.
        r.texts.push_back(m.substr(at + 13, static_cast<unsigned char>(m[at + 12])));
        at += 12 + len;
    }
    return r;
}

// One unconnected IPv4 socket lives as long as the object, so replies to several sends queue up on
// it and receive() takes them one datagram at a time.
class Udp {
public:
    Udp() { fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
    ~Udp() { close(fd_); }
    void send(const std::string &address, int port, const std::string &msg)
    {
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        // Takes dotted IPv4 text only; a host name is not resolved here.
        inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
        sendto(fd_, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr *>(&sa), sizeof(sa));
    }
    // An empty string stands for no reply within 10 seconds, a failed read or a datagram without
    // bytes; the caller cannot tell which.
    std::string receive()
    {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0)
            return "";
        char buf[4096];
        ssize_t n = recv(fd_, buf, sizeof(buf), 0);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }

private:
    int fd_;
};

using SimDirectory = simtest::SimTest;

// The program must stop with status 2 and a single line that gives the path to the field. The
// whole text is compared, so a new field name or reply kind that joins an "expected one of" list
// has to be added here too.
TEST_F(SimDirectory, BadSectionsNameTheField)
{
    struct Case {
        // The SSID cases sit right at the limit: 16 + 16 + 1 characters make 33 bytes, one too
        // many, while 16 + 15 + 1 make two valid SSIDs of 32 that differ only in the last byte,
        // which a query does not carry.
        std::string json;
        // Paths count list entries from 0, and a duplicate is reported at the later entry: "A"
        // followed by "a" gives devices[1], because identities are DNS labels and those ignore
        // letter case.
        std::string message; // after "hotspot-sim: scenario: "
    } cases[] = {
        {R"({"directory": {"zone": "bad zone"}})", "directory.zone: \"bad zone\" is not a host name"},
        {R"({"directory": {"port": 70000}})", "directory.port: 70000 is out of range (0 to 65535)"},
        {R"({"directory": {"anonymous_key": "AAAA"}})", "directory.anonymous_key: expected Base64 of 32 bytes"},
        {R"({"directory": {"devices": [{"uuid": "a.b", "key": ")" + std::string(kKey) + R"("}]}})",
         "directory.devices[0].uuid: \"a.b\" is not one DNS label (1 to 63 characters, no dot)"},
        {R"({"directory": {"devices": [{"uuid": "00000000-0000-0000-0000-000000000000", "key": ")" +
             std::string(kKey) + R"("}]}})",
         "directory.devices[0].uuid: the anonymous identity's key is anonymous_key"},
        {R"({"directory": {"devices": [{"uuid": "A", "key": ")" + std::string(kKey) + R"("}, {"uuid": "a", "key": ")" +
             std::string(kKey) + R"("}]}})",
         "directory.devices[1].uuid: \"a\" is listed twice"},
        {R"({"directory": {"devices": [{"uuid": "a"}]}})", "directory.devices[0].key: missing (a string)"},
        {R"({"directory": {"networks": [{"script": "s"}]}})",
         "directory.networks[0].ssid: give either ssid (text) or ssid_hex (bytes), not both or neither"},
        {R"({"directory": {"networks": [{"ssid_hex": "abc"}]}})",
         "directory.networks[0].ssid_hex: \"abc\" is not hex digits in pairs"},
        {R"({"directory": {"networks": [{"ssid": "0123456789abcdef0123456789abcdefX"}]}})",
         "directory.networks[0].ssid: an SSID is 1 to 32 bytes, not 33"},
        {R"({"directory": {"networks": [{"ssid": "a", "bssid": "00:11:22:33:44:55"}]}})",
         "directory.networks[0].bssid: \"00:11:22:33:44:55\" is not 12 hex digits (ffffffffffff: a device that "
         "gives none)"},
        // 31 bytes are what a query carries of an SSID.
        {R"({"directory": {"networks": [{"ssid": "0123456789abcdef0123456789abcdeX"},
                                       {"ssid": "0123456789abcdef0123456789abcdeY"}]}})",
         "directory.networks[1]: the same network as directory.networks[0] (a query carries 31 bytes of SSID)"},
        {R"({"directory": {"networks": [{"ssid": "a", "script": {"text": "s", "reply": "odd"}}]}})",
         "directory.networks[0].script.reply: unknown reply \"odd\" (expected one of normal, two-records, "
         "three-records, cname-and-txt, class-ch, data-length-0, past-end, zero-byte, two-strings, nxdomain, garbage)"},
        {R"({"directory": {"networks": [{"ssid": "a", "probe": {"text": "s", "nonce": "lower"}}]}})",
         "directory.networks[0].probe.nonce: unknown nonce \"lower\" (expected one of echo, upper, wrong)"},
        {R"({"directory": {"networks": [{"ssid": "a", "template": {"credid": 1}}]}})",
         "directory.networks[0].template.text: missing (a string)"},
        {R"({"directory": {"networks": [{"ssid": "a", "script": "x\u0000y"}]}})",
         "directory.networks[0].script: holds a zero byte, which would end the answer record there"},
        {R"({"directory": {"networks": [{"ssid": "a", "scrip": "s"}]}})",
         "directory.networks[0].scrip: unknown field (expected one of ssid, ssid_hex, bssid, script, template, "
         "probe)"},
        {R"({"directory": {"credentials": [{"username": "u"}]}})",
         "directory.credentials[0].credid: missing (a whole number)"},
        {R"({"directory": {"credentials": [{"credid": 1, "username": "u"}, {"credid": 1, "username": "v"}]}})",
         "directory.credentials[1].credid: 1 is listed twice"},
        {R"({"directory": {"credentials": [{"credid": 1, "username": "u", "pasword": "p"}]}})",
         "directory.credentials[0].pasword: unknown field (expected one of credid, username, password, "
         "password_first, date, nonce, delay_ms, terminator, reply)"},
        {R"({"directory": {"zones": "x"}})",
         "directory.zones: unknown field (expected one of zone, port, anonymous_key, devices, networks, "
         "credentials)"},
        // Replies that cannot be had at all.
        {R"({"directory": {"networks": [{"ssid": "a", "script": {"text": ")" + std::string(200, 's') +
             R"(", "reply": "class-ch"}}]}})",
         "directory.networks[0].script: the text of 312 bytes does not fit the strings of the \"class-ch\" reply "
         "(255 bytes each)"},
        {R"({"directory": {"networks": [{"ssid": "a", "script": ")" + std::string(400, 's') + R"("}]}})",
         "directory.networks[0].script: an answer record of 423 bytes cannot fit in a reply of 512 bytes, the "
         "most that c-ares reads over UDP; make the text shorter"},
    };
    for (const Case &c : cases) {
        RunResult r = fvtest::run_program({fvtest::sim_binary(), "--scenario", scenario(c.json)});
        EXPECT_EQ(r.status, 2) << c.json;
        EXPECT_EQ(r.err, "hotspot-sim: scenario: " + c.message + "\n") << c.json;
    }
}

// The 512-byte rule: the longest text the directory takes for an entry is
// one whose longest possible query still gets all of its reply.
TEST_F(SimDirectory, LongestEntryFitsItsLongestQuery)
{
    // A DNS label holds at most 63 bytes, and the identity is one label of the query, so this
    // device makes the query as long as it can get.
    const std::string id63(63, 'd');
    // Only the length of the template's text changes from run to run; device, SSID and credid stay
    // at the values the later lookup uses.
    auto world = [&](size_t len) {
        return json{{"directory",
                     {{"devices", {{{"uuid", id63}, {"key", kKey}}}},
                      {"networks", {{{"ssid", std::string(32, 'S')}, {"template", {{"text", std::string(len, 't')}, {"credid", 1}}}}}}}}}
            .dump();
    };
    // With --check the scenario is judged without being served, so the exit status alone is the
    // answer.
    auto accepted = [&](size_t len) {
        return fvtest::run_program({fvtest::sim_binary(), "--scenario", scenario(world(len)), "--check"}).status == 0;
    };
    // The search keeps lo accepted and hi refused, and the two assertions establish that for the
    // ends. The first mid is (1 + 400) / 2 = 200; the gap of 399 is down to 1 after at most nine
    // rounds, each costing one run of the program.
    size_t lo = 1, hi = 400; // accepted, refused
    ASSERT_TRUE(accepted(lo));
    ASSERT_FALSE(accepted(hi));
    // Halving relies on every text longer than a refused one being refused as well. At the end hi
    // is lo + 1, so both sides of the limit are known.
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        (accepted(mid) ? lo : hi) = mid;
    }
    // hi is now the shortest refused text. Its error must be the one about reply size, which shows
    // that the search did not stop at some other rule.
    RunResult r = fvtest::run_program({fvtest::sim_binary(), "--scenario", scenario(world(hi))});
    EXPECT_NE(r.err.find("directory.networks[0].template: the reply can take "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" bytes, more than the 512 that c-ares reads of a reply over UDP; make the text shorter\n"),
              std::string::npos)
        << r.err;

    fvtest::Sim &s = start(world(lo));
    std::map<std::string, std::string> env(s.env().begin(), s.env().end());
    // The lookup runs inside this process, so the simulator's address and zone have to be put into
    // the environment here, and the settings read again, before it is called.
    setenv("FV_DNS_SERVERS", env["FV_DNS_SERVERS"].c_str(), 1);
    setenv("FV_DIRECTORY_ZONE", env["FV_DIRECTORY_ZONE"].c_str(), 1);
    settings_reload();
    size_t key_len = 0;
    uint8_t *key = b64_decode(kKey, strlen(kKey), &key_len);
    const std::string ssid(32, 'S');
    int32_t credid = -1; // the longest label, ffffffff
    char *text = dns_template_lookup(id63.c_str(), reinterpret_cast<const uint8_t *>(ssid.data()), ssid.size(),
                                     nullptr, 4294967295u, key, &credid);
    fv_clear_free(key, key_len);
    // Undone ahead of the first ASSERT below: a failed one returns from the test at once and would
    // leave later tests pointed at this simulator.
    unsetenv("FV_DNS_SERVERS");
    unsetenv("FV_DIRECTORY_ZONE");
    settings_reload();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), std::string(lo, 't'));
    fv_free(text);
    json q = json::parse(s.control("GET", "/directory"))["queries"];
    ASSERT_EQ(q.size(), 1u);
    // Eight hex digits are the widest a 32-bit number gets, so this confirms that the lookup
    // really sent the longest form of the label.
    EXPECT_EQ(q[0]["labels"]["credid"], "ffffffff");
    EXPECT_LE(q[0]["bytes"].get<int>(), 512);
    // The limit must be tight as well as kept: more than 496 bytes have to be in use. The last few
    // may stay free, since the answer is Base64 and grows four characters at a time.
    EXPECT_GT(q[0]["bytes"].get<int>(), 512 - 16) << "the longest accepted entry leaves room";
}

// The zone is given in mixed case and must come out in lower case in the ready line and in the
// environment alike.
TEST_F(SimDirectory, ReadyLineAndEnvironment)
{
    fvtest::Sim &s = start(R"({"directory": {"zone": "Zone.Example"}})");
    json ready = json::parse(s.ready_line());
    EXPECT_EQ(ready["listeners"]["dns"]["address"], s.address());
    // Port 53 when it can be had (in the test's own network it can).
    const int port = ready["listeners"]["dns"]["port"];
    // Another port is accepted only if 53 could not be had, which is shown by trying to bind it
    // here: that attempt has to fail too.
    if (port != 53) {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(53);
        inet_pton(AF_INET, s.address().c_str(), &sa.sin_addr);
        EXPECT_NE(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0) << "53 was free, yet port " << port;
        close(fd);
    }
    EXPECT_EQ(ready["hosts"]["directory"], "zone.example");
    std::map<std::string, std::string> env(s.env().begin(), s.env().end());
    const std::string server = s.address() + ":" + std::to_string(port);
    EXPECT_EQ(env["FV_DNS_SERVERS"], server);
    EXPECT_EQ(env["FV_DIRECTORY_ZONE"], "zone.example");
    EXPECT_NE(fvtest::read_file(ready["env_file"]).find("export FV_DNS_SERVERS='" + server + "'\n"),
              std::string::npos);

    // Port 0 leaves the choice to the system. This second simulator runs beside the first and has
    // its own, still empty record, in which the next query will be number 1.
    fvtest::Sim &other = start(R"({"directory": {"port": 0}})");
    json other_ready = json::parse(other.ready_line());
    EXPECT_NE(other_ready["listeners"]["dns"]["port"], 53);
    EXPECT_EQ(json::parse(other.control("GET", "/directory")), json({{"queries", json::array()}, {"next", 1}}));
    // control() throws when the simulator refuses a call, here because since is not a number.
    EXPECT_THROW(other.control("GET", "/directory?since=x"), std::runtime_error);
}

// Raw queries: every answer, and for each query without an entry, why.
TEST_F(SimDirectory, AnswersOnTheWire)
{
    // No anonymous_key and no zone are given: names are therefore built below the default zone
    // dir.fv.test.
    fvtest::Sim &s = start(std::string(R"({"directory": {"devices": [{"uuid": ")") + kUuid + R"(", "key": ")" + kKey +
                           R"("}], "networks": [{"ssid": "Cafe", "script": "the script"}]}})");
    size_t n = 0;
    uint8_t *key = b64_decode(kKey, strlen(kKey), &n);
    // A fixed nonce makes the signed text predictable, so the expected reason can spell it out as
    // 0102030405060708.
    const uint8_t nonce[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Names are built by the library's own lookup_name, so the test also holds client and
    // simulator to the same format. The null BSSID becomes the label ffffffffffff.
    auto name_of = [&](const char *kind_zone, const char *identity, const char *ssid) {
        char *name = nullptr;
        EXPECT_EQ(lookup_name(kind_zone, identity, reinterpret_cast<const uint8_t *>(ssid), strlen(ssid), nullptr, 0,
                              nullptr, key, nonce, &name),
                  0);
        std::string out = name ? name : "";
        fv_free(name);
        return out;
    };
    const std::string good = name_of("v1.dir.fv.test", kUuid, "Cafe");
    // The same token under the name of another network: its MAC fails.
    std::string swapped = name_of("v1.dir.fv.test", kUuid, "Cafe");
    // An SSID label is the hex of its bytes: 43616665 is "Cafe" and 43616666 is "Caff". The ten
    // characters replaced are the eight digits and the dots around them.
    swapped.replace(swapped.find(".43616665."), 10, ".43616666.");
    std::string bad_token = good;
    // The 12 BSSID digits and a dot put the token at offset 13. Its 52 Base32 characters carry 260
    // bits, enough for 32 bytes; lower-case letters keep the length right and break only the
    // alphabet.
    bad_token.replace(13, 52, std::string(52, 'a'));
    const std::string stranger = name_of("v1.dir.fv.test", "someone-else", "Cafe");
    // Wrapped with the device's key instead of an anonymous one, so the identity is known but the
    // token cannot be unwrapped.
    const std::string anonymous = name_of("v1.dir.fv.test", "00000000-0000-0000-0000-000000000000", "Cafe");
    const std::string no_entry = name_of("v1.dir.fv.test", kUuid, "Elsewhere");
    fv_clear_free(key, n);

    struct Case {
        std::string name;
        unsigned type;
        unsigned rcode;
        // One empty string means a TXT record with empty text, the reply when a well-formed name
        // finds no entry. An empty list means no record at all, as for a name error, a refusal or
        // the wrong type.
        std::vector<std::string> texts; // "*": a Base64 answer
        std::string answer, why;
    } cases[] = {
        {good, 16, 0, {"*"}, "entry", ""},
        // The BSSID label is not signed; its case is the host's.
        {"FFFFFFFFFFFF" + good.substr(12), 16, 0, {"*"}, "entry", ""},
        {swapped, 16, 0, {""}, "no entry",
         "token's MAC does not match the signed text \"0102030405060708." + std::string(kUuid) +
             ".43616666.v1.dir.fv.test\""},
        {bad_token, 16, 0, {""}, "no entry",
         "token \"" + std::string(52, 'a') + "\" is not 52 upper-case Base32 characters of 32 bytes"},
        {stranger, 16, 0, {""}, "no entry",
         "identity \"someone-else\" has no key here (neither the anonymous identity nor a listed device)"},
        {anonymous, 16, 0, {""}, "no entry",
         "token does not unwrap under the anonymous key of \"00000000-0000-0000-0000-000000000000\" (integrity check "
         "failed)"},
        {no_entry, 16, 0, {""}, "no entry", "no network with SSID 456c73657768657265 and BSSID ffffffffffff"},
        {"a.b.x1.dir.fv.test", 16, 3, {}, "name error", "unknown kind label \"x1\" (expected v1, t1, p1 or c1)"},
        {"a.b.c1.dir.fv.test", 16, 3, {}, "name error",
         "a credential name has 3 labels before \"c1\" (credid, token, identity), not 2"},
        {"a.b.t1.dir.fv.test", 16, 3, {}, "name error", "a \"t1\" name has 5 or 6 labels before the kind, not 2"},
        {"www.example.test", 16, 5, {}, "refused", "not a name below the zone dir.fv.test"},
        {good, 1, 0, {}, "no data", "only TXT records of class IN are here"},
    };
    const int port = json::parse(s.ready_line())["listeners"]["dns"]["port"];
    Udp udp;
    json q;
    // Every query gets an id of its own, from 101 up, so a late reply to an earlier case cannot
    // pass for the current one.
    unsigned id = 100;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ask = query(++id, c.name, c.type);
        udp.send(s.address(), port, ask);
        // What follows the 12 header bytes of the query is its question, and the reply must repeat
        // it at the same length.
        Reply r = parse(udp.receive(), ask.size() - 12);
        EXPECT_EQ(r.id, id);
        // The top bit marks a reply, and the low four bits tested next are the result code: 3 for
        // a name error, 5 for refused.
        EXPECT_EQ(r.flags & 0x8000u, 0x8000u);
        EXPECT_EQ(r.flags & 0xf, c.rcode);
        // Compared byte for byte, so the upper-case BSSID label has to come back in upper case.
        EXPECT_EQ(r.question, ask.substr(12));
        ASSERT_EQ(r.texts.size(), c.texts.size());
        for (size_t i = 0; i < c.texts.size(); i++) {
            if (c.texts[i] == "*") {
                EXPECT_GT(r.texts[i].size(), 40u);
            } else {
                EXPECT_EQ(r.texts[i], c.texts[i]);
            }
        }
        // Asked only after the reply was read, so the last entry of the record is the query of
        // this case.
        q = json::parse(s.control("GET", "/directory"))["queries"].back();
        EXPECT_EQ(q["answer"], c.answer);
        EXPECT_EQ(q["why"], c.why);
        EXPECT_EQ(q["rcode"], c.rcode);
    }

    // What is not a query gets no reply: the next reply is the next query's.
    udp.send(s.address(), port, query(7, good, 16, 0x8000));
    udp.send(s.address(), port, "\x01\x02");
    udp.send(s.address(), port, query(8, good));
    // Nothing was read since the three sends, so a reply to either of the first two would come out
    // here before id 8. With a question length of 0 only the header fields mean anything.
    EXPECT_EQ(parse(udp.receive(), 0).id, 8u);
    json all = json::parse(s.control("GET", "/directory"))["queries"];
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(all[all.size() - 3]["answer"], "dropped");
    EXPECT_EQ(all[all.size() - 3]["why"], "a reply, not a query");
    EXPECT_EQ(all[all.size() - 2]["why"], "shorter than a DNS header");
    const uint64_t last = all.back()["seq"];
    // since is inclusive: the entry with that very number is returned, hence one and not none.
    EXPECT_EQ(json::parse(s.control("GET", "/directory?since=" + std::to_string(last)))["queries"].size(), 1u);
}

} // namespace
