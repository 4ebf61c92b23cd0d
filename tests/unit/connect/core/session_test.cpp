// The session: creation and its checks, setters, the registration switch,
// the key update, and that nothing leaks on any path.
#include "tests/support/testutil.h"

#include "base/constants.h"
#include "connect/core/session.h"
#include "connect/crypto/crypto.h"
#include "connect/diag/diag.h"
#include "connect/http/http.h"
#include "connect/log/log.h"
#include "connect/service/service.h"
#include "platform/registry/registry.h"

#include <malloc.h>
#include <string.h>

using fvtest::World;

namespace {

// Drives the session API through its whole life: creation, setters, identity switches, key update
// and release. The fixture's make() builds a valid session from the constants below, and sig()
// computes the expected signature apart from the session. Tests then compare the session's own
// fields, often by pointer, to see whether a buffer was kept, shared or replaced. The later tests
// make the n-th allocation fail, for growing n, and finally measure the heap over many cycles.
// Each session made must go back through DEZedarurDeinit.
const char *kUuid = "6f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
// 32 bytes: 00 01 02 ... 1f
const char *kKey = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\n";
// Four 32-bit numbers, 1, 2, 3 and 4, in little-endian byte order. NewSessionState reads the last
// one back as device_type[3] == 4.
const uint8_t kType[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};

// Gives the base64 text of n bytes of 0x5a. Lengths 31 and 33 produce well-formed text whose
// decoded size is one off the 32 that a key needs, so the length check is tested apart from the
// decoding.
std::string b64_of(size_t n)
{
    std::vector<uint8_t> bytes(n, 0x5a);
    char *t = b64_encode(bytes.data(), bytes.size(), nullptr);
    std::string s(t);
    fv_free(t);
    return s;
}

class Session : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        enable_debug_log();
        // Configuration outlives a session and is applied even by a failed creation, so no
        // document is passed here and again in TearDown, on both sides of each test.
        config_apply(nullptr, 0);
    }
    void TearDown() override
    {
        config_apply(nullptr, 0);
        World::TearDown();
    }
    std::string log() { return debug_log(); }
    fv_session *make() { return DEZedarurInit("Linux", kUuid, kKey, kType, nullptr, 0); }
    // Returns an empty string when no signature could be computed, so a comparison with a
    // session's real signature then fails instead of reading null.
    static std::string sig(const char *uuid, const uint8_t *key)
    {
        char *s = compute_signature(uuid, key);
        std::string out = s ? s : "";
        fv_free(s);
        return out;
    }
};

