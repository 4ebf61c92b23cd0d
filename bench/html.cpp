// The form parser beside libxml2's HTML parser and gumbo, and beside a bare
// memchr pass that counts '<' (the floor for any scanner that looks at each
// tag), on the real portal pages, a 60 KiB script-heavy page and a page of
// the device's whole 128 KiB. Then three hostile pages of 128 KiB that once
// made the scanners quadratic, with the form parser and the frame finder
// beside the memchr pass alone. Before the timings, the heap use of one
// parse of each input: allocations and bytes kept, which follow the forms
// and values kept, not the page's size.
#include "bench/ratio_report.h"

#include "base/constants.h"
#include "connect/html/html.h"
#include "connect/http/http.h"
#include "platform/system/system.h"

#include <gumbo.h>
#include <libxml/HTMLparser.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Input {
    std::string name;
    std::string text;
};

std::string shared_dir()
{
#ifdef FV_BENCH_SHARED_DIR
    return FV_BENCH_SHARED_DIR;
#else
    std::string here = __FILE__; // .../bench/html.cpp
    return here.substr(0, here.rfind("/bench/")) + "/../shared";
#endif
}

std::string read_all(const std::string &path)
{
    std::string data;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f)
        return data;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        data.append(buf, n);
    fclose(f);
    return data;
}

// A login page whose script is most of it, as single-page portals serve:
// comparisons, markup in strings, a comment or two, then a small form.
std::string script_heavy_page()
{
    std::string s = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
                    "<title>Guest Wi-Fi</title>\n<script type=\"text/javascript\">\n";
    for (int i = 0; s.size() < 58 * 1024; i++) {
        s += "function step" + std::to_string(i) +
             "(list, n) {\n"
             "  var out = [];\n"
             "  for (var i = 0; i < n && i < list.length; i++) {\n"
             "    if (list[i].length > 3 || list[i] === 'x') { out.push(list[i]); }\n"
             "    /* keep the order the portal sent */\n"
             "  }\n"
             "  document.getElementById('status').innerHTML = '<span class=\"ok\">' + "
             "out.length + '</span>';\n"
             "  return out.length <= 0 ? null : out;\n"
             "}\n";
    }
    s += "</script>\n</head>\n<body><h1>Welcome</h1>\n"
         "<form name=\"login\" action=\"/login\" method=\"post\">\n"
         "<input type=\"text\" name=\"username\"><input type=\"password\" name=\"password\">\n"
         "<input type=\"hidden\" name=\"dst\" value=\"http://www.example.com/\">\n"
         "<input type=\"submit\" value=\"Log in\"></form>\n</body></html>\n";
    return s;
}

// A page of the device's whole 128 KiB: navigation, articles, a table of
// plans, comments, links and one login form near the end.
std::string large_page()
{
    std::string s = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                    "<title>City Library - Free Wi-Fi</title>\n"
                    "<link rel=\"stylesheet\" href=\"/css/site.css\">\n</head>\n<body>\n"
                    "<div id=\"nav\"><ul><li><a href=\"/\">Home</a></li>"
                    "<li><a href=\"/about\">About</a></li><li><a href=\"/help\">Help</a></li>"
                    "</ul></div>\n<h1>Free Wi-Fi at the City Library</h1>\n";
    const std::string tail = "<form name=\"login\" action=\"/cgi-bin/login\" method=\"post\">\n"
                             "<input type=\"hidden\" name=\"zone\" value=\"library\">\n"
                             "<input type=\"text\" name=\"card\"><input type=\"password\" "
                             "name=\"pin\">\n<input type=\"checkbox\" name=\"terms\">\n"
                             "<input type=\"submit\" name=\"accept\" value=\"Connect\"></form>\n"
                             "</body></html>\n";
    for (int i = 0;; i++) {
        std::string block =
            "<div class=\"article\" id=\"a" + std::to_string(i) +
            "\">\n<h2>Notice " + std::to_string(i) +
            "</h2>\n<p>The network is open to every visitor with a library card. Sessions "
            "last two hours and can be renewed at the desk. Please respect the <a "
            "href=\"/rules#use\">rules of use</a> and keep downloads small.</p>\n"
            "<!-- editorial note: reviewed -->\n"
            "<table class=\"plans\"><tr><th>Plan</th><th>Speed</th><th>Time</th></tr>"
            "<tr><td>Visitor</td><td>5 Mbit/s</td><td>2 h</td></tr>"
            "<tr><td>Member</td><td>20 Mbit/s</td><td>8 h</td></tr></table>\n"
            "<p><img src=\"/img/wifi.png\" alt=\"\" width=\"16\" height=\"16\"> Questions? "
            "Ask at the <b>information desk</b> or <i>call</i> us.</p>\n</div>\n";
        if (s.size() + block.size() + tail.size() > FV_PAGE_CAPACITY - 1)
            break;
        s += block;
    }
    s += tail;
    s.append(FV_PAGE_CAPACITY - 1 - s.size(), '\n');
    return s;
}

