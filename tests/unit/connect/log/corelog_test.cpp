// The core log store, its switches, the SSID record and the log parameter
// that reports it.
#include "tests/support/corelog_world.h"

#include <string.h>

using fvtest::queued_random;
using fvtest::random_queue;

namespace {

using CoreLog = fvtest::CoreLogWorld;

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
    corelog_clear_log();
    EXPECT_EQ(corelog_is_on(), 1);
    EXPECT_EQ(text(CORELOG_DEBUG), "");

    // A probe followed by the host's clear switches it off again.
    reset_store();
    corelog_probe_start();
    eprintf("probing\n");
    corelog_clear_log();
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
        corelog_clear_log(); // no record held: the first always lands
        corelog_record_ssid(a, 1);
        ASSERT_EQ(text(CORELOG_SSID), "61");
        corelog_record_ssid(b, 1);
        replaced += text(CORELOG_SSID) == "62";
    }
    // Binomial around one half; the bounds are over seven deviations out.
    EXPECT_GT(replaced, 130);
    EXPECT_LT(replaced, 270);
}

} // namespace
