// The service requests against the simulated service: what each sends,
// byte for byte, how each reads the answer, and a portal in the way. The
// simulator checks every signature with OpenSSL.
#include "tests/integration/sim_fixture.h"
#include "tests/support/sim.h"
#include "tests/support/testutil.h"

#include "base/hex.h"
#include "connect/core/session.h"
#include "connect/directory/directory.h"
#include "connect/log/log.h"
#include "connect/service/service.h"
#include "platform/system/system.h"

#include <string.h>

#include <algorithm>
#include <functional>

using fvtest::Sim;
using fvtest::SimRequest;
using fvtest::SimService;

namespace {

const char kKey[] = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";

// scenario - an open world whose directory lists this device (so the
// service knows its key), with the service section given.
std::string scenario(const std::string &service, const std::string &portal = R"({"kind": "open"})")
{
    return std::string(R"({"portal": )") + portal + R"(, "service": )" + service +
           R"(, "directory": {"devices": [{"uuid": ")" + fvtest::sim_device_uuid + R"(", "key": ")" +
           kKey + R"("}]}})";
}

// form_value - the decoded value of the msg field of a form body, as the
// service reads it.
std::string msg_of(const std::string &body)
{
    std::string out;
    if (body.compare(0, 4, "msg=") != 0)
        return "(no msg=)";
    for (size_t i = 4; i < body.size(); i++) {
        if (body[i] == '+')
            out += ' ';
        else if (body[i] == '%' && i + 2 < body.size()) {
            out += static_cast<char>(std::stoi(body.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += body[i];
    }
    return out;
}

class Service : public fvtest::SimSession {
protected:
    // set_network - what a login leaves in the record.
    void set_network(const std::string &ssid, const char *bssid, uint32_t stamp, int stage)
    {
        struct fv_service *svc = &s->service;
        fv_free(svc->ssid);
        fv_free(svc->bssid);
        svc->ssid = static_cast<uint8_t *>(fv_malloc(ssid.size() + 1));
        memcpy(svc->ssid, ssid.data(), ssid.size());
        svc->ssid_len = static_cast<uint32_t>(ssid.size());
        hex_encode(svc->ssid, ssid.size(), svc->ssid_hex);
        svc->bssid = bssid ? fv_strdup(bssid) : nullptr;
        svc->attempt_stamp = stamp;
        svc->alive_stage = stage;
    }
    std::string signature() const { return s->service.signature; }
    std::vector<SimRequest> seen() { return sim.requests(); }
};

TEST_F(Service, RegistrationSendsTheDocumentAndReadsTheAnswer)
{
    start(scenario(R"({"register": {"result": "OK"}})"), true);
    s->device.device_type[0] = 0x11;
    s->device.device_type[3] = 0xfeedf00d;
    const std::string head = std::string("<register><uuid>") + fvtest::sim_device_uuid + "</uuid><key>" +
                             kKey + "\n</key><type>00000011000000000000000" "0feedf00d</type>";

    // No elements, no properties; OK without a message: 150 and none.
    char *message = reinterpret_cast<char *>(1), *url = reinterpret_cast<char *>(1);
    EXPECT_EQ(DEZedarurRegisterUrl(s, &message, &url), REG_OK);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(url, nullptr);
    std::vector<SimRequest> r = seen();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].method, "POST");
    EXPECT_EQ(r[0].url, "https://service.fv.test/register");
    EXPECT_EQ(r[0].header("Content-Type").value_or(""), "application/x-www-form-urlencoded");
    EXPECT_EQ(msg_of(r[0].body), head + "</register>");

    // Elements newest first, a replaced one in its place, properties last;
    // "&" goes as "&amp;", escaped for the body as %26amp%3B.
    ASSERT_EQ(DEZedarurSetLocale(s, "en_GB"), 0);
    ASSERT_EQ(DEZedarurSetDevicename(s, "kit"), 0);
    ASSERT_EQ(DEZedarurSetLocale(s, "fr_FR"), 0);
    ASSERT_EQ(DEZedarurSetRegistrationElement(s, "carrier", "A&B"), 0);
    ASSERT_EQ(DEZedarurSetModel(s, "M1"), 0);
    sim.reset();
    EXPECT_EQ(DEZedarurRegister(s, &message), REG_OK);
    r = seen();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(msg_of(r[0].body), head +
                                     "<carrier>A&amp;B</carrier><devicename>kit</devicename>"
                                     "<locale>fr_FR</locale><properties><model>M1</model></properties>"
                                     "</register>");
    EXPECT_NE(r[0].body.find("%3Ccarrier%3EA%26amp%3BB%3C%2Fcarrier%3E"), std::string::npos) << r[0].body;

    // Unregistered: the document still carries the device's UUID and key,
    // while the request itself goes as the anonymous device.
    ASSERT_EQ(DEZedarurSetRegistration(s, REG_UNREGISTERED), 0);
    sim.reset();
    EXPECT_EQ(DEZedarurRegister(s, &message), REG_OK);
    r = seen();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(msg_of(r[0].body).substr(0, head.size()), head);
    EXPECT_NE(r[0].header("User-Agent").value_or("").find(FV_ANONYMOUS_UUID), std::string::npos);

    SimService kept = sim.service();
    ASSERT_EQ(kept.registrations.size(), 3u);
    EXPECT_EQ(kept.registrations[1].uuid, fvtest::sim_device_uuid);
    EXPECT_EQ(kept.registrations[1].key, kKey);
    EXPECT_EQ(kept.registrations[1].properties, (SimService::Pairs{{"model", "M1"}}));

    // No place for the message: nothing is sent.
    sim.reset();
    EXPECT_EQ(DEZedarurRegister(s, nullptr), 255);
    EXPECT_TRUE(seen().empty());
    EXPECT_NE(debug_log().find("NULL Parameter(s) found, handle(0x"), std::string::npos);
}

TEST_F(Service, RegistrationResultsAsTheServiceAnswers)
{
    struct Case {
        const char *answer;
        int code;
        const char *message, *url;
    } cases[] = {
        {R"({"result": "PENDING", "message": "Soon & later", "url": "https://fv.test/why?a=1&b=2"})",
         REG_PENDING, "Soon & later", "https://fv.test/why?a=1&b=2"},
        {R"({"result": "ERROR", "message": "No"})", REG_ERROR, "No", nullptr},
        // An answer of no known result drops what it held.
        {R"({"body": "<result code='MAYBE'><message>m</message><url>u</url></result>"})", 255, nullptr,
         nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        start(scenario(std::string(R"({"register": )") + c.answer + "}"), true);
        char *message = nullptr, *url = nullptr;
        EXPECT_EQ(DEZedarurRegisterUrl(s, &message, &url), c.code);
        EXPECT_STREQ(message, c.message);
        EXPECT_STREQ(url, c.url);
        Free(message);
        Free(url);
    }
    EXPECT_NE(debug_log().find("Registration message: 'm'\n"), std::string::npos);
}

TEST_F(Service, NotifyAndMessagesCarryTheNetworkAndTheSignature)
{
    start(scenario(R"({"notify": {"flags": ["registration", "profile"]},
                       "message": "Hello <you> & all", "url_message": "https://fv.test/m?a=1&b=2"})"),
          true);
    // Before any login: empty s and b, q=0, a=0.
    EXPECT_EQ(DEZedarurNotifications(s), FV_NOTICE_REGISTRATION | FV_NOTICE_PROFILE);
    char *text = DEZedarurMessage(s);
    EXPECT_STREQ(text, "Hello <you> & all");
    Free(text);
    text = DEZedarurUrlMessage(s);
    EXPECT_STREQ(text, "https://fv.test/m?a=1&b=2");
    Free(text);
    std::vector<SimRequest> r = seen();
    ASSERT_EQ(r.size(), 3u);
    const std::string q = "?sig=" + signature() + "&s=&b=&q=0&a=0";
    EXPECT_EQ(r[0].url, "https://service.fv.test/notify" + q);
    EXPECT_EQ(r[1].url, "https://service.fv.test/message" + q);
    EXPECT_EQ(r[2].url, "https://service.fv.test/url_message" + q);
    for (const auto &req : r) {
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.header("X-FV-FVNET").value_or(""), "YES");
        EXPECT_EQ(req.status, 200) << req.answer;
    }

    // After a login: the network as it was left, and the log parameter
    // while the core log holds an SSID.
    set_network("Cafe", "00:11:22:33:44:55", 4294967295u, 2);
    config_apply("<log><id>1</id><status>1</status></log>", 39);
    corelog_record_ssid(reinterpret_cast<const uint8_t *>("\x01\xff"), 2);
    sim.reset();
    EXPECT_EQ(DEZedarurNotifications(s), 3);
    text = DEZedarurMessage(s);
    Free(text);
    r = seen();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].target, "/notify?sig=" + signature() + "&s=43616665&b=00:11:22:33:44:55&q=4294967295&a=2&l=1s01ff");
    EXPECT_EQ(r[1].target, "/message?sig=" + signature() + "&s=43616665&b=00:11:22:33:44:55&q=4294967295&a=2");
    EXPECT_TRUE(sim.service().rejected.empty());
    EXPECT_NE(debug_log().find("] need profile sync\n"), std::string::npos);
}

