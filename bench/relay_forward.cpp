// CPU cost of forwarding one phone request inside the relay (no sockets): the
// room logic is fed the 509-byte "penwork" frame of the load benchmark and a
// "select", through the scanner and through the JSON tree in the same run.
// Counters: us_per_request of each path and speedup = json / scanner.
#include "bench/PenworkRequest.h"
#include "relay/RelayHub.h"
#include "relay/RelayLog.h"

#include <benchmark/benchmark.h>
#include <ctime>
#include <string>

using namespace qn::relay;

namespace {

struct NullSink : RelaySink {
    size_t bytes = 0;
    void Send(ConnId, const std::string& frame) override { bytes += frame.size(); }
    void Close(ConnId) override {}
};

const std::string kSelect = R"(5::/navi:{"name":"msg","args":[{"type":"select"}]})";

// A room with desktop 1 and phone 2, no rate limit.
struct Room {
    NullSink sink;
    RelayHub hub{sink, Unlimited()};
    RelayHub::Clock::time_point now = RelayHub::Clock::now();

    static RelayHub::Limits Unlimited()
    {
        RelayHub::Limits limits;
        limits.phoneBurst = 1e18;
        limits.phoneRatePerSecond = 1e18;
        limits.frameBurst = limits.byteBurst = 1e18;
        limits.frameRatePerSecond = limits.byteRatePerSecond = 1e18;
        return limits;
    }
    explicit Room(bool fast)
    {
        RelayLog::SetQuiet(true);
        hub.SetFastPath(fast);
        const std::string desktop = "benchDesktop_0123456789abcdef";
        hub.Opened(1, desktop, now);
        hub.Frame(1, "1::/navi", now);
        hub.Frame(1, R"(5::/navi:{"name":"create","args":[")" + desktop + R"(",null]})", now);
        hub.Opened(2, "benchPhone_0123456789abcdef", now);
        hub.Frame(2, "1::/navi", now);
        hub.Frame(2, R"(5::/navi:{"name":"join","args":[")" + desktop + R"("]})", now);
    }
};

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Microseconds of CPU per frame through the JSON tree, the baseline.
double JsonPathMicros(const std::string& frame)
{
    Room room(false);
    for (int i = 0; i < 200; ++i)
        room.hub.Frame(2, frame, room.now);
    constexpr int kRounds = 3000;
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < kRounds; ++i)
        room.hub.Frame(2, frame, room.now);
    return (ThreadCpuSeconds() - start) * 1e6 / kRounds;
}

void Forward(benchmark::State& state, const std::string& frame)
{
    Room room(true);
    const auto before = room.hub.ForwardedCount();
    const double start = ThreadCpuSeconds();
    for (auto _ : state)
        room.hub.Frame(2, frame, room.now);
    const double fast = (ThreadCpuSeconds() - start) * 1e6 / double(state.iterations());
    if (room.hub.ForwardedCount() - before != static_cast<unsigned long long>(state.iterations()))
        state.SkipWithError("requests were not forwarded");
    const double json = JsonPathMicros(frame);
    state.counters["frame_bytes"] = double(frame.size());
    state.counters["scanner_us"] = fast;
    state.counters["json_us"] = json;
    state.counters["speedup"] = json / fast;
}

void BM_ForwardPenwork(benchmark::State& state)
{
    Forward(state, qn::bench::PenworkRequest(0));
}

void BM_ForwardSelect(benchmark::State& state)
{
    Forward(state, kSelect);
}

} // namespace

BENCHMARK(BM_ForwardPenwork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ForwardSelect)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
