// The small exports that no other operation owns.
#include "tests/support/testutil.h"

#include "connect/core/dezedarur.h"

namespace {

TEST(Exports, SmallExports)
{
    EXPECT_EQ(StrLen(""), 0);
    EXPECT_EQ(StrLen("abc\0def"), 3);
    EXPECT_EQ(Internal(), 0);
    Free(nullptr);
    Free(fv_strdup("released by the host"));
    EXPECT_EQ(FVDebugLevel(), 1);
}

} // namespace
