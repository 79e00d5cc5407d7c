// Relay load: N rooms (default 1,000), each a desktop and a phone on loopback,
// every phone sending R requests per second (default 10) for D seconds
// (default 60) through a quillnote-relay process. Reports the p50/p99
// forwarding latency (phone send -> desktop receive), the relay's peak memory
// and every request that did not arrive in order. A short run with 10 rooms
// first gives the unloaded baseline; the ratio p99(load)/p99(baseline) says
// what the load costs.
//
//   bench_relay_load [--duration=S] [--rooms=N] [--rate=R] [google benchmark flags]
//
// The relay binary is found next to this one (../relay/quillnote-relay) or in
// QN_RELAY_BINARY. The clients speak websocket themselves (plain Boost.Asio),
// so nothing here depends on the websocket library under test.
#include "RelayProcess.h"
#include "SioPeer.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <signal.h>
#include <string>
#include <vector>

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

using qn::bench::Quantile;
using qn::bench::SioRoom;

// Command-line settings; main keeps each at least 1 and the rate at most 1000, so the sending
// period below never divides by zero.
struct Settings {
    int durationSeconds = 60;
    int rooms = 1000;
    int rate = 10;
};

// ---- one load run -------------------------------------------------------------

struct Result {
    // Latency figures in milliseconds cover only requests that arrived in the expected order;
    // outOfOrder counts every other arrival.
    double p50Ms = 0, p99Ms = 0, maxMs = 0;
    long long sent = 0, received = 0, outOfOrder = 0, lostPeers = 0;
    long peakKiB = 0;
    double relayCpuSeconds = 0;  // while the phones were sending
};

// Per-room state. inFlight holds the send time of each request not yet received, oldest first, so
// its front pairs with the next in-order arrival. nextSend and nextReceive are the sequence
// numbers to send and to expect next.
struct Room {
    std::unique_ptr<SioRoom> pair;
    std::deque<Clock::time_point> inFlight;
    int nextSend = 0, nextReceive = 0;
    std::unique_ptr<asio::steady_timer> timer;
};

// Runs the event loop in 20 ms slices and checks done() between them, giving up once bound has
// elapsed.
void Pump(asio::io_context& io, const std::function<bool()>& done, std::chrono::seconds bound)
{
    const auto end = Clock::now() + bound;
    while (!done() && Clock::now() < end)
        io.run_for(std::chrono::milliseconds(20));
}

Result RunLoad(int rooms, int rate, int seconds)
{
    RelayProcess relay;
    asio::io_context io;
    // The rooms are created once and never resized, so the Room pointer captured by each callback
    // and the Room reference in each timer handler stay valid for the whole run.
    std::vector<Room> all(rooms);
    std::vector<double> latencies;
    // Reserves room for every expected latency plus slack so that the handler's push_back does not
    // reallocate mid-run. For example, 1,000 rooms x 10 req/s x 60 s gives 600,000 entries.
    latencies.reserve(size_t(rooms) * rate * seconds + 16);
    Result result;

    for (Room& room : all) {
        room.pair = std::make_unique<SioRoom>(io, relay.Port());
        Room* r = &room;
        room.pair->onRequest = [r, &latencies, &result](int seq) {
            const auto now = Clock::now();
            // A mismatched sequence number, or an arrival with nothing outstanding, is counted as
            // out of order. It is not timed and does not advance nextReceive.
            if (seq != r->nextReceive || r->inFlight.empty()) {
                ++result.outOfOrder;
                return;
            }
            ++r->nextReceive;
            latencies.push_back(std::chrono::duration<double, std::milli>(now - r->inFlight.front()).count());
            r->inFlight.pop_front();
            ++result.received;
        };
    }
    // Waits up to 30 s for every pair to be online before any clock starts.
    Pump(io, [&] { return std::all_of(all.begin(), all.end(), [](const Room& r) { return r.pair->online; }); }, std::chrono::seconds(30));

    // Each phone sends on its own timer, the starts spread over one period.
    const auto period = std::chrono::microseconds(1000000 / rate);
    // Relay CPU is sampled from here, so connection setup is excluded from relay_cpu_us_per_req.
    const double cpuBefore = relay.CpuSeconds();
    const auto start = Clock::now();
    const auto stop = start + std::chrono::seconds(seconds);
    for (int i = 0; i < rooms; ++i) {
        Room& room = all[i];
        // Room i first fires at start + period*i/rooms, which spreads the sends evenly. At rate 10
        // the period is 100,000 us; with 1,000 rooms, room 500 starts 50 ms in.
        room.timer = std::make_unique<asio::steady_timer>(io, start + period * i / rooms);
        // The handler lives in a shared_ptr that it captures itself, so each pending async_wait
        // keeps it alive across re-arming.
        auto tick = std::make_shared<std::function<void(boost::system::error_code)>>();
        *tick = [&room, tick, period, stop, &result](boost::system::error_code ec) {
            // After stop, or on a wait error, the handler returns without re-arming, which ends
            // this room's chain.
            if (ec || Clock::now() >= stop)
                return;
            // The send time is queued before the request goes out, so inFlight order follows the
            // sequence numbers.
            room.inFlight.push_back(Clock::now());
            room.pair->SendRequest(room.nextSend++);
            ++result.sent;
            // Re-arms from the previous expiry rather than from now, so handler delays do not
            // accumulate and the average rate stays at rate per second.
            room.timer->expires_at(room.timer->expiry() + period);
            room.timer->async_wait(*tick);
        };
        room.timer->async_wait(*tick);
    }
    // Covers the sending phase plus a 5 s grace period.
    Pump(io, [&] { return Clock::now() >= stop; }, std::chrono::seconds(seconds + 5));
    // Then drains for up to 10 s until every sent request is accounted for.
    Pump(io, [&] { return result.received + result.outOfOrder >= result.sent; }, std::chrono::seconds(10));

    for (const Room& room : all)
        result.lostPeers += room.pair->LostPeers();
    result.peakKiB = relay.PeakKiB();
    result.relayCpuSeconds = relay.CpuSeconds() - cpuBefore;
    result.p50Ms = Quantile(latencies, 0.5);
    result.p99Ms = Quantile(latencies, 0.99);
    result.maxMs = latencies.empty() ? 0 : latencies.back();
    return result;
}

