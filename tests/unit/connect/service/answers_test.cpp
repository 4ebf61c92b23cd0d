// The service's documents without a server: the registration document and
// the credential profile as they are built, and the readers of the
// registration, notify, message and get-data answers.
#include "tests/support/testutil.h"

#include "connect/service/service.h"
#include "platform/system/system.h"

#include <string.h>

using fvtest::LogWorld;

namespace {

// Builds the registration and profile documents and reads the service's answers from fixed texts,
// comparing return codes, results and log lines with tables. Every test shares one fixture whose
// device has a known UUID, key and type, so the start of its registration document is a constant
// that the expected texts build on. new_log() returns the lines logged since its last call, so a
// test calls it once to drop older lines before the call it checks. Texts and bytes that the
// readers return belong to the caller and go back through fv_free. The last test repeats builders
// and readers while allocations fail.
const char kUuid[] = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
// Base64 of the bytes 00 01 ... 1f, with the encoder's line feed.
const char kKeyB64[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n";

// The device only borrows its UUID and key: one is the constant above, the other a member of the
// fixture. TearDown therefore frees just the two lists, and a test may point device_uuid at a
// buffer of its own.
class Documents : public LogWorld {
protected:
    uint8_t key[FV_KEY_SIZE];
    // Starts all zero, so both lists are empty until a setter adds to them, and device_type[2],
    // which SetUp leaves alone, shows as 00000000 in the type.
    struct fv_device d = {};

    void SetUp() override
    {
        LogWorld::SetUp();
        // These are the bytes that kKeyB64 encodes; a change to one needs the same change to the
        // other.
        for (int i = 0; i < FV_KEY_SIZE; i++)
            key[i] = static_cast<uint8_t>(i);
        d.device_uuid = const_cast<char *>(kUuid);
        d.device_key = key;
        // Each number becomes 8 hex digits with leading zeros, so 0xabcdef is written 00abcdef.
        d.device_type[0] = 1;
        d.device_type[1] = 0xabcdef;
        d.device_type[3] = 0xdeadbeef;
    }
    void TearDown() override
    {
        // Either list may still be null here, as in the tests that set no element.
        elements_free(d.elements);
        elements_free(d.properties);
        LogWorld::TearDown();
    }
    std::string document()
    {
        char out[REGISTER_DOCUMENT_SIZE];
        // A failure turns into a text that no document equals, so the caller's comparison shows
        // it.
        if (registration_document(&d, out) != 0)
            return "(failed)";
        return out;
    }
};

// 160 characters long: 36 of UUID, 45 of key text with its line feed, 32 of type and 47 of tags.
// The size test below takes its length from here.
const std::string head = std::string("<register><uuid>") + kUuid + "</uuid><key>" + kKeyB64 +
                         "</key><type>0000000100abcdef00000000deadbeef</type>";

TEST_F(Documents, RegistrationDocumentForms)
{
    // No elements, no properties: the head and the closing tag.
    EXPECT_EQ(document(), head + "</register>");

    // Newest name first; a name set again keeps its place with the new
    // value; values escaped, names as they are; properties after all.
    ASSERT_EQ(device_set_locale(&d, "en_GB"), 0);
    // Set after the locale, so it comes out before it.
    ASSERT_EQ(device_set_devicename(&d, "Kit's"), 0);
    ASSERT_EQ(device_set_locale(&d, "fr_FR"), 0);
    EXPECT_EQ(document(),
              head + "<devicename>Kit&apos;s</devicename><locale>fr_FR</locale></register>");
    // The model goes into the properties list, so it comes out last although carrier is set after
    // it. carrier, a new name, goes to the front of the elements.
    ASSERT_EQ(device_set_model(&d, "M&S <1>"), 0);
    ASSERT_EQ(device_set_element(&d, "carrier", "A&B"), 0);
    EXPECT_EQ(document(), head +
                              "<carrier>A&amp;B</carrier><devicename>Kit&apos;s</devicename>"
                              "<locale>fr_FR</locale><properties><model>M&amp;S &lt;1&gt;</model>"
                              "</properties></register>");
}

TEST_F(Documents, RegistrationDocumentThatDoesNotFit)
{
    // 1023 characters fit; every step that overflows says which it was,
    // and the buffer is wiped (it held the key).
    const size_t h = head.size(), element = strlen("<x></x>"), open = strlen("<properties>"),
                 close = strlen("</properties>"), end = strlen("</register>");
    // Each length puts the end of one step exactly at 1023 or 1024 characters. With h = 160, a
    // value of 845 gives 160 + 7 + 845 + 11 = 1023 and fits; 846 leaves no room for the closing
    // tag, and 857 none for the element itself. A property also needs its 25 characters of
    // properties tags; the last two cases overflow at the closing one and at the element, and both
    // log the same line.
    struct Case {
        bool property;
        size_t value_len;
        const char *line; /* none: fits */
    } cases[] = {
        {false, 1023 - h - element - end, nullptr},
        {false, 1024 - h - element - end, "registration data termination failed\n"},
        {false, 1024 - h - element, "registration data element addition failed\n"},
        {true, 1023 - h - open - element - close - end, nullptr},
        {true, 1024 - h - open - element - close - end, "registration data termination failed\n"},
        {true, 1024 - h - open - element - close, "registration data property addition failed\n"},
        {true, 1024 - h - open - element, "registration data property addition failed\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value_len);
        // Each case needs a list of exactly one element. The pointers must be cleared after the
        // free, because element_set builds on them and TearDown frees them again.
        elements_free(d.elements);
        elements_free(d.properties);
        d.elements = d.properties = nullptr;
        ASSERT_EQ(element_set(c.property ? &d.properties : &d.elements, "x",
                              std::string(c.value_len, 'v').c_str()),
                  0);
        char out[REGISTER_DOCUMENT_SIZE];
        new_log();
        int r = registration_document(&d, out);
        if (!c.line) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(strlen(out), 1023u);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(new_log(), c.line);
            // Built with an explicit size, so the comparison covers the whole buffer and does not
            // stop at the first NUL. Key text left behind a leading NUL would show.
            EXPECT_EQ(std::string(out, sizeof(out)), std::string(sizeof(out), '\0'));
        }
    }
    // A UUID too long for the head itself.
    std::string long_uuid(1000, 'u');
    // The other 124 characters of the head and these 1000 pass the limit before any element is
    // reached. The string dies before TearDown runs, which is fine because TearDown leaves
    // device_uuid alone.
    d.device_uuid = long_uuid.data();
    char out[REGISTER_DOCUMENT_SIZE];
    new_log();
    EXPECT_EQ(registration_document(&d, out), -1);
    EXPECT_EQ(new_log(), "registration data creation failed\n");
}

TEST_F(Documents, RegistrationAnswers)
{
    // The code comes from the start of the text, the two strings from the elements inside. An
    // element that is absent gives null, whatever the code, and a text refused at its start gives
    // null for both even if it holds a message.
    struct Case {
        const char *answer;
        int code;
        const char *message, *url; /* none: none */
    } cases[] = {
        {"<result code='OK'><message>Welcome</message><url>https://x.test/a?b=1&amp;c=2</url></result>",
         REG_OK, "Welcome", "https://x.test/a?b=1&c=2"},
        // OK without a message (or an empty one written "/>").
        {"<result code='OK'/>", REG_OK, nullptr, nullptr},
        {"<result code='OK'><message/></result>", REG_OK, nullptr, nullptr},
        {"<result code='PENDING'><message>wait</message></result>", REG_PENDING, "wait", nullptr},
        {"<result code='ERROR'><url>https://help.test/</url></result>", REG_ERROR, nullptr,
         "https://help.test/"},
        // Only the start counts: at least the whole prefix, exact case.
        {"<result code='OK", REGISTER_FAILED, nullptr, nullptr},
        {"<result code='ok'><message>m</message></result>", REGISTER_FAILED, nullptr, nullptr},
        {" <result code='OK'><message>m</message></result>", REGISTER_FAILED, nullptr, nullptr},
        {"<?xml version='1.0'?><result code='OK'/>", REGISTER_FAILED, nullptr, nullptr},
        {"<result code=\"OK\"/>", REGISTER_FAILED, nullptr, nullptr},
        {"<result code='PENDIN", REGISTER_FAILED, nullptr, nullptr},
        {"", REGISTER_FAILED, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // Preset to an address that is not null, so a reader that leaves an output unset on
        // failure is caught by the comparisons below.
        char *message = reinterpret_cast<char *>(1), *url = reinterpret_cast<char *>(1);
        EXPECT_EQ(registration_answer(c.answer, static_cast<uint32_t>(strlen(c.answer)), &message, &url),
                  c.code);
        EXPECT_STREQ(message, c.message);
        EXPECT_STREQ(url, c.url);
        fv_free(message);
        fv_free(url);
    }
    // Without a place for the URL, the message alone.
    char *message = nullptr;
    // The size of the array less one leaves out the NUL, as the readers take the length of the
    // text alone.
    const char ok[] = "<result code='OK'><message>hi</message><url>u</url></result>";
    new_log();
    EXPECT_EQ(registration_answer(ok, sizeof(ok) - 1, &message, nullptr), REG_OK);
    EXPECT_STREQ(message, "hi");
    EXPECT_EQ(new_log(), "Registration message: 'hi'\n");
    fv_free(message);
}

TEST_F(Documents, NotifyAnswers)
{
    // The result is a sum of bits, one for each marker found: registration 1 and profile 2 give 3,
    // ads 128 and footprint 256 give 384. Zero is a valid answer with nothing to do, so only -1
    // means that the text was no notify answer.
    struct Case {
        const char *answer;
        int flags;
    } cases[] = {
        {"<notify/>", 0},
        {"<notify></notify>", 0},
        {"<notify><registration/><profile/></notify>", 3},
        {"<notify><ads/><footprint/></notify>", 384},
        {"<notify><message/><software/><config/><cache/><local-templates/></notify>",
         4 | 8 | 64 | 1024 | 2048},
        // Markers anywhere, nested or after the root; exact text only.
        {"<notify><a><b><profile/></b></a></notify><cache/>", 2 | 1024},
        {"<notify><Profile/><profile /><profile></profile></notify>", 0},
        // The log flag: a log element of exactly "1".
        {"<notify><log>1</log></notify>", 32},
        {"<notify><log>0</log></notify>", 0},
        {"<notify><log> 1</log></notify>", 0},
        {"<notify><log>1 </log></notify>", 0},
        {"<notify><log>11</log></notify>", 0},
        {"<notify><log/></notify>", 0},
        {"<notify><log>1</notify>", 0},
        {"<notify><registration/><log>1</log></notify>", 33},
        // Not a notify answer: -1, whatever follows.
        {"<?xml version=\"1.0\"?><notify><registration/></notify>", -1},
        {" <notify/>", -1},
        {"<NOTIFY/>", -1},
        {"<notif", -1},
        {"", -1},
        {"<html><body><notify/></body></html>", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(notify_flags(c.answer, static_cast<uint32_t>(strlen(c.answer))), c.flags);
    }
    // The lines of the flags that have one, in the table's order.
    const char all[] = "<notify><local-templates/><software/><message/><profile/><registration/>"
                       "<ads/></notify>";
    // The markers stand in another order than the expected lines, which shows that the table sets
    // the order. ads sets its bit, 128, but logs nothing, so six flags give five lines.
    new_log();
    EXPECT_EQ(notify_flags(all, sizeof(all) - 1), 1 | 2 | 4 | 8 | 128 | 2048);
    EXPECT_EQ(new_log(), "need rereg\nneed profile sync\nmessage available\n"
                         "software update available\nneed local templates sync\n");
    // Only the first five characters, "<noti", may be looked at; a reader that ran on to the NUL
    // would find the whole tag name.
    EXPECT_EQ(notify_flags("<notify", 5), -1); // the length bounds the text
    EXPECT_EQ(new_log(), "Not a notify tag\n");
}

TEST_F(Documents, MessageAnswers)
{
    // The kind picks the element to read, and an answer that holds just the other kind gives null.
    // An empty text element gives an empty string, so callers can tell it from an absent one. The
    // root is compared as a prefix, which is why "<messages>" passes while "<messag" does not.
    struct Case {
        const char *answer;
        int kind;
        const char *value;
    } cases[] = {
        {"<message><text>Hello &amp; welcome</text></message>", MESSAGE_TEXT, "Hello & welcome"},
        {"<message><url>https://x.test/?a=1&amp;b=2</url></message>", MESSAGE_URL,
         "https://x.test/?a=1&b=2"},
        {"<message><text>t</text></message>", MESSAGE_URL, nullptr},
        {"<message><url>u</url></message>", MESSAGE_TEXT, nullptr},
        {"<message/>", MESSAGE_TEXT, nullptr},
        {"<message><text></text></message>", MESSAGE_TEXT, ""},
        {"<messages><text>x</text></messages>", MESSAGE_TEXT, "x"},
        {"<?xml version='1.0'?><message><text>x</text></message>", MESSAGE_TEXT, nullptr},
        {"<notify><text>x</text></notify>", MESSAGE_TEXT, nullptr},
        {"<messag", MESSAGE_TEXT, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        char *v = message_answer(c.answer, static_cast<uint32_t>(strlen(c.answer)), c.kind);
        // EXPECT_STREQ takes null as equal to null alone, so an empty string does not pass for a
        // missing value.
        EXPECT_STREQ(v, c.value);
        fv_free(v);
    }
}

TEST_F(Documents, GetDataContent)
{
    // AQID is one whole Base64 group and decodes to 01 02 03. AQI is three characters without
    // padding, so the group is incomplete and the content is refused. The length element plays no
    // part in whether the content is read: most of the good answers have none.
    struct Case {
        const char *answer;
        const char *bytes; /* hex; none: none */
    } cases[] = {
        {"<data name=\"a\"><length>3</length><content>AQID\n</content></data>", "010203"},
        // Any root, line feeds and other bytes outside the alphabet skipped.
        {"<x><content>AQ\nID</content></x>", "010203"},
        {"<content>A Q\tI*D</content>", "010203"},
        {"<content>AQ==</content>", "01"},
        {"<content>QUI&#061;</content>", nullptr}, // no entity here: "061" joins the text
        // An empty content is an empty item, not a failure.
        {"<content></content>", ""},
        {"<data><content/></data>", nullptr},
        {"<data><length>3</length></data>", nullptr},
        {"<content>AQI</content>", nullptr},
        {"<content>AQID", nullptr},
        {"", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // Starts at 99 so that a failure has to set it to 0 itself.
        uint32_t count = 99;
        uint8_t *bytes = data_content(c.answer, static_cast<uint32_t>(strlen(c.answer)), &count);
        if (!c.bytes) {
            EXPECT_EQ(bytes, nullptr);
            EXPECT_EQ(count, 0u);
        } else {
            // Must hold for empty content too: the pointer is then not null and the count is 0,
            // which sets it apart from a failure.
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(fvtest::hex(bytes, count), c.bytes);
        }
        fv_free(bytes);
    }
}

TEST_F(Documents, CredentialProfile)
{
    char out[PROFILE_DOCUMENT_SIZE];
    // The SSID comes in as hex already and is written unchanged. A null user or password drops its
    // element, and with_password 0 drops the password even when one is given.
    struct Case {
        const char *user, *password;
        int with_password;
        const char *want; /* none: refused */
    } cases[] = {
        {"guest", "p<w>", 1,
         "<profile><network><ssid>4361</ssid><username>guest</username>"
         "<password>p&lt;w&gt;</password></network></profile>"},
        {"guest", "p<w>", 0, "<profile><network><ssid>4361</ssid><username>guest</username></network></profile>"},
        {nullptr, "pw", 1, "<profile><network><ssid>4361</ssid><password>pw</password></network></profile>"},
        {"a&b", nullptr, 1, "<profile><network><ssid>4361</ssid><username>a&amp;b</username></network></profile>"},
        {nullptr, nullptr, 1, "<profile><network><ssid>4361</ssid></network></profile>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.want);
        ASSERT_EQ(profile_document("4361", c.user, c.password, c.with_password, out), 0);
        EXPECT_STREQ(out, c.want);
    }
    // 511 characters fit, 512 do not; an escape counts at its escaped size.
    const size_t fixed = strlen("<profile><network><ssid>4361</ssid><username></username></network></profile>");
    // The tags and SSID take 76 characters, so a user name of 435 fills the document to 511.
    std::string user(511 - fixed, 'u');
    EXPECT_EQ(profile_document("4361", user.c_str(), nullptr, 1, out), 0);
    EXPECT_EQ(strlen(out), 511u);
    user += "u";
    EXPECT_EQ(profile_document("4361", user.c_str(), nullptr, 1, out), -1);
    // Leaves 431 characters; the "&" grows to 5 when escaped, so 76 + 431 + 5 = 512, although the
    // raw name is shorter than the one that fitted.
    user.resize(user.size() - 5);
    user += "&"; // 5 characters once escaped: one too many
    EXPECT_EQ(profile_document("4361", user.c_str(), nullptr, 1, out), -1);
    // Like the registration document, a refused profile leaves its buffer all zero.
    EXPECT_EQ(std::string(out, sizeof(out)), std::string(sizeof(out), '\0'));
}

TEST_F(Documents, BuildersAndReadersUnderMemoryShortage)
{
    // Every allocation that fails gives the failure and leaves nothing
    // behind (the sanitizer build checks the leaks).
    ASSERT_EQ(device_set_locale(&d, "en"), 0);
    // Each text makes its reader succeed when memory holds, so a failure in the loop can come only
    // from the allocation made to fail.
    const char notify[] = "<notify><log>1</log></notify>";
    const char content[] = "<content>AQID</content>";
    const char answer[] = "<result code='OK'><message>m</message><url>u</url></result>";
    // Round n lets the nth allocation of each call fail. The loop ends at the first n that none of
    // the calls reaches.
    for (long n = 1;; n++) {
        char doc[REGISTER_DOCUMENT_SIZE], profile[PROFILE_DOCUMENT_SIZE];
        char *message = nullptr, *url = nullptr;
        uint32_t count = 0;
        // Armed again before every call, since the count would otherwise run on from one call into
        // the next.
        fv_alloc_fail_after(n);
        int r1 = registration_document(&d, doc);
        fv_alloc_fail_after(n);
        int r2 = profile_document("41", "u&", "p&", 1, profile);
        fv_alloc_fail_after(n);
        int r3 = notify_flags(notify, sizeof(notify) - 1);
        fv_alloc_fail_after(n);
        uint8_t *bytes = data_content(content, sizeof(content) - 1, &count);
        fv_alloc_fail_after(n);
        int r4 = registration_answer(answer, sizeof(answer) - 1, &message, &url);
        // Switched off before the checks, so they run with memory available.
        fv_alloc_fail_after(0);
        // Freed before the checks, so that neither the break nor a failed assertion leaks a
        // result.
        fv_free(bytes);
        fv_free(message);
        fv_free(url);
        if (r1 == 0 && r2 == 0 && r3 == FV_NOTICE_LOG && bytes && message && url && r4 == REG_OK)
            break;
        EXPECT_TRUE(r1 == 0 || r1 == -1);
        EXPECT_TRUE(r2 == 0 || r2 == -1);
        // Stops the test if a call still fails at the 20th round, where the loop might otherwise
        // never end.
        ASSERT_LT(n, 20);
    }
}

} // namespace
