// The installer hooks: the settings key across an upgrade and a removal,
// the program started after a clean installation, and results that no
// registry failure changes.
#include "tests/support/host_app.h"

#include "cabsetup/cabsetup.h"
#include "connect/crypto/crypto.h"
#include "platform/registry/registry.h"

#include <errno.h>
#include <functional>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>

using fvtest::World;

namespace {

#define HOTSPOT "Software\\Ferravel\\Hotspot"
#define CREDENTIALS "Software\\Ferravel\\Corvend\\Credentials"

// One value as the registry holds it.
typedef std::tuple<std::string, uint32_t, std::string> Value;

// The starts the execute seam was asked for, and what it answers.
struct Start {
    uint32_t flags;
    void *owner;
    bool verb, parameters, directory;
    std::string file;
    int32_t show;
};
std::vector<Start> starts;
int start_result;

int record_start(struct sys_shell_exec *info)
{
    starts.push_back({info->flags, info->owner, info->verb != nullptr,
                      info->parameters != nullptr, info->directory != nullptr, info->file,
                      info->show});
    return start_result;
}

class CabSetup : public World {
protected:
    void SetUp() override
    {
        World::SetUp();
        starts.clear();
        start_result = 0;
        sys_set_shell_execute(record_start);
    }
    void TearDown() override
    {
        sys_set_shell_execute(nullptr);
        World::TearDown();
    }

    void set(const char *path, const char *name, uint32_t type, const std::string &data)
    {
        reg_key *key = nullptr;
        ASSERT_EQ(reg_create_key(path, &key, nullptr), REGISTRY_ERROR_SUCCESS);
        ASSERT_EQ(reg_set_value(key, name, type, data.data(), static_cast<uint32_t>(data.size())),
                  REGISTRY_ERROR_SUCCESS);
        reg_close_key(key);
    }

    // The settings as the login library leaves them: its key-encryption
    // key, another value and a subkey of its own.
    void make_settings()
    {
        set(HOTSPOT, "key", REGISTRY_BINARY, std::string("0123456789abcdef\x01\x02", 18));
        set(HOTSPOT, "Other", REGISTRY_DWORD, std::string("\x07\0\0\0", 4));
        set(HOTSPOT "\\Sub", "x", REGISTRY_SZ, std::string("y\0\0\0", 4));
    }

    void set_mark(uint32_t v = 1)
    {
        set(HOTSPOT, "Upgrade", REGISTRY_DWORD, std::string(reinterpret_cast<char *>(&v), 4));
    }

    // values - every value of a key in the registry's order; empty when
    // the key is absent (exists tells which).
    std::vector<Value> values(const char *path, bool *exists = nullptr)
    {
        std::vector<Value> out;
        reg_key *key = nullptr;
        long err = reg_open_key(path, &key);
        if (exists)
            *exists = err == REGISTRY_ERROR_SUCCESS;
        for (uint32_t i = 0; err == REGISTRY_ERROR_SUCCESS; i++) {
            char name[256];
            uint8_t data[1024];
            uint32_t name_len = sizeof(name), data_len = sizeof(data), type = 0;
            if (reg_enum_value(key, i, name, &name_len, &type, data, &data_len) != 0)
                break;
            out.emplace_back(name, type, std::string(reinterpret_cast<char *>(data), data_len));
        }
        reg_close_key(key);
        return out;
    }

    bool exists(const char *path)
    {
        bool e = false;
        values(path, &e);
        return e;
    }

    // The installer's order for an upgrade, the earlier version removed
    // in the middle.
    int32_t upgrade(const char *install_dir)
    {
        EXPECT_EQ(Install_Init(nullptr, 1, 1, install_dir), CAB_INSTALL_INIT_CONTINUE);
        EXPECT_EQ(Uninstall_Init(nullptr, install_dir), CAB_UNINSTALL_INIT_CONTINUE);
        EXPECT_EQ(Uninstall_Exit(nullptr), CAB_UNINSTALL_EXIT_DONE);
        return Install_Exit(nullptr, install_dir, 0, 0, 0, 0, 0);
    }