TEST_F(Service, NotifyLogFlagUntilTheLogCame)
{
    start(scenario(R"({"notify": {"flags": ["ads", "footprint"], "log": true}})"), true);
    config_apply("<log><id>1</id><status>1</status></log>", 39);
    EXPECT_EQ(DEZedarurNotifications(s), FV_NOTICE_ADS | FV_NOTICE_FOOTPRINT | FV_NOTICE_LOG);
    eprintf("a line for the service\n");
    EXPECT_EQ(DEZedarurCoreLogUpload(s), 0);
    EXPECT_EQ(DEZedarurNotifications(s), 384);
    SimService kept = sim.service();
    ASSERT_EQ(kept.logs.size(), 1u);
    EXPECT_EQ(kept.logs[0].first, fvtest::sim_device_uuid);
    EXPECT_NE(kept.logs[0].second.find("] a line for the service\n"), std::string::npos);
}

TEST_F(Service, AnswersThatAreNotTheService)
{
    // A portal that intercepts HTTPS too: every signed GET fails on its
    // redirect, whatever the portal's page holds.
    start(scenario("{}", R"({"kind": "redirect", "intercept_https": true,
                              "login_page": "<message><text>portal</text><url>u</url><content>AQID</content></message><notify/>"})"),
          true);
    int length = 5;
    EXPECT_EQ(DEZedarurNotifications(s), -1);
    EXPECT_EQ(DEZedarurMessage(s), nullptr);
    EXPECT_EQ(DEZedarurUrlMessage(s), nullptr);
    EXPECT_EQ(DEZedarurGetData(s, "item", &length), nullptr);
    EXPECT_EQ(length, 0);
    std::string log = debug_log();
    size_t redirected = 0;
    for (size_t at = 0; (at = log.find("Apparently redirected to http://portal.hotspot.test/login\n", at)) !=
                        std::string::npos;
         at++)
        redirected++;
    EXPECT_EQ(redirected, 4u);
    for (const auto &req : seen())
        EXPECT_TRUE(req.answer.rfind("portal:", 0) == 0) << req.url << ": " << req.answer;

    // Nothing listening: a transport failure, in words of its number.
    sim.stop();
    EXPECT_EQ(DEZedarurNotifications(s), -1);
    EXPECT_NE(debug_log().find("Fetch failed: "), std::string::npos);
}

