// libAerol.so as a host loads it: it needs libDEZedarur.so for eprintf,
// and its exports drive the stand-in service through the shared library.
#include "tests/support/testutil.h"

#include "aerol/aerol.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

using fvtest::World;
using json = nlohmann::json;

namespace {

// load_in_child - whether a fresh process can dlopen the library; the
// loader's complaint in *why.
bool load_in_child(const std::string &path, std::string *why)
{
    // The pipe carries the loader's message out of the child, and the exit status carries the
    // result. Loading in a child keeps the library, and whatever it pulls in, out of the test
    // process.
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // RTLD_NOW binds every function while loading, so a symbol that cannot be found fails here
        // and not at its first call.
        void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char *e = dlerror();
            if (e && write(fds[1], e, strlen(e)) < 0)
                _exit(3);
        }
        // _exit leaves without running the exit handlers or flushing the stdio buffers that the
        // child inherited from the test process.
        _exit(lib ? 0 : 1);
    }
    // The parent must drop its own write end first: read reports the end of the pipe once no
    // writer is left, so the loop below would otherwise wait forever.
    close(fds[1]);
    char buf[1024];
    ssize_t n;
    // Reading to the end before waitpid means a child blocked on a full pipe cannot stall both
    // sides.
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        why->append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal, or one that could not write its message (status 3), counts as
    // not loaded too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class AerolLibrary : public World {};

TEST_F(AerolLibrary, DoesNotLoadWithoutDEZedarur)
{
    std::string why;
    // The library in its built place must load; that makes the folder the one difference when the
    // copy below fails.
    EXPECT_TRUE(load_in_child(LIBAEROL_PATH, &why)) << why;

    // A copy away from libDEZedarur.so: its eprintf cannot be bound.
    std::string copy = dir + "/alone/libAerol.so";
    mkdir((dir + "/alone").c_str(), 0700);
    fvtest::write_file(copy, fvtest::read_file(LIBAEROL_PATH));
    // load_in_child appends to the string, so text from the first load has to go.
    why.clear();
    EXPECT_FALSE(load_in_child(copy, &why));
    // The message must name the missing library, so a copy that failed for another reason does not
    // pass.
    EXPECT_NE(why.find("libDEZedarur.so"), std::string::npos) << why;
}

