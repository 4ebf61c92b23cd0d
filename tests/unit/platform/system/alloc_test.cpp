// The allocator family's text helpers, with the fault injection.
#include "tests/support/testutil.h"

#include "platform/system/system.h"

namespace {

// Takes one field through set, replace, a replace that fails for want of memory, and clear, so
// each step starts from the text that the step before it left behind.
TEST(SetText, ReplacesClearsAndKeepsTheOldTextWithoutMemory)
{
    char *field = nullptr;
    ASSERT_EQ(fv_set_text(&field, "first"), 0);
    EXPECT_STREQ(field, "first");
    ASSERT_EQ(fv_set_text(&field, "second"), 0);
    EXPECT_STREQ(field, "second");

    fv_alloc_fail_after(1);
    EXPECT_EQ(fv_set_text(&field, "third"), -1);
    fv_alloc_fail_after(0);
    EXPECT_STREQ(field, "second");

    ASSERT_EQ(fv_set_text(&field, nullptr), 0);
    EXPECT_EQ(field, nullptr);
}

} // namespace