TEST_F(Service, DataItemsRoundTrip)
{
    start(scenario(R"({"put_message": "kept & safe"})"), true);
    struct Case {
        const char *name;
        std::string data;
        size_t content_lines;
    } cases[] = {
        {"empty", "", 0},
        {"fifty-five", std::string(55, '\x5a'), 2},
        {"bin", std::string("\0\x01\xff\n\r", 5), 1},
        // The name goes into the document and the URL unchanged.
        {"a&b", "amp", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim.reset();
        char *message = nullptr;
        EXPECT_EQ(DEZedarurPutData(s, c.name, reinterpret_cast<const uint8_t *>(c.data.data()),
                                   static_cast<int>(c.data.size()), &message),
                  0);
        EXPECT_STREQ(message, "kept & safe");
        Free(message);
        int length = -1;
        uint8_t *got = DEZedarurGetData(s, c.name, &length);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(got), static_cast<size_t>(length)), c.data);
        Free(got);

        std::vector<SimRequest> r = seen();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].url, "https://service.fv.test/put?sig=" + signature());
        const std::string doc = msg_of(r[0].body);
        const std::string prefix = std::string("<data name=\"") + c.name + "\"><length>" +
                                   std::to_string(c.data.size()) + "</length><content>";
        EXPECT_EQ(doc.substr(0, prefix.size()), prefix);
        EXPECT_EQ(doc.substr(doc.size() - 17), "</content></data>");
        EXPECT_EQ(static_cast<size_t>(std::count(doc.begin(), doc.end(), '\n')), c.content_lines);
        EXPECT_EQ(r[1].url, std::string("https://service.fv.test/get?name=") + c.name + "&sig=" + signature());
    }
    // The debug log shows each document with its content left empty.
    EXPECT_NE(debug_log().find("Putdata: <data name=\"fifty-five\"><length>55</length><content></content></data>\n"),
              std::string::npos);
    EXPECT_EQ(debug_log().find("WlpaWlpa"), std::string::npos);

    // An item the service does not hold, a name too long for the URL.
    int length = 3;
    EXPECT_EQ(DEZedarurGetData(s, "missing", &length), nullptr);
    EXPECT_EQ(length, 0);
    sim.reset();
    EXPECT_EQ(DEZedarurGetData(s, std::string(100, 'n').c_str(), &length), nullptr);
    EXPECT_TRUE(seen().empty());
}

