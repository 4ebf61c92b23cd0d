// The directory lookups against the simulated directory: the labels of
// every kind of name, the answer records, and the malformed replies the
// directory can be made to send.
#include "tests/integration/directory_fixture.h"

#include "platform/system/system.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace dirtest;

namespace {

const std::string kId = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
// 27 letters, a dash and the last 35 characters of kId make 63, the longest label DNS allows.
const std::string kId63 = std::string(27, 'b') + "-" + kId.substr(1);
// kKey belongs to kId and kKey63 to kId63. kOther is registered for no device, so a token made
// with it cannot be verified.
const Bytes kKey = key32(1), kKey63 = key32(2), kOther = key32(3);
// Written in hex, 32 bytes would take 64 digits, one more than a label holds; 31 bytes take 62.
// The last character is the one that drops out of the name.
const std::string kSsid32 = "0123456789abcdefghijklmnopqrstuV";
const std::string kLong(180, 'L');

// A nonce whose text has letters, so that its upper case differs.
int letters_nonce(void *buf, size_t count)
{
    // As text this is abcdef0123456789, the value AnswerRecords looks for in the directory's
    // record. A longer request repeats the eight bytes.
    static const uint8_t n[8] = {0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89};
    for (size_t i = 0; i < count; i++)
        static_cast<uint8_t *>(buf)[i] = n[i % 8];
    return 0;
}

int failing_random(void *, size_t)
{
    // A result other than 0 tells the caller that no random bytes were made.
    return EIO;
}

// The world all lookups here run against: two devices, networks with their scripts and templates,
// and three credentials. Tests rely on what is absent as well: there is no network "Nowhere" and
// no credential 8.
json directory_section()
{
    // The first Cafe entry has no BSSID and serves whatever access point is asked for, while the
    // second answers for its own address alone. A plain string is just the text of the answer; the
    // object form also sets how the reply is built, such as its nonce, credential id or delay.
    json networks = {
        {{"ssid", "Cafe"},
         {"script", "S-cafe"},
         {"template", {{"text", "T-cafe"}, {"credid", 300}}},
         {"probe", "P-cafe"}},
        {{"ssid", "Cafe"}, {"bssid", "0011223344FF"}, {"script", "S-cafe-ff"}},
        {{"ssid", kSsid32}, {"script", "S-32"}},
        {{"ssid", "Upper"}, {"script", {{"text", "X"}, {"nonce", "upper"}}}},
        {{"ssid", "Wrong"}, {"script", {{"text", "X"}, {"nonce", "wrong"}}}},
        {{"ssid", "Credid"},
         {"template", {{"text", "X"}, {"credid", 31}}},
         {"script", {{"text", "X"}, {"credid", 31}, {"date", 0x4b1d}}}},
        {{"ssid", "Empty"}, {"script", ""}},
        {{"ssid", "Long"}, {"script", kLong}},
        // "nonce=", 16 digits, 0x01 and Y: three whole blocks, no zero byte.
        {{"ssid", "NoEnd"}, {"script", {{"text", "Y"}, {"terminator", false}}}},
        {{"ssid", "Late"}, {"script", {{"text", "Z"}, {"delay_ms", 2000}}}},
    };
    // One network for each malformed reply, with SSID "mal-" and text "payload-" before the
    // reply's name. MalformedReplies builds the same SSIDs from its own table, so a name has to be
    // spelled alike in both.
    for (const char *reply : {"two-records", "three-records", "cname-and-txt", "class-ch", "data-length-0",
                              "past-end", "zero-byte", "two-strings", "nxdomain", "garbage"})
        networks.push_back({{"ssid", std::string("mal-") + reply},
                            {"script", {{"text", std::string("payload-") + reply}, {"reply", reply}}}});
    // Credential 300 is sent with its password first and credential 7 has no password;
    // AnswerRecords looks up both.
    return {
        {"zone", "dir.fv.test"},
        {"devices", {{{"uuid", kId}, {"key", b64(kKey)}}, {{"uuid", kId63}, {"key", b64(kKey63)}}}},
        {"networks", networks},
        {"credentials",
         {{{"credid", 5}, {"username", "guest"}, {"password", "guest-pass"}},
          {{"credid", 300}, {"username", "u"}, {"password", "p"}, {"password_first", true}},
          {{"credid", 7}, {"username", "only"}}}},
    };
}

class DirectoryLookup : public DirectorySim {
protected:
    void SetUp() override
    {
        // The base class comes first, because start writes the scenario into the test's folder and
        // sets the environment.
        DirectorySim::SetUp();
        start(directory_section());
    }

