// The host program, its probes, the simulator and the run script under bad
// input: one table, each row the command, the message it must give on
// standard error, its exit status, and what it may print; after every row
// nothing stored has changed (every file of the test's folder, the
// registry among them, is as it was; the debug log is no stored state).
#include "tests/support/sim.h"
#include "tests/support/test_server.h"
#include "tests/support/testutil.h"

#include <dirent.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using fvtest::RunResult;

namespace {

// Snapshot - every file below a folder: its kind, size and bytes.
using Snapshot = std::map<std::string, std::string>;

void take(const std::string &path, const std::string &skip, Snapshot &out)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || path == skip)
        return;
    if (S_ISDIR(st.st_mode)) {
        out[path] = "dir " + std::to_string(st.st_mode & 07777);
        DIR *d = opendir(path.c_str());
        if (!d)
            return;
        std::vector<std::string> names;
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
        for (const auto &n : names)
            take(path + "/" + n, skip, out);
    } else if (S_ISREG(st.st_mode)) {
        out[path] = "file " + std::to_string(st.st_mode & 07777) + " " + fvtest::read_file(path);
    } else {
        out[path] = "other " + std::to_string(st.st_mode);
    }
}

class BadInput : public fvtest::World {
protected:
    void SetUp() override
    {
        World::SetUp();
        home = dir + "/home";
        mkdir(home.c_str(), 0700);
        // A device with its identity and the debug log on: every row acts
        // on a registry that holds something.
        ASSERT_EQ(fvc({FVCONNECT_PATH, "identity"}).status, 0);
        ASSERT_EQ(fvc({FVCONNECT_PATH, "registry", "set", "Software\\Ferravel\\Common", "fvdebug", "--dword",
                       "1"})
                      .status,
                  0);
        // The things a command may be pointed at.
        fifo = dir + "/fifo";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        fvtest::write_file(dir + "/damaged.db", std::string(4096, 'x'));
        fvtest::write_file(dir + "/page.html", "<title>t</title>");
        fvtest::write_file(dir + "/big.json", std::string((1 << 20) + 1, ' '));
        mkdir((dir + "/ro").c_str(), 0700);
        mkdir((dir + "/full").c_str(), 0700);
        fvtest::write_file(dir + "/ro/registry.db", fvtest::read_file(registry));
        // A server whose answers drive a terminal, and a body past the page.
        server.on("/esc", fvtest::redirect_reply(302, "/x\x1b[2Jy"));
        server.on("/big", fvtest::page_reply(std::string(200000, 'b')));
        server.on("/ok", fvtest::page_reply("ok"));
        ASSERT_TRUE(server.start());
    }
    void TearDown() override
    {
        server.stop();
        World::TearDown();
    }

    // fvc - a program with this world's registry, temp root and home.
    RunResult fvc(std::vector<std::string> argv, std::vector<std::string> env = {}, const std::string &in = "")
    {
        env.insert(env.begin(), {"FV_REGISTRY=" + registry, "FV_TEMP=" + temp_root, "HOME=" + home,
                                 "XDG_STATE_HOME="});
        return fvtest::run_program(argv, env, in);
    }

    // expand - the row's placeholders: $FVC, $PROBE, $SIM, $RUN, $DIR,
    // $REG, $URL (the server).
    std::string expand(std::string text) const
    {
        const std::pair<std::string, std::string> vars[] = {
            {"$FVC", FVCONNECT_PATH},      {"$PROBE", FVCONNECT_PROBE_PATH},
            {"$SIM", fvtest::sim_binary()}, {"$RUN", std::string(FV_SOURCE_DIR) + "/run"},
            {"$DIR", dir},                 {"$REG", registry},
            {"$URL", server.url("")},
        };
        for (const auto &[var, value] : vars)
            for (size_t at; (at = text.find(var)) != std::string::npos;)
                text.replace(at, var.size(), value);
        return text;
    }

    std::string home, fifo;
    fvtest::TestServer server;
};