TEST_F(Service, PostLoginUploadsWhatTheUserAllowed)
{
    start(scenario("{}"), true);
    const std::string item = std::string(CREDENTIAL_ITEM);
    auto uploaded = [&]() {
        auto kept = sim.service().items;
        auto device = kept.find(fvtest::sim_device_uuid);
        if (device == kept.end() || !device->second.count(item))
            return std::string("(none)");
        return device->second[item];
    };

    // Nothing allowed, nothing to send, or the anonymous identity: 0 and
    // no request.
    set_network("Cafe", "00:11:22:33:44:55", 7, 2);
    struct Case {
        const char *user, *password;
        int upload, state;
    } nothing[] = {{"guest", "pw", 0, REG_OK}, {nullptr, nullptr, 1, REG_OK}, {"guest", "pw", 1, REG_UNREGISTERED}};
    for (const auto &c : nothing) {
        ASSERT_EQ(DEZedarurSetRegistration(s, c.state), 0);
        ASSERT_EQ(DEZedarurSetCredential(s, c.user, c.password, c.upload), 0);
        EXPECT_EQ(DEZedarurPostLogin(s), 0);
    }
    ASSERT_EQ(DEZedarurSetRegistration(s, REG_OK), 0);
    EXPECT_TRUE(seen().empty());

    // Only a password: no username element; the log shows the profile
    // without the password.
    ASSERT_EQ(DEZedarurSetCredential(s, nullptr, "s3cr&t", 1), 0);
    EXPECT_EQ(DEZedarurPostLogin(s), 0);
    EXPECT_EQ(uploaded(), "<profile><network><ssid>43616665</ssid><password>s3cr&amp;t</password></network></profile>");
    EXPECT_NE(debug_log().find("Credential upload: '<profile><network><ssid>43616665</ssid></network></profile>'\n"),
              std::string::npos);
    EXPECT_EQ(debug_log().find("s3cr"), std::string::npos);

    // A profile over 511 characters: -1 and nothing sent.
    sim.reset();
    ASSERT_EQ(DEZedarurSetCredential(s, std::string(500, 'u').c_str(), "pw", 1), 0);
    EXPECT_EQ(DEZedarurPostLogin(s), -1);
    EXPECT_TRUE(seen().empty());
    EXPECT_NE(debug_log().find("credential upload failed.\n"), std::string::npos);

    // No network of a login: -1 without a word.
    fv_free(s->service.ssid);
    s->service.ssid = nullptr;
    s->service.ssid_len = 0;
    ASSERT_EQ(DEZedarurSetCredential(s, "guest", "pw", 1), 0);
    EXPECT_EQ(DEZedarurPostLogin(s), -1);
    EXPECT_TRUE(seen().empty());

    // A failed POST is still a sent upload.
    set_network("Cafe", nullptr, 7, 2);
    sim.stop();
    EXPECT_EQ(DEZedarurPostLogin(s), 0);
}

TEST_F(Service, NotifyAnswersFromTheService)
{
    struct Case {
        const char *notify; /* the scenario's notify section */
        int flags;
    } cases[] = {
        {"{}", 0},
        {R"({"flags": ["registration", "profile"]})", 3},
        {R"({"flags": ["ads", "footprint"]})", 384},
        {R"({"body": "<notify><log>0</log></notify>"})", 0},
        {R"({"body": "<notify><log> 1</log></notify>"})", 0},
        {R"({"body": "<notify><log>1</log></notify>"})", FV_NOTICE_LOG},
        {R"({"body": "<?xml version=\"1.0\"?><notify><registration/></notify>"})", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.notify);
        start(scenario(std::string(R"({"notify": )") + c.notify + "}"), true);
        EXPECT_EQ(DEZedarurNotifications(s), c.flags);
    }
    EXPECT_NE(debug_log().find("Not a notify tag\n"), std::string::npos);
}

