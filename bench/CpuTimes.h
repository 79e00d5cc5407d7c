#pragma once
// A console reporter that also keeps each benchmark's CPU and wall (or manual)
// time per iteration, so a program can print its ratios against a baseline of
// the same run. CPU time by default, because the machine is shared and wall
// time carries other load; wall time where the waiting is what is measured.
#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

namespace qn::bench {

class CpuTimes : public benchmark::ConsoleReporter {
public:
    enum class Clock { Cpu, Real };

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred) {
                std::string name = run.benchmark_name();
                name = name.substr(0, name.find("/min_time"));
                name = name.substr(0, name.find("/iterations:"));
                name = name.substr(0, name.find("/manual_time"));
                const double n = static_cast<double>(run.iterations);
                nanoseconds_[name] = {run.cpu_accumulated_time * 1e9 / n, run.real_accumulated_time * 1e9 / n};
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // Nanoseconds per iteration of the named benchmark, if it ran.
    std::optional<double> Nanoseconds(const std::string& name, Clock clock = Clock::Cpu) const
    {
        const auto it = nanoseconds_.find(name);
        if (it == nanoseconds_.end())
            return std::nullopt;
        return clock == Clock::Cpu ? it->second.cpu : it->second.real;
    }

    // Both times, when both ran and the baseline took any time.
    bool Pair(const std::string& ours, const std::string& base, double& oursNs, double& baseNs,
              Clock clock = Clock::Cpu) const
    {
        const auto o = Nanoseconds(ours, clock);
        const auto b = Nanoseconds(base, clock);
        if (!o || !b || *b <= 0)
            return false;
        oursNs = *o;
        baseNs = *b;
        return true;
    }

private:
    struct Times {
        double cpu = 0;
        double real = 0;   // the manual time where the benchmark sets it
    };
    std::map<std::string, Times> nanoseconds_;
};

// The main of a program that prints ratios: runs its benchmarks, then hands
// their times to print.
template <typename Print>
int RunAndPrintRatios(int argc, char** argv, Print print)
{
    benchmark::Initialize(&argc, argv);
    CpuTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    print(times);
    benchmark::Shutdown();
    return 0;
}

} // namespace qn::bench
