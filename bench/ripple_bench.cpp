// One frame of the rippling window (280 x 151 pixels, each gathered from its
// source point) in either mode. A frame lasts 14.3 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/pattern_picture.h"
#include "gfx/draw.h"
#include "parts/ripple/ripple.h"
#include "pc/pc.h"

namespace {

void BM_RippleWindow(benchmark::State& state) {
    const Byte mode = Byte(state.range(0));
    std::vector<Byte> picture = PatternPicture();
    std::vector<Byte> screen(PictureBytes, 0);
    SetUpTables();
    FillRippleTables();
    LongInt phase = 0;
    for (auto _ : state) {
        DrawRippleWindow(mode, phase, picture.data(), screen.data());
        phase = phase == 360 ? 0 : phase + 1;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RippleWindow)->Arg(0)->Arg(1);

}  // namespace
