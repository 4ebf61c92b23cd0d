// The credential store: the wrapped password checked with OpenSSL, the
// value's layout in the registry, values the library did not write, the
// key-encryption key missing, short or replaced, and allocation failures.
#include "tests/unit/connect/store/store_test.h"

#include "connect/crypto/crypto.h"
#include "platform/system/system.h"

#include <functional>
#include <string.h>

using namespace storetest;

namespace {

class Credentials : public Store {};

// ---- The wrapped password ----

TEST_F(Credentials, WrapSizesAndOpenSslAgrees)
{
    struct Case {
        std::string password;
        size_t padded;    // bytes wrapped: the password and its zero fill
        size_t b64_chars; // without line feeds
        size_t lines;
    } cases[] = {
        {"", 8, 24, 1},
        {"abcdefg", 8, 24, 1},
        {"abcdefgh", 16, 32, 1},
        {"p\xe9 w\x7f!", 8, 24, 1},
        {std::string(53, 'x'), 56, 88, 2},
        {std::string(255, 'y'), 256, 352, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.password.size());
        char *text = encrypt_password(c.password.c_str());
        ASSERT_NE(text, nullptr);
        const std::string t = text;
        fv_free(text);
        // Lines of 72 characters, each ended by a line feed.
        EXPECT_EQ(t.size(), c.b64_chars + c.lines);
        EXPECT_EQ(t.back(), '\n');
        for (size_t i = 72; i < t.size() - 1; i += 73)
            EXPECT_EQ(t[i], '\n') << i;

        Bytes plain = ossl_unwrap(kek(), ossl_base64_decode(t));
        Bytes want(c.password.begin(), c.password.end());
        want.resize(c.padded, 0);
        EXPECT_EQ(fvtest::hex(plain), fvtest::hex(want));

        char *back = decrypt_password(t.c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), c.password);
        fv_str_clear_free(back);
    }
    // Two wraps of one password are the same text: the wrap is
    // deterministic, so nothing random needs storing.
    char *a = encrypt_password("same"), *b = encrypt_password("same");
    EXPECT_STREQ(a, b);
    fv_free(a);
    fv_free(b);
    EXPECT_EQ(encrypt_password(nullptr), nullptr);
}

TEST_F(Credentials, DecryptRejectsWhatIsNoWrappedPassword)
{
    char *good = encrypt_password("secret");
    ASSERT_NE(good, nullptr);
    std::string flipped = good;
    flipped[3] = flipped[3] == 'A' ? 'B' : 'A';
    fv_free(good);
    const Bytes plain16 = {'a', 'b', 0, 0, 0, 0, 0, 0};
    uint8_t other[16];
    ASSERT_EQ(key_wrap(kek(0x11).data(), 1, plain16.data(), other), 0);
    char *foreign = b64_encode(other, sizeof(other), nullptr);

    struct Case {
        const char *what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"a changed character", flipped},
        {"wrapped under another key", foreign},
        {"8 bytes: no block to unwrap", "AAAAAAAAAAA=\n"},
        {"12 bytes: not whole blocks", "AAAAAAAAAAAAAAAA\n"},
        {"not Base64", "A"},
    };
    fv_free(foreign);
    for (const Case &c : cases) {
        char *p = decrypt_password(c.text.c_str());
        EXPECT_EQ(p, nullptr) << c.what;
        fv_str_clear_free(p);
    }
    EXPECT_EQ(decrypt_password(nullptr), nullptr);
}

// ---- The registry value ----

