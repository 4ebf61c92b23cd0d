// Shared by the store's tests: a private world with the debug log on, the
// key-encryption key set in the registry, stored values read raw, OpenSSL as
// the independent peer of the key wrap, and a credential lookup that answers
// from a table at the login cache's seam.
#ifndef FV_STORE_TEST_H
#define FV_STORE_TEST_H

#include "tests/support/testutil.h"

#include "connect/store/store.h"
#include "platform/registry/registry.h"

#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <string.h>
#include <string>
#include <vector>

namespace storetest {

using Bytes = std::vector<uint8_t>;

// The key-encryption key of most tests: 16 bytes, and 8 more that a wrap
// must not use.
inline Bytes kek(uint8_t first = 0x40, size_t len = 24)
{
    Bytes k(len);
    for (size_t i = 0; i < len; i++)
        k[i] = static_cast<uint8_t>(first + 3 * i);
    return k;
}

// ossl_unwrap - RFC 3394 unwrap (the default initial value) under the
// first 16 bytes of key, written out over OpenSSL's AES block cipher, which
// unlike its wrap mode also takes a single block; empty on an integrity
// failure.
inline Bytes ossl_unwrap(const Bytes &key, const Bytes &wrapped)
{
    if (wrapped.size() < 16 || wrapped.size() % 8)
        return {};
    const size_t n = wrapped.size() / 8 - 1;
    uint8_t a[8];
    memcpy(a, wrapped.data(), 8);
    Bytes r(wrapped.begin() + 8, wrapped.end());
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_DecryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (int j = 5; j >= 0; j--) {
        for (size_t i = n; i >= 1; i--) {
            uint64_t t = n * static_cast<uint64_t>(j) + i;
            uint8_t b[16], out[16];
            int len = 0;
            memcpy(b, a, 8);
            for (int k = 0; k < 8; k++)
                b[7 - k] ^= static_cast<uint8_t>(t >> (8 * k));
            memcpy(b + 8, &r[(i - 1) * 8], 8);
            EVP_DecryptUpdate(ctx, out, &len, b, 16);
            memcpy(a, out, 8);
            memcpy(&r[(i - 1) * 8], out + 8, 8);
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    static const uint8_t iv[8] = {0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6};
    if (memcmp(a, iv, 8) != 0)
        return {};
    return r;
}

inline Bytes ossl_base64_decode(const std::string &text)
{
    std::string clean;
    for (char c : text)
        if (c != '\n')
            clean += c;
    Bytes out(clean.size() / 4 * 3 + 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(clean.data()),
                            static_cast<int>(clean.size()));
    if (n < 0)
        return {};
    size_t pad = 0;
    while (pad < clean.size() && clean[clean.size() - 1 - pad] == '=')
        pad++;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// wide - 8-bit text widened, with the terminator, as REGISTRY_SZ data.
inline Bytes wide(const std::string &text)
{
    Bytes out;
    for (unsigned char c : text) {
        out.push_back(c);
        out.push_back(0);
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// narrow - REGISTRY_SZ data back to 8-bit text, whatever sits after U+0000
// included (so a wrong terminator shows).
inline std::string narrow(const Bytes &data)
{
    std::string out;
    for (size_t i = 0; i + 1 < data.size(); i += 2)
        out += static_cast<char>(data[i]);
    return out;
}

// The table behind the login cache's seam: answers and the ids asked.
struct LookupTable {
    std::map<int32_t, std::pair<std::string, std::string>> entries;
    std::vector<int32_t> asked;
    std::string identity; // of the last call
    Bytes key;
};

inline LookupTable *table;

// table_lookup - credential_lookup_fn over *table, with the contract of the
// directory's lookup: both outputs cleared first, new texts on success.
inline int table_lookup(const char *identity, const uint8_t *key, int32_t cred_id,
                        char **username, char **password)
{
    *username = nullptr;
    *password = nullptr;
    table->asked.push_back(cred_id);
    table->identity = identity ? identity : "(none)";
    table->key = key ? Bytes(key, key + 32) : Bytes();
    auto it = table->entries.find(cred_id);
    if (it == table->entries.end())
        return -1;
    *username = fv_strdup(it->second.first.c_str());
    *password = fv_strdup(it->second.second.c_str());
    if (*username && *password)
        return 0;
    fv_free(*username);
    fv_free(*password);
    *username = *password = nullptr;
    return -1;
}

// set_value, get_value - a value of a key, raw; get_value fails the test
// when it is missing.
inline void set_value(const char *key, const std::string &name, uint32_t type, const Bytes &data)
{
    reg_key *k = nullptr;
    ASSERT_EQ(reg_create_key(key, &k, nullptr), 0);
    EXPECT_EQ(reg_set_value(k, name.c_str(), type, data.data(), static_cast<uint32_t>(data.size())), 0);
    reg_close_key(k);
}

inline Bytes get_value(const char *key, const std::string &name)
{
    reg_key *k = nullptr;
    uint32_t size = 0;
    Bytes out;
    if (reg_open_key(key, &k) == 0 && reg_query_value(k, name.c_str(), nullptr, nullptr, &size) == 0) {
        out.resize(size);
        EXPECT_EQ(reg_query_value(k, name.c_str(), nullptr, out.data(), &size), 0);
    } else {
        ADD_FAILURE() << "no value " << key << " " << name;
    }
    reg_close_key(k);
    return out;
}

inline bool has_value(const char *key, const std::string &name)
{
    reg_key *k = nullptr;
    uint32_t size = 0;
    bool found = reg_open_key(key, &k) == 0 && reg_query_value(k, name.c_str(), nullptr, nullptr, &size) == 0;
    reg_close_key(k);
    return found;
}

// value_names - the names of a key's values in the registry's order.
inline std::vector<std::string> value_names(const char *key)
{
    std::vector<std::string> names;
    reg_key *k = nullptr;
    if (reg_open_key(key, &k) != 0)
        return names;
    for (uint32_t i = 0;; i++) {
        char name[512];
        uint32_t len = sizeof(name);
        if (reg_enum_value(k, i, name, &len, nullptr, nullptr, nullptr) != 0)
            break;
        names.push_back(name);
    }
    reg_close_key(k);
    return names;
}

// set_key - the "key" value as raw bytes (REGISTRY_BINARY by default).
inline void set_key(const Bytes &key, uint32_t type = REGISTRY_BINARY)
{
    set_value(STORE_HOTSPOT_KEY, STORE_KEY_VALUE, type, key);
}

// credential - read_credential as "user|password" ("user|(none)"), or
// "(missing)".
inline std::string credential(int32_t cred_id)
{
    char *u = nullptr, *p = nullptr;
    if (read_credential(cred_id, &u, &p) != 0) {
        EXPECT_EQ(u, nullptr);
        EXPECT_EQ(p, nullptr);
        return "(missing)";
    }
    std::string out = std::string(u ? u : "(null user)") + "|" + (p ? p : "(none)");
    fv_free(u);
    fv_str_clear_free(p);
    return out;
}

// script - local_script_lookup as "id:template", or "(none)".
inline std::string script(const std::string &ssid_hex)
{
    char *t = nullptr;
    int32_t id = -42;
    if (local_script_lookup(ssid_hex.c_str(), &t, &id) != 0) {
        EXPECT_EQ(t, nullptr);
        EXPECT_EQ(id, -42);
        return "(none)";
    }
    std::string out = std::to_string(id) + ":" + (t ? t : "(null)");
    fv_free(t);
    return out;
}

// stored_password - the password in a stored credential value, unwrapped
// by OpenSSL under key: what follows U+0001 up to its first zero byte;
// "(no wrap)" when that is not a wrap under key.
inline std::string stored_password(const Bytes &value, const Bytes &key)
{
    const std::string text = narrow(value);
    const size_t sep = text.find('\x01');
    if (sep == std::string::npos)
        return "(no separator)";
    Bytes plain = ossl_unwrap(key, ossl_base64_decode(text.substr(sep + 1, text.find('\0') - sep - 1)));
    if (plain.empty())
        return "(no wrap)";
    return std::string(plain.begin(), std::find(plain.begin(), plain.end(), 0));
}

class Store : public fvtest::World {
protected:
    LookupTable lookups;

    void SetUp() override
    {
        World::SetUp();
        enable_debug_log();
        table = &lookups;
        set_key(kek());
        clear_log();
    }
    void TearDown() override
    {
        table = nullptr;
        World::TearDown();
    }

    // log - the debug log's lines since the last clear_log, without stamps.
    std::string log()
    {
        std::string out;
        for (const std::string &line : debug_log_lines(log_from_))
            out += line;
        return out;
    }
    void clear_log() { log_from_ = debug_log_lines().size(); }

private:
    size_t log_from_ = 0;
};

} // namespace storetest

#endif
