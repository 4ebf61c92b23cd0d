// Passphrase to key: the IEEE 802.11i PBKDF2 vectors through the service,
// and agreement with OpenSSL's PBKDF2 on other inputs.
#include "tests/unit/aerol/aerol_test.h"

#include <openssl/evp.h>
#include <string.h>

using namespace aeroltest;

namespace {

// Compares the key that AerolPasswordToKey leaves in a configuration with one that openssl_key
// derives from the same passphrase and SSID. The published vectors are also held against their
// literal hex, so a mistake in the arguments given to OpenSSL cannot pass by agreement alone.
class Password : public AerolWorld {};

// The SSID is the salt, with HMAC-SHA1, 4096 rounds and 32 bytes of output, returned as 64 hex
// digits. Sizes are passed explicitly, so an SSID that contains a zero byte is used whole.
std::string openssl_key(const std::string &pass, const std::string &ssid)
{
    uint8_t key[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(pass.data(), static_cast<int>(pass.size()),
                                reinterpret_cast<const uint8_t *>(ssid.data()),
                                static_cast<int>(ssid.size()), 4096, EVP_sha1(), 32, key),
              1);
    return fvtest::hex(key, 32);
}

TEST_F(Password, KeysOfPassphrases)
{
    bind(base_world());
    struct Case {
        std::string pass, ssid;
        const char *key; // none: as OpenSSL computes it
    } cases[] = {
        // IEEE 802.11i, annex H.4.
        {"password", "IEEE", "f4283b8e6940bc1d97d04814799eeff98ed1b904ac01079fbff2591de6862e91"},
        {"ThisIsAPassword", "ThisIsASSID",
         "0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", std::string(32, 'Z'), nullptr},
        {"12345678", std::string("\x00\xff\x01", 3), nullptr},
        {"passphrase with blanks", "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pass);
        // The qualifier is needed: the new variable config already hides the helper of that name
        // inside its own initialiser.
        WZC_WLAN_CONFIG config = aeroltest::config(c.ssid);
        ASSERT_EQ(AerolPasswordToKey(&config, c.pass.c_str()), 1);
        EXPECT_EQ(config.KeyLength, 32u);
        std::string got = fvtest::hex(config.KeyMaterial, 32);
        EXPECT_EQ(got, openssl_key(c.pass, c.ssid));
        if (c.key) {
            EXPECT_EQ(got, c.key);
        }
    }
    WZC_WLAN_CONFIG config = aeroltest::config("x");
    EXPECT_EQ(AerolPasswordToKey(&config, nullptr), 0);
    EXPECT_EQ(AerolPasswordToKey(nullptr, "password"), 0);
    // No key ever reaches the log.
    EXPECT_EQ(debug_log().find("f42c6f"), std::string::npos);
}

} // namespace
