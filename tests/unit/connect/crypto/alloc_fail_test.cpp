// Allocation failures: each operation that allocates is run with its n-th
// allocation failing, for n = 1 and on until it no longer reaches the
// failure. Each failure must give none and leave nothing allocated (the
// sanitizer build checks for leaks); the run that succeeds must give the
// normal result.
#include "tests/unit/connect/crypto/crypto_test.h"

#include "platform/system/system.h"

#include <functional>
#include <string.h>

using namespace cryptotest;

namespace {

struct Case {
    const char *name;
    // Runs the operation once: true when it gave a result (which it frees).
    std::function<bool()> run;
};

class AllocFailures : public AllocFail {};

TEST_F(AllocFailures, EveryFailureGivesNoneAndLeaksNothing)
{
    static const uint8_t data[100] = {1, 2, 3, 4, 5};
    static const char text[] = "QUJD\nREVG\nR0g=\n";
    const Case cases[] = {
        {"b64_encode", [] {
             char *t = b64_encode(data, sizeof(data), nullptr);
             fv_free(t);
             return t != nullptr;
         }},
        {"b64_encode empty", [] {
             char *t = b64_encode(data, 0, nullptr);
             fv_free(t);
             return t != nullptr;
         }},
        {"b64_decode", [] {
             size_t len = 0;
             uint8_t *b = b64_decode(text, strlen(text), &len);
             fv_free(b);
             return b != nullptr;
         }},
        {"b64_decode empty", [] {
             size_t len = 0;
             uint8_t *b = b64_decode("", 0, &len);
             fv_free(b);
             return b != nullptr;
         }},
        {"b32_encode", [] {
             char *t = b32_encode(data, sizeof(data));
             fv_free(t);
             return t != nullptr;
         }},
        {"uuid_random_text", [] { char *t = uuid_random_text(); fv_free(t); return t != nullptr; }},
        {"uuid_name_text", [] {
             char *t = uuid_name_text(data, data + 16, 20);
             fv_free(t);
             return t != nullptr;
         }},
        {"key_random_text", [] { char *t = key_random_text(); fv_free(t); return t != nullptr; }},
        {"aes_enc_schedule", [] {
             aes_schedule *s = aes_enc_schedule(data, 16);
             aes_schedule_free(s);
             return s != nullptr;
         }},
        {"aes_dec_schedule", [] {
             aes_schedule *s = aes_dec_schedule(data, 16);
             aes_schedule_free(s);
             return s != nullptr;
         }},
        {"key_wrap", [] { uint8_t out[40]; return key_wrap(data, 4, data + 16, out) == 0; }},
        {"alloc_printf", [] {
             char *t = nullptr;
             int len = alloc_printf(&t, "%0300d", 1);
             fv_free(t);
             return len == 300 && t != nullptr;
         }},
    };
    for (const auto &c : cases) {
        long n = 1;
        for (;; n++) {
            fv_alloc_fail_after(n);
            bool ok = c.run();
            long made = fv_alloc_fail_after(0);
            if (made < n) {
                EXPECT_TRUE(ok) << c.name << ": fails without a failing allocation";
                break;
            }
            EXPECT_FALSE(ok) << c.name << ": allocation " << n << " failed unnoticed";
            ASSERT_LT(n, 10) << c.name;
        }
        EXPECT_GT(n, 1) << c.name << " allocated nothing";
    }
}

} // namespace