    // script - a script lookup; "(none)" for nothing.
    std::string script(const std::string &ssid, const char *bssid = nullptr, uint32_t stamp = 0,
                       const std::string &identity = kId, const Bytes &key = kKey)
    {
        // Null and an empty text are different results: null, shown as "(none)", means the lookup
        // gave nothing back, while "" is what a missing entry or an empty script gives.
        char *t = dns_script_lookup(identity.c_str(), u8(ssid), ssid.size(), bssid, stamp, key.data());
        std::string out = t ? t : "(none)";
        fv_free(t);
        return out;
    }
};

// ---- The names ----

TEST_F(DirectoryLookup, NameLabels)
{
    // Each row names just the labels it is about. An expected null means the label is not there,
    // since looking up an absent key in a json object gives null.
    struct Case {
        const char *what;
        std::function<std::string()> lookup;
        std::string result;
        json labels; // the labels the directory read
    } cases[] = {
        {"script with BSSID, stamp 0: no stamp label",
         [&] { return script("Cafe", "001122334455"); }, "S-cafe",
         {{"bssid", "001122334455"}, {"stamp", nullptr}, {"identity", kId}, {"ssid", "43616665"}}},
        {"no BSSID",
         [&] { return script("Cafe"); }, "S-cafe", {{"bssid", "ffffffffffff"}, {"stamp", nullptr}}},
        {"BSSID of the host's case, matched by the directory without",
         [&] { return script("Cafe", "0011223344ff"); }, "S-cafe-ff", {{"bssid", "0011223344ff"}}},
        {"largest stamp",
         [&] { return script("Cafe", nullptr, 4294967295u); }, "S-cafe", {{"stamp", "4294967295"}}},
        {"32-byte SSID: its first 31 bytes",
         [&] { return script(kSsid32); }, "S-32",
         {{"ssid", "303132333435363738396162636465666768696a6b6c6d6e6f707172737475"}}},
        {"identity of 63 characters",
         [&] { return script("Cafe", nullptr, 0, kId63, kKey63); }, "S-cafe", {{"identity", kId63}}},
        {"upper-case identity, lowered in the name and the signed text",
         [&] {
             // The device is registered in lower case, so the query is verified just when the name
             // and the signed text both use the lowered form.
             std::string upper = kId;
             for (char &c : upper)
                 c = static_cast<char>(toupper(c));
             return script("Cafe", nullptr, 0, upper);
         },
         "S-cafe", {{"identity", kId}}},
        {"template with credential id 5",
         [&] {
             // credid goes both ways: 5 is asked for and appears as the label "05", and the
             // template's own 300 comes back in it.
             int32_t credid = 5;
             char *t = dns_template_lookup(kId.c_str(), u8("Cafe"), 4, nullptr, 9, kKey.data(), &credid);
             std::string out = std::string(t ? t : "(none)") + " " + std::to_string(credid);
             fv_free(t);
             return out;
         },
         "T-cafe 300", {{"credid", "05"}, {"stamp", "9"}}},
        {"credential 300",
         [&] {
             // The id is written in lower-case hex with at least two digits, so 300 becomes "12c"
             // and 5 becomes "05".
             char *u = nullptr, *p = nullptr;
             int r = dns_credential_lookup(kId.c_str(), kKey.data(), 300, &u, &p);
             std::string out = std::to_string(r) + " " + (u ? u : "-") + " " + (p ? p : "-");
             fv_free(u);
             fv_str_clear_free(p);
             return out;
         },
         "0 u p", {{"credid", "12c"}, {"identity", kId}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the lookup, so that only_query counts this row's query and no earlier one.
        const uint64_t since = next_query();
        clear_log();
        EXPECT_EQ(c.lookup(), c.result);
        json q = only_query(since);
        // The default is false, so a record without the field fails as well.
        EXPECT_EQ(q.value("verified", false), true) << q.dump(1);
        EXPECT_EQ(q.value("answer", ""), "entry") << q.dump(1);
        for (const auto &[label, value] : c.labels.items())
            EXPECT_EQ(q["labels"][label], value) << label;
        // The token as the library makes it: upper-case Base32.
        const std::string token = q["labels"].value("token", "");
        // Base32 carries 5 bits in a character, so 32 bytes, or 256 bits, need 52 characters when
        // no padding is written.
        EXPECT_EQ(token.size(), 52u);
        EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"), std::string::npos);
        EXPECT_EQ(log().substr(0, 22 + q.value("name", "").size() + 1),
                  "INFO: looking up: " + q.value("name", "") + "\n");
    }

    // The credential name begins with its id; there is no BSSID label.
    const uint64_t since = next_query();
    char *u = nullptr, *p = nullptr;
    // Id 5 shows the padding to two digits: the name begins with "05." and not "5.".
    ASSERT_EQ(dns_credential_lookup(kId.c_str(), kKey.data(), 5, &u, &p), 0);
    EXPECT_STREQ(u, "guest");
    EXPECT_STREQ(p, "guest-pass");
    fv_free(u);
    fv_str_clear_free(p);
    json q = only_query(since);
    EXPECT_EQ(q["name"].get<std::string>().substr(0, 3), "05.");
    EXPECT_FALSE(q["labels"].contains("bssid"));

    // An identity of 64 characters, and a template lookup without its
    // variable, make no query.
    clear_log();
    // One character more than a DNS label can hold, so the lookup has to end before a query is
    // sent.
    EXPECT_EQ(script("Cafe", nullptr, 0, std::string(64, 'a')), "(none)");
    EXPECT_EQ(dns_template_lookup(kId.c_str(), u8("Cafe"), 4, nullptr, 0, kKey.data(), nullptr), nullptr);
    EXPECT_EQ(dns_last_outcome(), DIR_OUTCOME_FAILED);
    EXPECT_EQ(dns_lookup(kId.c_str(), nullptr, nullptr, 0, nullptr, 0, kKey.data(), "v1.dir.fv.test"), nullptr);
    sys_set_random(failing_random);
    EXPECT_EQ(script("Cafe"), "(none)");
    // A failed credential lookup reports -1, where the script lookup above gives null.
    EXPECT_EQ(dns_credential_lookup(kId.c_str(), kKey.data(), 5, &u, &p), -1);
    sys_set_random(nullptr);
    // The whole log of the refused calls: one line for the template lookup without its variable
    // and one for each lookup without random bytes. The identity that is too long and the direct
    // dns_lookup call add nothing.
    EXPECT_EQ(log(), "credential id required for template lookup.\nfv_rand failed\nfv_rand failed\n");
    // Number since is the credential query for id 5 made above, so counting starts one after it.
    EXPECT_EQ(queries(since + 1).size(), 0u);
}

// ---- The answers ----

TEST_F(DirectoryLookup, AnswerRecords)
{
    // Fixes the nonce for the whole test. It holds letters, so the reply that returns it in upper
    // case really differs; a nonce of digits alone would match by chance.
    sys_set_random(letters_nonce);
    // logged is everything after the "looking up" line, so an empty text means the lookup was
    // silent. Most rows get a usable answer, hence the default outcome; the others name theirs.
    // The nonce must match exactly, case included, before the text is handed out.
    struct Case {
        const char *what;
        std::function<std::string()> lookup;
        std::string result;
        const char *logged; // after the looking-up line
        int outcome = DIR_OUTCOME_ANSWER;
    } cases[] = {
        {"upper-case nonce", [&] { return script("Upper"); }, "(none)", "Failed to match request nonce\n",
         DIR_OUTCOME_NOT_VERIFIED},
        {"another nonce", [&] { return script("Wrong"); }, "(none)", "Failed to match request nonce\n",
         DIR_OUTCOME_NOT_VERIFIED},
        {"credid 1f in a template lookup",
         [&] {
             // Starts at 0 so that the 31 in the result can have come from nowhere but the answer,
             // where it is written as hex 1f.
             int32_t credid = 0;
             char *t = dns_template_lookup(kId.c_str(), u8("Credid"), 6, nullptr, 0, kKey.data(), &credid);
             std::string out = std::string(t ? t : "(none)") + " " + std::to_string(credid);
             fv_free(t);
             return out;
         },
         "X 31", ""},
        {"credid and date in a script lookup: read, not used", [&] { return script("Credid"); }, "X", ""},
        {"record that ends after the nonce separator", [&] { return script("Empty"); }, "", ""},
        {"answer in two records", [&] { return script("Long"); }, kLong, ""},
        {"record that fills its blocks without a zero byte", [&] { return script("NoEnd"); }, "Y", ""},
        {"no entry for the network", [&] { return script("Nowhere"); }, "", "INFO: No credentials\n",
         DIR_OUTCOME_NO_ENTRY},
        {"a token the directory cannot verify",
         [&] { return script("Cafe", nullptr, 0, kId, kOther); }, "", "INFO: No credentials\n",
         DIR_OUTCOME_NO_ENTRY},
        {"credential with the password first",
         [&] {
             // The parts are told apart by name and not by place: the same user name and password
             // come out although the password is sent first.
             char *u = nullptr, *p = nullptr;
             int r = dns_credential_lookup(kId.c_str(), kKey.data(), 300, &u, &p);
             std::string out = std::to_string(r) + " " + (u ? u : "-") + " " + (p ? p : "-");
             fv_free(u);
             fv_str_clear_free(p);
             return out;
         },
         "0 u p", ""},
        {"credential without a password",
         [&] {
             // The pointers start as 1 and not null, to show that a failed lookup clears both
             // outputs. They are compared and not released. The outcome of this row is still
             // DIR_OUTCOME_ANSWER: the directory did answer, but without a password the call
             // returns -1.
             char *u = reinterpret_cast<char *>(1), *p = reinterpret_cast<char *>(1);
             int r = dns_credential_lookup(kId.c_str(), kKey.data(), 7, &u, &p);
             return std::to_string(r) + (u || p ? " outputs set" : "");
         },
         "-1", ""},
        {"credential the directory does not have",
         [&] {
             // Id 8 is missing from the directory. The call returns -1 as for the incomplete
             // credential above, and the outcome is what tells the two apart.
             char *u = nullptr, *p = nullptr;
             return std::to_string(dns_credential_lookup(kId.c_str(), kKey.data(), 8, &u, &p));
         },
         "-1", "INFO: No credentials\n", DIR_OUTCOME_NO_ENTRY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint64_t since = next_query();
        clear_log();
        EXPECT_EQ(c.lookup(), c.result);
        // Read straight after the lookup, as it speaks of the latest one.
        EXPECT_EQ(dns_last_outcome(), c.outcome);
        json q = only_query(since);
        const std::string looking = "INFO: looking up: " + q.value("name", "") + "\n";
        // The log is compared as a whole, so an extra line fails the row too.
        EXPECT_EQ(log(), looking + c.logged);
    }

    // What the directory recorded for the last two kinds.
    uint64_t since = next_query();
    // The caller sees the same for a wrong key as for an unknown network: an empty text and
    // DIR_OUTCOME_NO_ENTRY. Just the directory's own record, checked here, tells them apart.
    script("Cafe", nullptr, 0, kId, kOther);
    json q = only_query(since);
    EXPECT_EQ(q["answer"], "no entry");
    EXPECT_EQ(q["verified"], false);
    EXPECT_EQ(q["why"], "token does not unwrap under the device key of \"" + kId + "\" (integrity check failed)");
    since = next_query();
    script("Nowhere");
    q = only_query(since);
    EXPECT_EQ(q["verified"], true);
    EXPECT_EQ(q["nonce"], "abcdef0123456789");
    // 4e6f7768657265 is "Nowhere" in hex, and ffffffffffff is what a lookup without a BSSID sends.
    EXPECT_EQ(q["why"], "no network with SSID 4e6f7768657265 and BSSID ffffffffffff");
}

TEST_F(DirectoryLookup, MalformedReplies)
{
    // An answer that holds nothing usable, and a name error, each say so
    // in the log with the resolver's status, and as the lookup's outcome.
    const std::string unusable = "DNS answer holds no usable TXT record\n";
    // result is what script returns, and logged is all that follows the "looking up" line. Where
    // single records are refused, their own message comes before the general one, as in "Bad
    // type." and then the line about no usable record.
    struct Case {
        const char *reply;
        const char *result;
        std::string logged;
        int outcome;
    } cases[] = {
        // The shorter record first: joined in order all the same.
        {"two-records", "payload-two-records", "", DIR_OUTCOME_ANSWER},
        {"three-records", "(none)", unusable, DIR_OUTCOME_NO_ANSWER},
        {"cname-and-txt", "(none)", "Bad type.\n" + unusable, DIR_OUTCOME_NO_ANSWER},
        {"class-ch", "(none)", "Bad class.\n" + unusable, DIR_OUTCOME_NO_ANSWER},
        {"data-length-0", "(none)", "No RRs.\n" + unusable, DIR_OUTCOME_NO_ANSWER},
        {"past-end", "(none)", unusable, DIR_OUTCOME_NO_ANSWER},
        // The text before the zero byte, which alone is the answer.
        {"zero-byte", "payload-zero-byte", "", DIR_OUTCOME_ANSWER},
        {"two-strings", "payload-two-strings", "", DIR_OUTCOME_ANSWER},
        {"nxdomain", "(none)", "DNS query failed: Domain name not found (status 4)\n",
         DIR_OUTCOME_NO_ANSWER},
        // Noise where the record belongs.
        {"garbage", "(none)", unusable, DIR_OUTCOME_NO_ANSWER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const uint64_t since = next_query();
        clear_log();
        EXPECT_EQ(script(std::string("mal-") + c.reply), c.result);
        EXPECT_EQ(dns_last_outcome(), c.outcome);
        json q = only_query(since);
        // Confirms that the directory sent the kind of reply this row is about, so a row cannot
        // pass on some other answer.
        EXPECT_EQ(q["reply"], c.reply);
        EXPECT_EQ(log(), "INFO: looking up: " + q.value("name", "") + "\n" + c.logged);
    }
}

// An answer later than the resolver waits is no answer. Its first wait
// is FV_DNS_TIMEOUT_MS, doubled for each round of its tries: well under the
// directory's delay of 2 s here.
TEST_F(DirectoryLookup, AnswerAfterTheTimeOutIsNone)
{
    // Set before the lookup, so that all its tries together end before the delayed reply is sent.
    set_env("FV_DNS_TIMEOUT_MS", "20");
    const uint64_t since = next_query();
    clear_log();
    EXPECT_EQ(script("Late"), "(none)");
    EXPECT_EQ(dns_last_outcome(), DIR_OUTCOME_TIMEOUT);
    // The resolver may send its question again after each wait, so there can be several records;
    // only_query would fail on the second. The log names the query once, and the first record has
    // that name.
    const json asked = queries(since);
    // asked[0] below needs at least one record.
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(log(), "INFO: looking up: " + asked[0].value("name", "") +
                         "\nDNS query failed: Timeout while contacting DNS servers (status 12)\n");
}

// Every allocation of a lookup failing in turn: the lookup yields nothing
// (or, where only a log line was lost, its answer) and releases what it
// made; the sanitizer build checks the release.
TEST_F(DirectoryLookup, AllocationFailures)
{
    struct Case {
        const char *what;
        std::function<std::string()> lookup;
        std::string answer;
    } cases[] = {
        {"template",
         [&] {
             // Set anew for each run, because a successful lookup overwrites it with 300.
             int32_t credid = 5;
             char *t = dns_template_lookup(kId.c_str(), u8("Cafe"), 4, nullptr, 0, kKey.data(), &credid);
             std::string out = t ? std::string(t) + " " + std::to_string(credid) : "(none)";
             fv_free(t);
             return out;
         },
         "T-cafe 300"},
        {"credential",
         [&] {
             char *u = nullptr, *p = nullptr;
             int r = dns_credential_lookup(kId.c_str(), kKey.data(), 5, &u, &p);
             // "outputs set" is neither of the results the loop accepts, so a failed lookup that
             // leaves a pointer behind fails the test.
             std::string out = r == 0 ? std::string(u) + " " + p : (u || p) ? "outputs set" : "(none)";
             fv_free(u);
             fv_str_clear_free(p);
             return out;
         },
         "guest guest-pass"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        long n = 1;
        // Makes allocation 1 fail, then 2, and so on, until a lookup finishes with fewer than n.
        // If a lookup makes 10 allocations, runs 1 to 10 each lose one; in run 11 the count is 10,
        // nothing failed, and the full answer must come.
        for (;; n++) {
            fv_alloc_fail_after(n);
            const std::string got = c.lookup();
            // Zero switches the failures off again and gives the number of allocations made. It
            // comes before the checks, so that they do not run with a failure pending.
            const long made = fv_alloc_fail_after(0);
            if (made < n) {
                EXPECT_EQ(got, c.answer);
                break;
            }
            EXPECT_TRUE(got == "(none)" || got == c.answer) << "allocation " << n << ": " << got;
            // A bound for the loop, should the count keep reaching n.
            ASSERT_LT(n, 64);
        }
        // Shows that at least three runs had an allocation fail; otherwise the loop could end at
        // once and prove nothing.
        EXPECT_GT(n, 3);
    }
}

// A resolver socket whose number an fd_set cannot hold fails the query
// instead of writing past the set.
TEST_F(DirectoryLookup, SocketNumberPastTheSelectSet)
{
    rlimit lim;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // The limit belongs to the whole process, so the old value is kept and put back for the tests
    // that follow.
    const rlimit saved = lim;
    // A process may raise its soft limit up to the hard one and no further, so a low hard limit
    // skips the test. The 16 numbers past FD_SETSIZE leave room for the sockets opened below.
    if (lim.rlim_max < FD_SETSIZE + 16)
        GTEST_SKIP() << "the descriptor limit " << lim.rlim_max << " is below " << FD_SETSIZE + 16;
    lim.rlim_cur = FD_SETSIZE + 16;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    std::vector<int> taken;
    // open gives the lowest free number, so once it returns FD_SETSIZE or more, each number below
    // is taken and the resolver's socket must land past the set.
    for (int fd = open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0 && fd < FD_SETSIZE;
         fd = open("/dev/null", O_RDONLY | O_CLOEXEC))
        taken.push_back(fd);
    const uint64_t since = next_query();
    // The result is kept and judged after the descriptors are closed and the limit is back, so an
    // early end cannot leave the process short of them.
    const std::string result = script("Cafe");
    for (int fd : taken)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(result, "(none)");
    // The query was sent; only its answer could not be waited for.
    EXPECT_LE(queries(since).size(), 1u);
    // The same lookup works once low numbers are free again: the socket's number caused the
    // failure, and it left nothing broken behind.
    EXPECT_EQ(script("Cafe"), "S-cafe");
}

} // namespace
