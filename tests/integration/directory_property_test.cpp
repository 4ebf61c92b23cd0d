// Interoperability with the simulated directory, which uses OpenSSL: for
// random networks, stamps, identities and keys, every name the library
// makes verifies there, and every answer it wraps unwraps here to exactly
// its text.
#include "tests/integration/directory_fixture.h"

#include <random>
#include <set>

using namespace dirtest;

namespace {

constexpr int kCases = 300;
constexpr unsigned kSeed = 20061101;

// The test keeps these in a list whose index 0 is the anonymous identity; a Case refers to its
// identity by that index.
struct Identity {
    std::string uuid;
    Bytes key;
};

// Holds both the inputs of one lookup and the answers expected from it. All fields but bssid are
// always filled, whatever the kind, so each network has a script, a template and a probe, and kind
// only picks which one is asked for.
struct Case {
    int kind; // 0 script, 1 template, 2 probe, 3 credential
    size_t identity;
    std::string ssid;
    std::string bssid; // empty: none
    uint32_t stamp;
    int32_t credid_in;
    std::string script, templ, probe;
    int32_t credid_out;
    std::string username, password;
};

class Rand {
public:
    explicit Rand(unsigned seed) : g_(seed) {}
    uint32_t u32() { return static_cast<uint32_t>(g_()); }
    // Result is 0 to n - 1. n must be at least 1, since n - 1 would wrap for 0. How the
    // distribution maps generator output is left to the standard library, so one seed can give
    // other cases with another library.
    size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(g_); }
    Bytes bytes(size_t n)
    {
        Bytes b(n);
        for (auto &c : b)
            c = static_cast<uint8_t>(g_());
        return b;
    }
    // text - UTF-8 of up to max characters from U+0001 to U+07FF, 0x01
    // left out where it would split a credential's field.
    std::string text(size_t max, bool no_separator = false)
    {
        std::string out;
        for (size_t n = below(max + 1); n > 0; n--) {
            // Never 0, so the C string comparisons in the test see the whole text.
            uint32_t cp = static_cast<uint32_t>(1 + below(0x7ff));
            if (no_separator && cp == 1)
                cp = 'x';
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else {
                // Two-byte UTF-8: U+00E9 gives 0xc0 | 3 = 0xc3, then 0x80 | 0x29 = 0xa9.
                out += static_cast<char>(0xc0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3f));
            }
        }
        return out;
    }

private:
    std::mt19937 g_;
};

using DirectoryProperty = DirectorySim;

