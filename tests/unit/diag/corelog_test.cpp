// The core log store, its switches, the SSID record and the log
// configuration that switches them.
#include "tests/support/testutil.h"

#include "connect/core/core.h"
#include "connect/diag/diag.h"
#include "connect/service/service.h"

#include <deque>
#include <string.h>

using fvtest::World;

namespace {

// A random source that gives queued bytes (then zeros).
std::deque<uint8_t> random_queue;
int queued_random(void *buf, size_t count)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    for (size_t i = 0; i < count; i++) {
        p[i] = random_queue.empty() ? 0 : random_queue.front();
        if (!random_queue.empty())
            random_queue.pop_front();
    }
    return 0;
}

class CoreLog : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        reset_store();
    }
    void TearDown() override
    {
        reset_store();
        World::TearDown();
    }
    // Off, no probe mark, no buffers: as a fresh process.
    static void reset_store()
    {
        corelog_set_random(nullptr);
        random_queue.clear();
        config_apply(nullptr, 0);
        config_apply(nullptr, 0);
        corelog_release(CORELOG_GENERAL);
    }
    static void apply(const std::string &doc) { config_apply(doc.data(), doc.size()); }
    static std::string text(int n)
    {
        std::vector<char> buf(CORELOG_DEBUG_CAPACITY + 1);
        int len = corelog_copy_text(n, buf.data(), buf.size());
        return len < 0 ? std::string("<none>") : std::string(buf.data(), static_cast<size_t>(len));
    }
    static std::string log_param()
    {
        char buf[LOG_PARAM_SIZE] = "untouched";
        append_log_param(buf, sizeof(buf));
        return buf;
    }
};

TEST_F(CoreLog, AppendCutsAtTheCapacityAndThenStaysFull)
{
    ASSERT_EQ(corelog_create(CORELOG_PROBE, 8, 2, 3), 0);
    EXPECT_EQ(corelog_create(CORELOG_PROBE, 99, 0, 0), -1); // exists: unchanged
    struct Step {
        const char *prefix, *text, *after;
    } steps[] = {
        {nullptr, "abc", "abc"},
        {"[", "de]", "abc[de]"},
        {nullptr, "xyz", "abc[de]x"}, // cut at 8
        {nullptr, "more", "abc[de]x"}, // full until cleared
    };
    for (const auto &s : steps) {
        EXPECT_EQ(corelog_append(CORELOG_PROBE, s.prefix, "%s", s.text), 0);
        EXPECT_EQ(text(CORELOG_PROBE), s.after);
    }
    corelog_clear(CORELOG_PROBE);
    // A prefix that does not fit fills the buffer and the text is dropped.
    EXPECT_EQ(corelog_append(CORELOG_PROBE, "123456789", "%s", "lost"), 0);
    EXPECT_EQ(text(CORELOG_PROBE), "12345678");
    corelog_release(CORELOG_PROBE);
    EXPECT_EQ(corelog_append(CORELOG_PROBE, nullptr, "%s", "x"), -1);
    EXPECT_EQ(text(CORELOG_PROBE), "<none>");
}

TEST_F(CoreLog, DebugLinesFillTheCoreLogToItsCapacity)
{
    eprintf("before the core log\n");
    EXPECT_EQ(text(CORELOG_DEBUG), "<none>");
    apply("<log><id>1</id><status>1</status></log>");
    EXPECT_EQ(eprintf("INFO: %s\n", "kept"), 0);
    EXPECT_EQ(text(CORELOG_DEBUG), "[2009/03/07-14:05:09.042] INFO: kept\n");

    // 300000 bytes of lines: exactly 262144 are kept.
    std::string line(99, 'x');
    for (int i = 0; i < 3000; i++)
        eprintf("%s\n", line.c_str());
    EXPECT_EQ(corelog_text_length(CORELOG_DEBUG), CORELOG_DEBUG_CAPACITY);

    // Switched off by configuration: off, and the text is gone.
    apply("<log><id>1</id><status>0</status></log>");
    EXPECT_EQ(corelog_is_on(), 0);
    EXPECT_EQ(text(CORELOG_DEBUG), "<none>");
    EXPECT_EQ(eprintf("after\n"), 0);
}

TEST_F(CoreLog, ConfigurationDocuments)
{
    struct Case {
        const char *doc; // none: no document
        int core_on, general_kept;
    } cases[] = {
        {nullptr, 0, 1},
        {"", 0, 1},
        {"<config/>", 0, 1},
        {"<log><id>1</id><status>2</status></log>", 1, 1},
        {"<log><id>7</id><status>1</status></log>", 0, 1},                  // ignored id
        {"<log><id>x</id><status>0</status></log>", 0, 0},                  // not a number: id 0
        {"<log><status>0</status></log>", 0, 1},                            // no id: skipped
        {"<LOG><ID> 1</ID><STATUS>1</STATUS></LOG>", 1, 1},                 // case, spaces
        {"<log><id>0</id><status>0</status></log><log><id>1</id><status>1</status></log>", 1, 0},
        {"<log><id>1</id><status>1</status></log><log><id>1</id><status>0</status></log>", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.doc ? c.doc : "(none)");
        reset_store();
        if (c.doc)
            apply(c.doc);
        else
            config_apply(nullptr, 0);
        EXPECT_EQ(corelog_is_on(), c.core_on);
        EXPECT_EQ(corelog_exists(CORELOG_DEBUG), c.core_on);
        EXPECT_EQ(corelog_exists(CORELOG_GENERAL), c.general_kept);
    }
    // The host's length bounds the document: the log element past it is not read.
    reset_store();
    std::string doc = "<log><id>1</id><status>1</status></log>";
    config_apply(doc.data(), doc.size() - 7);
    EXPECT_EQ(corelog_is_on(), 0);
    EXPECT_EQ(DEZedarurUpdateConfig(nullptr, doc.data(), static_cast<int>(doc.size())), 0);
    EXPECT_EQ(corelog_is_on(), 1);
}

