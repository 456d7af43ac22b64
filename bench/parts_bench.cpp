// Each visual part alone on the headless machine, without sound, on the
// demo's own data: how many times faster than real time it runs, and its
// cost per display frame. A frame lasts 14.3 ms.
#include <benchmark/benchmark.h>

#include <chrono>

#include "gfx/draw.h"
#include "host/host.h"
#include "parts/closing/closing.h"
#include "parts/credits/credits.h"
#include "parts/object3d/object3d.h"
#include "parts/ripple/ripple.h"
#include "parts/rotozoom/gradient.h"
#include "parts/starfield/starfield.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

struct Part {
    const char* name;
    void (*run)();
};

// The position in this table is the benchmark's argument, so reordering the entries changes which
// part an argument selects.
constexpr Part Parts[] = {
    {"starfield", RunStarfieldIntro},  {"object3d", RunObjectPart},
    {"rotozoom", RunGradientRotozoom}, {"ripple", RunRipplePicture},
    {"credits", RunCredits},           {"closing", RunClosingPicture},
};

void BM_Part(benchmark::State& state) {
    const Part& part = Parts[state.range(0)];
    state.SetLabel(part.name);
    double emulated_seconds = 0, wall_seconds = 0, frames = 0;
    for (auto _ : state) {
        host::Options options;
        options.headless = true;
        pc::MachineConfig config;
        config.command_line = {"C:\\VELDRA.EXE"};
        config.directory = VELDRA_DEMO_DIR;
        const auto start = std::chrono::steady_clock::now();
        host::RunHeadless(
            [&] {
                // The tables are filled inside the run, before the part that may read them, so
                // their cost counts in wall_seconds as well.
                SetUpTables();
                SetUpLongCosTable();
                part.run();
                pc::Halt(0);
            },
            options, config);
        wall_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        emulated_seconds += double(pc::Now()) / double(pc::PsPerSecond);
        frames += double(pc::FrameNumber());
    }
    state.counters["times_real_time"] = emulated_seconds / wall_seconds;
    // Host time for one emulated display frame, with the table set-up spread over the frames: 0.5
    // s for 2000 frames gives 250.
    state.counters["us_per_frame"] = 1e6 * wall_seconds / frames;
}
// Both ends of the range are included, so 0 to 5 covers the six entries. BM_Part indexes without a
// check, so the upper end has to follow the table's size.
BENCHMARK(BM_Part)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
