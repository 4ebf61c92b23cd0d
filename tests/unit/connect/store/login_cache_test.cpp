// The login-cache document with the credential lookup answering from a
// table: what is stored for groups and networks, which groups are skipped
// and whether they were looked up, the store emptied first, documents
// without an end, and the export with an empty document.
#include "tests/unit/connect/store/store_test.h"

#include "connect/core/dezedarur.h"
#include "platform/system/system.h"

#include <string.h>

using namespace storetest;

namespace {

// Each test builds a document as a string, passes it to update_login_cache through the fixture's
// update helper, and then reads the store and the log back to see what was kept. Credentials come
// from lookups.entries, which a test has to fill before it updates; the same object records the
// ids asked for, the identity and the key. The store lives on between updates within a test, so
// several tests rely on what an earlier update left there. The last but one goes through the
// exported session call instead.
const char kIdentity[] = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";

class LoginCache : public Store {
protected:
    Bytes session_key = kek(0x10, 32);

    // update - update_login_cache over an exact-size copy of doc (no
    // terminator), so that a read past its end shows under the sanitizer.
    int update(const std::string &doc, int length = -2)
    {
        // At least one byte is requested, since malloc(0) may return null.
        char *copy = static_cast<char *>(malloc(doc.size() ? doc.size() : 1));
        memcpy(copy, doc.data(), doc.size());
        // The result is held until the copy is freed, so whatever a test reads back afterwards
        // cannot depend on the caller's buffer.
        int r = update_login_cache(kIdentity, session_key.data(), copy,
                                   length == -2 ? static_cast<int>(doc.size()) : length, table_lookup);
        free(copy);
        return r;
    }
};

TEST_F(LoginCache, OneGroupOfTwoNetworks)
{
    lookups.entries[12] = {"guest12", "pw-twelve"};
    // The escapes \x02 and \x01 end where they do only because u and p are no hex digits; a letter
    // from a to f right after them would become part of the escape.
    const std::string doc = "<?xml version=\"1.0\"?>\n"
                            "<net-footprint>\n"
                            " <net-group id=\"12\">\n"
                            "  <network ssid=\"616263\"><template>username=\x02u&amp;x</template></network>\n"
                            "  <network ssid=\"61%\">\n"
                            "   <template>user=&lt;\x02u&gt;\x01pass=\x02p</template>\n"
                            "  </network>\n"
                            " </net-group>\n"
                            "</net-footprint>\n";
    ASSERT_EQ(update(doc), 0);

    // One lookup serves both networks of the group.
    EXPECT_EQ(lookups.asked, std::vector<int32_t>{12});
    EXPECT_EQ(lookups.identity, kIdentity);
    EXPECT_EQ(fvtest::hex(lookups.key), fvtest::hex(session_key));
    EXPECT_EQ(value_names(STORE_SCRIPTS_KEY), (std::vector<std::string>{"616263", "61%"}));
    // Templates entity-decoded, after the id's eight characters.
    EXPECT_EQ(narrow(get_value(STORE_SCRIPTS_KEY, "616263")), std::string("00000012username=\x02u&x") + '\0');
    EXPECT_EQ(narrow(get_value(STORE_SCRIPTS_KEY, "61%")),
              std::string("00000012user=<\x02u>\x01pass=\x02p") + '\0');
    EXPECT_EQ(value_names(STORE_CREDENTIALS_KEY), std::vector<std::string>{"00000012"});
    EXPECT_EQ(credential(12), "guest12|pw-twelve");
    EXPECT_EQ(script("616263"), "12:username=\x02u&x");
    // 616264 has no value of its own, so this answer comes from the pattern 61%.
    EXPECT_EQ(script("616264"), "12:user=<\x02u>\x01pass=\x02p");

    // The second update of the same document shows the order of work in the log: the group's
    // credential first, then one line for each template.
    clear_log();
    ASSERT_EQ(update(doc), 0);
    EXPECT_EQ(log(), "Save local credential [cred_id = 12]\n"
                     "read_key : good key, max_len = 24\n"
                     "Save local template [cred_id = 12]\n"
                     "Save local template [cred_id = 12]\n");
    EXPECT_EQ(debug_log().find("pw-twelve"), std::string::npos);
}

TEST_F(LoginCache, GroupIdsAndFailedLookups)
{
    // The lowest id is written as a subtraction because 2147483648 does not fit an int before the
    // minus sign is applied. 17 is left out on purpose, for the lookup that fails.
    for (int32_t id : {13, -15, 16, 2147483647, -2147483647 - 1, 0, 99999999, -9999999})
        lookups.entries[id] = {"u" + std::to_string(id), "p"};
    // Each group has one network named after the group.
    struct Group {
        const char *tag; // the opening tag
        const char *network;
        // True when the id should parse, whether or not the lookup then succeeds.
        bool looked_up;
        // Meaningful only when looked_up is true; the skipped rows just hold 0.
        int32_t id;
    } groups[] = {
        {"<net-group id=\"12a\">", "01", false, 0},
        {"<net-group id=\"\">", "02", false, 0},
        {"<net-group id=\" +13\">", "03", true, 13},
        {"<net-group id=\"14 \">", "04", false, 0},
        {"<net-group id=\"-15\">", "05", true, -15},
        {"<net-group id=\"0x10\">", "06", false, 0},
        {"<net-group id='16'>", "07", true, 16},
        {"<net-group id=16>", "08", false, 0},
        {"<net-group>", "09", false, 0},
        {"<net-group name=\"x\" id=\"2147483647\">", "0a", true, 2147483647},
        {"<net-group id=\"2147483648\">", "0b", false, 0},
        {"<net-group id=\"-2147483648\">", "0c", true, -2147483647 - 1},
        {"<NET-GROUP ID=\"0\">", "0d", true, 0},
        {"<net-group id=\"17\">", "0e", true, 17}, // not in the table
        {"<net-group id=\"99999999\">", "0f", true, 99999999},
        {"<net-group id=\"-9999999\">", "10", true, -9999999},
    };
    // Id 13 is in the table, so ff can be missing only because its group stands before the
    // footprint. A lookup for it would also show up as a second 13 in the list of ids asked.
    std::string doc = "<net-group id=\"13\"><network ssid=\"ff\"><template>outside</template></network></net-group>"
                      "<net-footprint>";
    for (const Group &g : groups)
        doc += std::string(g.tag) + "<network ssid=\"" + g.network + "\"><template>T" + g.network +
               "</template></network></net-group>";
    doc += "</net-footprint>";
    // Skipped groups and a failed lookup do not turn the result into an error.
    ASSERT_EQ(update(doc), 0);

    // The expected ids are in document order and include 17, whose lookup fails.
    std::vector<int32_t> asked;
    for (const Group &g : groups)
        if (g.looked_up)
            asked.push_back(g.id);
    EXPECT_EQ(lookups.asked, asked);
    for (const Group &g : groups) {
        SCOPED_TRACE(g.tag);
        // Id 17 is looked up but absent from the table, so found is false and neither template nor
        // credential is expected. Id 2147483647 is found but has ten digits, so fits is false and
        // only its credential is expected.
        const bool found = g.looked_up && lookups.entries.count(g.id);
        // Ids of more than eight characters keep their credential only.
        const bool fits = g.id >= -9999999 && g.id <= 99999999;
        EXPECT_EQ(script(g.network), found && fits ? std::to_string(g.id) + ":T" + g.network : "(none)");
        // Skipped rows must not be checked here: their id is 0, and the row with network 0d really
        // does store a credential for 0.
        if (g.looked_up) {
            EXPECT_EQ(credential(g.id), found ? "u" + std::to_string(g.id) + "|p" : "(missing)");
        }
    }
    EXPECT_EQ(script("ff"), "(none)");
    EXPECT_NE(log().find("Credential lookup failed [cred_id = 17]\n"), std::string::npos) << log();
    EXPECT_EQ(credential(17), "(missing)");
    EXPECT_EQ(credential(-15), "u-15|p");
}

TEST_F(LoginCache, NetworksWithoutNameOrTemplate)
{
    lookups.entries[21] = {"u21", "p21"};
    lookups.entries[22] = {"u22", "p22"};
    const std::string doc = "<net-footprint>"
                            "<net-group id=\"21\">"
                            "<network><template>no name</template></network>"
                            "<network ssid=\"a1\"></network>"
                            "<network ssid=\"a2\"/>"
                            "<network ssid=\"a3\"><template/></network>"
                            "<network ssid=\"a4\"><template></template></network>"
                            "<network ssid=\"a5\"><template>T5</template></network>"
                            "</net-group>"
                            "<net-group id=\"22\"/>"
                            "<net-group id=\"23\"><network ssid=\"a6\"><template>T6</template></network></net-group>"
                            "</net-footprint>";
    ASSERT_EQ(update(doc), 0);
    // The three failures are a1, a2 and a3: no template element, or one closed in its own tag. The
    // network without an ssid logs nothing, and a4, with an open and a close tag but no text,
    // counts as a template. Group 23 stops at its failed lookup, so a6 is never mentioned.
    EXPECT_EQ(log(), "Save local credential [cred_id = 21]\n"
                     "read_key : good key, max_len = 24\n"
                     "Template retrieve failed [cred_id = 21]\n"
                     "Template retrieve failed [cred_id = 21]\n"
                     "Template retrieve failed [cred_id = 21]\n"
                     "Save local template [cred_id = 21]\n"
                     "Save local template [cred_id = 21]\n"
                     "Save local credential [cred_id = 22]\n"
                     "read_key : good key, max_len = 24\n"
                     "Credential lookup failed [cred_id = 23]\n");
    EXPECT_EQ(value_names(STORE_SCRIPTS_KEY), (std::vector<std::string>{"a4", "a5"}));
    // The stored value is the id alone, with no text after it.
    EXPECT_EQ(script("a4"), "21:");
    EXPECT_EQ(script("a5"), "21:T5");
    // A group without networks still stores its credential.
    EXPECT_EQ(credential(22), "u22|p22");
}

TEST_F(LoginCache, StoreEmptiedFirstWhateverFollows)
{
    lookups.entries[5] = {"u5", "p5"};
    const std::string one = "<net-footprint><net-group id=\"5\">"
                            "<network ssid=\"b1\"><template>T</template></network>"
                            "</net-group></net-footprint>";
    struct Case {
        const char *what;
        std::string doc;
        int length; // -2: the document's size
        int result;
    } cases[] = {
        {"another document", "<net-footprint><net-group id=\"5\"><network ssid=\"b2\"><template>U</template>"
                             "</network></net-group></net-footprint>", -2, 0},
        {"no groups", "<net-footprint></net-footprint>", -2, 0},
        {"an empty footprint", "<net-footprint/>", -2, 0},
        {"length 0", one, 0, 0},
        {"no net-footprint", "<net-group id=\"5\"><network ssid=\"b1\"><template>T</template></network></net-group>",
         -2, -1},
        {"the footprint past the length", one, 10, -1},
        {"a negative length", one, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Storing b1 anew for each case makes its absence afterwards proof that this update
        // emptied the store, even where the result is -1.
        ASSERT_EQ(update(one), 0);
        ASSERT_EQ(script("b1"), "5:T");
        EXPECT_EQ(update(c.doc, c.length), c.result);
        EXPECT_EQ(script("b1"), "(none)");
        // Only the first case has a network to store, b2. The comparison is by content, so the
        // cases that reuse one expect an empty store.
        EXPECT_EQ(value_names(STORE_SCRIPTS_KEY).size(), c.doc == cases[0].doc ? 1u : 0u);
    }
    // A null document gives 0 even with a length of 5.
    EXPECT_EQ(update_login_cache(kIdentity, session_key.data(), nullptr, 5, table_lookup), 0);
    // Credentials stay.
    EXPECT_EQ(credential(5), "u5|p5");
}

TEST_F(LoginCache, OnlyTheHostsBytesAreRead)
{
    lookups.entries[6] = {"u6", "p6"};
    // The second group lies past the length: never seen.
    const std::string doc = "<net-footprint><net-group id=\"6\"><network ssid=\"c1\"><template>T1</template>"
                            "</network></net-group>";
    const std::string more = "<net-group id=\"6\"><network ssid=\"c2\"><template>T2</template></network>"
                             "</net-group></net-footprint>";
    // The first part has no closing footprint tag, yet its group is stored and the result is 0.
    ASSERT_EQ(update(doc + more, static_cast<int>(doc.size())), 0);
    EXPECT_EQ(value_names(STORE_SCRIPTS_KEY), std::vector<std::string>{"c1"});
    // Documents cut anywhere read without harm.
    const std::string whole = doc + more;
    for (size_t n = 0; n <= whole.size(); n++) {
        int r = update(whole.substr(0, n));
        // The opening tag name has 14 characters, so prefixes of 1 to 14 bytes give -1. From 15 on
        // the character after the name is there and the result is 0, as it is for the empty
        // document.
        EXPECT_EQ(r, n == 0 || n > strlen("<net-footprint") ? 0 : -1) << n;
    }
}

TEST_F(LoginCache, ExportWithEmptyDocument)
{
    static const uint8_t device_type[16] = {0};
    fv_session *s = DEZedarurInit("Linux", kIdentity, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
                                  device_type, nullptr, 0);
    ASSERT_NE(s, nullptr);
    // A template is stored beforehand so that the update has something to remove.
    ASSERT_EQ(save_script("d1", "T", 1), 0);
    clear_log();
    EXPECT_EQ(DEZedarurUpdateLoginCache(s, "", 0), 0);
    EXPECT_EQ(value_names(STORE_SCRIPTS_KEY).size(), 0u);
    // The document's text is logged between two newlines, so an empty one leaves them side by
    // side.
    EXPECT_EQ(log(), "update login cache:\n\n");

    // The log shows the host's bytes only, and no footprint gives -1.
    ASSERT_EQ(save_script("d1", "T", 1), 0);
    clear_log();
    const char doc[] = "<net-footprint";
    // Only the first five characters, "<net-", are passed, though the array holds the whole tag
    // name.
    EXPECT_EQ(DEZedarurUpdateLoginCache(s, doc, 5), -1);
    EXPECT_EQ(log(), "update login cache:\n<net-\n");
    EXPECT_EQ(value_names(STORE_SCRIPTS_KEY).size(), 0u);
    DEZedarurDeinit(s);
}

// Each allocation of an update fails in turn: nothing leaks, and the
// templates stored are a whole part of the document's, each with its data.
TEST_F(LoginCache, AllocationFailures)
{
    lookups.entries[7] = {"u7", "p7"};
    const std::string doc = "<net-footprint><net-group id=\"7\">"
                            "<network ssid=\"e1\"><template>T1</template></network>"
                            "<network ssid=\"e2\"><template>T2</template></network>"
                            "</net-group></net-footprint>";
    // Each round makes a later allocation fail, until n exceeds the number an update makes. If an
    // update made 40, round 41 would see made = 40, run without a failure and end the loop.
    for (long n = 1;; n++) {
        // Stops the test should the count never fall below n.
        ASSERT_LT(n, 500);
        fv_alloc_fail_after(n);
        int r = update(doc);
        // Passing 0 returns the count and comes before the store is read, so the checks below are
        // not part of the failing run.
        long made = fv_alloc_fail_after(0);
        // Neither r nor the number of names is checked here, since a failure may leave none, one
        // or both. Each name present must carry its own text: e1 gives T1.
        for (const std::string &name : value_names(STORE_SCRIPTS_KEY))
            EXPECT_EQ(script(name), "7:T" + name.substr(1)) << n;
        if (made < n) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(value_names(STORE_SCRIPTS_KEY), (std::vector<std::string>{"e1", "e2"}));
            EXPECT_EQ(credential(7), "u7|p7");
            break;
        }
    }
}

} // namespace
