// The wildcard rule of stored network keys beside glibc's fnmatch(3) (with
// "*" for "%") and beside the rule's plain backtracking form, on patterns
// (%6)^k%7 against a 64-digit SSID text: the backtracking form grows
// exponentially with k (k = 11 would not end), ours and fnmatch do not.
// Every answer is checked against the expected one.
#include "bench/ratio_report.h"
#include "tests/unit/connect/store/pattern_model.h"

#include "connect/store/store.h"

#include <benchmark/benchmark.h>

#include <fnmatch.h>

#include <functional>
#include <string>

namespace {

std::string wildcards(int k, char star)
{
    std::string p;
    for (int i = 0; i < k; i++)
        p += std::string(1, star) + "6";
    return p + star + "7";
}

// add - a benchmark of one matcher's answer, which must be want.
void add(const std::string &name, std::function<bool()> match, bool want)
{
    benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) {
        for (auto _ : state) {
            bool r = match();
            if (r != want)
                state.SkipWithError("wrong answer");
            benchmark::DoNotOptimize(r);
        }
    });
}

void add_case(const std::string &name, const std::string &pattern, const std::string &text, bool want,
              bool with_model)
{
    std::string glob = pattern;
    for (char &c : glob)
        if (c == '%')
            c = '*';
    add(name + "/ours", [=] { return match_pattern(pattern.c_str(), text.c_str()) == 1; }, want);
    add(name + "/peer_fnmatch", [=] { return fnmatch(glob.c_str(), text.c_str(), 0) == 0; }, want);
    if (with_model)
        add(name + "/peer_backtracking",
            [=] { return storetest::backtracking_model(pattern.c_str(), text.c_str()); }, want);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string sixes(64, '6');
    // No match: the backtracking form tries every split.
    for (int k = 1; k <= 5; k++)
        add_case("no_match_k" + std::to_string(k), wildcards(k, '%'), sixes, false, true);
    add_case("no_match_k11", wildcards(11, '%'), sixes, false, false);
    // A match at the very end.
    add_case("match_k11", wildcards(11, '%'), sixes.substr(1) + "7", true, false);
    // A stored prefix pattern against a 32-byte SSID, the common case.
    add_case("prefix", "436166654e%", "436166654e6574" + std::string(50, 'a'), true, true);
    return fvbench::run_with_ratios(argc, argv);
}
