// Event round trip on loopback: desktop (our sio::client) -> relay -> phone ->
// relay -> desktop. The desktop emits "ping", the phone answers with a "select"
// request and the desktop waits for it as "msg". Two relays in one run:
//   SocketIo: the real socket.io 0.9.19 server running a room script
//             (tests/link/sio_room.cjs);
//   OurRelay: our relay (RelayServer, in this process on its own network
//             thread, its per-phone rate limit lifted for the run).
// The phone is socket.io-client 0.9.16 running the same script for both; the
// npm packages come from <build>/node. Round trips through the two alternate.
// Reports the median and p99 of each in microseconds and our relay's ratios.
#include "link/sio_client.h"
#include "sio/JsonText.h"
#include "relay/RelayLog.h"
#include "relay/RelayServer.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string SourceDir()
{
    if (const char* v = std::getenv("QN_SOURCE_DIR"))
        return v;
    const std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/"));
}

std::string NodeModules()
{
    if (const char* v = std::getenv("QN_BINARY_DIR"))
        return std::string(v) + "/node/node_modules";
    // <build>/bench/bench_roundtrip
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string() + "/node/node_modules";
}

// A node child with a pipe on stdin (closing it ends the child) and on stdout.
class NodeChild {
public:
    explicit NodeChild(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("NODE_PATH=", 0) != 0)
                env.emplace_back(*e);
        env.push_back("NODE_PATH=" + NodeModules());
        std::vector<char*> argv{const_cast<char*>("node")}, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = fdopen(out[0], "r");
    }
    ~NodeChild()
    {
        if (in_ >= 0)
            close(in_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
        if (out_)
            fclose(out_);
    }
    std::string ReadLine()
    {
        char line[256];
        return out_ && std::fgets(line, sizeof line, out_) ? std::string(line) : std::string();
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    FILE* out_ = nullptr;
};

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// A desktop (our sio::client) and a phone (socket.io-client) paired through
// the relay at url.
class RoomPair {
public:
    explicit RoomPair(const std::string& url)
    {
        m_desktop.set_open_listener([this] {
            m_desktop.connect_endpoint("/navi");
            Json::Value create(Json::objectValue);
            create["args"].append(m_desktop.get_sid());
            create["args"].append(Json::Value());
            m_desktop.emit(create, 0, "create", "/navi");
            std::lock_guard lock(m_mutex);
            m_opened = true;
            m_changed.notify_all();
        });
        m_desktop.on("notify", [this](const std::string& json, const std::string&) {
            if (json.find("guest_status") == std::string::npos)
                return;
            std::lock_guard lock(m_mutex);
            m_guest = true;
            m_changed.notify_all();
        });
        // One ping is out at a time and each brings one answer; our relay passes
        // only the members the desktop reads, so answers are counted, not matched.
        m_desktop.on("msg", [this](const std::string& json, const std::string&) {
            Json::Value v;
            if (!sio::JsonText::Parse(json, v, sio::Acceptance::Client) || !v.isObject() || v["type"] != "select")
                return;
            std::lock_guard lock(m_mutex);
            ++m_answered;
            m_changed.notify_all();
        });
        m_desktop.connect(url, "/socket.io");
        {
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_for(lock, 20s, [this] { return m_opened; })) {
                error = "desktop did not connect";
                return;
            }
        }
        m_phone = std::make_unique<NodeChild>(std::vector<std::string>{SourceDir() + "/tests/link/sio_room.cjs", "phone", url, m_desktop.get_sid()});
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, 20s, [this] { return m_guest; }))
            error = "phone did not join";
    }
    ~RoomPair() { m_desktop.close(); }

    // Seconds from the desktop's "ping" to the phone's answer; -1 when lost.
    double RoundTrip()
    {
        ++m_seq;
        const auto start = Clock::now();
        m_desktop.emit("ping", std::to_string(m_seq), "/navi", 0);
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, 10s, [this] { return m_answered == m_seq; }))
            return -1;
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    std::string error;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_opened = false, m_guest = false;
    long long m_answered = 0, m_seq = 0;
    sio::client m_desktop;
    std::unique_ptr<NodeChild> m_phone;
};

// Round trips through the two relays alternate, so that both meet the same
// load of this shared machine; the iteration time is our relay's.
void BM_RoundTrip(benchmark::State& state)
{
    NodeChild server({SourceDir() + "/tests/link/sio_room.cjs", "server"});
    const std::string portLine = server.ReadLine();
    if (portLine.rfind("PORT ", 0) != 0) {
        state.SkipWithError("socket.io server did not start (npm packages in <build>/node?)");
        return;
    }
    qn::relay::RelayLog::SetQuiet(true);
    qn::relay::RelayServer::Options options;
    // One phone answering as fast as it can is far over the flood limit.
    options.limits.phoneBurst = 1e9;
    options.limits.phoneRatePerSecond = 1e9;
    options.limits.frameBurst = options.limits.byteBurst = 1e12;
    options.limits.frameRatePerSecond = options.limits.byteRatePerSecond = 1e12;
    qn::relay::RelayServer relay(options);
    std::string error;
    if (!relay.Start("127.0.0.1", 0, &error)) {
        state.SkipWithError(("relay did not start: " + error).c_str());
        return;
    }
    RoomPair socketIo("http://127.0.0.1:" + std::to_string(std::stoi(portLine.substr(5))));
    RoomPair ours("http://127.0.0.1:" + std::to_string(relay.Port()));
    for (const RoomPair* pair : {&socketIo, &ours}) {
        if (!pair->error.empty()) {
            state.SkipWithError(pair->error.c_str());
            return;
        }
    }
    for (int i = 0; i < 200; ++i) {
        // warm-up: JIT of the server and the phones
        socketIo.RoundTrip();
        ours.RoundTrip();
    }

    std::vector<double> theirs, mine;
    for (auto _ : state) {
        const double a = socketIo.RoundTrip();
        const double b = ours.RoundTrip();
        if (a < 0 || b < 0) {
            state.SkipWithError("round trip lost");
            break;
        }
        theirs.push_back(a);
        mine.push_back(b);
        state.SetIterationTime(b);
    }
    if (mine.empty())
        return;
    const double sioMedian = Percentile(theirs, 0.5) * 1e6, sioP99 = Percentile(theirs, 0.99) * 1e6;
    const double median = Percentile(mine, 0.5) * 1e6, p99 = Percentile(mine, 0.99) * 1e6;
    state.counters["socketio_median_us"] = sioMedian;
    state.counters["socketio_p99_us"] = sioP99;
    state.counters["relay_median_us"] = median;
    state.counters["relay_p99_us"] = p99;
    state.counters["median_ratio"] = median / sioMedian;
    state.counters["p99_ratio"] = p99 / sioP99;
    std::printf("round trip over %zu pings each: our relay median %.0f us, p99 %.0f us; socket.io 0.9.19 median %.0f us, "
                "p99 %.0f us; ratio median %.2f, p99 %.2f\n",
                mine.size(), median, p99, sioMedian, sioP99, median / sioMedian, p99 / sioP99);
    std::fflush(stdout);
}

} // namespace

BENCHMARK(BM_RoundTrip)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
