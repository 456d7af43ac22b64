// The window host's part of a picture: spreading one 320 x 200 picture over
// the window through the colour table, as it happens up to 60 times a
// second. The window's cost goal (4 % of a core for the whole program at 60
// pictures a second, 960 x 720) leaves it about 0.3 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "host/scaler.h"

namespace {

void BM_DrawPicture(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto mode = host::ScaleMode(state.range(2));
    pc::Frame frame;
    frame.width = 320;
    frame.height = 200;
    frame.pixels.resize(64000);
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = Byte(i * 7 + i / 320);
    for (int i = 0; i < 256; ++i)
        frame.dac[i][0] = frame.dac[i][1] = frame.dac[i][2] = Byte(i & 63);
    std::vector<std::uint32_t> out(std::size_t(w) * std::size_t(h));
    host::Scaler scaler;
    for (auto _ : state) {
        scaler.Draw(frame, host::PixelLayout{}, mode, w, h, out.data(), w);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_DrawPicture)
    ->Args({960, 720, int(host::ScaleMode::Sharp)})
    ->Args({960, 720, int(host::ScaleMode::Nearest)})
    ->Args({1117, 838, int(host::ScaleMode::Sharp)})
    ->Args({2400, 1800, int(host::ScaleMode::Sharp)})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
