// The alive check against the simulated world: what it asks, of which host,
// and how it judges every kind of answer.
#include "tests/integration/sim_fixture.h"
#include "tests/support/sim.h"
#include "tests/support/testutil.h"

#include "connect/core/session.h"
#include "connect/diag/diag.h"
#include "connect/log/log.h"
#include "connect/login/login.h"
#include "platform/registry/registry.h"

#include <string.h>

using fvtest::Sim;
using fvtest::World;

namespace {

// The identifier the check draws: the low 16 bits of this number.
uint32_t next_draw = 0x000000a3;
// Stands in for the system's random source. The first four bytes are next_draw as it lies in
// memory and the rest are zero; on a little-endian machine 0x123400a3 gives a3 00 34 12, so the
// low 16 bits come first. The result 0 reports success.
int fixed_random(void *buf, size_t count)
{
    uint8_t *p = static_cast<uint8_t *>(buf);
    for (size_t i = 0; i < count; i++)
        p[i] = i < 4 ? reinterpret_cast<const uint8_t *>(&next_draw)[i] : 0;
    return 0;
}

class Alive : public fvtest::SimSession {
protected:
    // Runs one check through the session's own transport, with 77 as the number that comes back as
    // q=77 in the target. The defaults leave out the network and the portal's details, so a test
    // passes just what it varies. The SSID has its own length because it may hold any bytes.
    int check(int stage, int follow = 0, const char *ssid = nullptr, size_t ssid_len = 0,
              const char *bssid = nullptr, const char *title = nullptr,
              const char *heading = nullptr, const char *domain = nullptr,
              const char *location = nullptr)
    {
        return alive_check(s->service.http, s->service.page, reinterpret_cast<const uint8_t *>(ssid), ssid_len,
                           bssid, 77, stage, follow, title, heading, domain, location);
    }
    std::string log() { return debug_log(); }
    // The newest request the simulator recorded. A check must have reached the simulator first,
    // since back() needs a list that is not empty.
    fvtest::SimRequest last() { return sim.requests().back(); }
};

TEST_F(Alive, StagesAskTheirHostsAndCarryTheNetwork)
{
    start("open");
    // Stage 3 asks the service's own host, while stages 1, 2 and 0 ask the alive host.
    struct Case {
        int stage;
        const char *host;
    } cases[] = {{3, "service.fv.test"}, {1, "alive.fv.test"}, {2, "alive.fv.test"},
                 {0, "alive.fv.test"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stage);
        EXPECT_EQ(check(c.stage), ALIVE_OK);
        fvtest::SimRequest r = last();
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.host, c.host);
        EXPECT_EQ(r.target.substr(0, 10), "/alive?id=");
        // Without a network s and b stay in the target but empty, as in "&s=&b=&q=77&a=3". The id
        // before them is random here, so just its place is checked.
        EXPECT_NE(r.target.find("&s=&b=&q=77&a=" + std::to_string(c.stage)), std::string::npos)
            << r.target;
        EXPECT_EQ(r.header("Connection").value_or(""), "Close");
        EXPECT_EQ(r.header("X-FV-FVNET").value_or(""), "YES");
        EXPECT_FALSE(r.header("X-FV-INFO"));
        EXPECT_EQ(r.header("User-Agent").value_or(""),
                  std::string("Ferravel-Agent/3.0.129 (Linux - ") + fvtest::sim_device_uuid + ") varnoe_wispr1");
    }

    // 32 bytes of SSID give 64 digits; 33 give an empty s.
    std::string ssid32(32, '\xab'), ssid33(33, 'x');
    // Each byte 0xab is written as the two digits "ab", so 32 bytes fill 64 digits.
    EXPECT_EQ(check(1, 0, ssid32.data(), 32, "00:11:22:33:44:55"), ALIVE_OK);
    std::string digits;
    for (int i = 0; i < 32; i++)
        digits += "ab";
    EXPECT_NE(last().target.find("&s=" + digits + "&b=00:11:22:33:44:55&q=77&a=1"),
              std::string::npos);
    // One byte past the longest SSID does not fail the check; the request goes out without the
    // network's name.
    EXPECT_EQ(check(1, 0, ssid33.data(), 33), ALIVE_OK);
    EXPECT_NE(last().target.find("&s=&b=&q=77&a=1"), std::string::npos);
    // The target ends with the stage while the core log holds no record.
    EXPECT_EQ(last().target.substr(last().target.size() - 4), "&a=1");

    // With the core log holding the SSID of a failed login, l follows.
    const char on[] = "<log><id>1</id><status>1</status></log>";
    // The length leaves out the terminating zero. The log must be switched on by this
    // configuration before the SSID is recorded.
    config_apply(on, sizeof(on) - 1);
    corelog_record_ssid(reinterpret_cast<const uint8_t *>("cafe"), 4);
    EXPECT_EQ(check(1), ALIVE_OK);
    std::string t = last().target;
    // The tail is 17 characters: 4 for "&a=1", 3 for "&l=", 2 for "1s" and 8 for "cafe" in hex,
    // 63616665.
    EXPECT_EQ(t.substr(t.size() - 17), "&a=1&l=1s63616665");
}

