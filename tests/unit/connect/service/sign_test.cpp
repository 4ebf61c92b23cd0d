// The request signature, checked against OpenSSL, and the service URLs.
#include "tests/support/testutil.h"

#include "base/settings.h"
#include "connect/service/service.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <functional>
#include <string.h>

using fvtest::World;

namespace {

// The signature as an independent client computes it.
std::string reference_signature(const std::string &uuid, const uint8_t key[32])
{
    // A SHA-1 HMAC is 20 bytes. In Base64 that is 28 characters, the last of them "=", because 20
    // is six groups of three and two bytes over.
    unsigned char mac[20];
    unsigned int mac_len = 0;
    // Only bytes 16 to 31 of the key take part, and the UUID is signed as text without its NUL.
    HMAC(EVP_sha1(), key + 16, 16, reinterpret_cast<const unsigned char *>(uuid.data()),
         uuid.size(), mac, &mac_len);
    unsigned char b64[64];
    // Writes no line feed and returns the length without the NUL, so the loop below sees the 28
    // characters alone.
    int n = EVP_EncodeBlock(b64, mac, static_cast<int>(mac_len));
    std::string out;
    for (int i = 0; i < n; i++) {
        char c = static_cast<char>(b64[i]);
        // Base64 has three characters that are not alphanumeric, "+", "/" and "="; they become
        // %2B, %2F and %3D, so the result can stand in a query as it is.
        if (isalnum(static_cast<unsigned char>(c)))
            out += c;
        else {
            char esc[4];
            snprintf(esc, sizeof(esc), "%%%02X", static_cast<unsigned char>(c));
            out += esc;
        }
    }
    return out;
}

TEST(Signature, MatchesAnIndependentHmacAndIgnoresTheFirstKeyHalf)
{
    const char *uuid = "2f1c7a52-8d3e-4b8a-9c61-0f5e3d2a1b77";
    // Many random keys make it likely that "+" and "/" both turn up and their escapes are compared
    // too.
    for (int round = 0; round < 50; round++) {
        uint8_t key[32];
        for (auto &b : key)
            b = static_cast<uint8_t>(rand());
        char *sig = compute_signature(uuid, key);
        ASSERT_NE(sig, nullptr);
        EXPECT_EQ(std::string(sig), reference_signature(uuid, key));
        // The single padding character, escaped, ends every signature.
        EXPECT_EQ(std::string(sig).substr(strlen(sig) - 3), "%3D");

        uint8_t other[32];
        memcpy(other, key, 32);
        // The first and last bytes of the unused half change, and the signature must stay the
        // same.
        other[0] ^= 0xff;
        other[15] ^= 0x01;
        char *same = compute_signature(uuid, other);
        EXPECT_STREQ(same, sig);
        // Byte 16 is the first that counts, so one flipped bit there must give another signature.
        other[16] ^= 0x01;
        char *changed = compute_signature(uuid, other);
        EXPECT_STRNE(changed, sig);
        fv_free(sig);
        fv_free(same);
        fv_free(changed);
    }
    // The key here is far shorter than 32 bytes, so a null UUID has to be refused before the key
    // is read.
    EXPECT_EQ(compute_signature(nullptr, reinterpret_cast<const uint8_t *>("k")), nullptr);
    EXPECT_EQ(compute_signature(uuid, nullptr), nullptr);
}

// An allocation failure is logged: in a world of the test's own.
using SignatureMemory = World;

TEST_F(SignatureMemory, NoneWhenMemoryRunsOut)
{
    uint8_t key[32] = {1};
    // Fails the first allocation, then the second, and so on, until a round has none left to fail
    // and a signature comes back. The failing is switched off before anything else runs, and the
    // bound of 20 keeps a call that never succeeds from looping for good.
    for (long n = 1;; n++) {
        fv_alloc_fail_after(n);
        char *sig = compute_signature("00000000-0000-0000-0000-000000000000", key);
        fv_alloc_fail_after(0);
        if (sig) {
            fv_free(sig);
            break;
        }
        ASSERT_LT(n, 20);
    }
}

class ServiceUrls : public World {};

TEST_F(ServiceUrls, ShapesAndRefusalWhenTooLong)
{
    // The path /v1/ shows that names are added after the whole base URL. The label replaces the
    // first part of the host for log uploads, so api.example.test becomes logbook.example.test
    // with the path kept.
    set_env("FV_SERVICE_URL", "https://api.example.test/v1/");
    set_env("FV_LOG_HOST_LABEL", "logbook");
    struct fv_service s = {};
    // Already escaped, as compute_signature returns it. The URLs must carry it unchanged; escaping
    // again would turn %2B into %252B.
    char sig[] = "AbC%2Bx%3D";
    s.signature = sig;
    // The largest 32-bit value, which printed as a signed number would come out as -1.
    s.attempt_stamp = 4294967295u;
    s.alive_stage = 2;
    char buf[SERVICE_URL_LONG];

    // No network yet: s= and b= are empty.
    ASSERT_EQ(service_url_message(&s, "message", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "https://api.example.test/v1/message?sig=AbC%2Bx%3D&s=&b=&q=4294967295&a=2");

    char bssid[] = "00:11:22:33:44:55";
    s.bssid = bssid;
    strcpy(s.ssid_hex, "6162");
    // notify takes the signature as an argument, while the other signed URLs use the one in the
    // service.
    ASSERT_EQ(service_url_notify(&s, sig, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "https://api.example.test/v1/notify?sig=AbC%2Bx%3D&s=6162"
                      "&b=00:11:22:33:44:55&q=4294967295&a=2");
    ASSERT_EQ(service_url_get(&s, "creds", buf, SERVICE_URL_SHORT), 0);
    EXPECT_STREQ(buf, "https://api.example.test/v1/get?name=creds&sig=AbC%2Bx%3D");
    ASSERT_EQ(service_url_put(&s, buf, SERVICE_URL_SHORT), 0);
    EXPECT_STREQ(buf, "https://api.example.test/v1/put?sig=AbC%2Bx%3D");
    ASSERT_EQ(service_url_logoff_info(&s, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "https://api.example.test/v1/logoff_info?s=6162&b=00:11:22:33:44:55"
                      "&sig=AbC%2Bx%3D");
    ASSERT_EQ(service_url_log_upload(&s, buf, SERVICE_URL_SHORT), 0);
    EXPECT_STREQ(buf, "https://logbook.example.test/v1/log_upload?sig=AbC%2Bx%3D");
    // The one URL here without a signature, and so without need of the service struct.
    ASSERT_EQ(service_url_register(buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "https://api.example.test/v1/register");

    // A name that makes the URL longer than its buffer: refused, not cut.
    std::string name(100, 'n');
    // The base, "get?name=" and the name alone are 28 + 9 + 100 = 137 characters, over the 127
    // that fit.
    EXPECT_EQ(service_url_get(&s, name.c_str(), buf, SERVICE_URL_SHORT), -1);
    EXPECT_STREQ(buf, "");
    // A missing signature is refused as well, even though the URL would be short enough.
    s.signature = nullptr;
    EXPECT_EQ(service_url_put(&s, buf, SERVICE_URL_SHORT), -1);
}

// The buffers are 256 bytes (notify, message, url_message, logoff_info) and
// 128 (get, put, log_upload), the NUL included: a URL of one character
// less than its buffer is formed whole, one of the buffer's size refused.
TEST_F(ServiceUrls, EachUrlFillsItsBufferToTheLastByteAndNoFurther)
{
    EXPECT_EQ(SERVICE_URL_LONG, 256);
    EXPECT_EQ(SERVICE_URL_SHORT, 128);
    set_env("FV_SERVICE_URL", "https://api.example.test/");
    struct fv_service s = {};
    char sig[] = "SIG";
    s.signature = sig;
    const std::string base = "https://api.example.test/";
    // Each build function puts the text v into the one part of its URL that may vary, and fixed is
    // the same URL with that part empty. Its length then tells how long v must be for a given
    // total.
    struct Case {
        size_t size;
        const char *name;
        std::function<int(struct fv_service *, const std::string &, char *, size_t)> build;
        std::string fixed; // the URL without its variable part
    } cases[] = {
        {256, "message",
         [](struct fv_service *sv, const std::string &v, char *b, size_t n) {
             return service_url_message(sv, v.c_str(), b, n);
         },
         base + "?sig=SIG&s=&b=&q=0&a=0"},
        {256, "logoff_info",
         [](struct fv_service *sv, const std::string &v, char *b, size_t n) {
             // Borrows the text of v for this one call. It must be cleared afterwards, since v
             // ends with the round and the next case counts on an empty b=.
             sv->bssid = const_cast<char *>(v.c_str());
             int r = service_url_logoff_info(sv, b, n);
             sv->bssid = nullptr;
             return r;
         },
         base + "logoff_info?s=&b=&sig=SIG"},
        {256, "notify",
         [](struct fv_service *sv, const std::string &v, char *b, size_t n) {
             sv->bssid = const_cast<char *>(v.c_str());
             int r = service_url_notify(sv, "SIG", b, n);
             sv->bssid = nullptr;
             return r;
         },
         base + "notify?sig=SIG&s=&b=&q=0&a=0"},
        {128, "get",
         [](struct fv_service *sv, const std::string &v, char *b, size_t n) {
             return service_url_get(sv, v.c_str(), b, n);
         },
         base + "get?name=&sig=SIG"},
    };
    for (const auto &c : cases) {
        for (size_t length : {c.size - 1, c.size}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(length));
            // For get, fixed is 42 characters, so v has 85 for a URL of 127 and 86 for one of 128.
            std::string v(length - c.fixed.size(), 'v');
            // 16 spare bytes after the size that the builder is told, all 'x', make a write past
            // the end visible.
            std::vector<char> buf(c.size + 16, 'x');
            int r = c.build(&s, v, buf.data(), c.size);
            if (length < c.size) {
                ASSERT_EQ(r, 0);
                EXPECT_EQ(strlen(buf.data()), length);
            } else {
                EXPECT_EQ(r, -1);
                EXPECT_STREQ(buf.data(), "");
            }
            EXPECT_EQ(buf[c.size], 'x'); // nothing written past the buffer
        }
    }
    // put: only the base URL varies.
    for (size_t length : {127u, 128u}) {
        // The last 1 is the slash added after the padding. For 127 that gives 25 + 90 + 1 + 11
        // characters.
        std::string pad(length - base.size() - strlen("put?sig=SIG") - 1, 'p');
        set_env("FV_SERVICE_URL", ("https://api.example.test/" + pad + "/").c_str());
        char buf[128];
        EXPECT_EQ(service_url_put(&s, buf, sizeof(buf)), length < 128 ? 0 : -1) << length;
    }
}

TEST_F(ServiceUrls, SettingsOfTheServiceHosts)
{
    // A service URL needs https, a closing slash and a host with a dot; the log label may hold no
    // dot. A setting that breaks this falls back to its default and is named in invalid. The log
    // URL follows the service URL in all but the first host label, the port included:
    // svc.sim.test:8443 gives lg.sim.test:8443.
    struct Case {
        const char *service, *label, *alive;
        const char *want_service, *want_log, *want_alive, *invalid;
    } cases[] = {
        {nullptr, nullptr, nullptr, "https://service.ferravel.net/",
         "https://logs.ferravel.net/", "alive.ferravel.net", ""},
        {"https://svc.sim.test:8443/", "lg", "here.test", "https://svc.sim.test:8443/",
         "https://lg.sim.test:8443/", "here.test", ""},
        {"http://svc.sim.test/", nullptr, nullptr, "https://service.ferravel.net/",
         "https://logs.ferravel.net/", "alive.ferravel.net", "FV_SERVICE_URL"},
        {"https://svc.sim.test", nullptr, nullptr, "https://service.ferravel.net/",
         "https://logs.ferravel.net/", "alive.ferravel.net", "FV_SERVICE_URL"},
        {"https://localhost/", nullptr, nullptr, "https://service.ferravel.net/",
         "https://logs.ferravel.net/", "alive.ferravel.net", "FV_SERVICE_URL"},
        {nullptr, "a.b", nullptr, "https://service.ferravel.net/", "https://logs.ferravel.net/",
         "alive.ferravel.net", "FV_LOG_HOST_LABEL"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.service ? c.service : "(default)");
        // All three are set in every round, null standing for the default, so nothing carries over
        // from the case before.
        set_env("FV_SERVICE_URL", c.service);
        set_env("FV_LOG_HOST_LABEL", c.label);
        set_env("FV_ALIVE_HOST", c.alive);
        EXPECT_STREQ(settings()->service_url, c.want_service);
        EXPECT_STREQ(settings()->log_base_url, c.want_log);
        EXPECT_STREQ(settings()->alive_host, c.want_alive);
        if (*c.invalid)
            EXPECT_NE(strstr(settings()->invalid, c.invalid), nullptr) << settings()->invalid;
        else
            EXPECT_STREQ(settings()->invalid, "");
    }

    // The anonymous key: a Base64 setting of 32 bytes, or the default; kept
    // as text and decoded where it is used.
    uint8_t key[FV_KEY_SIZE];
    // The last case left a label that is refused; back to the default, it cannot add to invalid
    // below.
    set_env("FV_LOG_HOST_LABEL", nullptr);
    set_env("FV_ANONYMOUS_KEY", "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    ASSERT_EQ(service_anonymous_key(key), 0);
    EXPECT_EQ(fvtest::hex(key, 32),
              "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    // Valid Base64, but only the 3 bytes 00 01 02. The setting is reported, and the key is still
    // served, from the default.
    set_env("FV_ANONYMOUS_KEY", "AAEC");
    EXPECT_NE(strstr(settings()->invalid, "FV_ANONYMOUS_KEY"), nullptr);
    ASSERT_EQ(service_anonymous_key(key), 0);
    EXPECT_EQ(fvtest::hex(key, 32),
              "5236871676a0357eb550e6fb4222858a6d4ef2c8e6ede0425219be104f93193b");
    // Decoding needs memory; without it the key is refused, not made up.
    fv_alloc_fail_after(1);
    // The first allocation fails, so -1 comes back instead of the default key that the same
    // setting gave just before.
    EXPECT_EQ(service_anonymous_key(key), -1);
    fv_alloc_fail_after(0);
}

} // namespace
