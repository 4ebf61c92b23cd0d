/*
 * ratio_report.h - a main for benchmark programs that compare our code with
 * a peer. Benchmarks are named "<case>/<variant>"; variants whose names
 * begin with "peer" are the references. After the usual console table,
 * every other variant of a case is printed with its time divided by each
 * peer's (below 1: ours is faster).
 */
#ifndef FV_BENCH_RATIO_REPORT_H
#define FV_BENCH_RATIO_REPORT_H

#include <benchmark/benchmark.h>

#include <map>
#include <stdio.h>
#include <string>
#include <vector>

namespace fvbench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            // With repetitions, the median stands for the case.
            bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            size_t slash = name.find('/');
            if (slash == std::string::npos)
                continue;
            std::string key = name.substr(0, slash), variant = name.substr(slash + 1);
            Entry &e = cases_[key][variant];
            if (median || !e.from_median) {
                e.ns = run.GetAdjustedCPUTime() * multiplier(run.time_unit);
                e.from_median = median;
            }
            if (order_.empty() || order_.back() != key) {
                bool seen = false;
                for (const auto &k : order_)
                    seen |= k == key;
                if (!seen)
                    order_.push_back(key);
            }
        }
    }

    void print_ratios() const
    {
        printf("\n%-24s %-14s %-10s %10s %10s %8s\n", "case", "variant", "peer", "ns", "peer ns",
               "ratio");
        for (const auto &key : order_) {
            const auto &variants = cases_.at(key);
            for (const auto &[variant, e] : variants) {
                if (is_peer(variant))
                    continue;
                for (const auto &[peer, p] : variants) {
                    if (!is_peer(peer))
                        continue;
                    printf("%-24s %-14s %-10s %10.1f %10.1f %7.2fx\n", key.c_str(),
                           variant.c_str(), peer.c_str(), e.ns, p.ns, e.ns / p.ns);
                }
            }
        }
    }

private:
    struct Entry {
        double ns = 0;
        bool from_median = false;
    };

    static bool is_peer(const std::string &variant) { return variant.rfind("peer", 0) == 0; }

    static double multiplier(benchmark::TimeUnit unit)
    {
        switch (unit) {
        case benchmark::kSecond: return 1e9;
        case benchmark::kMillisecond: return 1e6;
        case benchmark::kMicrosecond: return 1e3;
        default: return 1;
        }
    }

    std::map<std::string, std::map<std::string, Entry>> cases_;
    std::vector<std::string> order_;
};

/* run_with_ratios - the body of main. */
inline int run_with_ratios(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}

} // namespace fvbench

#endif /* FV_BENCH_RATIO_REPORT_H */
