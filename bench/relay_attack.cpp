// Relay under attack: runs bench/relay_attack.mjs against this build's relay
// (real socket.io-client 0.9.16 desktop and phone pairs forwarding 40 requests
// a second each, each attack in processes of its own that are stopped and
// continued every half second, a fresh relay per attack) and reports its
// figures. The mix of all five attacks must keep the pairs' forwarding p99
// while the attackers run within twice their p99 while they are stopped. The
// relay gets half of the cores; the pairs share the other half with the
// attackers, which run only when the pairs do not (as if on other machines),
// and with ballast that keeps those cores as busy while the attackers stop.
//
//   bench_relay_attack [--seconds=S] [--attacks=a,b,...] [google benchmark flags]
//
// QN_BASELINE_RELAY names another relay program (an older build) measured the
// same way first, for a before/after comparison.
#include <array>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <json/reader.h>
#include <json/value.h>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string g_seconds = "30";  // each phase: a p99 needs a few hundred requests
std::string g_attacks = "ping,handshake,descriptors,bigframes,memory,mix,mix-control";

std::filesystem::path BuildDir()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// Runs the script against one relay program; its lines go to stdout, its
// results come back as JSON.
Json::Value Measure(const std::string& relay)
{
    const std::string command = "NODE_PATH='" + (BuildDir() / "node" / "node_modules").string() + "' QN_BINARY_DIR='"
                                + BuildDir().string() + "' node --no-memory-reducer '" + QN_SOURCE_DIR "/bench/relay_attack.mjs' --relay '" + relay
                                + "' --seconds " + g_seconds + " --attacks " + g_attacks + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    Json::Value results;
    if (!pipe)
        return results;
    std::array<char, 4096> line{};
    while (std::fgets(line.data(), int(line.size()), pipe.get())) {
        const std::string text = line.data();
        if (text.rfind("RESULT ", 0) == 0) {
            Json::CharReaderBuilder builder;
            std::string errors;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            reader->parse(text.data() + 7, text.data() + text.size(), &results, &errors);
        } else {
            std::fputs(("  " + relay.substr(relay.rfind('/') + 1) + ": " + text).c_str(), stdout);
        }
    }
    return results;
}

void BM_RelayAttack(benchmark::State& state)
{
    Json::Value results;
    for (auto _ : state) {
        if (const char* baseline = std::getenv("QN_BASELINE_RELAY")) {
            std::printf("baseline relay %s:\n", baseline);
            Measure(baseline);
        }
        std::printf("this relay:\n");
        results = Measure((BuildDir() / "relay" / "quillnote-relay").string());
    }
    if (!results.isArray() || results.empty()) {
        state.SkipWithError("the attack script gave no results");
        return;
    }
    for (const Json::Value& r : results) {
        const std::string name = r["attack"].asString();
        state.counters[name + "_p99_ratio"] = r["ratio"].asDouble();
        state.counters[name + "_MiB"] = r["memoryGrowthMiB"].asDouble();
        if (!r["accepting"].asBool())
            state.SkipWithError((name + ": the relay stopped accepting").c_str());
        if (name == "mix" && !(r["ratio"].asDouble() <= 2.0))
            state.SkipWithError("under the attack mix the pair's p99 is over twice its p99 without attack");
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--seconds=", 10) == 0)
            g_seconds = std::to_string(std::max(1, std::atoi(argv[i] + 10)));
        else if (std::strncmp(argv[i], "--attacks=", 10) == 0 && std::strspn(argv[i] + 10, "abcdefghijklmnopqrstuvwxyz,-") == std::strlen(argv[i] + 10))
            g_attacks = argv[i] + 10;
        else
            rest.push_back(argv[i]);
    }
    benchmark::RegisterBenchmark("RelayAttack", BM_RelayAttack)->Iterations(1)->Unit(benchmark::kSecond);
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
