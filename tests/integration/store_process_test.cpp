// The store across processes: a process killed in the middle of a login
// cache update leaves a database that opens, with every value whole and the
// templates a prefix of the document's; the next update completes.
#include "tests/unit/connect/store/store_test.h"

#include "base/settings.h"
#include "platform/system/system.h"

#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace storetest;

namespace {

const int kGroups = 12, kPerGroup = 20;

struct Network {
    std::string name, data; // the value as it must read: "%08d" and the template
};

class StoreProcess : public Store {
protected:
    std::string doc;
    std::vector<Network> networks; // in document order

    void SetUp() override
    {
        Store::SetUp();
        // Templates long enough that a torn write could show, each its own.
        doc = "<net-footprint>";
        for (int g = 0; g < kGroups; g++) {
            const int32_t id = 100 + g;
            lookups.entries[id] = {"user" + std::to_string(id), "pass-" + std::string(40 + g, 'a' + g)};
            doc += "<net-group id=\"" + std::to_string(id) + "\">";
            for (int n = 0; n < kPerGroup; n++) {
                char name[16], id_text[16];
                snprintf(name, sizeof(name), "6e%04x", g * kPerGroup + n);
                snprintf(id_text, sizeof(id_text), "%08d", id);
                const std::string tmpl = std::string("T-") + name + "-" + std::string(300, 'a' + n % 26);
                doc += std::string("<network ssid=\"") + name + "\"><template>" + tmpl + "</template></network>";
                networks.push_back({name, id_text + tmpl});
            }
            doc += "</net-group>";
        }
        doc += "</net-footprint>";
    }

    const Bytes identity_key = kek(0x20, 32);

    int update()
    {
        return update_login_cache("id", identity_key.data(), doc.data(), static_cast<int>(doc.size()),
                                  table_lookup);
    }

    // start_update - a child process that runs the update and exits. No
    // registry connection may cross the fork: each process opens its own.
    pid_t start_update()
    {
        reg_reset();
        pid_t pid = fork();
        if (pid == 0)
            _exit(update() == 0 ? 0 : 1);
        return pid;
    }

    // stored - true when the template of network n is in the store, read by
    // this process's own connection.
    bool stored(size_t n)
    {
        reg_key *k = nullptr;
        uint32_t size = 0;
        bool found = reg_open_key(STORE_SCRIPTS_KEY, &k) == 0 &&
                     reg_query_value(k, networks[n].name.c_str(), nullptr, nullptr, &size) == 0;
        reg_close_key(k);
        return found;
    }

    // integrity - SQLite's own check of the file ("ok"); it also rolls back
    // what a killed writer left in its journal.
    std::string integrity()
    {
        sqlite3 *db = nullptr;
        std::string out = "(cannot open)";
        if (sqlite3_open_v2(registry.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return out;
    }

    // check_store - every stored value whole: the templates the first k of
    // the document's, the credentials those of the table.
    size_t check_store()
    {
        const std::vector<std::string> names = value_names(STORE_SCRIPTS_KEY);
        EXPECT_LE(names.size(), networks.size());
        for (size_t i = 0; i < names.size() && i < networks.size(); i++) {
            EXPECT_EQ(names[i], networks[i].name) << i;
            EXPECT_EQ(narrow(get_value(STORE_SCRIPTS_KEY, names[i])), networks[i].data + '\0') << i;
        }
        for (const std::string &name : value_names(STORE_CREDENTIALS_KEY)) {
            const int32_t id = std::stoi(name);
            auto it = lookups.entries.find(id);
            if (it == lookups.entries.end()) {
                ADD_FAILURE() << "credential " << name << " is none of the document's";
                continue;
            }
            EXPECT_EQ(credential(id), it->second.first + "|" + it->second.second) << name;
        }
        return names.size();
    }
};

TEST_F(StoreProcess, KilledInTheMiddleLeavesWholeValues)
{
    for (size_t kill_after : {size_t(1), size_t(7), size_t(60), size_t(150), networks.size() - 1}) {
        SCOPED_TRACE(kill_after);
        clear_scripts();
        pid_t pid = start_update();
        ASSERT_GT(pid, 0);

        // Kill it as soon as the kill_after-th template can be seen, most
        // likely while it writes the next one.
        int status = 0;
        bool exited = false;
        while (!stored(kill_after - 1)) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                break;
            }
            sched_yield();
        }
        if (!exited) {
            kill(pid, SIGKILL);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        reg_reset();

        EXPECT_EQ(integrity(), "ok");
        const size_t k = check_store();
        EXPECT_GE(k, kill_after);
        // It may have finished before the signal came.
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
    }

    // The store takes the next update whole.
    ASSERT_EQ(update(), 0);
    EXPECT_EQ(check_store(), networks.size());
    EXPECT_EQ(integrity(), "ok");
}

// A second process reads what the first stored, and a template found by
// the SSID in one process carries its credential id to the other.
TEST_F(StoreProcess, SecondProcessReadsWhatTheFirstStored)
{
    pid_t pid = start_update();
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    reg_reset();
    EXPECT_EQ(check_store(), networks.size());
    EXPECT_EQ(script(networks[25].name), "101:" + networks[25].data.substr(8));
    EXPECT_EQ(credential(101), "user101|pass-" + std::string(41, 'b'));
}

} // namespace
