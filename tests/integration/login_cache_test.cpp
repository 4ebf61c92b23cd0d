// The login cache against the simulated directory: each group's
// credentials come by a "c1" lookup that the directory verifies, are stored
// wrapped and read back; a group the directory does not know is skipped
// and the others stored.
#include "tests/integration/directory_fixture.h"
#include "tests/unit/connect/store/store_test.h"

#include "connect/core/dezedarur.h"

using namespace dirtest;
using storetest::credential;
using storetest::get_value;
using storetest::script;
using storetest::stored_password;
using storetest::value_names;

namespace {

// The tests feed a footprint document to DEZedarurUpdateLoginCache and follow it to both ends: the
// queries the simulated directory recorded and the values left in the registry. For each group the
// session looks up credentials, and only when they are found are the group's credentials and
// templates stored. The directory must be running before the session is made, and the store's key
// is set before the first update so that the tests can unwrap what was written.
const std::string kId = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
const Bytes kKey = key32(1);

// Groups 5 and 300 have credentials in the directory and 13 has none. Group 5 has two networks,
// one with an exact ssid and one ending in %, so lookups can be told apart from networks and exact
// matches from patterns. The \x01 and \x02 bytes must reach the stored template unchanged.
const char kDocument[] = "<?xml version=\"1.0\"?>\n"
                         "<net-footprint>\n"
                         " <net-group id=\"5\">\n"
                         "  <network ssid=\"436166654e6574\"><template>username=\x02u\x01password=\x02p</template></network>\n"
                         "  <network ssid=\"43616665%\"><template>before=/login</template></network>\n"
                         " </net-group>\n"
                         " <net-group id=\"13\">\n"
                         "  <network ssid=\"556e6b6e6f776e\"><template>never</template></network>\n"
                         " </net-group>\n"
                         " <net-group id=\"300\">\n"
                         "  <network ssid=\"526f616d\"><template>user=&lt;u&gt;</template></network>\n"
                         " </net-group>\n"
                         "</net-footprint>\n";

class LoginCacheSim : public DirectorySim {
protected:
    fv_session *session = nullptr;
    const Bytes store_key = storetest::kek();

