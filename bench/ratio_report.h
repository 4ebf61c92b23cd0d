/*
 * ratio_report.h - a main for benchmark programs that compare our code with
 * a peer. Benchmarks are named "<case>/<variant>"; variants whose names
 * begin with "peer" are the references. After the usual console table,
 * every other variant of a case is printed with its time divided by each
 * peer's (below 1: ours is faster), and then one verdict line for each goal
 * the program names, with the goal in the words of the issue that set it.
 *
 * A ratio is taken from wall time where either side measures real time
 * (UseRealTime, UseManualTime: the work waits on a server or another
 * process, which CPU time does not see), else from CPU time; the table
 * says which.
 */
#ifndef FV_BENCH_RATIO_REPORT_H
#define FV_BENCH_RATIO_REPORT_H

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <stdio.h>
#include <string>
#include <vector>

namespace fvbench {

/* A goal on ratios: in every case it applies to, each variant of ours
 * (all, or those named) beside the fastest of the peers named, at most
 * max_ratio. text is the goal as its issue put it. */
struct Goal {
    std::function<bool(const std::string &)> applies; // to a case name
    std::vector<std::string> peers;
    double max_ratio;
    std::string text;
    std::vector<std::string> variants = {};
};

/* only - a goal's cases: exactly these. */
inline std::function<bool(const std::string &)> only(std::vector<std::string> names)
{
    return [names](const std::string &key) {
        for (const auto &n : names)
            if (n == key)
                return true;
        return false;
    };
}

inline bool every_case(const std::string &)
{
    return true;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    /* What one benchmark measured. */
    struct Entry {
        double cpu_ns = 0, wall_ns = 0;
        bool real_time = false; // the benchmark measures wall time
        bool from_median = false;
        bool failed = false;
        std::string error;
        std::map<std::string, double> counters;
    };

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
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
            if (run.error_occurred) {
                e.failed = true;
                e.error = run.error_message;
            } else if (median || !e.from_median) {
                const double m = multiplier(run.time_unit);
                e.cpu_ns = run.GetAdjustedCPUTime() * m;
                e.wall_ns = run.GetAdjustedRealTime() * m;
                e.real_time = !run.run_name.time_type.empty();
                e.from_median = median;
                e.counters.clear();
                for (const auto &[cname, c] : run.counters)
                    e.counters[cname] = c.value;
            }
            bool seen = false;
            for (const auto &k : order_)
                seen |= k == key;
            if (!seen)
                order_.push_back(key);
        }
    }

    /* find - what case/variant measured, or none when it did not run. */
    const Entry *find(const std::string &key, const std::string &variant) const
    {
        auto c = cases_.find(key);
        if (c == cases_.end())
            return nullptr;
        auto v = c->second.find(variant);
        return v == c->second.end() ? nullptr : &v->second;
    }

    /* wall - whether a ratio of a and b is taken from wall time. */
    static bool wall(const Entry &a, const Entry &b) { return a.real_time || b.real_time; }

    static double ratio(const Entry &a, const Entry &b)
    {
        return wall(a, b) ? a.wall_ns / b.wall_ns : a.cpu_ns / b.cpu_ns;
    }

    void print_ratios() const
    {
        printf("\n%-26s %-14s %-26s %12s %12s %8s %5s\n", "case", "variant", "peer", "ns",
               "peer ns", "ratio", "clock");
        for (const auto &key : order_) {
            const auto &variants = cases_.at(key);
            for (const auto &[variant, e] : variants) {
                if (is_peer(variant) || e.failed)
                    continue;
                for (const auto &[peer, p] : variants) {
                    if (!is_peer(peer) || p.failed)
                        continue;
                    const bool w = wall(e, p);
                    printf("%-26s %-14s %-26s %12.1f %12.1f %7.2fx %5s\n", key.c_str(),
                           variant.c_str(), peer.c_str(), w ? e.wall_ns : e.cpu_ns,
                           w ? p.wall_ns : p.cpu_ns, ratio(e, p), w ? "wall" : "cpu");
                }
            }
        }
    }

    /* verdict - one line: whether the goal (as its issue put it) is met by
     * what was measured. */
    void verdict(bool met, const std::string &measured, const std::string &goal)
    {
        printf("%-7s %s; goal: \"%s\"\n", met ? "met" : "NOT MET", measured.c_str(),
               goal.c_str());
        (met ? met_ : missed_)++;
    }

    /* check - the verdicts of a ratio goal, one per case and variant. */
    void check(const Goal &g)
    {
        bool any = false;
        for (const auto &key : order_) {
            if (!g.applies(key))
                continue;
            const auto &variants = cases_.at(key);
            // The reference: the fastest of the peers named that ran.
            const Entry *best = nullptr;
            std::string best_name;
            for (const auto &peer : g.peers) {
                const Entry *p = find(key, peer);
                if (!p)
                    continue;
                if (p->failed) {
                    verdict(false, key + ": " + peer + " failed: " + p->error, g.text);
                    continue;
                }
                if (!best || (p->real_time ? p->wall_ns < best->wall_ns : p->cpu_ns < best->cpu_ns)) {
                    best = p;
                    best_name = peer;
                }
            }
            if (!best)
                continue;
            for (const auto &[variant, e] : variants) {
                if (is_peer(variant) || !wanted(g, variant))
                    continue;
                any = true;
                if (e.failed) {
                    verdict(false, key + " " + variant + " failed: " + e.error, g.text);
                    continue;
                }
                const double r = ratio(e, *best);
                char line[256];
                snprintf(line, sizeof(line), "%s %s = %.2fx %s (%s, at most %.3gx)", key.c_str(),
                         variant.c_str(), r, best_name.c_str(), wall(e, *best) ? "wall" : "cpu",
                         g.max_ratio);
                verdict(r <= g.max_ratio, line, g.text);
            }
        }
        if (!any)
            printf("%-7s no case of it ran; goal: \"%s\"\n", "skipped", g.text.c_str());
    }

    /* summary - the count of goals met and missed; 0 when all were met. */
    int summary() const
    {
        printf("goals: %d met, %d not met\n", met_, missed_);
        return missed_ == 0 ? 0 : 1;
    }

    static bool is_peer(const std::string &variant) { return variant.rfind("peer", 0) == 0; }

