// One HTTP exchange through http_get beside plain libcurl, on loopback
// against the scripted test server, in the same run:
//   get_2k:    a 2 KiB page over http; ours on one session (with and
//              without the request layer's log lines), the peer a fresh
//              curl handle per request (curl_easy_perform).
//   https_2k:  the same over https with the real certificate set-up (the
//              system's CAs plus FV_CA_BUNDLE); the second and later
//              requests of one session, the peer one reused curl handle as
//              a careful user sets it up: one bundle file with the same
//              CAs (the system's and the test CA), no CA folder beside it,
//              so that curl's CA store cache holds the store between
//              requests.
//   get_128k:  a 200000-byte body cut to the page: the allocation counters
//              show that no request allocates a buffer the size of a body.
// All in wall time: the exchange waits on the server's thread.
// Counters: allocs (C allocator calls of the benchmark thread per request,
// libcurl and OpenSSL included), fv_allocs (the library's own), max_alloc
// (the largest single allocation seen, bytes).
#include "bench/ratio_report.h"

#include "base/constants.h"
#include "base/settings.h"
#include "connect/http/http.h"
#include "platform/system/system.h"
#include "tests/support/test_server.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

// ---- Counting the C allocator of the benchmark thread ----

extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

static thread_local bool counting;
static thread_local size_t alloc_count, alloc_max;

static inline void note(size_t n)
{
    if (counting) {
        alloc_count++;
        if (n > alloc_max)
            alloc_max = n;
    }
}

extern "C" void *malloc(size_t n)
{
    note(n);
    return __libc_malloc(n);
}

extern "C" void *calloc(size_t c, size_t n)
{
    note(c * n);
    return __libc_calloc(c, n);
}

extern "C" void *realloc(void *p, size_t n)
{
    note(n);
    return __libc_realloc(p, n);
}

namespace {

struct Sink {
    std::string data;
};

size_t sink_write(char *p, size_t size, size_t n, void *arg)
{
    static_cast<Sink *>(arg)->data.append(p, size * n);
    return size * n;
}

fvtest::TestServer plain_server, tls_server;
std::string ca_file, page_url, big_url, tls_url, resolve_entry;

void set_counters(benchmark::State &state, size_t allocs, long fv_allocs)
{
    double n = static_cast<double>(state.iterations());
    state.counters["allocs"] = static_cast<double>(allocs) / n;
    state.counters["fv_allocs"] = static_cast<double>(fv_allocs) / n;
    state.counters["max_alloc"] = static_cast<double>(alloc_max);
}

// ours - http_get (or http_get_quiet) on one session, after one request
// that opens everything up (for https: the CA store and a TLS session).
void ours(benchmark::State &state, const std::string &url, bool quiet)
{
    http_handle *h = http_init("Linux", "00000000-0000-0000-0000-000000000000");
    http_page *page = http_page_new(FV_PAGE_CAPACITY);
    if (!h || !page || http_get_quiet(h, url.c_str(), page, 0, 0, 0, nullptr) != 0) {
        state.SkipWithError("the first request failed");
        return;
    }
    fv_alloc_fail_after(0);
    alloc_count = alloc_max = 0;
    counting = true;
    for (auto _ : state) {
        int r = quiet ? http_get_quiet(h, url.c_str(), page, 0, 0, 0, nullptr)
                      : http_get(h, url.c_str(), page, 0, 0, 0, nullptr);
        if (r != 0 || page->length == 0) {
            counting = false;
            state.SkipWithError("request failed");
            break;
        }
    }
    counting = false;
    set_counters(state, alloc_count, fv_alloc_fail_after(0));
    http_page_free(page);
    http_close(h);
}

void peer_fresh(benchmark::State &state, const std::string &url)
{
    Sink sink;
    alloc_count = alloc_max = 0;
    counting = true;
    for (auto _ : state) {
        CURL *e = curl_easy_init();
        sink.data.clear();
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, sink_write);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
        CURLcode rc = curl_easy_perform(e);
        curl_easy_cleanup(e);
        if (rc != CURLE_OK) {
            counting = false;
            state.SkipWithError(curl_easy_strerror(rc));
            break;
        }
    }
    counting = false;
    set_counters(state, alloc_count, 0);
}

std::string combined_file;

void peer_reused_tls(benchmark::State &state)
{
    Sink sink;
    struct curl_slist *resolve = curl_slist_append(nullptr, resolve_entry.c_str());
    CURL *e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, tls_url.c_str());
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(e, CURLOPT_RESOLVE, resolve);
    // One bundle and no folder: with a CA folder set, curl builds the
    // store anew for every connection instead of taking it from its cache.
    curl_easy_setopt(e, CURLOPT_CAINFO, combined_file.c_str());
    curl_easy_setopt(e, CURLOPT_CAPATH, static_cast<char *>(nullptr));
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 86400L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, sink_write);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    if (curl_easy_perform(e) != CURLE_OK) {
        state.SkipWithError("the first request failed");
    } else {
        alloc_count = alloc_max = 0;
        counting = true;
        for (auto _ : state) {
            sink.data.clear();
            CURLcode rc = curl_easy_perform(e);
            if (rc != CURLE_OK) {
                counting = false;
                state.SkipWithError(curl_easy_strerror(rc));
                break;
            }
        }
        counting = false;
        set_counters(state, alloc_count, 0);
    }
    curl_easy_cleanup(e);
    curl_slist_free_all(resolve);
}