// The most a page holds: the page buffer less its NUL.
const size_t page_max = 131071;

// repeated - unit written over and over to the page's whole size, the last
// copy cut.
std::string repeated(const std::string &unit)
{
    std::string s;
    while (s.size() < page_max)
        s += unit;
    s.resize(page_max);
    return s;
}

// Pages a hostile or broken portal can serve, each once quadratic: title
// tags that never close, title tags whose quotes hold every '>', and frame
// tags that never close (each frame's attributes run to the page's end).
std::vector<Input> hostile_inputs()
{
    return {
        {"hostile-title-open-128k", repeated("<title ")},
        {"hostile-title-quotes-128k", repeated("<title a=\">\" ")},
        {"hostile-frames-128k", repeated("<iframe src=f.html ")},
    };
}

std::vector<Input> inputs()
{
    std::vector<Input> out;
    std::string dir = shared_dir() + "/corpus/portals";
    if (DIR *d = opendir(dir.c_str())) {
        std::vector<std::string> names;
        while (struct dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.substr(n.size() - 5) == ".html")
                names.push_back(n);
        }
        closedir(d);
        std::sort(names.begin(), names.end());
        for (const auto &n : names)
            out.push_back({n.substr(0, std::min<size_t>(n.size() - 5, 24)),
                           read_all(dir + "/" + n)});
    } else {
        fprintf(stderr, "bench_html: no corpus at %s\n", dir.c_str());
    }
    out.push_back({"script-heavy-60k", script_heavy_page()});
    out.push_back({"large-128k", large_page()});
    return out;
}

void parse_ours(const std::string &page)
{
    char *title = nullptr, *heading = nullptr;
    html_form *forms = parse_html(page.data(), page.size(), &title, &heading);
    benchmark::DoNotOptimize(forms);
    free_forms(forms);
    fv_free(title);
    fv_free(heading);
}

void bench_ours(benchmark::State &state, const std::string *page)
{
    for (auto _ : state)
        parse_ours(*page);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->size()));
}

// find_frame_fragment with a fragment no frame holds: the whole page is
// walked.
void bench_frames(benchmark::State &state, const std::string *page)
{
    http_page p = {};
    p.data = const_cast<char *>(page->data());
    p.length = static_cast<uint32_t>(page->size());
    for (auto _ : state) {
        char *src = find_frame_fragment(&p, "#no-such-fragment");
        benchmark::DoNotOptimize(src);
        fv_free(src);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->size()));
}

void bench_libxml2(benchmark::State &state, const std::string *page)
{
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                        HTML_PARSE_NOWARNING;
    for (auto _ : state) {
        htmlDocPtr doc = htmlReadMemory(page->data(), static_cast<int>(page->size()),
                                        "http://gw.example/", nullptr, options);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->size()));
}

void bench_gumbo(benchmark::State &state, const std::string *page)
{
    for (auto _ : state) {
        GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, page->data(),
                                                    page->size());
        benchmark::DoNotOptimize(out);
        gumbo_destroy_output(&kGumboDefaultOptions, out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->size()));
}

void bench_memchr(benchmark::State &state, const std::string *page)
{
    for (auto _ : state) {
        const char *p = page->data(), *end = p + page->size();
        size_t count = 0;
        while ((p = static_cast<const char *>(memchr(p, '<', static_cast<size_t>(end - p))))) {
            count++;
            p++;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page->size()));
}