TEST_F(Credentials, ValueLayoutAndNames)
{
    struct Case {
        int32_t id;
        const char *name;
        std::string user, password;
    } cases[] = {
        {7, "00000007", "alice", "secret7"},
        {0, "00000000", "default", ""},
        {12, "00000012", "", "pw"},
        {-5, "-0000005", "neg", "x"},
        {2147483647, "2147483647", "big", "y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(save_credential(c.id, c.user.c_str(), c.password.c_str()), 0);
        reg_key *k = nullptr;
        uint32_t type = 0, size = 0;
        ASSERT_EQ(reg_open_key(STORE_CREDENTIALS_KEY, &k), 0);
        EXPECT_EQ(reg_query_value(k, c.name, &type, nullptr, &size), 0);
        reg_close_key(k);
        EXPECT_EQ(type, static_cast<uint32_t>(REGISTRY_SZ));

        // UTF-16 text: the user name, U+0001, the Base64 text, U+0000.
        const Bytes data = get_value(STORE_CREDENTIALS_KEY, c.name);
        const std::string text = narrow(data);
        ASSERT_GE(data.size(), 4u);
        EXPECT_EQ(data[data.size() - 1] | data[data.size() - 2], 0);
        for (size_t i = 1; i < data.size(); i += 2)
            EXPECT_EQ(data[i], 0) << i;
        const size_t sep = text.find('\x01');
        ASSERT_EQ(sep, c.user.size());
        EXPECT_EQ(text.substr(0, sep), c.user);
        const std::string b64 = text.substr(sep + 1, text.size() - sep - 2);
        Bytes plain = ossl_unwrap(kek(), ossl_base64_decode(b64));
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(plain.data())), c.password);

        EXPECT_EQ(credential(c.id), c.user + "|" + c.password);
    }
    EXPECT_EQ(value_names(STORE_CREDENTIALS_KEY),
              (std::vector<std::string>{"00000007", "00000000", "00000012", "-0000005", "2147483647"}));

    // A new credential of an id replaces the old one in its place.
    ASSERT_EQ(save_credential(7, "bob", "new"), 0);
    EXPECT_EQ(credential(7), "bob|new");
    EXPECT_EQ(value_names(STORE_CREDENTIALS_KEY).front(), "00000007");
    // An absent user name is stored as the empty one.
    ASSERT_EQ(save_credential(8, nullptr, "p8"), 0);
    EXPECT_EQ(credential(8), "|p8");
    EXPECT_EQ(credential(9), "(missing)");
}

TEST_F(Credentials, ValuesWrittenElsewhereReadAsStored)
{
    char *enc = encrypt_password("pw");
    ASSERT_NE(enc, nullptr);
    const std::string encrypted = enc;
    fv_free(enc);
    const std::string long_user(300, 'u');
    // The user name with a unit that narrows to 0x01, then the separator.
    Bytes odd = wide("a");
    odd.resize(odd.size() - 2);
    odd.insert(odd.end(), {0x01, 0x01, 'b', 0, 0x01, 0});
    Bytes tail = wide(encrypted);
    odd.insert(odd.end(), tail.begin(), tail.end());

    struct Case {
        const char *what;
        int32_t id;
        uint32_t type;
        Bytes data;
        std::string read;
    } cases[] = {
        {"no separator: all of it is the user name", 1, REGISTRY_SZ, wide("just-a-name"), "just-a-name|(none)"},
        {"an empty password text", 2, REGISTRY_SZ, wide("user\x01"), "user|(none)"},
        {"no terminator", 3, REGISTRY_SZ, Bytes{'n', 0, 'o', 0}, "no|(none)"},
        {"a user name over 255 characters, not cut", 4, REGISTRY_SZ, wide(long_user + "\x01" + encrypted),
         long_user + "|pw"},
        {"the first U+0001 separates; U+0101 is text", 5, REGISTRY_SZ, odd, "a\x01" "b|pw"},
        {"another type, read as text all the same", 6, REGISTRY_BINARY, wide("bin\x01" + encrypted), "bin|pw"},
        {"2048 bytes: read", 7, REGISTRY_SZ, wide(std::string(1023 - 1 - encrypted.size(), 'k') + "\x01" + encrypted),
         std::string(1023 - 1 - encrypted.size(), 'k') + "|pw"},
        {"over 2048 bytes: not read", 8, REGISTRY_SZ, wide(std::string(1024, 'k')), "(missing)"},
    };
    for (const Case &c : cases) {
        char name[16];
        credential_value_name(c.id, name);
        set_value(STORE_CREDENTIALS_KEY, name, c.type, c.data);
        EXPECT_EQ(credential(c.id), c.read) << c.what;
    }
}

// ---- The key-encryption key ----