std::string read_text(const char *path)
{
    std::string out;
    FILE *f = fopen(path, "r");
    char buf[65536];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    if (f)
        fclose(f);
    return out;
}

bool setup()
{
    std::string dir = "/tmp/bench-http-" + std::to_string(getpid());
    if (mkdir(dir.c_str(), 0700) != 0)
        return false;
    ca_file = dir + "/ca.pem";
    if (!fvtest::test_ca().write_cert(ca_file))
        return false;
    // The system's bundle with the test CA, for curl's own loading.
    combined_file = dir + "/combined.pem";
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    std::string combined = info->cainfo ? read_text(info->cainfo) : std::string();
    combined += fvtest::test_ca().cert_pem();
    FILE *f = fopen(combined_file.c_str(), "w");
    if (!f || fwrite(combined.data(), 1, combined.size(), f) != combined.size() || fclose(f))
        return false;

    std::string body(2048, 'x'), big(200000, 'y');
    plain_server.on("/page", fvtest::page_reply(body));
    plain_server.on("/big", fvtest::page_reply(big));
    tls_server.on("/page", fvtest::page_reply(body));
    fvtest::TlsCredentials cert =
        fvtest::test_ca().issue({"portal.test", {"portal.test"}});
    if (!plain_server.start() || !tls_server.start_tls(cert))
        return false;
    page_url = plain_server.url("/page");
    big_url = plain_server.url("/big");
    tls_url = tls_server.host_url("portal.test", "/page");
    resolve_entry = "portal.test:" + std::to_string(tls_server.port()) + ":127.0.0.1";
    // The settings of a device: the extra CA bundle and the name override;
    // the debug log is off (no registry switch).
    setenv("FV_CA_BUNDLE", ca_file.c_str(), 1);
    setenv("FV_RESOLVE", resolve_entry.c_str(), 1);
    setenv("FV_REGISTRY", (dir + "/registry.db").c_str(), 1);
    setenv("FV_TEMP", dir.c_str(), 1);
    unsetenv("http_proxy");
    unsetenv("https_proxy");
    settings_reload();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    if (!setup()) {
        fprintf(stderr, "bench_http: the test servers did not start\n");
        return 1;
    }
    benchmark::RegisterBenchmark("get_2k/ours", [](benchmark::State &s) { ours(s, page_url, false); })
        ->UseRealTime();
    benchmark::RegisterBenchmark("get_2k/ours_quiet",
                                 [](benchmark::State &s) { ours(s, page_url, true); })
        ->UseRealTime();
    benchmark::RegisterBenchmark("get_2k/peer_fresh_curl",
                                 [](benchmark::State &s) { peer_fresh(s, page_url); })
        ->UseRealTime();
    benchmark::RegisterBenchmark("https_2k/ours", [](benchmark::State &s) { ours(s, tls_url, false); })
        ->UseRealTime();
    benchmark::RegisterBenchmark("https_2k/peer_reused_curl", peer_reused_tls)->UseRealTime();
    benchmark::RegisterBenchmark("get_128k/ours", [](benchmark::State &s) { ours(s, big_url, false); })
        ->UseRealTime();
    benchmark::RegisterBenchmark("get_128k/ours_quiet",
                                 [](benchmark::State &s) { ours(s, big_url, true); })
        ->UseRealTime();
    benchmark::RegisterBenchmark("get_128k/peer_fresh_curl",
                                 [](benchmark::State &s) { peer_fresh(s, big_url); })
        ->UseRealTime();
    const std::vector<fvbench::Goal> goals = {
        {fvbench::only({"get_2k"}), {"peer_fresh_curl"}, 1.1, "at most 1.1x of plain curl"},
        {fvbench::only({"https_2k"}), {"peer_reused_curl"}, 1.2,
         "at most 1.2x of the reused curl handle"},
    };
    // The largest allocation of a request, beside the body it read.
    auto heap = [](fvbench::RatioReporter &r) {
        for (const char *variant : {"ours", "ours_quiet"}) {
            const auto *e = r.find("get_128k", variant);
            if (!e)
                continue;
            const double largest = e->counters.count("max_alloc") ? e->counters.at("max_alloc") : -1;
            // Body-sized: as much as the page holds of it, or more.
            char line[200];
            snprintf(line, sizeof(line),
                     "get_128k %s: largest allocation %.0f bytes in a request for a 200000-byte "
                     "body (body-sized: 131071 or more)",
                     variant, largest);
            r.verdict(!e->failed && largest >= 0 && largest < 131071, line,
                      "no per-request allocation of a body-sized buffer");
        }
    };
    // Wall time of exchanges on loopback varies with the machine's load:
    // more repetitions.
    int ret = fvbench::run_with_ratios(argc, argv, goals, heap, 9);
    plain_server.stop();
    tls_server.stop();
    return ret;
}