// Wrappers of a row's command: its standard output a full disk; in a
// mount namespace of its own, with the folder ro read-only or a full file
// system at full.
const char *to_full_disk = "exec \"$0\" \"$@\" > /dev/full";
const char *read_only = "mount --bind \"$D/ro\" \"$D/ro\" && mount -o remount,bind,ro \"$D/ro\" && exec \"$0\" \"$@\"";
const char *disk_full = "mount -t tmpfs -o size=64k tmpfs \"$D/full\" && cp \"$D/ro/registry.db\" \"$D/full/\" && "
                        "{ cat /dev/zero > \"$D/full/fill\"; } 2>/dev/null; exec \"$0\" \"$@\"";

struct Row {
    std::vector<std::string> argv; // with placeholders
    int status;
    std::string err;               // all of standard error; "~..." a part of it
    std::string out = "";          // all of standard output; "~..." a part of it
    std::vector<std::string> env = {};
    const char *wrap = nullptr;    // a shell line the command runs in
    std::string in = "";           // standard input
    std::string log_has = "";      // the debug log holds this afterwards
    std::string log_lacks = "";    // and never this
};

bool matches(const std::string &got, const std::string &want)
{
    return want.size() && want[0] == '~' ? got.find(want.substr(1)) != std::string::npos : got == want;
}