Settings g_settings;

void BM_RelayLoad(benchmark::State& state)
{
    Result baseline, load;
    for (auto _ : state) {
        // The baseline uses 10 rooms for at most 5 s at the same rate; its p99 is the denominator
        // of p99_ratio.
        baseline = RunLoad(10, g_settings.rate, std::min(5, g_settings.durationSeconds));
        load = RunLoad(g_settings.rooms, g_settings.rate, g_settings.durationSeconds);
    }
    // Out-of-order arrivals also land here, because they never raise received.
    const long long dropped = load.sent - load.received;
    state.counters["rooms"] = g_settings.rooms;
    state.counters["seconds"] = g_settings.durationSeconds;
    state.counters["sent"] = double(load.sent);
    state.counters["dropped"] = double(dropped);
    state.counters["out_of_order"] = double(load.outOfOrder);
    state.counters["lost_peers"] = double(load.lostPeers);
    state.counters["p50_ms"] = load.p50Ms;
    state.counters["p99_ms"] = load.p99Ms;
    state.counters["max_ms"] = load.maxMs;
    state.counters["base_p99_ms"] = baseline.p99Ms;
    // The ratio is 0 when the baseline recorded no latency.
    state.counters["p99_ratio"] = baseline.p99Ms > 0 ? load.p99Ms / baseline.p99Ms : 0;
    state.counters["peak_MiB"] = load.peakKiB / 1024.0;
    state.counters["base_peak_MiB"] = baseline.peakKiB / 1024.0;
    // For example, 6 s of relay CPU over 600,000 received requests gives 10 us per request.
    const double cpuPerRequest = load.received > 0 ? load.relayCpuSeconds * 1e6 / double(load.received) : 0;
    state.counters["relay_cpu_us_per_req"] = cpuPerRequest;
    std::printf("relay load: %d rooms x %d req/s x %d s: sent %lld, dropped %lld, out of order %lld, lost peers %lld; "
                "latency p50 %.2f ms, p99 %.2f ms (baseline p99 %.2f ms, ratio %.2f), max %.2f ms; relay peak %.1f MiB "
                "(baseline %.1f MiB); relay CPU %.1f us per request\n",
                g_settings.rooms, g_settings.rate, g_settings.durationSeconds, load.sent, dropped, load.outOfOrder,
                load.lostPeers, load.p50Ms, load.p99Ms, baseline.p99Ms,
                baseline.p99Ms > 0 ? load.p99Ms / baseline.p99Ms : 0.0, load.maxMs, load.peakKiB / 1024.0,
                baseline.peakKiB / 1024.0, cpuPerRequest);
    // A single drop, reordering or lost peer fails the run, though the counters above are still
    // reported.
    if (dropped != 0 || load.outOfOrder != 0 || load.lostPeers != 0)
        state.SkipWithError("requests were dropped or reordered");
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--duration=", 11) == 0)
            g_settings.durationSeconds = std::max(1, std::atoi(argv[i] + 11));
        else if (std::strncmp(argv[i], "--rooms=", 8) == 0)
            g_settings.rooms = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--rate=", 7) == 0)
            g_settings.rate = std::clamp(std::atoi(argv[i] + 7), 1, 1000);
        else
            rest.push_back(argv[i]);
    }
    // Ignoring SIGPIPE makes a write to a closed socket return an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // Iterations(1): the one iteration runs both the baseline and the load.
    benchmark::RegisterBenchmark("RelayLoad", BM_RelayLoad)->Iterations(1)->Unit(benchmark::kSecond);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