TEST_F(DirectoryProperty, RandomLookupsVerifyBothWays)
{
    SCOPED_TRACE("seed " + std::to_string(kSeed));
    Rand rnd(kSeed);

    // Identities: the anonymous one with a key of this run, and devices.
    std::vector<Identity> ids = {{"00000000-0000-0000-0000-000000000000", rnd.bytes(32)}};
    for (int i = 0; i < 12; i++) {
        std::string hex = to_hex(rnd.bytes(16));
        // Cuts the 32 hex digits into groups of 8, 4, 4, 4 and 12.
        ids.push_back({hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
                           "-" + hex.substr(20),
                       rnd.bytes(32)});
    }

    std::vector<Case> cases;
    json networks = json::array(), credentials = json::array(), devices = json::array();
    std::set<std::string> seen_ssids;
    std::set<int32_t> seen_credids;
    // Starts at 1 because the key of identity 0 is handed over separately, as anonymous_key.
    for (size_t i = 1; i < ids.size(); i++)
        devices.push_back({{"uuid", ids[i].uuid}, {"key", b64(ids[i].key)}});
    for (int i = 0; i < kCases; i++) {
        Case c;
        c.kind = static_cast<int>(rnd.below(4));
        c.identity = rnd.below(ids.size());
        // Names of 1 to 32 random bytes, zero bytes included. Two that agree in their first 31
        // bytes count as duplicates and are drawn again, so no two networks differ only in byte
        // 32.
        do {
            Bytes s = rnd.bytes(1 + rnd.below(32));
            c.ssid.assign(s.begin(), s.end());
        } while (!seen_ssids.insert(c.ssid.substr(0, 31)).second);
        if (rnd.below(2)) {
            c.bssid = to_hex(rnd.bytes(6));
            // The host's case stays in the name; the directory ignores it.
            for (char &ch : c.bssid)
                if (rnd.below(2))
                    ch = static_cast<char>(toupper(ch));
        }
        // One case in eight gets the lowest stamp and one in eight the highest; the rest are
        // random.
        const size_t stamp_pick = rnd.below(8);
        c.stamp = stamp_pick == 0 ? 0 : stamp_pick == 1 ? 4294967295u : rnd.u32();
        c.credid_in = static_cast<int32_t>(rnd.u32());
        c.script = rnd.text(50);
        c.templ = rnd.text(50);
        c.probe = rnd.text(50);
        // Credentials are listed by this number, so a repeat would leave two entries with
        // different expected answers.
        do
            c.credid_out = static_cast<int32_t>(rnd.u32());
        while (!seen_credids.insert(c.credid_out).second);
        c.username = rnd.text(20, true);
        c.password = rnd.text(20, true);

        // The name goes in as hex because its random bytes need not be valid UTF-8, which JSON
        // text must be.
        json net = {{"ssid_hex", to_hex(Bytes(c.ssid.begin(), c.ssid.end()))},
                    {"script", c.script},
                    {"template", {{"text", c.templ}, {"credid", c.credid_out}}},
                    {"probe", c.probe}};
        if (!c.bssid.empty())
            net["bssid"] = c.bssid;
        networks.push_back(net);
        credentials.push_back({{"credid", c.credid_out}, {"username", c.username}, {"password", c.password}});
        cases.push_back(c);
    }
    start({{"zone", "dir.fv.test"},
           {"anonymous_key", b64(ids[0].key)},
           {"devices", devices},
           {"networks", networks},
           {"credentials", credentials}});

    // Taken before the first lookup, so that the queries read back later line up with cases index
    // by index.
    const uint64_t since = next_query();
    int failures = 0;
    for (size_t i = 0; i < cases.size() && failures < 5; i++) {
        const Case &c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ", kind " + std::to_string(c.kind));
        const Identity &id = ids[c.identity];
        const char *bssid = c.bssid.empty() ? nullptr : c.bssid.c_str();
        char *text = nullptr;
        // Starts as an unrelated random value, so a match with credid_out shows that the template
        // lookup stored its result.
        int32_t credid = c.credid_in;
        switch (c.kind) {
        case 0:
            text = dns_script_lookup(id.uuid.c_str(), u8(c.ssid), c.ssid.size(), bssid, c.stamp, id.key.data());
            EXPECT_STREQ(text, c.script.c_str());
            break;
        case 1:
            text = dns_template_lookup(id.uuid.c_str(), u8(c.ssid), c.ssid.size(), bssid, c.stamp, id.key.data(),
                                       &credid);
            EXPECT_STREQ(text, c.templ.c_str());
            EXPECT_EQ(credid, c.credid_out);
            break;
        case 2:
            text = dns_probe_lookup(id.uuid.c_str(), u8(c.ssid), c.ssid.size(), bssid, c.stamp, id.key.data());
            EXPECT_STREQ(text, c.probe.c_str());
            break;
        default: {
            char *u = nullptr, *p = nullptr;
            // Asks for the credential number directly; network name, BSSID and stamp play no part
            // in this kind.
            EXPECT_EQ(dns_credential_lookup(id.uuid.c_str(), id.key.data(), c.credid_out, &u, &p), 0);
            EXPECT_STREQ(u, c.username.c_str());
            EXPECT_STREQ(p, c.password.c_str());
            fv_free(u);
            fv_str_clear_free(p);
        }
        }
        fv_str_clear_free(text);
        // HasFailure stays true once a check has failed, so the first failing case and each one
        // after it count: at most four more cases run.
        failures += HasFailure() ? 1 : 0;
    }

    // Every name verified in the directory, with the key of its identity.
    json q = queries(since);
    // Stops the test on a mismatch, because the loop below uses the query index for cases too.
    ASSERT_EQ(q.size(), cases.size());
    for (size_t i = 0; i < q.size(); i++) {
        SCOPED_TRACE("query " + std::to_string(i) + ": " + q[i].dump());
        EXPECT_EQ(q[i]["verified"], true);
        EXPECT_EQ(q[i]["key"], cases[i].identity == 0 ? "anonymous" : "device");
        EXPECT_EQ(q[i]["answer"], "entry");
    }
}

} // namespace
