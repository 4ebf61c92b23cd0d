// Secrets masked in the log: every form a line may carry a registered
// secret in, the password of a URL, the registrations, both sinks of eprintf, long lines, threads
// and running out of memory.
#include "tests/support/testutil.h"

#include "connect/diag/diag.h"
#include "connect/log/log.h"
#include "connect/log/logmask.h"
#include "platform/registry/registry.h"

#include <string.h>
#include <thread>

using fvtest::World;

namespace {

class LogMask : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        logmask_clear();
    }
    void TearDown() override
    {
        logmask_clear();
        fv_alloc_fail_after(0);
        config_apply(nullptr, 0);
        World::TearDown();
    }
    // masked - logmask_apply of text: the masked line, or text itself
    // when nothing was masked.
    static std::string masked(const std::string &text)
    {
        char *out = nullptr;
        size_t len = 0;
        int r = logmask_apply(text.data(), text.size(), &out, &len);
        if (r <= 0) {
            EXPECT_EQ(out, nullptr);
            return r < 0 ? "(failed)" : text;
        }
        std::string s(out, len);
        EXPECT_EQ(strlen(out), len);
        fv_free(out);
        return s;
    }
    std::string core_log()
    {
        std::vector<char> buf(CORELOG_DEBUG_CAPACITY + 1);
        int len = corelog_copy_text(CORELOG_DEBUG, buf.data(), buf.size());
        return len < 0 ? std::string() : std::string(buf.data(), static_cast<size_t>(len));
    }
};

