#pragma once
// A console reporter that also keeps each benchmark's CPU time per iteration,
// so a program can print its ratios against a baseline of the same run.
// CPU time, because the machine is shared and wall time carries other load.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

namespace qn::bench {

class CpuTimes : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                const std::string name = run.benchmark_name();
                nanoseconds_[name.substr(0, name.find("/min_time"))] =
                    run.cpu_accumulated_time * 1e9 / static_cast<double>(run.iterations);
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // Nanoseconds per iteration of the named benchmark, if it ran.
    std::optional<double> Nanoseconds(const std::string& name) const
    {
        const auto it = nanoseconds_.find(name);
        if (it == nanoseconds_.end())
            return std::nullopt;
        return it->second;
    }

    // Both times, when both ran and the baseline took any time.
    bool Pair(const std::string& ours, const std::string& base, double& oursNs, double& baseNs) const
    {
        const auto o = Nanoseconds(ours);
        const auto b = Nanoseconds(base);
        if (!o || !b || *b <= 0)
            return false;
        oursNs = *o;
        baseNs = *b;
        return true;
    }

private:
    std::map<std::string, double> nanoseconds_;
};

} // namespace qn::bench