TEST_F(Alive, PortalsThatAnswerInsteadOfTheService)
{
    start("portal-page-200");
    // The portal does answer, so the result is "not alive" and not "fetch failed": the body
    // decides.
    EXPECT_EQ(check(1), ALIVE_NOT_ALIVE);
    EXPECT_NE(log().find("Not an alive tag\n"), std::string::npos);
    sim.stop();

    start("redirect-302");
    EXPECT_EQ(check(2, 1), ALIVE_NOT_ALIVE);
    EXPECT_NE(log().find("Apparently redirected to http://portal.hotspot.test/login"),
              std::string::npos)
        << log();
    // Without follow the redirect itself comes back: no alive tag either.
    EXPECT_EQ(check(1, 0), ALIVE_NOT_ALIVE);
}

TEST_F(Alive, IdAndNotifyAttributes)
{
    sys_set_random(fixed_random);
    // The id is the low 16 bits of the draw as four hex digits, so 0x123400a3 matches "00a3" and
    // 0xa4 does not. A tag without an id is read as 0000, and an attribute named identity is taken
    // for the id. For notify, "01" counts as 1 and "2" gives no notice. A null logged means the
    // log is not looked at.
    struct Case {
        const char *answer; // the "alive" section of the scenario
        uint32_t draw;
        int result;
        const char *logged;
    } cases[] = {
        {R"("id": "00a3", "notify": "1")", 0x000000a3, ALIVE_NOTICE, nullptr},
        {R"("id": "00a3", "notify": "1")", 0x000000a4, ALIVE_NOT_ALIVE,
         "Mismatched ID code returned: 00a3, expected 00a4\n"},
        {R"("id": "00a3", "notify": null)", 0x123400a3, ALIVE_OK, nullptr}, // high bits dropped
        {R"("notify": "01")", 0x000000a3, ALIVE_NOTICE, nullptr},
        {R"("notify": "2")", 0x000000a3, ALIVE_OK, nullptr},
        {R"("body": "<alive identity=\"{id}\" notify=\"1\"/>")", 0x0000beef, ALIVE_NOTICE, nullptr},
        {R"("body": "<alive notify=\"1\">")", 0x000000a3, ALIVE_NOT_ALIVE,
         "Mismatched ID code returned: 0000, expected 00a3\n"},
        {R"("body": "<alivex id=\"{id}\"/>")", 0x000000a3, ALIVE_NOT_ALIVE, "Not an alive tag\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // The answer is part of the scenario, so each row starts its own simulator from this text.
        start(std::string(R"({"portal": {"kind": "open"}, "alive": {)") + c.answer + "}}", true);
        next_draw = c.draw;
        // The log keeps growing over the rows. Searching from this offset keeps a message of an
        // earlier row from passing for this one.
        size_t before = log().size();
        EXPECT_EQ(check(1), c.result);
        if (c.logged) {
            EXPECT_NE(log().substr(before).find(c.logged), std::string::npos)
                << log().substr(before);
        }
        // The session is closed while its simulator still runs, and the pointer is cleared because
        // it is dead from here on.
        DEZedarurDeinit(s);
        s = nullptr;
        sim.stop();
    }
}

TEST_F(Alive, PortalInformationHeaders)
{
    start("open");
    // A domain alone gives its own header and no X-FV-INFO.
    EXPECT_EQ(check(2, 1, nullptr, 0, nullptr, nullptr, nullptr, "portal.example"), ALIVE_OK);
    fvtest::SimRequest r = last();
    EXPECT_EQ(r.header("X-FV-DOMAIN").value_or(""), "portal.example");
    EXPECT_FALSE(r.header("X-FV-INFO"));

    EXPECT_EQ(check(2, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, "http://p/l?a=b c"),
              ALIVE_OK);
    r = last();
    // Title, heading and location share one header in that order. The two missing ones leave their
    // commas, and the location is form-encoded: ":" becomes %3A and the space a plus sign.
    EXPECT_EQ(r.header("X-FV-INFO").value_or(""), ",,http%3A%2F%2Fp%2Fl%3Fa%3Db+c");
    EXPECT_FALSE(r.header("X-FV-DOMAIN"));

    EXPECT_EQ(check(2, 1, nullptr, 0, nullptr, "Welcome!", "Log in", "d.example", "/x"), ALIVE_OK);
    r = last();
    std::vector<std::string> names = r.header_names();
    EXPECT_EQ(r.header("X-FV-INFO").value_or(""), "Welcome%21,Log+in,%2Fx");
    // Caller headers come in order, before the marker header.
    auto pos = [&](const char *n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    // pos gives an index into the header names, so a smaller number means the header was sent
    // earlier.
    EXPECT_LT(pos("X-FV-INFO"), pos("X-FV-DOMAIN"));
    EXPECT_LT(pos("X-FV-DOMAIN"), pos("X-FV-FVNET"));
}

TEST_F(Alive, NoNetwork)
{
    // Shortens the wait for a reply that does not come, so the stalled case ends after about 300
    // ms.
    set_env("FV_READ_TIMEOUT_MS", "300");
    start("no-network-stall");
    EXPECT_EQ(check(1), ALIVE_FETCH_FAILED);
    // A stalled read is reported as 12002 and the refused connection below as 12029; both give the
    // same result to the caller.
    EXPECT_NE(log().find("Fetch failed: 12002 / code 12002\n"), std::string::npos) << log();
    sim.stop();

    start("no-network-refused");
    EXPECT_EQ(check(1), ALIVE_FETCH_FAILED);
    EXPECT_NE(log().find("Fetch failed: 12029 / code 12029\n"), std::string::npos) << log();

    // No transport, or no random identifier: not alive, silently.
    EXPECT_EQ(alive_check(nullptr, s->service.page, nullptr, 0, nullptr, 0, 1, 0, nullptr, nullptr, nullptr,
                          nullptr),
              ALIVE_NOT_ALIVE);
}

} // namespace