private:
    static bool wanted(const Goal &g, const std::string &variant)
    {
        if (g.variants.empty())
            return true;
        for (const auto &v : g.variants)
            if (v == variant)
                return true;
        return false;
    }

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
    int met_ = 0, missed_ = 0;
};

/* The flags every program starts from (the command line's own come after
 * them and win): repetitions run in a random interleaving, so that a change
 * of the machine's load during the run falls on ours and the peers alike,
 * and the median of each stands for it. */
inline std::vector<std::string> default_flags(int repetitions)
{
    return {"--benchmark_repetitions=" + std::to_string(repetitions),
            "--benchmark_enable_random_interleaving=true",
            "--benchmark_report_aggregates_only=true"};
}

/* run_with_ratios - the body of main: runs the benchmarks, prints the
 * ratios, then a verdict for each goal and whatever more verdicts checks
 * gives (goals not on a ratio). A filter that leaves a goal's cases out
 * skips its verdicts. Returns 0, as benchmarks never fail a build. */
inline int run_with_ratios(int argc, char **argv, const std::vector<Goal> &goals = {},
                           const std::function<void(RatioReporter &)> &checks = nullptr,
                           int repetitions = 5)
{
    std::vector<std::string> flags = default_flags(repetitions);
    std::vector<char *> args = {argv[0]};
    for (auto &f : flags)
        args.push_back(f.data());
    for (int i = 1; i < argc; i++)
        args.push_back(argv[i]);
    int n = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    printf("\n");
    for (const auto &g : goals)
        reporter.check(g);
    if (checks)
        checks(reporter);
    reporter.summary();
    benchmark::Shutdown();
    return 0;
}

} // namespace fvbench

#endif /* FV_BENCH_RATIO_REPORT_H */
