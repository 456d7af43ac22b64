// One frame of each phase of the rotozoom part, straight into video memory:
// the four-corner gradient (159 x 98 blocks of 2 x 2 pixels) and the
// rotozoomer (80 x 60 cells). A frame lasts 14.3 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/pattern_picture.h"
#include "gfx/draw.h"
#include "parts/rotozoom/gradient.h"
#include "parts/rotozoom/rotozoomer.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

void BM_GradientFrame(benchmark::State& state) {
    pc::PowerOn({});
    pc::SetVideoMode(0x13);
    SetUpTables();
    Byte corner = 1;
    for (auto _ : state) {
        DrawFourCornerGradient(0, 0, 158, 99, corner, 1, 2, Byte(129 - corner));
        corner = Byte(corner % 128 + 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GradientFrame);

void BM_RotozoomFrame(benchmark::State& state) {
    std::vector<Byte> picture = PatternPicture();
    std::vector<Byte> screen(PictureBytes, 0);
    SetUpTables();
    FillRotozoomTables();
    Integer angle = 0;
    for (auto _ : state) {
        DrawRotozoomFrame(angle, picture.data(), screen.data());
        angle = angle == 360 ? 0 : Integer(angle + 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RotozoomFrame);

}  // namespace
