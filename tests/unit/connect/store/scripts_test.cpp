// Templates stored by network key: the value's layout, what is refused, the
// exact and the pattern pass of the lookup in the registry's order, values
// the library did not write, and clearing.
#include "tests/unit/connect/store/store_test.h"

#include "connect/core/dezedarur.h"
#include "platform/system/system.h"

using namespace storetest;

namespace {

class Scripts : public Store {};

TEST_F(Scripts, ValueLayout)
{
    ASSERT_EQ(save_script("616263", "username=\x02u\x01password=\x02p", 12), 0);
    reg_key *k = nullptr;
    uint32_t type = 0, size = 0;
    ASSERT_EQ(reg_open_key(STORE_SCRIPTS_KEY, &k), 0);
    EXPECT_EQ(reg_query_value(k, "616263", &type, nullptr, &size), 0);
    reg_close_key(k);
    EXPECT_EQ(type, static_cast<uint32_t>(REGISTRY_SZ));
    EXPECT_EQ(fvtest::hex(get_value(STORE_SCRIPTS_KEY, "616263")),
              fvtest::hex(wide("00000012username=\x02u\x01password=\x02p")));

    // A value of the same name is replaced; negative ids keep eight
    // characters.
    ASSERT_EQ(save_script("616263", "T2", -5), 0);
    EXPECT_EQ(narrow(get_value(STORE_SCRIPTS_KEY, "616263")), std::string("-0000005T2") + '\0');
    EXPECT_EQ(script("616263"), "-5:T2");
    EXPECT_EQ(log(), "");
}

TEST_F(Scripts, RefusedWhatWouldNotReadBack)
{
    const std::string key127(127, 'a'), key128(128, 'a');
    const std::string data1015(1015, 't'), data1016(1016, 't'); // 8 + 1015 = 1023
    struct Case {
        const char *what;
        std::string network;
        std::string text;
        int32_t id;
        int result;
        const char *logged;
    } cases[] = {
        {"network key of 127 characters", key127, "T", 1, 0, ""},
        {"network key of 128", key128, "T", 1, -1,
         "Network key too long, template not stored [cred_id = 1]\n"},
        {"data of 1023 characters", "6101", data1015, 2, 0, ""},
        {"data of 1024", "6102", data1016, 2, -1, "Template too long, not stored [cred_id = 2]\n"},
        {"id of eight digits", "6103", "T", 99999999, 0, ""},
        {"id of nine", "6104", "T", 100000000, -1,
         "Credential id too long, template not stored [cred_id = 100000000]\n"},
        {"lowest id of eight characters", "6105", "T", -9999999, 0, ""},
        {"one below", "6106", "T", -10000000, -1,
         "Credential id too long, template not stored [cred_id = -10000000]\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clear_log();
        EXPECT_EQ(save_script(c.network.c_str(), c.text.c_str(), c.id), c.result);
        EXPECT_EQ(log(), c.logged);
        EXPECT_EQ(has_value(STORE_SCRIPTS_KEY, c.network), c.result == 0);
        if (c.result == 0) {
            EXPECT_EQ(script(c.network), std::to_string(c.id) + ":" + c.text);
        }
    }
    EXPECT_EQ(save_script(nullptr, "T", 1), -1);
    EXPECT_EQ(save_script("61", nullptr, 1), -1);
}

TEST_F(Scripts, ExactPassFirstThenPatternsInOrder)
{
    // Patterns first in the registry's order, so the exact pass must win
    // over an earlier pattern.
    ASSERT_EQ(save_script("61%", "T-61%", 2), 0);
    ASSERT_EQ(save_script("%", "T-any", 3), 0);
    ASSERT_EQ(save_script("616263", "T-abc", 1), 0);
    ASSERT_EQ(save_script("6%3", "T-6%3", 4), 0);

    struct Case {
        const char *ssid_hex;
        const char *found;
    } cases[] = {
        {"616263", "1:T-abc"}, // abc: the exact pass
        {"616264", "2:T-61%"}, // abd: the first pattern that matches
        {"6162", "2:T-61%"},
        {"63", "3:T-any"},     // 6%3 would match too, but comes later
        {"", "3:T-any"},
        {"616", "2:T-61%"},
        {"41", "3:T-any"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(script(c.ssid_hex), c.found) << c.ssid_hex;

    // Both passes compare case: a name in upper-case hex is no name of
    // the lower-case SSID text.
    reg_delete_key(STORE_SCRIPTS_KEY);
    ASSERT_EQ(save_script("6%3", "T-6%3", 4), 0);
    ASSERT_EQ(save_script("4142", "T-AB", 5), 0);
    ASSERT_EQ(save_script("6A", "T-6A", 6), 0);
    EXPECT_EQ(script("6a"), "(none)");
    EXPECT_EQ(script("63"), "4:T-6%3");
    EXPECT_EQ(script("616263"), "4:T-6%3");
    EXPECT_EQ(script("6162"), "(none)");
    EXPECT_EQ(script("4142"), "5:T-AB");
    EXPECT_EQ(log(), "");
}

TEST_F(Scripts, ValuesWrittenElsewhere)
{
    struct Case {
        const char *what;
        std::string name;
        uint32_t type;
        Bytes data;
    } values[] = {
        {"shorter than its id: skipped, the search goes on", "616263", REGISTRY_SZ, wide("0000001")},
        {"id not all digits: the number at its start", "6162", REGISTRY_SZ, wide("0012abcdT-6162")},
        {"another type: read as text", "61", REGISTRY_BINARY, wide("00000003T-61")},
        {"a pattern for the first", "%63", REGISTRY_SZ, wide("00000004T-%63")},
    };
    for (const Case &c : values)
        set_value(STORE_SCRIPTS_KEY, c.name, c.type, c.data);
    EXPECT_EQ(script("616263"), "4:T-%63");
    EXPECT_EQ(log(), "Local template without credential id skipped [616263]\n"
                     "Local template without credential id skipped [616263]\n");
    clear_log();
    EXPECT_EQ(script("6162"), "12:T-6162");
    EXPECT_EQ(script("61"), "3:T-61");

    // A value whose data does not fit the lookup's room ends the pass
    // there: the values after it are not examined.
    reg_delete_key(STORE_SCRIPTS_KEY);
    set_value(STORE_SCRIPTS_KEY, "71", REGISTRY_SZ, wide("00000002T-71"));
    set_value(STORE_SCRIPTS_KEY, "%", REGISTRY_SZ, wide("00000001" + std::string(1016, 'x')));
    set_value(STORE_SCRIPTS_KEY, "72", REGISTRY_SZ, wide("00000003T-72"));
    clear_log();
    EXPECT_EQ(script("71"), "2:T-71");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(script("72"), "(none)");
    EXPECT_EQ(log(), "RegEnumValue failed: 234 234\nRegEnumValue failed: 234 234\n");

    // A name over 254 characters does not fit either.
    reg_delete_key(STORE_SCRIPTS_KEY);
    set_value(STORE_SCRIPTS_KEY, std::string(255, '%'), REGISTRY_SZ, wide("00000001T"));
    clear_log();
    EXPECT_EQ(script("61"), "(none)");
    EXPECT_EQ(log(), "RegEnumValue failed: 234 234\nRegEnumValue failed: 234 234\n");
}

TEST_F(Scripts, ClearRemovesTemplatesNotCredentials)
{
    ASSERT_EQ(save_script("616263", "T", 7), 0);
    ASSERT_EQ(save_credential(7, "u", "p"), 0);
    EXPECT_EQ(DEZedarurClearLocalTemplates(), 0);
    EXPECT_EQ(script("616263"), "(none)");
    EXPECT_EQ(value_names(STORE_SCRIPTS_KEY).size(), 0u);
    EXPECT_EQ(credential(7), "u|p");
    // Clearing what is not there is no error, and a lookup of an empty
    // store logs nothing.
    clear_log();
    EXPECT_EQ(DEZedarurClearLocalTemplates(), 0);
    EXPECT_EQ(script("616263"), "(none)");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(local_script_lookup(nullptr, nullptr, nullptr), -1);
}

} // namespace
