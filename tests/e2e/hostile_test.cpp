// fvconnect login against hostile hotspots (the hostile-* scenarios of
// hotspot-sim): redirect loops before and after sign-on, pages of
// megabytes, bodies that never end or stop, heads of 100 KiB or cut short
// (also in answer to the alive check), broken certificates on the login
// URL, WISPr blocks that never close, nest deep or carry megabyte fields,
// Proxy messages, pending logins and reply redirects for ever, DNS answers
// of noise, cut or too late, a directory record without terminator, a
// login-cache document of 10 MiB and a registry file of noise. Each must
// end with the result its failure gives, in bounded time as the simulator
// sees it (every wait recorded, none slept), without a crash or a leak
// (the sanitizer build sees those in the exit status, as valgrind does
// with an error exit code), and without the password in the debug file,
// the uploaded core log or the output.
#include "tests/e2e/fvconnect_sim.h"
#include "tests/support/sim.h"
#include "tests/support/testutil.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

using fvtest::RunResult;

namespace {

const char kPassword[] = "hostile pass&1";

using fvtest::contains;

// result_code - the code of the result line "CODE NAME: words" (the
// upload's line may follow it), or -1 when there is none.
int result_code(const std::string &out)
{
    std::istringstream lines(out);
    int code = -1;
    for (std::string line; std::getline(lines, line);) {
        const size_t digits = line.find_first_not_of("0123456789");
        if (digits > 0 && digits <= 3 && digits != std::string::npos && line[digits] == ' ' &&
            line.size() > digits + 1 && line[digits + 1] >= 'A' && line[digits + 1] <= 'Z' &&
            line.find(": ", digits) != std::string::npos)
            code = std::stoi(line.substr(0, digits));
    }
    return code;
}

// time_scale - how much slower than a plain build the programs run here
// (FV_TEST_TIME_SCALE, for a run under valgrind say; 1 at least): the
// bounds of wall time grow by it, the bounds of requests and waits do not.
double time_scale()
{
    const char *v = getenv("FV_TEST_TIME_SCALE");
    double s = v && *v ? atof(v) : 1.0;
    return s >= 1.0 ? s : 1.0;
}

// exit_status - fvconnect's exit status for a login result.
int exit_status(int code)
{
    switch (code) {
    case 50: case 51: case 52: case 53: case 54: return 0;
    case 100: return 3;
    case 102: return 4;
    case 103: return 5;
    case 104: return 6;
    case 105: return 7;
    default: return 8;
    }
}

// What a row checks beyond the common checks.
enum class Also {
    nothing,
    no_login_over_https, // nothing reached the portal over HTTPS (the certificate is not valid)
    template_answered,   // the directory did answer the template question with its entry
};

struct Hostile {
    const char *name;
    const char *scenario;
    int code;              // the login's result
    const char *why;       // a line of the debug file that shows how it ended
    size_t max_requests;   // HTTP(S) exchanges the simulator may see
    size_t waits;          // the waits the login asks for, each of wait_ms
    uint32_t wait_ms;
    Also also = Also::nothing;
};

void PrintTo(const Hostile &h, std::ostream *os)
{
    *os << h.name;
}

class HostileLogin : public fvtest::FvconnectSim {
protected:
    std::string sleep_file;

    // SetUp - small deadlines for every fvconnect run, and the recording
    // sleep loaded into it (before the sanitizer's runtime, which then
    // must not insist on coming first).
    void SetUp() override
    {
        FvconnectSim::SetUp();
        sleep_file = dir + "/sleeps";
        const char *preload = getenv("LD_PRELOAD");
        const char *asan = getenv("ASAN_OPTIONS");
        extra_env = {
            // A TLS handshake counts against the connect bound, and a slow
            // run (valgrind) makes one take long; nothing here hangs there.
            "FV_CONNECT_TIMEOUT_MS=" + std::to_string(static_cast<int>(2000 * time_scale())),
            "FV_READ_TIMEOUT_MS=" + std::to_string(static_cast<int>(500 * time_scale())),
            // The late answer comes after 3 s, long after the resolver has
            // given up: four tries of 25, 50, 100 and 200 ms.
            "FV_DNS_TIMEOUT_MS=25",
            "FV_TEST_SLEEP_RECORD=" + sleep_file,
            std::string("LD_PRELOAD=") + SLEEP_RECORD_PATH +
                (preload && *preload ? std::string(":") + preload : std::string()),
            std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : std::string()) +
                "verify_asan_link_order=0",
        };
    }