// F is the function pointer type the caller spells out, and nothing checks it against the library.
// A missing name is recorded as a failure and returned as null, because a function with a result
// cannot use the ASSERT macros.
template <class F> F sym(void *lib, const char *name)
{
    void *p = dlsym(lib, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}

TEST_F(AerolLibrary, ExportsDriveTheService)
{
    std::string world = dir + "/world.json";
    json w = {
        {"interfaces", {{{"guid", "{11111111-2222-3333-4444-555555555555}"}, {"capabilities", "0x206"}}}},
        {"associated", {{"ssid", "IEEE"}, {"bssid", "02:00:00:00:00:09"}}},
        {"access_points",
         {{{"ssid", "IEEE"}, {"bssid", "02:00:00:00:00:09"}, {"privacy", 1}, {"rssi", -33},
           {"ies", "30140100000fac040100000fac040100000fac020000"}}}},
    };
    fvtest::write_file(world, w.dump());
    set_env("FV_WZCSAPI", WZCSAPI_PATH);
    set_env("FV_WLAN_STATE", world.c_str());

    void *lib = dlopen(LIBAEROL_PATH, RTLD_NOW | RTLD_LOCAL);
    // A null handle must stop the test: glibc takes it as RTLD_DEFAULT, and dlsym would then
    // search the whole process.
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = sym<int (*)()>(lib, "AerolInit");
    auto deinit = sym<void (*)()>(lib, "AerolDeinit");
    auto to_key = sym<int (*)(WZC_WLAN_CONFIG *, const char *)>(lib, "AerolPasswordToKey");
    auto add = sym<int (*)(WZC_WLAN_CONFIG *, int)>(lib, "AerolNetworksAdd");
    auto list = sym<aerol_network *(*)(int *)>(lib, "AerolPreferredlistGet");
    auto scan = sym<aerol_network *(*)(int *)>(lib, "AerolScanListGet");
    auto current = sym<uint8_t *(*)(const uint16_t *, int *, uint8_t *)>(lib, "AerolNetworkGet");
    auto ndis = sym<char *(*)(int, int *, uint8_t *)>(lib, "NdisNetworkGet");
    auto del = sym<int (*)(const NDIS_802_11_SSID *, int)>(lib, "AerolNetworksDelete");
    auto disconnect = sym<int (*)(const uint8_t *, int)>(lib, "AerolNetworkDisconnect");
    auto release = sym<void (*)(void *)>(lib, "FreeMemory");
    // sym does not stop the test itself, so this line does, before a null pointer is called.
    ASSERT_FALSE(HasFailure());

    ASSERT_EQ(init(), 1);
    int count = 0;
    aerol_network *nets = scan(&count);
    ASSERT_NE(nets, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(nets[0].auth, AEROL_AUTH_WPA2_PSK);
    EXPECT_EQ(nets[0].wpa2_encr, AEROL_ENCR_CCMP);
    EXPECT_EQ(nets[0].rssi, -33);
    // The SSID is a block of its own, reached through the entry, so it is released before the
    // array.
    release(nets[0].ssid);
    release(nets);

    // A WPA2-PSK network keyed from its passphrase, as the service makes
    // the key: the 802.11i vector, and OpenSSL's PBKDF2.
    WZC_WLAN_CONFIG config;
    memset(&config, 0, sizeof(config));
    config.Ssid.SsidLength = 4;
    memcpy(config.Ssid.Ssid, "IEEE", 4);
    config.AuthenticationMode = NDIS_802_11_AUTH_WPA2_PSK;
    config.Privacy = NDIS_802_11_AES_ENABLED;
    ASSERT_EQ(to_key(&config, "password"), 1);
    uint8_t want[32];
    // The SSID is the salt: 8 and 4 are the lengths of "password" and "IEEE", with 4096 rounds
    // giving 32 bytes.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC("password", 8, reinterpret_cast<const uint8_t *>("IEEE"), 4, 4096,
                                EVP_sha1(), 32, want),
              1);
    // The library is compared with OpenSSL, and OpenSSL with the published value, so a wrong
    // argument on either side shows.
    EXPECT_EQ(fvtest::hex(config.KeyMaterial, 32), fvtest::hex(want, 32));
    EXPECT_EQ(fvtest::hex(want, 32), "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e");
    ASSERT_EQ(add(&config, 1), 1);

    nets = list(&count);
    ASSERT_NE(nets, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(nets[0].auth, AEROL_AUTH_WPA2_PSK);
    EXPECT_EQ(nets[0].encr, AEROL_ENCR_CCMP);
    EXPECT_EQ(nets[0].key_len, 32u);
    release(nets[0].ssid);
    release(nets[0].key);
    release(nets);

    int len = 0;
    uint8_t bssid[6];
    uint8_t *ssid = current(nullptr, &len, bssid);
    ASSERT_NE(ssid, nullptr);
    // This result is counted by len, while the text from NdisNetworkGet below is compared as a
    // terminated string.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ssid), static_cast<size_t>(len)), "IEEE");
    release(ssid);
    char *text = ndis(0, &len, bssid);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "IEEE");
    EXPECT_EQ(fvtest::hex(bssid, 6), "020000000009");
    release(text);

    EXPECT_EQ(disconnect(reinterpret_cast<const uint8_t *>("IEEE"), 4), 1);
    // Once disconnected there is no current network, so the reads of the SSID and BSSID had to
    // come before.
    EXPECT_EQ(current(nullptr, &len, bssid), nullptr);
    NDIS_802_11_SSID gone = {4, {'I', 'E', 'E', 'E'}};
    EXPECT_EQ(del(&gone, 1), 1);
    nets = list(&count);
    EXPECT_EQ(count, 0);
    release(nets);
    deinit();
    // Not unloaded: libDEZedarur.so, loaded with it, keeps its registry
    // connection for the process, as it does in a host.
}

} // namespace
