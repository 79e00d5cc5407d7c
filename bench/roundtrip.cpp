// Event round trip on loopback: desktop (our sio::client) -> relay -> phone ->
// relay -> desktop. The relay is the real socket.io 0.9.19 server running a
// room script (tests/link/sio_room.cjs) and the phone is socket.io-client
// 0.9.16; both from the npm packages installed in <build>/node.
// Reports the median and p99 of the round trip in microseconds.
#include "link/sio_client.h"
#include "link/sio_packet.h"

#include <benchmark/benchmark.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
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

void BM_RoundTripSocketIo(benchmark::State& state)
{
    const std::string script = SourceDir() + "/tests/link/sio_room.cjs";
    NodeChild server({script, "server"});
    const std::string portLine = server.ReadLine();
    if (portLine.rfind("PORT ", 0) != 0) {
        state.SkipWithError("socket.io server did not start (npm packages in <build>/node?)");
        return;
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(std::stoi(portLine.substr(5)));

    std::mutex mutex;
    std::condition_variable changed;
    bool opened = false, guest = false;
    long long answered = -1;

    sio::client desktop;
    desktop.set_open_listener([&] {
        desktop.connect_endpoint("/navi");
        Json::Value create(Json::objectValue);
        create["args"].append(desktop.get_sid());
        create["args"].append(Json::Value());
        desktop.emit(create, 0, "create", "/navi");
        std::lock_guard lock(mutex);
        opened = true;
        changed.notify_all();
    });
    desktop.on("notify", [&](const std::string& json, const std::string&) {
        if (json.find("guest_status") == std::string::npos)
            return;
        std::lock_guard lock(mutex);
        guest = true;
        changed.notify_all();
    });
    desktop.on("msg", [&](const std::string& json, const std::string&) {
        Json::Value v;
        if (!sio::parse_json(json, v) || !v.isObject() || !v["seq"].isString())
            return;
        std::lock_guard lock(mutex);
        answered = std::stoll(v["seq"].asString());
        changed.notify_all();
    });
    desktop.connect(url, "/socket.io");
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 20s, [&] { return opened; })) {
            state.SkipWithError("desktop did not connect");
            return;
        }
    }
    NodeChild phone({script, "phone", url, desktop.get_sid()});
    {
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 20s, [&] { return guest; })) {
            state.SkipWithError("phone did not join");
            desktop.close();
            return;
        }
    }

    long long seq = 0;
    auto roundTrip = [&]() -> double {
        ++seq;
        const auto start = Clock::now();
        desktop.emit("ping", std::to_string(seq), "/navi", 0);
        std::unique_lock lock(mutex);
        if (!changed.wait_for(lock, 10s, [&] { return answered == seq; }))
            return -1;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    for (int i = 0; i < 200; ++i)
        roundTrip();  // warm-up: JIT of the server and the phone

    std::vector<double> samples;
    for (auto _ : state) {
        const double s = roundTrip();
        if (s < 0) {
            state.SkipWithError("round trip lost");
            break;
        }
        samples.push_back(s);
        state.SetIterationTime(s);
    }
    desktop.close();
    if (samples.empty())
        return;
    state.counters["median_us"] = Percentile(samples, 0.5) * 1e6;
    state.counters["p99_us"] = Percentile(samples, 0.99) * 1e6;
}

} // namespace

BENCHMARK(BM_RoundTripSocketIo)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
