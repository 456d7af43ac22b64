// How fast the headless machine runs the whole demo, and what one scan-out
// costs. The goal for the whole demo is at least 1000 times real time.
#include <benchmark/benchmark.h>

#include <chrono>

#include "host/host.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "shell/veldra.h"
#include "tests/harness.h"

namespace {

// Emulated and wall time are summed over the iterations and divided only after the loop, so the
// counter is a ratio of totals, not a mean of ratios.
void BM_WholeDemoHeadless(benchmark::State& state) {
    double emulated_seconds = 0, wall_seconds = 0;
    for (auto _ : state) {
        host::Options options;
        options.headless = true;
        std::string error;
        host::ParseKeys(harness::NoSoundKeys, options.keys, error);
        pc::MachineConfig config;
        config.command_line = {"C:\\VELDRA.EXE"};
        config.directory = VELDRA_DEMO_DIR;
        // The clock starts after the options are built, so times_real_time covers the run alone;
        // the benchmark's own time includes the set-up.
        const auto start = std::chrono::steady_clock::now();
        host::RunHeadless(VeldraProgram, options, config);
        wall_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        emulated_seconds += double(pc::Now()) / double(pc::PsPerSecond);
    }
    // For example, 300 emulated seconds in 0.25 wall seconds give 1200.
    state.counters["times_real_time"] = emulated_seconds / wall_seconds;
    state.counters["emulated_s"] = emulated_seconds / double(state.iterations());
}
BENCHMARK(BM_WholeDemoHeadless)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScanOutMode13(benchmark::State& state) {
    pc::PowerOn({});
    pc::SetVideoMode(0x13);
    pc::Frame frame;
    for (auto _ : state) {
        pc::ScanOut(frame);
        // Keeps the compiler from dropping a scan-out whose pixels nobody reads.
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_ScanOutMode13);

// The rotozoomer's coarse mode: 80 x 57 cells, 4 pixels wide, 7 lines tall.
void BM_ScanOutCoarse(benchmark::State& state) {
    pc::PowerOn({});
    pc::SetVideoMode(0x13);
    // The low byte is the register index, the high byte its value: sequencer register 4 gets 6,
    // which turns chain-4 off.
    pc::OutPortWord(0x3C4, 0x0604);
    // CRTC register 9 gets 0x46; its low five bits hold 6, meaning 7 scan lines a row, and 400 / 7
    // gives 57 whole rows.
    pc::OutPortWord(0x3D4, 0x4609);
    pc::Frame frame;
    for (auto _ : state) {
        pc::ScanOut(frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_ScanOutCoarse);

void BM_ScanOutText(benchmark::State& state) {
    // No mode is set afterwards: the scan-out works on the one PowerOn leaves.
    pc::PowerOn({});
    pc::Frame frame;
    for (auto _ : state) {
        pc::ScanOut(frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_ScanOutText);

}  // namespace