    // start_world - the simulator, the device its directory knows, and the
    // debug file switched on.
    void start_world(const std::string &scenario)
    {
        start_device(scenario);
        ASSERT_EQ(fvc({"registry", "set", "Software\\Ferravel\\Common", "fvdebug", "--dword", "1"}).status,
                  0);
    }

    // login - fvconnect login with the password given, the core log on
    // and uploaded at the end.
    RunResult login()
    {
        const std::string config = dir + "/core-log-on.xml";
        fvtest::write_file(config, "<log><id>1</id><status>1</status></log>");
        return fvc({"login", "--ssid", "CafeNet", "--bssid", "00:11:22:33:44:FF", "--password", kPassword,
                    "--config", config, "--upload-log"});
    }

    std::vector<uint32_t> waits()
    {
        std::vector<uint32_t> out;
        std::ifstream in(sleep_file);
        for (std::string line; std::getline(in, line);)
            out.push_back(static_cast<uint32_t>(std::stoul(line)));
        return out;
    }

    // span_ms - from the first exchange or query the simulator saw to the
    // last.
    double span_ms(const std::vector<fvtest::SimRequest> &seen)
    {
        double first = 1e300, last = 0;
        for (const auto &r : seen) {
            first = std::min(first, r.time_ms);
            last = std::max(last, r.time_ms);
        }
        for (const auto &q : sim.dns_queries()) {
            first = std::min(first, q.time_ms);
            last = std::max(last, q.time_ms);
        }
        return last >= first ? last - first : 0;
    }

    // expect_no_password - in none of the texts, raw or escaped as a form
    // or a URL carries it.
    static void expect_no_password(const std::vector<std::pair<const char *, std::string>> &texts)
    {
        for (const auto &[what, text] : texts)
            for (const char *form : {"hostile pass&1", "hostile+pass%261", "hostile%20pass%261",
                                     "hostile pass%261", "hostile+pass&1"})
                EXPECT_FALSE(contains(text, form)) << "the password (" << form << ") in " << what;
    }
};

class HostileLogins : public HostileLogin, public ::testing::WithParamInterface<Hostile> {};

TEST_P(HostileLogins, EndWithTheirResultInBoundedTimeAndNoPasswordLogged)
{
    const Hostile &h = GetParam();
    start_world(h.scenario);
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = login();
    const double took_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();

    // The result, with the exit status it gives: a crash or a leak the
    // sanitizers or valgrind find would show another.
    EXPECT_EQ(result_code(r.out), h.code) << r.out << r.err;
    EXPECT_EQ(r.status, exit_status(h.code)) << r.err;

    // Bounded: so many exchanges, waits recorded, none slept, and the
    // simulator saw it all within a few seconds.
    std::vector<fvtest::SimRequest> seen = sim.requests();
    EXPECT_LE(seen.size(), h.max_requests);
    std::vector<uint32_t> asked = waits();
    EXPECT_EQ(asked, std::vector<uint32_t>(h.waits, h.wait_ms));
    EXPECT_LT(span_ms(seen), 15000 * time_scale());
    EXPECT_LT(took_ms, 30000 * time_scale());

    // The core log went up, and neither it nor the debug file nor the
    // steps shown hold the password.
    const std::string core = uploaded_core_log();
    EXPECT_TRUE(contains(r.out, "upload-log: done")) << r.out;
    EXPECT_TRUE(contains(core, "INFO: Begin login, SSID \"CafeNet\""));
    const std::string file = fvtest::read_file(temp_root + "/Ferravel/fvdebug.txt");
    EXPECT_TRUE(contains(file, "INFO: Begin login, SSID \"CafeNet\""));
    EXPECT_TRUE(contains(file, h.why)) << "no \"" << h.why << "\" in the debug file:\n" << file;
    expect_no_password({{"the debug file", file}, {"the core log", core}, {"the output", r.out + r.err}});

    if (h.also == Also::no_login_over_https) {
        for (const auto &req : seen)
            EXPECT_FALSE(req.listener == "https" && req.host == sim.host("portal"))
                << "the login went to " << req.url << " over a certificate that is not valid";
    }
    if (h.also == Also::template_answered) {
        // The lookup failed on the wire, not for want of an entry.
        bool answered = false;
        for (const auto &q : sim.dns_queries())
            answered |= q.kind == "t1" && q.answer == "entry";
        EXPECT_TRUE(answered) << "the directory never answered the template question with its entry";
    }
}

