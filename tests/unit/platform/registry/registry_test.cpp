// The registry over SQLite: the handset's calling conventions, its error
// numbers, and a database file that survives faults and concurrent writers.
#include "tests/support/testutil.h"

#include "platform/registry/registry.h"

#include <sqlite3.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using fvtest::World;

namespace {

// Drives the registry through its handle calls and checks error numbers, sizes and the state of
// the database file behind them. The helpers create a key, store a number and list value names;
// the keys they hand out are closed by the test. Calls in a process share one connection, which
// reg_reset() drops so that the next call opens the file again. Tests therefore reset before they
// swap the file, before they fork, and when they want to see what was really stored.
class Registry : public World {
protected:
    // A failure is recorded with its path but does not stop the test, which then goes on with
    // whatever key holds.
    reg_key *create(const char *path)
    {
        reg_key *key = nullptr;
        EXPECT_EQ(reg_create_key(path, &key, nullptr), REGISTRY_ERROR_SUCCESS) << path;
        return key;
    }

    // The fatal assertion leaves only this helper; the calling test continues.
    void set_dword(reg_key *key, const char *name, uint32_t v)
    {
        ASSERT_EQ(reg_set_value(key, name, REGISTRY_DWORD, &v, 4), REGISTRY_ERROR_SUCCESS);
    }

    // Walks the indexes from 0 until the registry reports no more items. Any other error is
    // recorded and also ends the loop, which has no other bound.
    std::vector<std::string> value_names(reg_key *key)
    {
        std::vector<std::string> names;
        for (uint32_t i = 0;; i++) {
            char name[256];
            // The call replaces the buffer size with the length of the name, so it has to be set
            // again for every index.
            uint32_t len = sizeof(name);
            long err = reg_enum_value(key, i, name, &len, nullptr, nullptr, nullptr);
            if (err == REGISTRY_ERROR_NO_MORE_ITEMS)
                break;
            EXPECT_EQ(err, REGISTRY_ERROR_SUCCESS);
            if (err)
                break;
            EXPECT_EQ(len, strlen(name));
            names.emplace_back(name);
        }
        return names;
    }
};

TEST_F(Registry, KeysOpenWithoutRegardToCaseAndKeepTheirSpelling)
{
    uint32_t disposition = 0;
    reg_key *key = nullptr;
    // Opening does not create: the key is missing and the handle stays null.
    ASSERT_EQ(reg_open_key("Software\\Ferravel\\Hotspot", &key), REGISTRY_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);

    ASSERT_EQ(reg_create_key("SOFTWARE\\Ferravel\\Hotspot", &key, &disposition), 0);
    EXPECT_EQ(disposition, static_cast<uint32_t>(REGISTRY_CREATED_NEW_KEY));
    set_dword(key, "Upgrade", 1);
    reg_close_key(key);

    ASSERT_EQ(reg_create_key("software\\ferravel\\hotspot", &key, &disposition), 0);
    EXPECT_EQ(disposition, static_cast<uint32_t>(REGISTRY_OPENED_EXISTING_KEY));
    reg_close_key(key);

    // Every key on the way was created, and empty segments do not count.
    ASSERT_EQ(reg_open_key("\\Software\\\\FERRAVEL\\", &key), 0);
    char name[64];
    uint32_t len = sizeof(name);
    ASSERT_EQ(reg_enum_key(key, 0, name, &len), 0);
    // The spelling is the one from the first creation, not that of the later lower-case call.
    EXPECT_STREQ(name, "Hotspot");
    len = sizeof(name);
    // No second child exists, so creating the key in another case opened the first one and added
    // nothing beside it.
    EXPECT_EQ(reg_enum_key(key, 1, name, &len), REGISTRY_ERROR_NO_MORE_ITEMS);
    reg_close_key(key);

    ASSERT_EQ(reg_open_key("Software\\Ferravel\\HOTSPOT", &key), 0);
    uint32_t v = 0, size = sizeof(v), type = 0;
    ASSERT_EQ(reg_query_value(key, "UPGRADE", &type, &v, &size), 0);
    EXPECT_EQ(type, static_cast<uint32_t>(REGISTRY_DWORD));
    EXPECT_EQ(v, 1u);
    reg_close_key(key);
}

TEST_F(Registry, ValuesKeepTypeAndBytesAndReportSizes)
{
    reg_key *key = create("Software\\Ferravel\\Corvend\\Credentials");
    uint32_t wide_len = 0;
    uint8_t *wide = reg_widen("user\x01secret", &wide_len);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide_len, 24u); // 11 characters and the terminator, two bytes each
    const uint8_t bin[] = {0x00, 0xff, 0x10};