TEST_F(Service, RequestsUnderMemoryShortage)
{
    // Each request through every allocation that can fail: a failure
    // gives the request's failure, nothing leaks (the sanitizer build
    // checks), and the session works afterwards.
    start(scenario(R"({"message": "hi", "notify": {"flags": ["profile"]}})"), true);
    set_network("Cafe", "00:11:22:33:44:55", 7, 2);
    ASSERT_EQ(DEZedarurSetLocale(s, "en"), 0);
    ASSERT_EQ(DEZedarurSetCredential(s, "guest", "pw&", 1), 0);
    const uint8_t item[] = {1, 2, 3};
    struct Request {
        const char *name;
        std::function<bool()> run; /* true: it went through */
    } requests[] = {
        {"register",
         [&] {
             char *m = nullptr;
             int r = DEZedarurRegister(s, &m);
             bool ok = r == REG_OK && m == nullptr;
             EXPECT_TRUE(ok || (r == 255 && !m));
             return ok;
         }},
        {"notify", [&] { return DEZedarurNotifications(s) == FV_NOTICE_PROFILE; }},
        {"message",
         [&] {
             char *t = DEZedarurMessage(s);
             bool ok = t && strcmp(t, "hi") == 0;
             Free(t);
             return ok;
         }},
        {"put",
         [&] {
             char *m = nullptr;
             int r = DEZedarurPutData(s, "item", item, 3, &m);
             bool ok = r == 0 && m && strcmp(m, "stored") == 0;
             Free(m);
             return ok;
         }},
        {"get",
         [&] {
             int n = 0;
             uint8_t *d = DEZedarurGetData(s, "item", &n);
             bool ok = d && n == 3 && memcmp(d, item, 3) == 0;
             EXPECT_TRUE(d || n == 0);
             Free(d);
             return ok;
         }},
        {"post-login",
         [&] {
             sim.reset();
             int r = DEZedarurPostLogin(s);
             return r == 0 && !seen().empty();
         }},
    };
    for (const auto &req : requests) {
        SCOPED_TRACE(req.name);
        for (long n = 1;; n++) {
            fv_alloc_fail_after(n);
            bool ok = req.run();
            fv_alloc_fail_after(0);
            if (ok)
                break;
            ASSERT_LT(n, 200);
        }
        EXPECT_TRUE(req.run());
    }
}

TEST_F(Service, SignaturesTheServiceTurnsDown)
{
    // The service does not know this device yet: its signed requests are
    // refused and kept, the registration is not signed and goes through,
    // and from then on the device's signature verifies.
    start(R"({"portal": {"kind": "open"}, "service": {"message": "hi"}})", true);
    EXPECT_EQ(DEZedarurNotifications(s), -1);
    EXPECT_EQ(DEZedarurMessage(s), nullptr);
    SimService kept = sim.service();
    ASSERT_EQ(kept.rejected.size(), 2u);
    EXPECT_EQ(kept.rejected[0].request, "notify");
    EXPECT_EQ(kept.rejected[0].identity, fvtest::sim_device_uuid);
    EXPECT_NE(kept.rejected[0].why.find("is not known here"), std::string::npos);
    EXPECT_EQ(seen()[0].status, 403);

    char *message = nullptr;
    EXPECT_EQ(DEZedarurRegister(s, &message), REG_OK);
    char *text = DEZedarurMessage(s);
    EXPECT_STREQ(text, "hi");
    Free(text);

    // A key the service was not told of signs wrongly.
    ASSERT_EQ(DEZedarurUpdateKey(s, "AQECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="), 0);
    text = DEZedarurMessage(s); // the first half of the key does not sign
    EXPECT_STREQ(text, "hi");
    Free(text);
    ASSERT_EQ(DEZedarurUpdateKey(s, "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHiA="), 0);
    EXPECT_EQ(DEZedarurMessage(s), nullptr);
    kept = sim.service();
    ASSERT_EQ(kept.rejected.size(), 3u);
    EXPECT_EQ(kept.rejected[2].request, "message");
    EXPECT_NE(kept.rejected[2].why.find("is not the signature of"), std::string::npos);
}

} // namespace

