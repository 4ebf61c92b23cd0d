// alloc_printf: results in buffers of exactly their size, long texts that
// need a second attempt, and every allocation failure.
#include "tests/unit/connect/crypto/crypto_test.h"

#include "platform/system/system.h"

#include <malloc.h>
#include <string.h>
#include <wchar.h>

using namespace cryptotest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define EXACT_USABLE_SIZE 1 // AddressSanitizer reports the size asked for
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define EXACT_USABLE_SIZE 1
#endif
#endif

void expect_buffer_of(char *out, size_t size)
{
#ifdef EXACT_USABLE_SIZE
    EXPECT_EQ(malloc_usable_size(out), size);
#else
    EXPECT_GE(malloc_usable_size(out), size);
#endif
}

class AllocPrintf : public AllocFail {};

TEST_F(AllocPrintf, ExactSizes)
{
    // Around the first buffer of 128 bytes, and far beyond it.
    for (int width : {0, 1, 63, 126, 127, 128, 129, 255, 256, 5000}) {
        char *out = reinterpret_cast<char *>(1);
        int len = alloc_printf(&out, "%*s|%d", width, "", 42);
        ASSERT_EQ(len, width + 3) << width;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(strlen(out), static_cast<size_t>(len));
        EXPECT_EQ(std::string(out), std::string(static_cast<size_t>(width), ' ') + "|42");
        expect_buffer_of(out, static_cast<size_t>(len) + 1);
        fv_free(out);
    }
}

TEST_F(AllocPrintf, ArgumentsSurviveTheRetry)
{
    // The list is consumed by each attempt; the retry must see it afresh.
    std::string longer(300, 'x');
    char *out = nullptr;
    int len = alloc_printf(&out, "%s-%s-%u", longer.c_str(), "tail", 7u);
    ASSERT_EQ(len, 307);
    EXPECT_EQ(std::string(out), longer + "-tail-7");
    fv_free(out);
}

TEST_F(AllocPrintf, FormatErrorGivesMinusOne)
{
    // A wide character that the C locale cannot write.
    const wchar_t bad[] = {0x20ac, 0};
    char *out = reinterpret_cast<char *>(1);
    EXPECT_EQ(alloc_printf(&out, "%ls", bad), -1);
    EXPECT_EQ(out, nullptr);
}

// Short texts take two allocations (first buffer, fit), long ones three.
TEST_F(AllocPrintf, EveryAllocationFailureGivesMinusOneAndNone)
{
    for (int width : {10, 500}) {
        long n = 1;
        for (;; n++) {
            fv_alloc_fail_after(n);
            char *out = reinterpret_cast<char *>(1);
            int len = alloc_printf(&out, "%*d", width, 5);
            long made = fv_alloc_fail_after(0);
            if (made < n) {
                ASSERT_EQ(len, width);
                fv_free(out);
                break;
            }
            EXPECT_EQ(len, -1) << "failing allocation " << n;
            EXPECT_EQ(out, nullptr) << "failing allocation " << n;
        }
        EXPECT_EQ(n, width < 128 ? 3 : 4) << width;
    }
}

} // namespace