    void remove()
    {
        EXPECT_EQ(Uninstall_Init(nullptr, "/opt/fm"), CAB_UNINSTALL_INIT_CONTINUE);
        EXPECT_EQ(Uninstall_Exit(nullptr), CAB_UNINSTALL_EXIT_DONE);
    }
};

const Value mark("Upgrade", REGISTRY_DWORD, std::string("\x01\0\0\0", 4));

TEST_F(CabSetup, InstallInitMarksOnlyAnUpgrade)
{
    struct Case {
        int32_t first_call, previously_installed;
        bool settings, stale_mark; // the registry before
        bool want_key, want_mark;
    } cases[] = {
        // An upgrade marks the key, making it when there is none.
        {1, 1, false, false, true, true},
        {1, 1, true, false, true, true},
        {1, 1, true, true, true, true},
        {-1, 7, true, false, true, true}, // any non-zero flag counts
        // A first installation leaves no mark and makes no key.
        {1, 0, false, false, false, false},
        {1, 0, true, false, true, false},
        // A mark left over is taken away on every other call.
        {1, 0, true, true, true, false},
        {0, 1, true, true, true, false},
        {0, 0, true, true, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first_call << "," << c.previously_installed
                                        << " settings " << c.settings << " mark "
                                        << c.stale_mark);
        reg_delete_key(HOTSPOT);
        if (c.settings)
            make_settings();
        if (c.stale_mark)
            set_mark(5);
        std::vector<Value> before = values(HOTSPOT);

        EXPECT_EQ(Install_Init(&starts, c.first_call, c.previously_installed, "/opt/fm"),
                  CAB_INSTALL_INIT_CONTINUE);

        bool key = false;
        std::vector<Value> after = values(HOTSPOT, &key);
        EXPECT_EQ(key, c.want_key);
        // Everything else is as it was; the mark is the DWORD 1, in the
        // place of the one it replaced.
        std::vector<Value> want;
        for (const auto &v : before)
            if (std::get<0>(v) != "Upgrade")
                want.push_back(v);
            else if (c.want_mark)
                want.push_back(mark);
        if (c.want_mark && !c.stale_mark)
            want.push_back(mark);
        EXPECT_EQ(after, want);
        EXPECT_TRUE(starts.empty());
    }
}

TEST_F(CabSetup, UpgradeKeepsTheSettingsAndTheCredentialStillDecrypts)
{
    make_settings();
    // A credential stored as the login library stores it: the password
    // padded to 8 bytes, wrapped under the first 16 bytes of "key".
    const uint8_t kek[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    uint8_t plain[8] = {'s', 'e', 'c', 'r', 'e', 't', 0, 0}, wrapped[16];
    ASSERT_EQ(key_wrap(kek, 1, plain, wrapped), 0);
    char *text = b64_encode(wrapped, sizeof(wrapped), nullptr);
    ASSERT_NE(text, nullptr);
    std::string stored = std::string("alice\x01") + text;
    fv_free(text);
    uint32_t len = 0;
    uint8_t *wide = reg_widen(stored.c_str(), &len);
    set(CREDENTIALS, "00000007", REGISTRY_SZ, std::string(reinterpret_cast<char *>(wide), len));
    fv_free(wide);
    std::vector<Value> settings = values(HOTSPOT), credentials = values(CREDENTIALS);

    EXPECT_EQ(upgrade("/opt/fm"), CAB_INSTALL_EXIT_DONE);

    // The mark is used up; the key, its values and its subkey are kept.
    EXPECT_EQ(values(HOTSPOT), settings);
    EXPECT_EQ(values(HOTSPOT "\\Sub").size(), 1u);
    ASSERT_EQ(values(CREDENTIALS), credentials);
    ASSERT_EQ(starts.size(), 1u);

    // What the login library reads now opens the stored password.
    reg_key *key = nullptr;
    uint8_t now_key[1024], *decoded = nullptr, out[8];
    uint32_t now_len = sizeof(now_key);
    size_t n = 0;
    ASSERT_EQ(reg_open_key(HOTSPOT, &key), 0);
    ASSERT_EQ(reg_query_value(key, "key", nullptr, now_key, &now_len), 0);
    reg_close_key(key);
    char *narrow = reg_narrow(std::get<2>(credentials[0]).data(),
                              static_cast<uint32_t>(std::get<2>(credentials[0]).size()));
    ASSERT_NE(narrow, nullptr);
    const char *sep = strchr(narrow, '\x01');
    ASSERT_NE(sep, nullptr);
    decoded = b64_decode(sep + 1, strlen(sep + 1), &n);
    fv_free(narrow);
    ASSERT_EQ(n, 16u);
    EXPECT_EQ(key_unwrap(now_key, 1, decoded, out), 0);
    fv_free(decoded);
    EXPECT_STREQ(reinterpret_cast<char *>(out), "secret");

    // A removal after it finds no mark and takes the whole key away.
    remove();
    EXPECT_FALSE(exists(HOTSPOT));
    EXPECT_FALSE(exists(HOTSPOT "\\Sub"));
}

TEST_F(CabSetup, RemovalDeletesTheKeyUnlessAnUpgradeMarkedIt)
{
    // Nothing there: nothing made, nothing deleted.
    remove();
    EXPECT_FALSE(exists(HOTSPOT));
    EXPECT_FALSE(exists("Software"));

    make_settings();
    std::vector<Value> settings = values(HOTSPOT);
    // A mark of any type or content counts, as the installer's own would.
    set(HOTSPOT, "upgrade", REGISTRY_SZ, std::string("1\0\0\0", 4));
    remove();
    EXPECT_EQ(values(HOTSPOT), settings);
    remove();
    EXPECT_FALSE(exists(HOTSPOT));
    EXPECT_TRUE(exists("Software\\Ferravel"));
}

TEST_F(CabSetup, InstallExitStartsTheProgramOfTheDirectory)
{
    int window = 0;
    EXPECT_EQ(Install_Exit(&window, "/opt/fm", 0, 0, 0, 0, 0), CAB_INSTALL_EXIT_DONE);
    ASSERT_EQ(starts.size(), 1u);
    const Start &s = starts[0];
    EXPECT_EQ(s.file, "/opt/fm/FerravelMobile.exe");
    EXPECT_EQ(s.owner, &window);
    EXPECT_EQ(s.show, SYS_SW_SHOW);
    EXPECT_EQ(s.flags, 0u);
    EXPECT_FALSE(s.verb || s.parameters || s.directory);

    // A failed start asks the installer to take the installation away.
    for (int err : {ENOENT, EACCES, ENOEXEC, ENOMEM}) {
        start_result = err;
        EXPECT_EQ(Install_Exit(nullptr, "/opt/fm", 0, 0, 0, 0, 0), CAB_INSTALL_EXIT_UNINSTALL);
    }
}

TEST_F(CabSetup, AnyFailedItemOrNoDirectoryStartsNothing)
{
    struct Case {
        const char *dir;
        uint16_t counts[5];
    } cases[] = {
        {"/opt/fm", {0, 1, 0, 0, 0}}, // one failed file
        {"/opt/fm", {1, 0, 0, 0, 0}},
        {"/opt/fm", {0, 0, 1, 0, 0}},
        {"/opt/fm", {0, 0, 0, 1, 0}},
        {"/opt/fm", {0, 0, 0, 0, 1}},
        {"/opt/fm", {0, 0, 0, 0, 65535}},
        {"/opt/fm", {2, 3, 4, 5, 6}},
        {nullptr, {0, 0, 0, 0, 0}},
        {"", {0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Install_Exit(nullptr, c.dir, c.counts[0], c.counts[1], c.counts[2], c.counts[3],
                               c.counts[4]),
                  CAB_INSTALL_EXIT_UNINSTALL);
    }
    EXPECT_TRUE(starts.empty());
}

TEST_F(CabSetup, TheProgramPathIsCutAt259Characters)
{
    const std::string tail = "/FerravelMobile.exe";
    // Directory lengths around the limit: the whole name just fits, one
    // byte short, only the separator, the directory alone, and more.
    for (size_t dir_len : {1u, 239u, 240u, 241u, 258u, 259u, 260u, 400u}) {
        starts.clear();
        std::string app(dir_len, 'd');
        app[0] = '/';
        EXPECT_EQ(Install_Exit(nullptr, app.c_str(), 0, 0, 0, 0, 0), CAB_INSTALL_EXIT_DONE);
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].file, (app + tail).substr(0, CAB_PATH_MAX)) << dir_len;
    }
}

// The real start: a path that just fits runs the program; one byte more
// cuts its name, and the program beside the cut name is never run.
TEST_F(CabSetup, ACutPathFailsToStartForReal)
{
    sys_set_shell_execute(nullptr);
    const size_t fits = CAB_PATH_MAX - strlen("/FerravelMobile.exe");
    for (size_t dir_len : {fits, fits + 1, fits + 10}) {
        ASSERT_LT(dir.size() + 1, dir_len);
        std::string app = dir + "/" + std::string(dir_len - dir.size() - 1, 'a');
        fvtest::install_host_app(app);
        int32_t r = Install_Exit(nullptr, app.c_str(), 0, 0, 0, 0, 0);
        if (dir_len == fits) {
            EXPECT_EQ(r, CAB_INSTALL_EXIT_DONE);
            // The only child of this test: its end means its record is written.
            int status = 0;
            ASSERT_GT(waitpid(-1, &status, 0), 0);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(fvtest::host_app_record(app)["argv"], app + "/FerravelMobile.exe");
        } else {
            EXPECT_EQ(r, CAB_INSTALL_EXIT_UNINSTALL) << dir_len;
            EXPECT_TRUE(fvtest::host_app_record(app).empty()) << dir_len;
        }
    }
}

// A registry that cannot be used changes no result, and an installation
// still starts its program.
TEST_F(CabSetup, RegistryFailuresLeaveTheNormalResults)
{
    mkdir((dir + "/state").c_str(), 0700);
    fvtest::write_file(dir + "/plain", "a file, not a folder");
    struct Case {
        const char *what;
        std::string registry, content;
    } cases[] = {
        {"not a database", registry, "this is not a database"},
        {"below a file", dir + "/plain/registry.db", ""},
        {"a folder", dir + "/state", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.content.empty())
            fvtest::write_file(c.registry, c.content);
        set_env("FV_REGISTRY", c.registry.c_str());
        reg_key *key = nullptr;
        ASSERT_NE(reg_create_key(HOTSPOT, &key, nullptr), REGISTRY_ERROR_SUCCESS);

        starts.clear();
        EXPECT_EQ(Install_Init(nullptr, 1, 1, "/opt/fm"), CAB_INSTALL_INIT_CONTINUE);
        EXPECT_EQ(Install_Init(nullptr, 1, 0, "/opt/fm"), CAB_INSTALL_INIT_CONTINUE);
        EXPECT_EQ(upgrade("/opt/fm"), CAB_INSTALL_EXIT_DONE);
        remove();
        EXPECT_EQ(starts.size(), 1u);
        if (!c.content.empty()) {
            EXPECT_EQ(fvtest::read_file(c.registry), c.content);
        }
    }
}

// Every allocation that fails, one at a time: the hooks still give their
// normal results and leave the registry either as it was or as the call
// leaves it; only the path buffer's failure makes Install_Exit give 1.
TEST_F(CabSetup, AllocationFailuresLeaveTheNormalResults)
{
    struct Case {
        const char *name;
        bool mark_before;
        std::function<int32_t()> run;
        int32_t result;
        bool mark_after; // the call's own outcome
        bool key_after;
    } cases[] = {
        {"upgrade Install_Init", false, [] { return Install_Init(nullptr, 1, 1, "/d"); }, 0, true,
         true},
        {"Install_Init", true, [] { return Install_Init(nullptr, 1, 0, "/d"); }, 0, false, true},
        {"marked Uninstall_Exit", true, [] { return Uninstall_Exit(nullptr); }, 0, false, true},
        {"Uninstall_Exit", false, [] { return Uninstall_Exit(nullptr); }, 0, false, false},
        {"Install_Exit", false, [] { return Install_Exit(nullptr, "/d", 0, 0, 0, 0, 0); }, 0,
         false, true},
    };
    for (const auto &c : cases) {
        for (long n = 1;; n++) {
            SCOPED_TRACE(testing::Message() << c.name << " failing allocation " << n);
            reg_delete_key(HOTSPOT);
            make_settings();
            if (c.mark_before)
                set_mark();
            std::vector<Value> before = values(HOTSPOT);
            starts.clear();

            fv_alloc_fail_after(n);
            int32_t r = c.run();
            bool reached = fv_alloc_fail_after(0) >= n;

            bool key = false;
            std::vector<Value> after = values(HOTSPOT, &key);
            bool mark_now = false;
            for (const auto &v : after)
                mark_now |= std::get<0>(v) == "Upgrade";
            bool as_before = key && after == before;
            bool as_done = key == c.key_after && mark_now == c.mark_after;
            EXPECT_TRUE(as_before || as_done);
            if (!reached) {
                EXPECT_EQ(r, c.result);
                EXPECT_TRUE(as_done);
                break;
            }
            if (strcmp(c.name, "Install_Exit") == 0) {
                EXPECT_EQ(r, CAB_INSTALL_EXIT_UNINSTALL);
                EXPECT_TRUE(starts.empty());
            } else {
                EXPECT_EQ(r, c.result);
            }
        }
    }
}

} // namespace