TEST_F(Session, CreationChecksItsArguments)
{
    struct Case {
        std::string name, key;
        bool ok;
        const char *logged;
    } cases[] = {
        {std::string(32, 'p'), kKey, true, "Platform name: pppppppppppppppppppppppppppppppp (2.0.999)\n"},
        {std::string(33, 'p'), kKey, false, "Invalid platform name string\n"},
        {"", kKey, false, "Invalid platform name string\n"},
        {"Linux", b64_of(31), false, "Invalid key\n"},
        {"Linux", b64_of(33), false, "Invalid key\n"},
        {"Linux", "not base64!", false, "Invalid key\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name + " / " + c.key);
        // The log grows across the cases, so only the text after this position belongs to the
        // current one. Otherwise an earlier "Invalid key" line would satisfy a later case.
        size_t before = log().size();
        fv_session *s = DEZedarurInit(c.name.c_str(), kUuid, c.key.c_str(), kType, nullptr, 0);
        EXPECT_EQ(s != nullptr, c.ok);
        std::string added = log().substr(before);
        EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        if (!c.ok && std::string(c.logged) == "Invalid key\n") {
            // A refused key must log two lines directly after each other. The time is matched
            // literally, so this needs the clock to stand still during the test.
            EXPECT_NE(added.find("] Invalid key\n[2009/03/07-14:05:09.042] error (key)\n"),
                      std::string::npos)
                << added;
        }
        // Runs for refused cases as well, where s is null, so release must accept null.
        DEZedarurDeinit(s);
    }
    EXPECT_EQ(DEZedarurInit(nullptr, kUuid, kKey, kType, nullptr, 0), nullptr);
    EXPECT_EQ(DEZedarurInit("Linux", kUuid, kKey, nullptr, nullptr, 0), nullptr);
    EXPECT_NE(log().find("Invalid parameter(s) passed to fv_connect_init\n"), std::string::npos);
    DEZedarurDeinit(nullptr);
}

TEST_F(Session, ConfigurationIsAppliedEvenWhenCreationFails)
{
    const char doc[] = "<log><id>1</id><status>1</status></log>";
    // The length leaves out the terminating zero of the array. The empty platform name makes
    // creation fail, yet the log setting in the document must already have taken effect.
    EXPECT_EQ(DEZedarurInit("", kUuid, kKey, kType, doc, sizeof(doc) - 1), nullptr);
    EXPECT_EQ(corelog_is_on(), 1);
}

TEST_F(Session, NewSessionState)
{
    fv_session *s = make();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->registration_state, REG_PENDING);
    // These two checks compare addresses, not contents: the active identity points into the device
    // record. A new device key written in place is therefore seen through active_key without a
    // further assignment.
    EXPECT_EQ(s->service.active_uuid, s->device.device_uuid);
    EXPECT_EQ(s->service.active_key, s->device.device_key);
    EXPECT_EQ(fvtest::hex(s->device.device_key, 32),
              "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    EXPECT_EQ(std::string(s->service.signature), sig(kUuid, s->device.device_key));
    EXPECT_EQ(s->device.device_type[3], 4u);
    ASSERT_NE(s->service.page, nullptr);
    // The page is 128 KiB, whatever the constant says.
    EXPECT_EQ(s->service.page->capacity, 131072u);
    EXPECT_EQ(DEZedarurCanLogOut(s), 0);
    EXPECT_EQ(DEZedarurHotspotMessage(s), nullptr);
    EXPECT_EQ(DEZedarurHotspotMessage(nullptr), nullptr);
    s->login.hotspot_message = fv_strdup("Welcome");
    char *m = DEZedarurHotspotMessage(s);
    EXPECT_STREQ(m, "Welcome");
    // The caller gets a copy of its own and releases it with Free. The session keeps its message,
    // which DEZedarurDeinit must still be able to release.
    EXPECT_NE(m, s->login.hotspot_message);
    Free(m);
    DEZedarurCBStatus(s, 7);
    EXPECT_EQ(s->cb_status, 7u);
    // A missing password is accepted and stays null, and the upload argument is stored as a flag:
    // 5 goes in, 1 is kept.
    EXPECT_EQ(DEZedarurSetCredential(s, "user", nullptr, 5), 0);
    EXPECT_STREQ(s->login.cred_user, "user");
    EXPECT_EQ(s->login.cred_password, nullptr);
    EXPECT_EQ(s->login.cred_upload, 1u);
    DEZedarurDeinit(s);
}

TEST_F(Session, SetterLimitsAndElementLists)
{
    fv_session *s = make();
    ASSERT_NE(s, nullptr);
    struct Case {
        int (*set)(fv_session *, const char *);
        size_t max;
        const char *invalid;
    } cases[] = {
        {DEZedarurSetLocale, 16, "Invalid locale.\n"},
        {DEZedarurSetDevicename, 63, "Invalid devicename.\n"},
        {DEZedarurSetModel, 128, "Invalid model.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.invalid);
        // The limit itself is still valid. For the locale, 16 characters are stored and 17 are
        // refused with -1.
        EXPECT_EQ(c.set(s, std::string(c.max, 'x').c_str()), 0);
        size_t before = log().size();
        EXPECT_EQ(c.set(s, std::string(c.max + 1, 'y').c_str()), -1);
        EXPECT_EQ(c.set(s, nullptr), -1);
        EXPECT_NE(log().substr(before).find(c.invalid), std::string::npos);
    }
    // The refused values left the stored ones alone.
    EXPECT_EQ(std::string(element_find(s->device.elements, "locale")->value), std::string(16, 'x'));
    // The model is kept in the properties list, while locale and device name go to the elements
    // list. That is why the model does not appear in the order checked below.
    EXPECT_EQ(std::string(element_find(s->device.properties, "model")->value), std::string(128, 'x'));

    // One node per name; the newest name first; values escaped.
    EXPECT_EQ(DEZedarurSetLocale(s, "de_DE"), 0);
    // Replaces the value of the existing locale node without moving it. The list was devicename,
    // locale; it keeps that order, and the new carrier is then put in front, giving carrier,
    // devicename, locale.
    EXPECT_EQ(DEZedarurSetRegistrationElement(s, "locale", "fr<FR>"), 0);
    EXPECT_EQ(DEZedarurSetRegistrationElement(s, "carrier", "A&B"), 0);
    // A null value is refused and must not clear the entry: the list below still holds the carrier
    // set one line earlier.
    EXPECT_EQ(DEZedarurSetRegistrationElement(s, "carrier", nullptr), -1);
    EXPECT_EQ(DEZedarurSetRegistrationElement(s, nullptr, "x"), -1);
    std::vector<std::string> order;
    for (element_node *n = s->device.elements; n; n = n->next)
        order.push_back(std::string(n->name) + "=" + n->value);
    EXPECT_EQ(order, (std::vector<std::string>{"carrier=A&amp;B", "devicename=" + std::string(63, 'x'),
                                               "locale=fr&lt;FR&gt;"}));
    DEZedarurDeinit(s);
}

TEST_F(Session, RegistrationSwitchRecreatesTheTransportOnlyWhenTheIdentityChanges)
{
    fv_session *s = make();
    ASSERT_NE(s, nullptr);
    const std::string device_sig = s->service.signature;
    uint8_t anon_key[FV_KEY_SIZE];
    ASSERT_EQ(service_anonymous_key(anon_key), 0);
    // Computed from the anonymous identifier and key without using the session, so the switch is
    // checked against an independent result.
    const std::string anon_sig = sig(FV_ANONYMOUS_UUID, anon_key);
    struct Step {
        int state;
        unsigned inits; // transports opened by the switch
        bool anonymous;
    } steps[] = {
        {REG_PENDING, 0, false},      // the current state
        {REG_UNREGISTERED, 1, true},  // to the anonymous identity
        {REG_UNREGISTERED, 0, true},
        {REG_OK, 1, false},           // back to the device
        {REG_ERROR, 0, false},        // only the number changes
        {REG_PENDING, 0, false},
    };
    // All steps act on one session, so each row starts from the state the previous row left. Going
    // from REG_OK to REG_ERROR, for example, stays on the device identity and must open nothing.
    for (const auto &st : steps) {
        SCOPED_TRACE(st.state);
        // The counter runs on for the whole process, so only the difference across the switch
        // counts, not its value.
        uint32_t before = http_init_calls();
        ASSERT_EQ(DEZedarurSetRegistration(s, st.state), 0);
        EXPECT_EQ(http_init_calls() - before, st.inits);
        EXPECT_EQ(s->registration_state, st.state);
        EXPECT_STREQ(s->service.active_uuid, st.anonymous ? FV_ANONYMOUS_UUID : kUuid);
        // Compares pointers: the active key must be the session's own buffer for the identity in
        // use, not merely equal bytes somewhere else.
        EXPECT_EQ(s->service.active_key, st.anonymous ? s->anonymous_key : s->device.device_key);
        if (st.anonymous) {
            EXPECT_EQ(fvtest::hex(s->anonymous_key, 32), fvtest::hex(anon_key, 32));
        }
        EXPECT_EQ(std::string(s->service.signature), st.anonymous ? anon_sig : device_sig);
        EXPECT_NE(s->service.http, nullptr);
        EXPECT_NE(s->service.page, nullptr);
    }
    DEZedarurDeinit(s);
}

TEST_F(Session, KeyUpdateWhileAnonymousWaitsForTheDeviceIdentity)
{
    fv_session *s = make();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DEZedarurSetRegistration(s, REG_UNREGISTERED), 0);
    std::string anon_sig = s->service.signature;
    std::string new_key = b64_of(32); // 32 bytes of 0x5a
    // The new key is stored in the device record at once, but the signature in use belongs to the
    // anonymous identity and must not be recomputed from it.
    EXPECT_EQ(DEZedarurUpdateKey(s, new_key.c_str()), 0);
    std::string fives;
    for (int i = 0; i < 32; i++)
        fives += "5a";
    EXPECT_EQ(fvtest::hex(s->device.device_key, 32), fives);
    EXPECT_EQ(s->service.active_key, s->anonymous_key);
    EXPECT_EQ(std::string(s->service.signature), anon_sig);

    // Returning to the device identity must build the signature from the key stored meanwhile, not
    // bring back the one from before the update.
    ASSERT_EQ(DEZedarurSetRegistration(s, REG_PENDING), 0);
    EXPECT_EQ(s->service.active_key, s->device.device_key);
    EXPECT_EQ(std::string(s->service.signature), sig(kUuid, s->device.device_key));

    // An invalid key touches nothing.
    std::string before = s->service.signature;
    EXPECT_EQ(DEZedarurUpdateKey(s, b64_of(31).c_str()), -1);
    EXPECT_EQ(DEZedarurUpdateKey(s, nullptr), -1);
    EXPECT_EQ(std::string(s->service.signature), before);
    DEZedarurDeinit(s);
}

// Every allocation of creation can fail: nothing leaks (the sanitizer
// build checks), and creation gives none until it has all it needs.
TEST_F(Session, AllocationFailuresReleaseWhatWasMade)
{
    int created = 0;
    // The limit only stops a creation that never succeeds from looping forever. The check after
    // the loop tells that case from a real success.
    for (long n = 1; n < 400 && !created; n++) {
        fv_alloc_fail_after(n);
        fv_session *s = make();
        // Zero switches the failure off again. It has to happen before the session is released or
        // the next round starts, so that the countdown covers creation alone.
        fv_alloc_fail_after(0);
        if (s) {
            created = 1;
            DEZedarurDeinit(s);
        }
    }
    EXPECT_EQ(created, 1);
}

// A switch of identity makes the new transport, page and signature before
// it lets go of the old ones: when any of them cannot be made, the session
// stays as it was, identity, state and transport, and goes on working.
TEST_F(Session, FailedSwitchLeavesTheSessionAsItWas)
{
    // Both directions are tried, since leaving the device identity and coming back to it set the
    // active pointers to different buffers.
    struct Switch {
        int from, to;
    } switches[] = {{REG_PENDING, REG_UNREGISTERED}, {REG_UNREGISTERED, REG_OK}};
    for (const auto &sw : switches) {
        SCOPED_TRACE(sw.to);
        int failures = 0;
        for (long n = 1; n < 400; n++) {
            // Each n needs a new session, because the previous round ended with a completed switch
            // and would no longer start from sw.from.
            fv_session *s = make();
            ASSERT_NE(s, nullptr);
            ASSERT_EQ(DEZedarurSetRegistration(s, sw.from), 0);
            const char *uuid = s->service.active_uuid;
            const uint8_t *key = s->service.active_key;
            // The text is copied because a successful switch replaces the signature. The transport
            // and page are kept as plain pointers, which are only compared later, to prove that
            // the old objects stayed in place.
            const std::string signature = s->service.signature;
            http_handle *http = s->service.http;
            http_page *page = s->service.page;

            // Armed only after the session has reached its starting state, so n counts the
            // allocations of the switch alone.
            fv_alloc_fail_after(n);
            int r = DEZedarurSetRegistration(s, sw.to);
            long made = fv_alloc_fail_after(0);
            if (r == 0) {
                // With three allocations in the switch, for example, n = 1, 2 and 3 fail and n = 4
                // is the first to succeed, with made = 3 = n - 1. A smaller count would mean that
                // the number of allocations changed between rounds.
                EXPECT_GE(made, n - 1) << "a switch that succeeds made every allocation";
                EXPECT_EQ(s->registration_state, sw.to);
                EXPECT_NE(s->service.active_uuid, uuid);
                DEZedarurDeinit(s);
                break;
            }
            failures++;
            EXPECT_EQ(r, -1);
            EXPECT_EQ(s->registration_state, sw.from);
            EXPECT_EQ(s->service.active_uuid, uuid);
            EXPECT_EQ(s->service.active_key, key);
            EXPECT_EQ(std::string(s->service.signature), signature);
            EXPECT_EQ(s->service.http, http);
            EXPECT_EQ(s->service.page, page);
            // Still usable: the same switch goes through now.
            ASSERT_EQ(DEZedarurSetRegistration(s, sw.to), 0);
            EXPECT_EQ(s->registration_state, sw.to);
            EXPECT_NE(s->service.http, nullptr);
            EXPECT_NE(s->service.page, nullptr);
            DEZedarurDeinit(s);
        }
        // The signature, the transport and the page each allocate.
        EXPECT_GE(failures, 3);
    }
}

TEST_F(Session, TenThousandSessionsLeaveNoGrowth)
{
    // Quiet: the debug file is not what is measured here.
    reg_delete_key(DEBUGLOG_KEY);
    debuglog_reset();
    // One cycle goes through each kind of replacement: two identity switches, a key update and
    // stored credentials. The ASSERT inside leaves only the lambda, not the test, when creation
    // fails.
    auto cycle = [] {
        fv_session *s = DEZedarurInit("Linux", kUuid, kKey, kType, nullptr, 0);
        ASSERT_NE(s, nullptr);
        DEZedarurSetLocale(s, "en_GB");
        DEZedarurSetRegistration(s, REG_UNREGISTERED);
        DEZedarurSetRegistration(s, REG_OK);
        DEZedarurUpdateKey(s, kKey);
        DEZedarurSetCredential(s, "u", "p", 0);
        DEZedarurDeinit(s);
    };
    for (int i = 0; i < 100; i++)
        cycle(); // warm-up: caches of the libraries below settle
    // uordblks is the number of bytes in use, so memory that was freed but kept by the allocator
    // does not count as growth. The 4096 bytes of slack hide no steady leak: 16 bytes lost per
    // cycle would add up to at least 160000 over the 10000 cycles.
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 10000; i++)
        cycle();
    size_t after = mallinfo2().uordblks;
    // Under a sanitizer the allocator is its own (mallinfo2 says nothing);
    // its leak check at exit covers the run instead.
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LE(after, before + 4096) << "grew by " << (after - before) << " bytes";
#else
    (void)before;
    (void)after;
#endif
}

} // namespace