TEST_F(Credentials, KeyReadAfreshReplacedShortOrMissing)
{
    ASSERT_EQ(save_credential(3, "carol", "pw3"), 0);
    EXPECT_EQ(log(), "read_key : good key, max_len = 24\n");
    clear_log();
    EXPECT_EQ(credential(3), "carol|pw3");

    struct Case {
        const char *what;
        std::function<void()> change;
        const char *logged; // by a read of credential 3
    } cases[] = {
        {"another key: the wrap fails its check",
         [&] { set_key(kek(0x99)); }, "read_key : good key, max_len = 24\n"},
        {"15 bytes: too short to use",
         [&] {
             Bytes k = kek();
             set_key(Bytes(k.begin(), k.begin() + 15));
         },
         "read_key : key too short, max_len = 15 (16 bytes needed)\n"},
        {"over 1024 bytes",
         [&] { set_key(kek(0x40, 1025)); }, "RegQueryValueEx error! \n"},
        {"no key value",
         [&] {
             reg_key *k = nullptr;
             ASSERT_EQ(reg_open_key(STORE_HOTSPOT_KEY, &k), 0);
             reg_delete_value(k, STORE_KEY_VALUE);
             reg_close_key(k);
         },
         "RegQueryValueEx error! \n"},
        {"no Hotspot key", [&] { reg_delete_key(STORE_HOTSPOT_KEY); }, "Failed to open key registry\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        clear_log();
        EXPECT_EQ(credential(3), "carol|(none)");
        EXPECT_EQ(log(), c.logged);
        // Nothing is stored without a key that works for it.
        if (std::string(c.what).rfind("another", 0) != 0) {
            clear_log();
            EXPECT_EQ(save_credential(4, "dave", "pw4"), -1);
            EXPECT_EQ(log(), std::string(c.logged) + "Failed to encrypt password.\n");
            EXPECT_EQ(credential(4), "(missing)");
        }
    }

    // The first 16 bytes are the key, whatever the value's type and
    // length: 16 bytes, or a text of 1024 bytes that starts with them.
    set_key(kek());
    ASSERT_EQ(save_credential(5, "erin", "pw5"), 0);
    Bytes k16 = kek();
    k16.resize(16);
    set_key(k16);
    EXPECT_EQ(credential(5), "erin|pw5");
    Bytes text_key = kek(0x40, 1024);
    set_key(text_key, REGISTRY_SZ);
    EXPECT_EQ(credential(5), "erin|pw5");
}

TEST_F(Credentials, RefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char *what;
        std::string user;
        const char *password;
        const char *logged; // after the key's line, when the key was read
    } cases[] = {
        {"no password", "frank", nullptr, "read_key : good key, max_len = 24\nFailed to encrypt password.\n"},
        {"a separator in the user name", "fr\x01" "ank", "pw",
         "read_key : good key, max_len = 24\nUser name holds the separator, not stored [cred_id = 6]\n"},
        {"more than reading takes", std::string(1000, 'f'), "pw",
         "read_key : good key, max_len = 24\nCredential too long, not stored [cred_id = 6]\n"},
    };
    for (const Case &c : cases) {
        clear_log();
        EXPECT_EQ(save_credential(6, c.user.c_str(), c.password), -1) << c.what;
        EXPECT_EQ(log(), c.logged) << c.what;
        EXPECT_EQ(credential(6), "(missing)") << c.what;
    }
}

TEST_F(Credentials, MissingKeyOrValueAndNoSecretInTheLog)
{
    // No Credentials key: said once; an id without a value: silent.
    EXPECT_EQ(credential(1), "(missing)");
    EXPECT_EQ(log(), "Failed to open corvend credential_id registry\n");
    ASSERT_EQ(save_credential(2, "grace", "Hunter2-very-secret"), 0);
    clear_log();
    EXPECT_EQ(credential(1), "(missing)");
    EXPECT_EQ(log(), "");

    EXPECT_EQ(credential(2), "grace|Hunter2-very-secret");
    EXPECT_EQ(debug_log().find("Hunter2"), std::string::npos);
    EXPECT_EQ(fvtest::read_file(registry).find("Hunter2"), std::string::npos);
}

// ---- Allocation failures ----

// Each allocation of a write and a read fails in turn: nothing leaks (the
// sanitizer build checks), the store holds the old credential or the new
// one whole, and the run without a failure stores and reads it.
TEST_F(Credentials, AllocationFailuresLeaveOldOrNew)
{
    ASSERT_EQ(save_credential(9, "old", "old-pw"), 0);
    for (long n = 1;; n++) {
        ASSERT_LT(n, 200);
        fv_alloc_fail_after(n);
        int r = save_credential(9, "new", "new-pw");
        long made = fv_alloc_fail_after(0);
        const std::string now = credential(9);
        EXPECT_TRUE(now == "old|old-pw" || now == "new|new-pw") << n << ": " << now;
        if (made < n) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(now, "new|new-pw");
            break;
        }
        if (r != 0) {
            EXPECT_EQ(now, "old|old-pw") << n;
        }
    }
    for (long n = 1;; n++) {
        ASSERT_LT(n, 200);
        char *u = nullptr, *p = nullptr;
        fv_alloc_fail_after(n);
        int r = read_credential(9, &u, &p);
        long made = fv_alloc_fail_after(0);
        if (r == 0) {
            EXPECT_STREQ(u, "new");
            EXPECT_TRUE(!p || strcmp(p, "new-pw") == 0) << n;
        }
        fv_free(u);
        fv_str_clear_free(p);
        if (made < n) {
            EXPECT_EQ(r, 0);
            break;
        }
    }
}

} // namespace
