// WZCPassword2Key: the WPA key of a passphrase (IEEE 802.11i, annex H.4):
// PBKDF2 with HMAC-SHA1 over the passphrase, the SSID as salt, 4096
// rounds, 32 bytes.
#include "platform/wzc/wzcsapi.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <string.h>

extern "C" WZC_EXPORT void WZCPassword2Key(WZC_WLAN_CONFIG *config, const char *passphrase)
{
    enum { ROUNDS = 4096, DIGEST = 20, KEY = 32 };
    if (!config || !passphrase)
        return;
    const size_t pass_len = strlen(passphrase);
    uint32_t ssid_len = config->Ssid.SsidLength <= 32 ? config->Ssid.SsidLength : 32;
    uint8_t key[2 * DIGEST];
    uint8_t salt[32 + 4], u[DIGEST];
    unsigned int len = 0;
    memcpy(salt, config->Ssid.Ssid, ssid_len);
    for (uint32_t block = 1; block <= 2; block++) {
        // U1 = HMAC(P, S || INT(block)); T = U1 ^ U2 ^ ... ^ U4096.
        salt[ssid_len] = 0;
        salt[ssid_len + 1] = 0;
        salt[ssid_len + 2] = 0;
        salt[ssid_len + 3] = static_cast<uint8_t>(block);
        uint8_t *t = key + (block - 1) * DIGEST;
        if (!HMAC(EVP_sha1(), passphrase, static_cast<int>(pass_len), salt, ssid_len + 4, u, &len))
            goto out;
        memcpy(t, u, DIGEST);
        for (int round = 1; round < ROUNDS; round++) {
            if (!HMAC(EVP_sha1(), passphrase, static_cast<int>(pass_len), u, DIGEST, u, &len))
                goto out;
            for (int i = 0; i < DIGEST; i++)
                t[i] ^= u[i];
        }
    }
    memcpy(config->KeyMaterial, key, KEY);
    config->KeyLength = KEY;
out:
    OPENSSL_cleanse(key, sizeof(key));
    OPENSSL_cleanse(u, sizeof(u));
}