// The results by the rules of each failure. A form step that ran its
// course (also one that found no form, or whose fetch or post failed) is
// judged by the two alive checks after it: both fail, 100. A portal that
// signs the device on and misbehaves afterwards leaves it online (50). A
// failed fetch at the first alive check is no network (255). A directory
// lookup that fails marks the call 100. The WISPr sign-on that fails
// leaves the form login to try.
const Hostile hostile[] = {
    // Loops before sign-on: the transport follows 20 HTTP redirects; the
    // WISPr discovery and the form step each follow 20 redirect pages (20
    // refreshes of 5 s each); a frame is followed only as a fragment.
    {"RedirectLoop", "hostile-redirect-loop", 100, "HttpSendRequest failed: 12156", 80, 0, 0},
    {"RefreshLoop", "hostile-refresh-loop", 100, "Redirect limit of 20 reached before sign-on", 80, 40, 5000},
    {"ScriptLoop", "hostile-script-loop", 100, "Redirect limit of 20 reached before sign-on", 80, 0, 0},
    {"FrameLoop", "hostile-frame-loop", 100, "No redirects - skipping login", 20, 0, 0},
    // Loops after sign-on: the post's redirects or the walk after the step
    // (21 pages at most) give up; the device is online. The WISPr reply
    // that only redirects gives up after 20 pages, and the form step after it.
    {"RedirectLoopAfterSignOn", "hostile-after-redirect-loop", 50, "Problem posting form (12156)", 40, 0, 0},
    {"RefreshLoopAfterSignOn", "hostile-after-refresh-loop", 50, "After and redirect processing complete.", 40, 21, 5000},
    {"ScriptLoopAfterSignOn", "hostile-after-script-loop", 50, "After and redirect processing complete.", 40, 0, 0},
    {"FrameLoopAfterSignOn", "hostile-after-frame-loop", 50, "After fragment was found", 20, 0, 0},
    {"WisprReplyLoop", "hostile-wispr-reply-loop", 100, "No WISPAccessGatewayParam tag found after", 80, 0, 0},
    // Pages and heads: what fits the page (128 KiB) is read, the rest
    // never; a stalled body ends at the read deadline; a head cut short is
    // no answer.
    {"TenMegabytePage", "hostile-huge-page", 100, "HTTP RECV 131071 BYTES:", 20, 0, 0},
    {"BodyThatNeverEnds", "hostile-endless-body", 100, "HTTP RECV 131071 BYTES:", 20, 0, 0},
    {"BodyThatStops", "hostile-stalled-body", 100, "InternetQueryDataAvailable error : 12002", 20, 0, 0},
    {"HeadOf100KiB", "hostile-huge-headers", 50, "Login complete: dns template, cred entry", 20, 0, 0},
    {"HeadCutShort", "hostile-cut-head", 100, "HttpSendRequest failed: 12152", 20, 0, 0},
    // The same in answer to the alive check itself: no network, 255.
    {"HeadCutShortAtTheAliveCheck", "hostile-intercept-cut-head", 255, "INFO: Not alive, no network", 20, 0, 0},
    {"BodyThatStopsAtTheAliveCheck", "hostile-intercept-stalled-body", 255, "INFO: Not alive, no network", 20, 0, 0},
    // The login URL over HTTPS with a certificate that is not valid, the
    // form's or the WISPr gateway's: the password is never sent.
    {"LoginUrlCertificateExpired", "hostile-tls-expired", 100, "Problem posting form (12037)", 20, 0, 0, Also::no_login_over_https},
    {"LoginUrlCertificateSelfSigned", "hostile-tls-self-signed", 100, "Problem posting form (12045)", 20, 0, 0, Also::no_login_over_https},
    {"LoginUrlCertificateWrongName", "hostile-tls-wrong-name", 100, "Problem posting form (12038)", 20, 0, 0, Also::no_login_over_https},
    {"WisprLoginUrlCertificateExpired", "hostile-wispr-tls-expired", 100, "Error posting WISPr form (12037)", 20, 0, 0, Also::no_login_over_https},
    // WISPr blocks: one that never closes is read to the end of the page;
    // fields of 1 MiB push the LoginURL out of it.
    {"WisprBlockNeverCloses", "hostile-wispr-unclosed", 50, "Login successful", 20, 0, 0},
    {"WisprNested10000Levels", "hostile-wispr-nested", 50, "WISPr login complete.", 20, 0, 0},
    {"WisprFieldsOf1MiB", "hostile-wispr-huge-fields", 100, "HTTP ERROR: authentication domain no URL", 20, 0, 0},
    // WISPr for ever: ten Proxy messages, fifty polls, each wait recorded;
    // the gateway asks for an hour each time and gets a minute.
    {"WisprProxyForEver", "hostile-wispr-proxy-forever", 100, "Proxy Information:", 40, 10, 60000},
    {"WisprPendingForEver", "hostile-wispr-pending-forever", 100, "Login still pending after 50 polls", 70, 50, 60000},
    // The directory: an answer of noise, cut or too late is no answer; a
    // record without terminator ends with the plaintext.
    {"DnsAnswerOfNoise", "hostile-dns-garbage", 100, "INFO: DNS failure (template lookup)", 10, 0, 0, Also::template_answered},
    {"DnsAnswerCutShort", "hostile-dns-truncated", 100, "INFO: DNS failure (template lookup)", 10, 0, 0, Also::template_answered},
    {"DnsAnswerTooLate", "hostile-dns-late", 100, "INFO: DNS failure (template lookup)", 10, 0, 0, Also::template_answered},
    {"DirectoryRecordWithoutTerminator", "hostile-dir-no-terminator", 50, "Login complete: dns template, cred entry", 20, 0, 0},
};