namespace {

// A device's life with the service, through the exports alone: a new key
// and UUID, registration, notices, the log the service asks for, and the
// switch to the anonymous identity and back. The simulator checks every
// signature, and its directory learns the device's key on registration.
class Lifecycle : public fvtest::World {
protected:
    Sim sim;
    fv_session *s = nullptr;
    void TearDown() override
    {
        DEZedarurDeinit(s);
        config_apply(nullptr, 0);
        sim.stop();
        World::TearDown();
    }
};

TEST_F(Lifecycle, KeygenRegisterNoticesLogAndIdentities)
{
    const std::string path = dir + "/scenario.json";
    fvtest::write_file(path, R"({"portal": {"kind": "open"},
        "service": {"register": {"result": "OK", "message": "Welcome"},
                    "notify": {"flags": ["profile"], "log": true}},
        "directory": {"networks": [{"ssid": "CafeNet", "script": "username=guest"}]}})");
    sim.start(path);
    for (const auto &[name, value] : sim.env())
        set_env(name.c_str(), value.c_str());
    enable_debug_log();

    static const uint8_t type[16] = {7};
    const char on[] = "<log><id>1</id><status>1</status></log>";
    char *key = DEZedarurKeygen(), *uuid = fv_uuid_gen();
    ASSERT_TRUE(key && uuid);
    s = DEZedarurInit("Linux", uuid, key, type, on, sizeof(on) - 1);
    ASSERT_NE(s, nullptr);
    const std::string device = uuid, device_key = std::string(key, 44);
    Free(key);
    Free(uuid);

    // Unknown to the service: its signature is turned down.
    EXPECT_EQ(DEZedarurNotifications(s), -1);
    char *message = nullptr;
    EXPECT_EQ(DEZedarurRegister(s, &message), REG_OK);
    EXPECT_STREQ(message, "Welcome");
    Free(message);
    ASSERT_EQ(DEZedarurSetRegistration(s, REG_OK), 0);
    EXPECT_EQ(DEZedarurNotifications(s), FV_NOTICE_PROFILE | FV_NOTICE_LOG);

    // The directory knows the device now.
    char *script = dns_script_lookup(s->service.active_uuid, reinterpret_cast<const uint8_t *>("CafeNet"), 7,
                                     nullptr, 1, s->service.active_key);
    EXPECT_STREQ(script, "username=guest");
    fv_free(script);

    // The log flag: the core log goes up and the service holds its text.
    EXPECT_EQ(DEZedarurCoreLogUpload(s), 0);
    SimService kept = sim.service();
    ASSERT_EQ(kept.logs.size(), 1u);
    EXPECT_EQ(kept.logs[0].first, device);
    EXPECT_NE(kept.logs[0].second.find("] Registration URL:  https://service.fv.test/register\n"),
              std::string::npos);
    EXPECT_NE(kept.logs[0].second.find("] need profile sync\n"), std::string::npos);
    EXPECT_EQ(DEZedarurNotifications(s), FV_NOTICE_PROFILE);
    ASSERT_EQ(kept.registrations.size(), 1u);
    EXPECT_EQ(kept.registrations[0].key, device_key);
    EXPECT_EQ(kept.registrations[0].type, "00000007000000000000000000000000"); // words of the host's order

    // Anonymous and back: each request signed by the identity in use.
    ASSERT_EQ(DEZedarurSetRegistration(s, REG_UNREGISTERED), 0);
    EXPECT_EQ(DEZedarurNotifications(s), FV_NOTICE_PROFILE | FV_NOTICE_LOG);
    ASSERT_EQ(DEZedarurSetRegistration(s, REG_OK), 0);
    EXPECT_EQ(DEZedarurNotifications(s), FV_NOTICE_PROFILE);

    kept = sim.service();
    ASSERT_EQ(kept.rejected.size(), 1u);
    EXPECT_EQ(kept.rejected[0].identity, device);
    std::vector<std::string> identities;
    for (const auto &r : sim.requests()) {
        if (r.target.rfind("/register", 0) == 0)
            continue;
        std::string agent = r.header("User-Agent").value_or("");
        identities.push_back(agent.substr(agent.find(" - ") + 3, 36));
        EXPECT_EQ(r.status, identities.size() == 1 ? 403 : 200) << r.url << ": " << r.answer;
    }
    EXPECT_EQ(identities, (std::vector<std::string>{device, device, device, device, FV_ANONYMOUS_UUID, device}));
}

} // namespace