    ASSERT_EQ(reg_set_value(key, "00000001", REGISTRY_SZ, wide, wide_len), 0);
    ASSERT_EQ(reg_set_value(key, "blob", REGISTRY_BINARY, bin, sizeof(bin)), 0);
    // A null pointer is accepted with size 0, and the value exists afterwards with its type and no
    // bytes.
    ASSERT_EQ(reg_set_value(key, "empty", REGISTRY_BINARY, nullptr, 0), 0);

    struct Case {
        const char *name;
        uint32_t type;
        std::vector<uint8_t> data;
    } cases[] = {
        {"00000001", REGISTRY_SZ, std::vector<uint8_t>(wide, wide + wide_len)},
        {"BLOB", REGISTRY_BINARY, {0x00, 0xff, 0x10}},
        {"empty", REGISTRY_BINARY, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t size = 0, type = 0;
        // Without a buffer the query succeeds and reports only type and size, so a caller can ask
        // first and allocate after.
        ASSERT_EQ(reg_query_value(key, c.name, &type, nullptr, &size), 0);
        EXPECT_EQ(size, c.data.size());
        EXPECT_EQ(type, c.type);
        std::vector<uint8_t> buf(c.data.size() + 4, 0xee);
        size = static_cast<uint32_t>(buf.size());
        ASSERT_EQ(reg_query_value(key, c.name, nullptr, buf.data(), &size), 0);
        // The call lowered size from the buffer's length to the bytes stored. Without this cut the
        // four spare 0xee bytes would be compared too.
        buf.resize(size);
        EXPECT_EQ(fvtest::hex(buf), fvtest::hex(c.data));
    }

    // A buffer one byte short: more data, and the size needed.
    uint8_t small[23];
    uint32_t size = sizeof(small);
    EXPECT_EQ(reg_query_value(key, "00000001", nullptr, small, &size), REGISTRY_ERROR_MORE_DATA);
    EXPECT_EQ(size, wide_len);

    char *narrow = reg_narrow(wide, wide_len);
    EXPECT_STREQ(narrow, "user\x01secret");
    fv_free(narrow);
    fv_free(wide);

    EXPECT_EQ(reg_query_value(key, "missing", nullptr, nullptr, &size), REGISTRY_ERROR_FILE_NOT_FOUND);
    // A buffer without a size is refused, since nothing would bound the write.
    EXPECT_EQ(reg_query_value(key, "blob", nullptr, small, nullptr), REGISTRY_ERROR_INVALID_PARAMETER);
    reg_close_key(key);
}

TEST_F(Registry, EnumerationOrderIsStableAcrossReplaceDeleteAndReopen)
{
    reg_key *key = create("Software\\Ferravel\\Corvend\\Scripts");
    for (const char *name : {"zeta", "alpha", "Mid"})
        set_dword(key, name, 1);
    set_dword(key, "ALPHA", 2); // replaced in place, keeps its second place
    // The order is that of first setting, neither alphabetical nor by last write.
    EXPECT_EQ(value_names(key), (std::vector<std::string>{"zeta", "alpha", "Mid"}));

    ASSERT_EQ(reg_delete_value(key, "ZETA"), 0);
    EXPECT_EQ(reg_delete_value(key, "zeta"), REGISTRY_ERROR_FILE_NOT_FOUND);
    set_dword(key, "zeta", 3); // set anew: now last
    // The handle is closed before the connection it was opened on is dropped.
    reg_close_key(key);

    reg_reset(); // a new connection, as another process would see it
    ASSERT_EQ(reg_open_key("Software\\Ferravel\\Corvend\\Scripts", &key), 0);
    EXPECT_EQ(value_names(key), (std::vector<std::string>{"alpha", "Mid", "zeta"}));

    // Short name or data buffers: more data with the sizes needed.
    char name[3];
    uint32_t name_len = sizeof(name), data_len = 0;
    uint32_t v;
    EXPECT_EQ(reg_enum_value(key, 0, name, &name_len, nullptr, nullptr, &data_len),
              REGISTRY_ERROR_MORE_DATA);
    // The length needed is that of "alpha" without its terminator, so a retry has to add one to
    // it.
    EXPECT_EQ(name_len, 5u);
    char big[16];
    name_len = sizeof(big);
    // The size given is 2 although v has 4 bytes: the registry must go by the stated size, and it
    // answers with the 4 the number takes.
    data_len = 2;
    EXPECT_EQ(reg_enum_value(key, 0, big, &name_len, nullptr, &v, &data_len), REGISTRY_ERROR_MORE_DATA);
    EXPECT_EQ(data_len, 4u);
    name_len = sizeof(big);
    // Three values have the indexes 0 to 2, so 3 is the first past the end.
    EXPECT_EQ(reg_enum_value(key, 3, big, &name_len, nullptr, nullptr, nullptr),
              REGISTRY_ERROR_NO_MORE_ITEMS);
    reg_close_key(key);
}

TEST_F(Registry, DeletingAKeyTakesEverythingBelowIt)
{
    reg_key *a = create("Software\\Ferravel\\Corvend\\Credentials");
    // This key lies two levels below the one deleted, so the test shows that the deletion reaches
    // further than direct children.
    reg_key *b = create("Software\\Ferravel\\Corvend\\Scripts\\Deep");
    reg_key *keep = create("Software\\Ferravel\\Common");
    set_dword(a, "x", 1);
    set_dword(b, "y", 1);
    set_dword(keep, "fvdebug", 1);

    ASSERT_EQ(reg_delete_key("software\\ferravel\\corvend"), 0);
    EXPECT_EQ(reg_delete_key("Software\\Ferravel\\Corvend"), REGISTRY_ERROR_FILE_NOT_FOUND);
    reg_key *k = nullptr;
    EXPECT_EQ(reg_open_key("Software\\Ferravel\\Corvend\\Scripts\\Deep", &k), REGISTRY_ERROR_FILE_NOT_FOUND);

    // Handles to deleted keys fail cleanly, also after the path is made again.
    uint32_t v = 0, size = sizeof(v);
    EXPECT_EQ(reg_query_value(a, "x", nullptr, &v, &size), REGISTRY_ERROR_KEY_DELETED);
    // A handle belongs to the key it was opened on, not to the path. The new key of the same name
    // does not bring the old handle back to life, so a write through it cannot land in the wrong
    // key.
    reg_close_key(create("Software\\Ferravel\\Corvend\\Credentials"));
    EXPECT_EQ(reg_set_value(a, "x", REGISTRY_DWORD, &v, 4), REGISTRY_ERROR_KEY_DELETED);
    char name[16];
    uint32_t name_len = sizeof(name);
    EXPECT_EQ(reg_enum_value(b, 0, name, &name_len, nullptr, nullptr, nullptr), REGISTRY_ERROR_KEY_DELETED);

    size = sizeof(v);
    // The neighbour under the same parent is untouched.
    EXPECT_EQ(reg_query_value(keep, "fvdebug", nullptr, &v, &size), 0);
    // The empty path means the root, which cannot be deleted.
    EXPECT_EQ(reg_delete_key(""), REGISTRY_ERROR_ACCESS_DENIED);
    // Handles to deleted keys still have to be closed, and closing null is allowed.
    reg_close_key(a);
    reg_close_key(b);
    reg_close_key(keep);
    reg_close_key(nullptr);
}

TEST_F(Registry, FileIsPrivate)
{
    reg_close_key(create("Software"));
    struct stat st;
    ASSERT_EQ(stat(registry.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions: only the owner may read or
    // write the file, and only the owner may enter its folder.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((dir + "/state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A file that is not our database is an error result and stays untouched.
TEST_F(Registry, BadFilesGiveErrorsAndAreNeverReplaced)
{
    // The folder is made here because the first bad file is written before any registry call.
    mkdir((dir + "/state").c_str(), 0700);
    // The third content starts with SQLite's signature, so a look at the first 16 bytes would
    // accept it; the zeros after it are not a valid header. Its explicit length of 16 keeps the
    // NUL that belongs to the signature.
    struct Case {
        const char *what;
        std::string content;
        long want;
    } cases[] = {
        {"garbage", std::string(4096, 'x'), REGISTRY_ERROR_REGISTRY_CORRUPT},
        {"short garbage", "not a database", REGISTRY_ERROR_REGISTRY_CORRUPT},
        {"truncated header", std::string("SQLite format 3\0", 16) + std::string(100, '\0'),
         REGISTRY_ERROR_REGISTRY_CORRUPT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A connection left from the previous row could go on using the earlier file.
        reg_reset();
        fvtest::write_file(registry, c.content);
        reg_key *key = nullptr;
        EXPECT_EQ(reg_create_key("Software", &key, nullptr), c.want);
        EXPECT_EQ(key, nullptr);
        // Even opening the root has to read the file, so it fails in the same way.
        EXPECT_EQ(reg_open_key("", &key), c.want);
        EXPECT_EQ(reg_delete_key("Software"), c.want);
        EXPECT_EQ(fvtest::read_file(registry), c.content);
    }

    // A real SQLite database of someone else's.
    reg_reset();
    unlink(registry.c_str());
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(registry.c_str(), &other), SQLITE_OK);
    // SQLite itself opens this file without complaint, so the registry has to notice that the
    // tables are not its own.
    ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE photos(x); INSERT INTO photos VALUES(1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    std::string before = fvtest::read_file(registry);
    reg_key *key = nullptr;
    EXPECT_EQ(reg_create_key("Software", &key, nullptr), REGISTRY_ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(fvtest::read_file(registry), before);

    // A folder where the file should be, and a FIFO, which is never
    // opened for a read that would wait.
    reg_reset();
    unlink(registry.c_str());
    mkdir(registry.c_str(), 0700);
    // Something that is not a regular file counts as access denied, not as corrupt.
    EXPECT_EQ(reg_create_key("Software", &key, nullptr), REGISTRY_ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, nullptr);
    reg_reset();
    rmdir(registry.c_str());
    ASSERT_EQ(mkfifo(registry.c_str(), 0600), 0);
    EXPECT_EQ(reg_open_key("Software", &key), REGISTRY_ERROR_ACCESS_DENIED);
    EXPECT_EQ(key, nullptr);
    unlink(registry.c_str());
    reg_reset();
}

// Every name the registry takes, its enumeration hands out: longer ones
// are refused when they would be stored.
TEST_F(Registry, NamesBeyondTheLimitsAreRefusedWhenSet)
{
    reg_key *key = create("Software");
    const std::string longest(REGISTRY_MAX_VALUE_NAME, 'v');
    uint32_t one = 1;
    EXPECT_EQ(reg_set_value(key, longest.c_str(), REGISTRY_DWORD, &one, 4), REGISTRY_ERROR_SUCCESS);
    EXPECT_EQ(reg_set_value(key, (longest + "v").c_str(), REGISTRY_DWORD, &one, 4),
              REGISTRY_ERROR_INVALID_PARAMETER);
    // One byte more than the longest name holds its terminator, so a buffer of this size is enough
    // for any stored name.
    std::vector<char> name(REGISTRY_MAX_VALUE_NAME + 1);
    uint32_t len = static_cast<uint32_t>(name.size());
    EXPECT_EQ(reg_enum_value(key, 0, name.data(), &len, nullptr, nullptr, nullptr), REGISTRY_ERROR_SUCCESS);
    EXPECT_EQ(len, REGISTRY_MAX_VALUE_NAME);
    len = static_cast<uint32_t>(name.size());
    // The refused name was not stored in a shortened form either.
    EXPECT_EQ(reg_enum_value(key, 1, name.data(), &len, nullptr, nullptr, nullptr), REGISTRY_ERROR_NO_MORE_ITEMS);
    reg_close_key(key);

    // The limit applies to one segment, not to the whole path: with "Software\" in front the path
    // is longer than the limit and is still accepted.
    const std::string part(REGISTRY_MAX_KEY_NAME, 'k');
    reg_close_key(create(("Software\\" + part).c_str()));
    key = nullptr;
    EXPECT_EQ(reg_create_key(("Software\\" + part + "k").c_str(), &key, nullptr), REGISTRY_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(key, nullptr);
}

// Writers in several processes at once: every write lands.
TEST_F(Registry, ConcurrentProcessesLoseNoWrite)
{
    reg_close_key(create("Software\\Race"));
    // An open SQLite connection must not be carried across a fork, so the parent drops its own
    // first.
    reg_reset();
    const int procs = 4, writes = 100;
    std::vector<pid_t> pids;
    for (int p = 0; p < procs; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            reg_reset(); // never share the parent's connection
            int failed = 0;
            for (int i = 0; i < writes; i++) {
                reg_key *key = nullptr;
                char name[32];
                snprintf(name, sizeof(name), "p%d-%03d", p, i);
                // Names and numbers differ between all writers: process 2 in round 7 stores 2007
                // under "p2-007". Nobody overwrites another's value, so a lost write shows as a
                // missing name.
                uint32_t v = static_cast<uint32_t>(p * 1000 + i);
                // Errors are collected in a flag, because a failed expectation in the child would
                // not reach the parent's test result; the exit status does.
                failed |= reg_create_key("Software\\Race", &key, nullptr) != 0;
                failed |= reg_set_value(key, name, REGISTRY_DWORD, &v, 4) != 0;
                reg_close_key(key);
            }
            // Leaves at once, without running the parent's exit handlers or returning into the
            // test runner, which would then go on in two processes.
            _exit(failed);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    reg_key *key = nullptr;
    ASSERT_EQ(reg_open_key("Software\\Race", &key), 0);
    // Four processes with 100 writes each must leave 400 names.
    EXPECT_EQ(value_names(key).size(), static_cast<size_t>(procs * writes));
    for (int p = 0; p < procs; p++) {
        char name[32];
        // The last write of each process is checked by value as well, for example 3099 under
        // "p3-099".
        snprintf(name, sizeof(name), "p%d-%03d", p, writes - 1);
        uint32_t v = 0, size = 4;
        EXPECT_EQ(reg_query_value(key, name, nullptr, &v, &size), 0);
        EXPECT_EQ(v, static_cast<uint32_t>(p * 1000 + writes - 1));
    }
    reg_close_key(key);
}

} // namespace