    void SetUp() override
    {
        DirectorySim::SetUp();
        // The entry for 300 also sets password_first, and its user name and password must still
        // come back the right way round.
        start({{"zone", "dir.fv.test"},
               {"devices", {{{"uuid", kId}, {"key", b64(kKey)}}}},
               {"credentials",
                {{{"credid", 5}, {"username", "guest"}, {"password", "guest-pass"}},
                 {{"credid", 300}, {"username", "roamer"}, {"password", "r0am"}, {"password_first", true}}}}});
        static const uint8_t device_type[16] = {0};
        session = DEZedarurInit("Linux", kId.c_str(), b64(kKey).c_str(), device_type, nullptr, 0);
        ASSERT_NE(session, nullptr);
        storetest::set_key(store_key);
    }
    void TearDown() override
    {
        DEZedarurDeinit(session);
        DirectorySim::TearDown();
    }
};

TEST_F(LoginCacheSim, GroupsStoredFromVerifiedLookups)
{
    struct Case {
        const char *what;
        int state;                 // registration state of the session
        const char *identity, *key; // as the directory read them
    } cases[] = {
        {"the device", REG_PENDING, "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0", "device"},
        {"the anonymous identity", REG_UNREGISTERED, "00000000-0000-0000-0000-000000000000", "anonymous"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(DEZedarurSetRegistration(session, c.state), 0);
        // Without this the second case could pass on credentials the first one stored.
        reg_delete_key(STORE_CREDENTIALS_KEY);
        // Marks where this case's queries begin, so those of the case before are not counted.
        const uint64_t since = next_query();
        clear_log();
        ASSERT_EQ(DEZedarurUpdateLoginCache(session, kDocument, static_cast<int>(strlen(kDocument))), 0);

        // One credential lookup a group, in document order, each verified.
        json q = queries(since);
        ASSERT_EQ(q.size(), 3u) << q.dump(1);
        // The group number goes out in hexadecimal with at least two digits: 5 is 05, 13 is 0d and
        // 300 is 12c. The registry value names use the same number in decimal, padded to eight
        // digits, so 300 is 00000300 there.
        const char *labels[] = {"05", "0d", "12c"};
        const char *answers[] = {"entry", "no entry", "entry"};
        for (size_t i = 0; i < 3; i++) {
            EXPECT_EQ(q[i].value("kind", ""), "c1");
            EXPECT_EQ(q[i]["labels"].value("credid", ""), labels[i]);
            EXPECT_EQ(q[i]["labels"].value("identity", ""), c.identity);
            EXPECT_EQ(q[i].value("verified", false), true) << q[i].dump(1);
            EXPECT_EQ(q[i].value("key", ""), c.key);
            EXPECT_EQ(q[i].value("answer", ""), answers[i]);
        }

        // Stored wrapped under the store's key, and read back.
        EXPECT_EQ(value_names(STORE_CREDENTIALS_KEY), (std::vector<std::string>{"00000005", "00000300"}));
        // Unwraps the raw registry value with the test's own key, so a value stored in the clear
        // or under another key would show.
        EXPECT_EQ(stored_password(get_value(STORE_CREDENTIALS_KEY, "00000005"), store_key), "guest-pass");
        EXPECT_EQ(stored_password(get_value(STORE_CREDENTIALS_KEY, "00000300"), store_key), "r0am");
        EXPECT_EQ(credential(5), "guest|guest-pass");
        EXPECT_EQ(credential(300), "roamer|r0am");
        EXPECT_EQ(credential(13), "(missing)");

        // The known groups' templates; none of the group without
        // credentials.
        EXPECT_EQ(value_names(STORE_SCRIPTS_KEY),
                  (std::vector<std::string>{"436166654e6574", "43616665%", "526f616d"}));
        EXPECT_EQ(script("436166654e6574"), "5:username=\x02u\x01password=\x02p");
        // This ssid has two more digits than the exact entry, so it falls to the 43616665%
        // pattern. The line above shows that the exact entry wins where both match.
        EXPECT_EQ(script("436166654e657432"), "5:before=/login");
        EXPECT_EQ(script("526f616d"), "300:user=<u>");
        EXPECT_EQ(script("556e6b6e6f776e"), "(none)");

        const std::string text = log();
        EXPECT_NE(text.find("Save local credential [cred_id = 5]\n"), std::string::npos) << text;
        // Searched as one string, so the two lines must follow each other directly.
        EXPECT_NE(text.find("INFO: No credentials\nCredential lookup failed [cred_id = 13]\n"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("Save local template [cred_id = 13]"), std::string::npos) << text;
        EXPECT_EQ(text.find("guest-pass"), std::string::npos);
        EXPECT_EQ(text.find("r0am"), std::string::npos);
    }
}

// A directory that cannot be reached fails every group's lookup: nothing
// is stored, and the templates stored before are gone all the same.
TEST_F(LoginCacheSim, NoDirectoryNoTemplates)
{
    ASSERT_EQ(DEZedarurUpdateLoginCache(session, kDocument, static_cast<int>(strlen(kDocument))), 0);
    // Makes sure there are templates to lose, or the count of 0 below would prove nothing.
    ASSERT_EQ(value_names(STORE_SCRIPTS_KEY).size(), 3u);
    sim.stop();
    clear_log();
    // The result is 0 even though no lookup succeeded, so the return value does not tell a caller
    // that groups were skipped.
    EXPECT_EQ(DEZedarurUpdateLoginCache(session, kDocument, static_cast<int>(strlen(kDocument))), 0);
    EXPECT_EQ(value_names(STORE_SCRIPTS_KEY).size(), 0u);
    // Group 300 is the last in the document, so its line shows that the earlier failures did not
    // end the run.
    EXPECT_NE(log().find("Credential lookup failed [cred_id = 300]\n"), std::string::npos) << log();
    // The credentials stored before stay.
    EXPECT_EQ(credential(5), "guest|guest-pass");
}

} // namespace
