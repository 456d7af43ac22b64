// One web frame of the starfield intro: a line from every visible star to
// the next one, added into the buffer (mostly long lines, some leaving the
// picture), and one frame of the wave band's shading. A frame lasts 14.3 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gfx/draw.h"
#include "parts/starfield/starfield.h"

namespace {

struct BenchStar {
    Integer x, y;
    Byte z;
};

void BM_WebLines(benchmark::State& state) {
    constexpr int Stars = 301;
    std::vector<BenchStar> stars(Stars);
    std::uint32_t seed = 1;
    auto next = [&seed](std::uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return Integer((std::uint64_t(seed) * range) >> 32);
    };
    for (BenchStar& s : stars) {
        s.x = Integer(next(320) - 160);
        s.y = Integer(next(200) - 100);
        s.z = Byte(next(255) + 1);
    }
    std::vector<Byte> buffer(PictureBytes, 0);
    SetUpTables();
    std::int64_t points = 0;
    for (auto _ : state) {
        std::vector<StarPoint> p(Stars);
        for (int i = 0; i < Stars; ++i) p[i] = ProjectStar(stars[i].x, stars[i].y, stars[i].z);
        for (int i = 0; i + 1 < Stars; ++i)
            if (StarVisible(i, p[i])) {
                AddLine(p[i].sx, p[i].sy, p[i + 1].sx, p[i + 1].sy, 20, buffer.data());
                points +=
                    std::max(std::abs(p[i + 1].sx - p[i].sx), std::abs(p[i + 1].sy - p[i].sy)) + 1;
            }
        for (BenchStar& s : stars) s.z = NextStarDepth(s.z);
        benchmark::ClobberMemory();
    }
    state.counters["line_points"] =
        benchmark::Counter(double(points), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WebLines);

}  // namespace
