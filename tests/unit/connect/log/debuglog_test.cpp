// The debug log: its registry switch, file, stamp and line locking, and the
// host's handler.
#include "tests/support/testutil.h"

#include "connect/log/log.h"
#include "connect/log/logmask.h"
#include "platform/registry/registry.h"

#include <string.h>
#include <sys/stat.h>
#include <thread>

using fvtest::World;

namespace {

class DebugLog : public World {
protected:
    std::string log_dir() { return temp_root + "/Ferravel"; }
    std::string log_file() { return log_dir() + "/fvdebug.txt"; }

    void set_switch(uint32_t value)
    {
        reg_key *key = nullptr;
        ASSERT_EQ(reg_create_key(DEBUGLOG_KEY, &key, nullptr), 0);
        ASSERT_EQ(reg_set_value(key, DEBUGLOG_VALUE, REGISTRY_DWORD, &value, 4), 0);
        reg_close_key(key);
    }
};

TEST_F(DebugLog, SwitchOffWritesNoFileOrFolder)
{
    // No value at all, then the value 0.
    EXPECT_EQ(eprintf("INFO: nothing %d\n", 1), 0);
    EXPECT_FALSE(fvtest::file_exists(log_dir()));

    debuglog_reset();
    set_switch(0);
    EXPECT_EQ(eprintf("INFO: nothing %d\n", 2), 0);
    EXPECT_FALSE(fvtest::file_exists(log_dir()));
}

TEST_F(DebugLog, SwitchOnStampsAndAppendsLines)
{
    set_switch(1);
    fvtest::fixed_time = {2009, 3, 6, 7, 14, 5, 9, 42};
    EXPECT_EQ(eprintf("Platform name: %s (%s)\n", "linux", "2.0.999"), 0);
    struct stat st;
    ASSERT_EQ(stat(log_dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(log_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    fvtest::fixed_time.milliseconds = 43;
    EXPECT_EQ(eprintf("no line end"), 0);
    EXPECT_EQ(eprintf(" runs on\n"), 0);
    EXPECT_EQ(fvtest::read_file(log_file()),
              "[2009/03/07-14:05:09.042] Platform name: linux (2.0.999)\n"
              "[2009/03/07-14:05:09.043] no line end"
              "[2009/03/07-14:05:09.043]  runs on\n");
}

TEST_F(DebugLog, StampLengthLimit)
{
    set_switch(1);
    struct Case {
        uint16_t year, ms;
        int result;
        const char *line; // none: the line is dropped
    } cases[] = {
        {2009, 42, 0, "[2009/03/07-14:05:09.042] x\n"},   // 26 characters
        {10000, 42, 0, "[10000/03/07-14:05:09.042] x\n"}, // 27: still written
        {10000, 1000, -1, nullptr},                       // 28: dropped
        {999, 5, 0, "[ 999/03/07-14:05:09.005] x\n"},
    };
    std::string want;
    for (const auto &c : cases) {
        fvtest::fixed_time.year = c.year;
        fvtest::fixed_time.milliseconds = c.ms;
        EXPECT_EQ(eprintf("x\n"), c.result) << c.year << " " << c.ms;
        if (c.line)
            want += c.line;
    }
    EXPECT_EQ(fvtest::read_file(log_file()), want);
}

TEST_F(DebugLog, SwitchIsReadOncePerProcess)
{
    eprintf("first\n"); // reads the switch: off
    set_switch(1);
    eprintf("second\n");
    EXPECT_FALSE(fvtest::file_exists(log_file()));

    // The next load of the library reads it again.
    debuglog_reset();
    eprintf("third\n");
    set_switch(0);
    eprintf("fourth\n");
    EXPECT_EQ(fvtest::read_file(log_file()),
              "[2009/03/07-14:05:09.042] third\n[2009/03/07-14:05:09.042] fourth\n");
}

TEST_F(DebugLog, UnopenableFileSkipsTheLineQuietly)
{
    set_switch(1);
    eprintf("makes the folder\n");
    // A folder where the file should be: every line skips the file.
    ASSERT_EQ(remove(log_file().c_str()), 0);
    ASSERT_EQ(mkdir(log_file().c_str(), 0700), 0);
    EXPECT_EQ(eprintf("lost\n"), 0);
}

TEST_F(DebugLog, LongLinesAndWideText)
{
    set_switch(1);
    std::string long_text(5000, 'p');
    EXPECT_EQ(eprintf("%s\n", long_text.c_str()), 0);
    const char16_t abc[] = u"abc";
    EXPECT_EQ(log_wide_line(abc), 0);
    // Beyond ASCII the wide text is written as UTF-8; a lone surrogate as "?".
    const char16_t wide[] = {0xe9, 0x20ac, 0xd83d, 0xde00, ' ', 0xd800, 'z', 0};
    EXPECT_EQ(log_wide_line(wide), 0);
    EXPECT_EQ(fvtest::read_file(log_file()),
              "[2009/03/07-14:05:09.042] " + long_text + "\n" +
                  "[2009/03/07-14:05:09.042] abc\n"
                  "[2009/03/07-14:05:09.042] \xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 ?z\n");
}

TEST_F(DebugLog, LinesOfThreadsNeverMix)
{
    set_switch(1);
    const int threads = 4, lines = 300;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; t++)
        pool.emplace_back([t] {
            std::string body(200 + t * 300, static_cast<char>('a' + t));
            for (int i = 0; i < lines; i++)
                eprintf("%d %s\n", t, body.c_str());
        });
    for (auto &th : pool)
        th.join();

    std::string data = fvtest::read_file(log_file());
    int count[threads] = {};
    size_t pos = 0;
    while (pos < data.size()) {
        size_t end = data.find('\n', pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = data.substr(pos, end - pos);
        ASSERT_EQ(line.compare(0, 26, "[2009/03/07-14:05:09.042] "), 0) << line.substr(0, 40);
        int t = line[26] - '0';
        ASSERT_TRUE(t >= 0 && t < threads);
        EXPECT_EQ(line.substr(28), std::string(200 + t * 300, static_cast<char>('a' + t)));
        count[t]++;
        pos = end + 1;
    }
    for (int t = 0; t < threads; t++)
        EXPECT_EQ(count[t], lines);
}

// The handler: what a host sees of the log.
struct Seen {
    std::vector<std::string> lines;
    int again = 0; // what eprintf gave for a line the handler logged
};

void keep_line(void *ctx, const char *line)
{
    Seen *seen = static_cast<Seen *>(ctx);
    seen->lines.push_back(line);
    seen->again = eprintf("from the handler\n");
}

TEST_F(DebugLog, TheHandlerTakesEveryLineMaskedWithTheFileAndCoreLogOff)
{
    Seen seen;
    log_set_handler(keep_line, &seen);
    ASSERT_EQ(logmask_register("hunter 2"), 0);
    EXPECT_EQ(eprintf("INFO: step %d\n", 1), 0);
    EXPECT_EQ(eprintf("password=%s&next\n", "hunter+2"), 0);
    // A line longer than the stack buffer takes the same way.
    const std::string big(3000, 'x');
    EXPECT_EQ(eprintf("%s\n", big.c_str()), 0);
    logmask_unregister("hunter 2");
    log_set_handler(nullptr, nullptr);
    EXPECT_EQ(eprintf("INFO: after\n"), 0);

    EXPECT_EQ(seen.lines, std::vector<std::string>({"INFO: step 1\n", "password=****&next\n", big + "\n"}));
    // The handler's own line is dropped: it would wait on its own lock.
    EXPECT_EQ(seen.again, -1);
    EXPECT_FALSE(fvtest::file_exists(log_dir()));
}

TEST_F(DebugLog, TheHandlerSeesTheLinesInTheOrderOfTheFile)
{
    set_switch(1);
    Seen seen;
    log_set_handler(keep_line, &seen);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; t++)
        workers.emplace_back([t] {
            for (int i = 0; i < 50; i++)
                eprintf("%d %d\n", t, i);
        });
    for (auto &w : workers)
        w.join();
    log_set_handler(nullptr, nullptr);
    std::string expected;
    for (const auto &l : seen.lines)
        expected += "[2009/03/07-14:05:09.042] " + l;
    EXPECT_EQ(seen.lines.size(), 200u);
    EXPECT_EQ(fvtest::read_file(log_file()), expected);
}

} // namespace