TEST_F(CoreLog, ProbeMarkAndClear)
{
    // A probe followed by a configuration that says off: it stays on,
    // and the clear that follows only empties it.
    corelog_probe_start();
    EXPECT_EQ(text(CORELOG_PROBE), "1");
    eprintf("probing\n");
    apply("<log><id>1</id><status>0</status></log>");
    EXPECT_EQ(corelog_is_on(), 1);
    EXPECT_EQ(corelog_exists(CORELOG_PROBE), 0);
    EXPECT_NE(text(CORELOG_DEBUG).find("probing"), std::string::npos);
    EXPECT_EQ(DEZedarurCoreLogClear(nullptr), 0);
    EXPECT_EQ(corelog_is_on(), 1);
    EXPECT_EQ(text(CORELOG_DEBUG), "");

    // A probe followed by the host's clear switches it off again.
    reset_store();
    corelog_probe_start();
    eprintf("probing\n");
    EXPECT_EQ(DEZedarurCoreLogClear(nullptr), 0);
    EXPECT_EQ(corelog_is_on(), 0);
    EXPECT_EQ(corelog_exists(CORELOG_DEBUG), 0);
    EXPECT_EQ(corelog_exists(CORELOG_PROBE), 0);

    // A probe while the core log is on changes nothing.
    reset_store();
    apply("<log><id>1</id><status>1</status></log>");
    corelog_probe_start();
    EXPECT_EQ(corelog_exists(CORELOG_PROBE), 0);
}

TEST_F(CoreLog, SsidRecordAndLogParameter)
{
    const uint8_t a[] = "alpha", b[] = "beta";
    EXPECT_EQ(corelog_record_ssid(a, 5), 0); // off: nothing
    EXPECT_EQ(log_param(), "untouched");

    apply("<log><id>1</id><status>1</status></log>");
    EXPECT_EQ(log_param(), "");
    corelog_set_random(queued_random);
    EXPECT_EQ(corelog_record_ssid(a, 5), 0);
    EXPECT_EQ(text(CORELOG_SSID), "616c706861");
    EXPECT_EQ(log_param(), "&l=1s616c706861");

    // With a record held, an odd random byte keeps it, an even one replaces.
    random_queue = {1};
    EXPECT_EQ(corelog_record_ssid(b, 4), 0);
    EXPECT_EQ(text(CORELOG_SSID), "616c706861");
    random_queue = {2};
    EXPECT_EQ(corelog_record_ssid(b, 4), 0);
    EXPECT_EQ(text(CORELOG_SSID), "62657461");

    // 32 bytes give 64 digits; 33 or none are refused and keep the record.
    std::vector<uint8_t> ssid32(32, 0xab);
    EXPECT_EQ(corelog_record_ssid(ssid32.data(), 32), 0);
    std::string digits;
    for (int i = 0; i < 32; i++)
        digits += "ab";
    EXPECT_EQ(log_param(), "&l=1s" + digits);
    std::vector<uint8_t> ssid33(33, 1);
    EXPECT_EQ(corelog_record_ssid(ssid33.data(), 33), -1);
    EXPECT_EQ(corelog_record_ssid(nullptr, 0), -1);
    EXPECT_EQ(text(CORELOG_SSID).size(), 64u);
    // An empty SSID leaves an empty record, and no parameter.
    EXPECT_EQ(corelog_record_ssid(a, 0), 0);
    EXPECT_EQ(log_param(), "");

    // A buffer too small for the parameter is left empty, never partial.
    corelog_record_ssid(ssid32.data(), 32);
    char small[20] = "x";
    append_log_param(small, sizeof(small));
    EXPECT_STREQ(small, "");
}

TEST_F(CoreLog, SsidReplacedAboutHalfTheTimeWithRealRandomness)
{
    apply("<log><id>1</id><status>1</status></log>");
    const uint8_t a[] = "a", b[] = "b";
    int replaced = 0;
    for (int i = 0; i < 400; i++) {
        DEZedarurCoreLogClear(nullptr); // no record held: the first always lands
        corelog_record_ssid(a, 1);
        ASSERT_EQ(text(CORELOG_SSID), "61");
        corelog_record_ssid(b, 1);
        replaced += text(CORELOG_SSID) == "62";
    }
    // Binomial around one half; the bounds are over seven deviations out.
    EXPECT_GT(replaced, 130);
    EXPECT_LT(replaced, 270);
}

TEST_F(CoreLog, UploadBoundaryAvoidsTheLogText)
{
    corelog_set_random(queued_random);
    char boundary[65];
    // First draw: 64 times '0'; the text holds that, so a second draw is made.
    std::string log = "page says " + std::string(64, '0') + " and more";
    random_queue.assign(64, 0);
    for (int i = 0; i < 64; i++)
        random_queue.push_back(static_cast<uint8_t>(i + 74)); // 74 + i maps to alphabet[i]
    ASSERT_EQ(upload_boundary(boundary, log.data(), log.size()), 0);
    EXPECT_EQ(std::string(boundary),
              "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'(");
    EXPECT_TRUE(random_queue.empty());
}

} // namespace