size_t text_bytes(const char *text)
{
    return text ? strlen(text) + 1 : 0;
}

// The heap use of one parse: the allocations it makes (fv_alloc_fail_after
// counts them, the freed temporaries included) and the bytes of what it
// gives back (records and texts). Neither follows the page's size.
void print_heap_use(const std::vector<Input> &all)
{
    printf("%-40s %8s %6s %6s %7s %10s\n", "input", "bytes", "forms", "inputs", "allocs",
           "bytes kept");
    parse_ours("<p>"); // the log's first line reads its switch
    for (const auto &in : all) {
        char *title = nullptr, *heading = nullptr;
        fv_alloc_fail_after(0);
        html_form *forms = parse_html(in.text.data(), in.text.size(), &title, &heading);
        long allocs = fv_alloc_fail_after(0);
        int num_forms = 0, num_inputs = 0;
        size_t kept = text_bytes(title) + text_bytes(heading);
        for (const html_form *f = forms; f; f = f->next, num_forms++) {
            kept += sizeof(*f) + text_bytes(f->action) + text_bytes(f->name) + text_bytes(f->id);
            for (const html_input *i = f->inputs; i; i = i->next, num_inputs++)
                kept += sizeof(*i) + text_bytes(i->name) + text_bytes(i->value) +
                        text_bytes(i->type);
        }
        printf("%-40s %8zu %6d %6d %7ld %10zu\n", in.name.c_str(), in.text.size(), num_forms,
               num_inputs, allocs, kept);
        free_forms(forms);
        fv_free(title);
        fv_free(heading);
    }
    printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    static std::vector<Input> all = inputs();
    print_heap_use(all);
    for (const auto &in : all) {
        const std::string *page = &in.text;
        benchmark::RegisterBenchmark((in.name + "/ours").c_str(), bench_ours, page);
        benchmark::RegisterBenchmark((in.name + "/peer_memchr").c_str(), bench_memchr, page);
        benchmark::RegisterBenchmark((in.name + "/peer_libxml2").c_str(), bench_libxml2, page);
        benchmark::RegisterBenchmark((in.name + "/peer_gumbo").c_str(), bench_gumbo, page);
    }
    static std::vector<Input> hostile = hostile_inputs();
    for (const auto &in : hostile) {
        const std::string *page = &in.text;
        benchmark::RegisterBenchmark((in.name + "/ours").c_str(), bench_ours, page);
        benchmark::RegisterBenchmark((in.name + "/ours_frames").c_str(), bench_frames, page);
        benchmark::RegisterBenchmark((in.name + "/peer_memchr").c_str(), bench_memchr, page);
    }
    auto synthetic = [](const std::string &key) {
        return key == "script-heavy-60k" || key == "large-128k";
    };
    auto hostile_page = [](const std::string &key) { return key.rfind("hostile-", 0) == 0; };
    auto every_input = [=](const std::string &key) { return !hostile_page(key); };
    auto corpus_page = [=](const std::string &key) {
        return !hostile_page(key) && !synthetic(key);
    };
    const std::string peers_goal =
        "at least 20x faster than gumbo and 12x faster than libxml2 on every input";
    const std::string memchr_goal =
        "within 4x of a bare `memchr` pass (glibc's, counting '<') on the 60 KiB and 128 KiB "
        "pages and within 12x on every corpus page";
    const std::vector<fvbench::Goal> goals = {
        {every_input, {"peer_gumbo"}, 1.0 / 20, peers_goal},
        {every_input, {"peer_libxml2"}, 1.0 / 12, peers_goal},
        {synthetic, {"peer_memchr"}, 4, memchr_goal},
        {corpus_page, {"peer_memchr"}, 12, memchr_goal},
        {every_input, {"peer_memchr"}, 10,
         "an arena per fetched page for its forms and inputs; at most 10x a memchr pass on "
         "every page"},
        {hostile_page, {"peer_memchr"}, 20,
         "the benchmark gains these three hostile pages beside a memchr pass (goal: at most 20x "
         "it)"},
    };
    int ret = fvbench::run_with_ratios(argc, argv, goals);
    xmlCleanupParser();
    return ret;
}