TEST_F(BadInput, EveryRowFailsClearlyAndLeavesTheStoreAsItWas)
{
    const std::string stops = "; the command stops\n";
    // A setting's value as its message shows it: quoted, cut at 80.
    auto shown = [](const std::string &v) { return "\"" + (v.size() > 80 ? v.substr(0, 80) + "..." : v) + "\""; };
    const std::string long_path = "/" + std::string(4200, 'p');
    const std::string K = "Software\\Ferravel\\fvconnect";
    const std::string hex_8k(16384, 'a');
    const std::string page_of_stdin(131072, 'x');
    const Row rows[] = {
        // 1. Output that cannot be written is an error, the key not lost
        //    without a word.
        {{"$FVC", "keygen"}, 1, "fvconnect: cannot write output: No space left on device\n", "", {}, to_full_disk},
        {{"$FVC", "registry", "list", K}, 1, "fvconnect: cannot write output: No space left on device\n", "", {},
         to_full_disk},
        {{"$FVC", "--help"}, 1, "fvconnect: cannot write output: No space left on device\n", "", {}, to_full_disk},
        {{"$FVC", "page", "$DIR/page.html"}, 1, "fvconnect: cannot write output: No space left on device\n", "", {},
         to_full_disk},

        // 2. Settings checked when read: named, shown (cut, a password
        //    never), and every command stops on them.
        {{"$FVC", "registry", "set", "K", "n", "--dword", "1"}, 1,
         "fvconnect: setting FV_REGISTRY=" + shown(long_path) + " is longer than 4095 characters" + stops,
         "", {"FV_REGISTRY=" + long_path}},
        {{"$FVC", "registry", "get", K, "DeviceUUID"}, 1,
         "fvconnect: setting FV_REGISTRY=" + shown(dir) + " names a folder, not a registry file" + stops, "", {"FV_REGISTRY=$DIR"}},
        {{"$FVC", "registry", "get", K, "DeviceUUID"}, 1,
         "fvconnect: setting FV_REGISTRY=" + shown(dir + "/fifo") + " names no regular file" + stops, "", {"FV_REGISTRY=$DIR/fifo"}},
        {{"$FVC", "identity"}, 1,
         "fvconnect: setting FV_TEMP=" + shown(dir + "/page.html") + " names something that is not a folder" + stops, "",
         {"FV_TEMP=$DIR/page.html"}},
        {{"$FVC", "alive"}, 1, "fvconnect: setting FV_CA_BUNDLE=" + shown(dir + "/none.pem") + " names no file" + stops, "",
         {"FV_CA_BUNDLE=$DIR/none.pem"}},
        {{"$FVC", "fetch", "$URL/ok"}, 1, "fvconnect: setting FV_CA_BUNDLE=" + shown(dir + "/page.html") + " holds no PEM certificate" + stops,
         "", {"FV_CA_BUNDLE=$DIR/page.html"}},
        {{"$FVC", "fetch", "$URL/ok"}, 1,
         "fvconnect: setting FV_RESOLVE=\"portal.test:443\" is not a list of host:port:address entries" + stops, "",
         {"FV_RESOLVE=portal.test:443"}},
        {{"$FVC", "fetch", "$URL/ok"}, 1,
         "fvconnect: setting FV_CONNECT_TIMEOUT_MS=\"0\" is not a number of milliseconds from 1 to 2147483647" + stops,
         "", {"FV_CONNECT_TIMEOUT_MS=0"}},
        {{"$FVC", "keygen"}, 1, "fvconnect: setting FV_HTTP_PASSWORD (not shown) is too long" + stops, "",
         {"FV_HTTP_PASSWORD=" + std::string(300, 's')}},

        // 3. Numbers are decimal only; a BSSID is 12 hex digits, bare or
        //    in pairs; anything else is a usage error naming the format.
        {{"$FVC", "registry", "set", K, "n", "--dword", "0x10"}, 2,
         "fvconnect: --dword needs a decimal number from 0 to 4294967295, not '0x10'\n"},
        {{"$FVC", "registry", "set", K, "n", "--dword", " 1"}, 2,
         "fvconnect: --dword needs a decimal number from 0 to 4294967295, not ' 1'\n"},
        {{"$FVC", "cab", "install", "$DIR", "--failed-dirs", "0x1"}, 2,
         "fvconnect: cab install: --failed-dirs needs a decimal number from 0 to 65535, not '0x1'\n"},
        {{"$FVC", "alive", "--stage", "0x1"}, 2, "fvconnect: alive: --stage needs 0, 1, 2 or 3, not '0x1'\n"},
        {{"$FVC", "alive", "--bssid", "00:11:22:33:"}, 2,
         "fvconnect: alive: --bssid needs 12 hex digits, bare or in pairs with ':' or '-' (00:11:22:aa:bb:cc), not "
         "'00:11:22:33:'\n"},
        {{"$FVC", "alive", "--bssid", "x&a=0#y"}, 2, "~--bssid needs 12 hex digits"},
        {{"$FVC", "directory", "script", "--ssid", "a", "--bssid", "00:11-22:33:44:55"}, 2,
         "~directory: --bssid needs 12 hex digits"},
        {{"$FVC", "directory", "template", "--ssid", "a", "--credid", "0x10"}, 2,
         "fvconnect: directory: --credid needs a decimal number from -2147483648 to 2147483647, not '0x10'\n"},

        // 4. fetch: headers that would be dropped or would split, a failed
        //    fetch's status, server texts quoted, a body cut at the page.
        {{"$FVC", "fetch", "$URL/ok", "--header", "X-A: 1\r\nX-B: 2"}, 2,
         "fvconnect: fetch: a --header must not hold a line break (CR or LF)\n"},
        {{"$FVC", "fetch", "$URL/ok", "--header", "content-type: text/plain"}, 2,
         "fvconnect: fetch: a GET sends no Content-Type; --content-type goes with --post\n"},
        {{"$FVC", "fetch", "$URL/ok", "--post", "a=b", "--content-type", "text/plain\nX-A: 1"}, 2,
         "fvconnect: fetch: --content-type must not hold a line break (CR or LF)\n"},
        {{"$FVC", "fetch", "$URL/ok", "http://127.0.0.1:1/"}, 1, "",
         "result 0\nstatus 200\nurl $URL/ok\nlength 2\nresult 12029 cannot connect\nstatus 0\nlength 0\n"},
        {{"$FVC", "fetch", "$URL/esc"}, 0, "", "~\nlocation /x\\x1b[2Jy\n"},
        {{"$FVC", "fetch", "$URL/big"}, 0,
         "fvconnect: fetch: the body of $URL/big fills the page (131071 bytes); the device reads no more of it\n",
         "result 0\nstatus 200\nurl $URL/big\nlength 131071\n"},

        // 5. A URL's password never reaches the log.
        {{"$FVC", "fetch", "http://guest:s3cret-pw@127.0.0.1:1/"}, 1, "", "~result 12029 cannot connect\n", {}, nullptr,
         "", "http://guest:****@127.0.0.1:1/", "s3cret-pw"},

        // 6, 7. Failures in words; 2 is a usage error for every command,
        //    alive's failed fetch 3.
        {{"$FVC", "alive", "--stage", "4"}, 2, "fvconnect: alive: --stage needs 0, 1, 2 or 3, not '4'\n"},
        {{"$FVC", "alive"}, 3, "", "result -2\nerror\nfetch 12029 cannot connect\n", {"FV_ALIVE_HOST=127.0.0.1:1"}},
        {{"$FVC", "directory", "probe", "--ssid", "a"}, 1, "", "result -1\nreason no answer\n",
         {"FV_DNS_SERVERS=127.0.0.1:1"}, nullptr, "", "DNS query failed: "},
        {{"$FVC", "frobnicate"}, 2, "fvconnect: unknown command 'frobnicate' (see fvconnect --help)\n"},

        // 8. Registry errors name the file and the cause; names beyond the
        //    registry's limits are refused when set.
        {{"$FVC", "registry", "get", K, "DeviceUUID"}, 1,
         "fvconnect: registry get " + K + " DeviceUUID: $DIR/damaged.db: the registry file is not a registry "
         "database (1015)\n", "", {"FV_REGISTRY=$DIR/damaged.db"}},
        {{"$FVC", "registry", "set", K, std::string(16384, 'n'), "--dword", "1"}, 2,
         "fvconnect: registry set: a value name is at most 16383 characters, not 16384\n"},
        {{"$FVC", "registry", "set", K + "\\" + std::string(256, 'k'), "n", "--dword", "1"}, 2,
         "fvconnect: registry set: a key name (between \"\\\" signs) is at most 255 characters, not 256\n"},
        {{"$FVC", "registry", "set", K, "n", "--dword", "1"}, 1,
         "fvconnect: registry set " + K + " n: $DIR/ro/registry.db: read-only (the registry file cannot be written) "
         "(19)\n", "", {"FV_REGISTRY=$DIR/ro/registry.db"}, read_only},
        {{"$FVC", "registry", "get", "Software\\Ferravel\\Common", "fvdebug"}, 0, "", "1\n",
         {"FV_REGISTRY=$DIR/ro/registry.db"}, read_only},
        {{"$FVC", "identity"}, 0, "", "~registration 151\n", {"FV_REGISTRY=$DIR/ro/registry.db"}, read_only},
        {{"$FVC", "registry", "set", K, "big", "--binary", hex_8k}, 1,
         "fvconnect: registry set " + K + " big: $DIR/full/registry.db: no space left for the registry file (112)\n",
         "", {"FV_REGISTRY=$DIR/full/registry.db"}, disk_full},

        // 9. Files that are no regular files; "-" is standard input,
        //    bounded like a file.
        {{"$FVC", "page", "$DIR"}, 1, "fvconnect: page: cannot read $DIR: is a directory\n"},
        {{"$FVC", "page", "$DIR/fifo"}, 1, "fvconnect: page: cannot read $DIR/fifo: not a regular file\n"},
        {{"$FVC", "page", "/dev/zero"}, 1, "fvconnect: page: cannot read /dev/zero: not a regular file\n"},
        {{"$FVC", "login-cache", "$DIR/fifo"}, 1, "fvconnect: login-cache: cannot read $DIR/fifo: not a regular file\n"},
        {{"$FVC", "page", "-"}, 0,
         "fvconnect: page: - is longer than 131071 bytes; the device reads only the first 131071\n", "~title: none\n",
         {}, nullptr, page_of_stdin},

        // 10. The simulator: a regular scenario file of 1 MiB at most,
        //     every error naming its field, status 2.
        {{"$SIM", "--scenario", "$DIR/fifo", "--check"}, 2, "hotspot-sim: scenario: $DIR/fifo: not a regular file\n"},
        {{"$SIM", "--scenario", "/dev/zero", "--check"}, 2, "hotspot-sim: scenario: /dev/zero: not a regular file\n"},
        {{"$SIM", "--scenario", "$DIR", "--check"}, 2, "hotspot-sim: scenario: $DIR: is a directory\n"},
        {{"$SIM", "--scenario", "$DIR/big.json", "--check"}, 2, "hotspot-sim: scenario: $DIR/big.json: larger than 1 MiB\n"},

        // 11. The run script: usage errors for what it cannot take.
        {{"$RUN", "fuzz", "ten"}, 2, "~run: fuzz: 'ten' is neither a number of seconds (1 or more) nor a fuzz target"},
        {{"$RUN", "fuzz", "0"}, 2, "~run: fuzz: '0' is neither a number of seconds"},
        {{"$RUN", "fuzz", "5", "nosuch"}, 2, "~run: fuzz: no fuzz target 'nosuch'; targets: "},
        {{"$RUN", "sim"}, 2, "~run: sim: usage: ./run sim SCENARIO [-- COMMAND...]"},
        {{"$RUN", "sim", "nosuch", "--", "/bin/true"}, 2, "~run: sim: no scenario \"nosuch\"; scenarios: "},

        // 12. --anonymous is a value where it stands as one.
        {{"$FVC", "keygen", "--anonymous"}, 2, "fvconnect: usage: keygen\n"},
    };

    // Whether this machine lets a test make a mount namespace (the
    // read-only and full-disk rows need one).
    const bool namespaces = fvtest::run_program({"/usr/bin/unshare", "--user", "--map-root-user", "--mount",
                                                 "/bin/true"})
                                .status == 0;
    if (!namespaces)
        printf("bad input: no mount namespace here; the read-only and full-disk rows are skipped\n");

    // The scenario files the simulator rows read, in place.
    fvtest::write_file(dir + "/n.json", "{\"alive\": {\"status\": 1e400}}");
    for (const Row &row : rows) {
        std::vector<std::string> argv;
        for (const auto &a : row.argv)
            argv.push_back(expand(a));
        SCOPED_TRACE(argv[0].substr(argv[0].rfind('/') + 1) + " " + (argv.size() > 1 ? argv[1] : "") + " " +
                     (argv.size() > 2 ? argv[2].substr(0, 60) : ""));
        std::vector<std::string> env;
        for (const auto &e : row.env)
            env.push_back(expand(e));
        if (row.wrap) {
            if (row.wrap != to_full_disk && !namespaces)
                continue;
            std::vector<std::string> shell = {"/bin/sh", "-c", row.wrap};
            if (row.wrap != to_full_disk)
                shell.insert(shell.begin(), {"/usr/bin/unshare", "--user", "--map-root-user", "--mount"});
            argv.insert(argv.begin(), shell.begin(), shell.end());
            env.push_back("D=" + dir);
        }

        Snapshot before, after;
        take(dir, temp_root + "/Ferravel", before);
        const std::string log_before = debug_log();
        RunResult r = fvc(argv, env, row.in);
        take(dir, temp_root + "/Ferravel", after);

        EXPECT_EQ(r.status, row.status) << r.err;
        EXPECT_TRUE(matches(r.err, expand(row.err))) << r.err;
        EXPECT_TRUE(matches(r.out, expand(row.out))) << r.out.substr(0, 2000);
        EXPECT_TRUE(before == after) << "something stored changed";
        const std::string log = debug_log().substr(log_before.size());
        if (!row.log_has.empty()) {
            EXPECT_NE(log.find(row.log_has), std::string::npos) << log;
        }
        if (!row.log_lacks.empty()) {
            EXPECT_EQ(log.find(row.log_lacks), std::string::npos) << log;
        }
    }

    // A number the JSON reader cannot hold is named by its field.
    RunResult r = fvc({fvtest::sim_binary(), "--scenario", dir + "/n.json", "--check"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "hotspot-sim: scenario: alive.status: number overflow parsing '1e400' (out of range)\n");
}

} // namespace