std::string hostile_name(const ::testing::TestParamInfo<Hostile> &p)
{
    return p.param.name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, HostileLogins, ::testing::ValuesIn(hostile), hostile_name);

// A login-cache document of 10 MiB (the groups after megabytes of other
// elements) is read whole and stored; the login then signs on with what
// it stored, in bounded time, without the password in the logs.
TEST_F(HostileLogin, LoginCacheOfTenMegabytesIsStoredAndUsed)
{
    start_world("hostile-login-cache");
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<net-footprint>\n";
    const std::string ad = "  <advert id=\"1\"><text>Coffee and cake, half price before nine</text></advert>\n";
    while (doc.size() < 10 * 1024 * 1024)
        doc += ad;
    doc += "  <net-group id=\"5\">\n    <network ssid=\"436166654e6574\"><template>username=\x02u\x01"
           "password=\x02p</template></network>\n  </net-group>\n</net-footprint>\n";
    const std::string file = dir + "/login-cache.xml";
    fvtest::write_file(file, doc);

    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = fvc({"--anonymous", "login-cache", file});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = fvc({"--anonymous", "login", "--ssid", "CafeNet"});
    const double took_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(result_code(r.out), 50) << r.out << r.err;
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(contains(r.out, "Login complete: local script")) << r.out;
    EXPECT_LT(took_ms, 30000 * time_scale());
    EXPECT_LE(sim.requests().size(), 20u);
    const std::string log = fvtest::read_file(temp_root + "/Ferravel/fvdebug.txt");
    EXPECT_TRUE(contains(log, "Login complete: local script"));
    expect_no_password({{"the debug file", log}, {"the output", r.out + r.err}});
}

// A registry file of noise: every login stops at once, names the file and
// why, and leaves the file as it was, byte for byte.
TEST_F(HostileLogin, RegistryOfNoiseStopsTheLoginAndStaysAsItWas)
{
    start("hostile-registry-garbage");
    std::string noise;
    uint32_t state = 0x9e3779b9u;
    for (int i = 0; i < 65536; i++) {
        state = state * 1664525u + 1013904223u;
        noise += static_cast<char>(state >> 24);
    }
    mkdir(registry.substr(0, registry.rfind('/')).c_str(), 0700);
    fvtest::write_file(registry, noise);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"login", "--ssid", "CafeNet", "--password", kPassword},
          std::vector<std::string>{"--anonymous", "login", "--ssid", "CafeNet"}}) {
        RunResult r = fvc(args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(contains(r.err, registry + ": the registry file is not a registry database")) << r.err;
        EXPECT_EQ(fvtest::read_file(registry), noise);
        expect_no_password({{"the output", r.out + r.err}});
    }
    EXPECT_TRUE(sim.requests().empty());
}

} // namespace
