// The core-log upload's multipart boundary.
#include "tests/support/corelog_world.h"

using fvtest::queued_random;
using fvtest::random_queue;

namespace {

using CoreLog = fvtest::CoreLogWorld;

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
