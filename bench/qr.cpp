// QR encoding time of CQrEncoder against libqrencode (level M, byte mode, smallest version),
// both in this run; the ratio ours / libqrencode is printed at the end (goal: at most 1.0).
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/CpuTimes.h"
#include "link/qr/CQrEncoder.h"

namespace {

// The phone page URL with a pairing id, 60 bytes.
const std::string kPairingUrl = "http://192.168.1.20:8133/m/index.html?rid=4f1c2e9a07b3d8e6c5";

std::string Text500()
{
    const std::string unit = "Dear friend, this letter was written by hand on a phone. ";
    std::string s;
    while (s.size() < 500)
        s += unit;
    return s.substr(0, 500);
}

const std::string& Input(int which) { static const std::string t = Text500(); return which == 0 ? kPairingUrl : t; }
const char* InputName(int which) { return which == 0 ? "pairing URL (60 bytes)" : "text (500 bytes)"; }

void Ours(benchmark::State& state)
{
    const std::string& text = Input(static_cast<int>(state.range(0)));
    auto qr = std::make_unique<qn::CQrEncoder>();
    for (auto _ : state) {
        qr->Encode(text);
        benchmark::DoNotOptimize(qr->Modules()[0][0]);
    }
    state.SetLabel("version " + std::to_string(qr->Version()));
}

void LibQrencode(benchmark::State& state)
{
    const std::string& text = Input(static_cast<int>(state.range(0)));
    int version = 0;
    for (auto _ : state) {
        QRcode* code = QRcode_encodeString8bit(text.c_str(), 0, QR_ECLEVEL_M);
        if (!code) {
            state.SkipWithError("libqrencode failed");
            break;
        }
        version = code->version;
        benchmark::DoNotOptimize(code->data[0]);
        QRcode_free(code);
    }
    state.SetLabel("version " + std::to_string(version));
}

BENCHMARK(Ours)->Arg(0)->Arg(1);
BENCHMARK(LibQrencode)->Arg(0)->Arg(1);

// Keeps each run's CPU time per iteration so that the ratios can be printed after the table
// (CPU time, as the machine is shared and wall time varies with the load).
void PrintRatios(const qn::bench::CpuTimes& times)
{
    for (int which = 0; which < 2; ++which) {
        double ours = 0, base = 0;
        if (!times.Pair("Ours/" + std::to_string(which), "LibQrencode/" + std::to_string(which), ours, base))
            continue;
        std::printf("%-24s CPU time per encode: ours %8.2f us, libqrencode %8.2f us, ratio %.2fx\n", InputName(which),
                    ours / 1000, base / 1000, ours / base);
    }
}

} // namespace

int main(int argc, char** argv)
{
    return qn::bench::RunAndPrintRatios(argc, argv, PrintRatios);
}