TEST_F(LogMask, EveryFormOfASecret)
{
    ASSERT_EQ(logmask_register("pa ss&\xc3\xa9/x"), 0);
    struct Case {
        const char *line, *masked;
    } cases[] = {
        {"raw pa ss&\xc3\xa9/x.", "raw ****."},
        {"GET /l?p=pa+ss%26%C3%A9%2Fx&u=guest", "GET /l?p=****&u=guest"},
        {"lower pa+ss%26%c3%a9%2fx", "lower ****"},
        {"spaces pa%20ss%26%C3%A9%2Fx pa%20ss%26%c3%a9%2fx", "spaces **** ****"},
        // Next to each other, and both forms in one line.
        {"pa ss&\xc3\xa9/xpa ss&\xc3\xa9/x", "********"},
        {"a=pa ss&\xc3\xa9/x&b=pa+ss%26%C3%A9%2Fx", "a=****&b=****"},
        // A part, or another mix of escapes, is not the secret.
        {"pa ss&\xc3\xa9/ pa+ss&\xc3\xa9/x", "pa ss&\xc3\xa9/ pa+ss&\xc3\xa9/x"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(masked(c.line), c.masked) << c.line;
}

// The password of a URL's user information is masked in every line,
// whether or not it is registered; the user name and the host stay.
TEST_F(LogMask, ThePasswordOfAUrl)
{
    struct Case {
        const char *line, *masked;
    } cases[] = {
        {"HTTP GET: http://user:secret@host/ (FOLLOW)", "HTTP GET: http://user:****@host/ (FOLLOW)"},
        {"https://u:p@h.example:8443/a?b=c#d", "https://u:****@h.example:8443/a?b=c#d"},
        // The last "@" ends the user information, the first ":" begins the
        // password: a password may hold either.
        {"http://user:pa:ss@w@host", "http://user:****@host"},
        {"two http://a:1@x/ and ftp://b:2@y", "two http://a:****@x/ and ftp://b:****@y"},
        // Ends of the authority: what follows is not the password.
        {"http://host/path?u=a:b@c", "http://host/path?u=a:b@c"},
        {"\"http://a:b\"@c", "\"http://a:b\"@c"},
        {"http://a:b c@d", "http://a:b c@d"},
        // No password, or an empty one: nothing to hide.
        {"http://user@host/", "http://user@host/"},
        {"http://user:@host/", "http://user:@host/"},
        {"mailto:a:b@c, ://:x@", "mailto:a:b@c, ://:****@"},
        {"://", "://"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(masked(c.line), c.masked) << c.line;

    // A registered secret inside the password gives one mask; one that
    // begins before it is masked, then what is left of the password.
    ASSERT_EQ(logmask_register("cre"), 0);
    EXPECT_EQ(masked("http://u:secret@h cre"), "http://u:****@h ****");
    EXPECT_EQ(masked("http://u:xcre@h"), "http://u:****@h");
    ASSERT_EQ(logmask_register("u:s"), 0);
    EXPECT_EQ(masked("http://u:sec@h"), "http://********@h");

    // Through eprintf, into both sinks.
    enable_debug_log();
    EXPECT_EQ(eprintf("HTTP GET: http://guest:hunter2@portal.test/login\n"), 0);
    EXPECT_EQ(debug_log(), "[2009/03/07-14:05:09.042] HTTP GET: http://guest:****@portal.test/login\n");
}

TEST_F(LogMask, Registrations)
{
    EXPECT_EQ(masked("s3cret"), "s3cret");
    // Empty or absent secrets would mask everything: they are ignored.
    EXPECT_EQ(logmask_register(""), 0);
    EXPECT_EQ(logmask_register(nullptr), 0);
    EXPECT_FALSE(logmask_active());

    // Counted: masked until the last registration ends.
    ASSERT_EQ(logmask_register("s3cret"), 0);
    ASSERT_EQ(logmask_register("s3cret"), 0);
    ASSERT_EQ(logmask_register("other"), 0);
    EXPECT_EQ(masked("s3cret other"), "**** ****");
    logmask_unregister("s3cret");
    EXPECT_EQ(masked("s3cret other"), "**** ****");
    logmask_unregister("s3cret");
    EXPECT_EQ(masked("s3cret other"), "s3cret ****");
    logmask_unregister("unknown");
    logmask_unregister("other");
    EXPECT_FALSE(logmask_active());
    EXPECT_EQ(masked("s3cret other"), "s3cret other");

    // Where two start at one place the longer goes; overlaps are one mask.
    ASSERT_EQ(logmask_register("ab"), 0);
    ASSERT_EQ(logmask_register("abcd"), 0);
    ASSERT_EQ(logmask_register("cde"), 0);
    EXPECT_EQ(masked("xabcdex"), "x****ex");
    EXPECT_EQ(masked("xabxcdeab"), "x****x********");
    // Many secrets, many forms each: more than the scan keeps on the stack.
    for (int i = 0; i < 20; i++)
        ASSERT_EQ(logmask_register(("k " + std::to_string(i) + "&").c_str()), 0);
    EXPECT_EQ(masked("k+7%26 and k 19&"), "**** and ****");
}

TEST_F(LogMask, BothSinksOfEprintf)
{
    enable_debug_log();
    config_apply("<log><id>1</id><status>1</status></log>", 39);
    ASSERT_EQ(logmask_register("hunter 2"), 0);
    std::string long_line(3000, 'x');
    long_line += "hunter+2";
    EXPECT_EQ(eprintf("HTTP GET: http://p/l?u=guest&p=%s (FOLLOW)\n", "hunter+2"), 0);
    EXPECT_EQ(eprintf("Adding input 'pw'='%s'\n", "hunter 2"), 0);
    EXPECT_EQ(eprintf("%s\n", long_line.c_str()), 0);

    const std::string want = "[2009/03/07-14:05:09.042] HTTP GET: http://p/l?u=guest&p=**** (FOLLOW)\n"
                             "[2009/03/07-14:05:09.042] Adding input 'pw'='****'\n"
                             "[2009/03/07-14:05:09.042] " +
                             std::string(3000, 'x') + "****\n";
    EXPECT_EQ(debug_log(), want);
    EXPECT_EQ(core_log(), want);
    logmask_unregister("hunter 2");
    EXPECT_EQ(eprintf("after hunter 2\n"), 0);
    EXPECT_NE(debug_log().find("after hunter 2"), std::string::npos);
}

TEST_F(LogMask, ThreadsRegisterWhileOthersLog)
{
    enable_debug_log();
    ASSERT_EQ(logmask_register("always-secret"), 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < 3; t++) {
        pool.emplace_back([t] {
            std::string mine = "mine-" + std::to_string(t);
            for (int i = 0; i < 200; i++) {
                logmask_register(mine.c_str());
                eprintf("%d always-secret %s\n", t, mine.c_str());
                logmask_unregister(mine.c_str());
            }
        });
    }
    for (auto &th : pool)
        th.join();
    std::string log = debug_log();
    EXPECT_EQ(log.find("always-secret"), std::string::npos);
    EXPECT_EQ(log.find("mine-"), std::string::npos);
    EXPECT_NE(log.find("] 2 **** ****\n"), std::string::npos);
}

// Out of memory the secret is never written: registering reports it, and
// a line that cannot be masked is dropped.
TEST_F(LogMask, AllocationFailures)
{
    long n = 1;
    for (; n < 100; n++) {
        fv_alloc_fail_after(n);
        int r = logmask_register("a b");
        fv_alloc_fail_after(0);
        if (r == 0)
            break;
        EXPECT_EQ(r, -1);
        EXPECT_FALSE(logmask_active());
    }
    ASSERT_LT(n, 100);
    EXPECT_EQ(masked("a b a+b a%20b"), "**** **** ****");

    enable_debug_log();
    eprintf("reads the switch\n");
    std::string before = debug_log();
    fv_alloc_fail_after(1);
    EXPECT_EQ(eprintf("lost a b\n"), -1);
    fv_alloc_fail_after(0);
    // A long line that cannot be formatted whole is dropped too.
    std::string long_line(2000, 'y');
    fv_alloc_fail_after(1);
    EXPECT_EQ(eprintf("%s a b\n", long_line.c_str()), -1);
    fv_alloc_fail_after(0);
    EXPECT_EQ(debug_log(), before);
}

} // namespace
