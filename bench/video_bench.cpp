// How fast --video captures: a fixed stretch of the demo (the menu with its
// scripted Enter, the starfield intro, the 3D object) written headless at
// 1600 x 1200, as .mp4 and as lossless .mkv. The goal is at least 10 times
// real time for each on the development machine's cores, within
// video::MemoryBudget (peak_MB: the process's peak so far, so run one
// capture a process to read it for each: --benchmark_filter=VideoCaptureMkv).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/video/capture.h"
#include "host/video/picture.h"
#include "pc/machine.h"
#include "shell/veldra.h"

namespace {

// About 40 seconds of video at 14.3 ms a frame.
constexpr std::uint64_t StretchFrames = 2800;

// User plus system time of the whole process, all its threads together, so a difference of two
// readings can exceed the wall time when several cores are busy.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Capture(benchmark::State& state, const char* extension) {
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::string("veldra-bench-video") + extension)).string();
    double video_seconds = 0, wall_seconds = 0, cpu_seconds = 0;
    std::uintmax_t bytes = 0;
    for (auto _ : state) {
        host::Options options;
        options.headless = true;
        options.video_path = path;
        options.video_hold_ms = 0;  // the stretch alone
        std::string error;
        host::ParseKeys("70:Enter", options.keys, error);
        pc::MachineConfig config;
        config.command_line = {"C:\\VELDRA.EXE"};
        config.directory = VELDRA_DEMO_DIR;
        host::Capture stop;
        stop.stop_at_frame = StretchFrames;
        const double cpu_start = CpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        host::RunHeadless(VeldraProgram, options, config, &stop);
        wall_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu_seconds += CpuSeconds() - cpu_start;
        video_seconds += double(StretchFrames) * video::FrameRateDen / video::FrameRateNum;
        bytes = std::filesystem::file_size(path);
    }
    std::filesystem::remove(path);
    state.counters["times_real_time"] = video_seconds / wall_seconds;
    state.counters["cpu_ms_per_frame"] = 1000 * cpu_seconds / (double(StretchFrames) * double(state.iterations()));
    state.counters["MB"] = double(bytes) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024;
}

void BM_VideoCaptureMp4(benchmark::State& state) { Capture(state, ".mp4"); }
BENCHMARK(BM_VideoCaptureMp4)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_VideoCaptureMkv(benchmark::State& state) { Capture(state, ".mkv"); }
BENCHMARK(BM_VideoCaptureMkv)->Unit(benchmark::kMillisecond)->Iterations(1);

// One display frame to the planes of a 1600 x 1200 picture.
void Convert(benchmark::State& state, video::PlaneFormat format, bool text) {
    pc::Frame frame;
    frame.kind = text ? pc::Frame::Kind::Text : pc::Frame::Kind::Graphics;
    frame.width = text ? 720 : 320;
    frame.height = text ? 400 : 200;
    // Text pixels take three bytes each, 864000 in all; graphics pixels take one, a colour index,
    // 64000 in all.
    frame.pixels.resize(std::size_t(frame.width) * std::size_t(frame.height) * (text ? 3 : 1));
    for (std::size_t i = 0; i < frame.pixels.size(); ++i) frame.pixels[i] = Byte(i * 7 + i / 320);
    // A grey ramp that repeats every 64 entries, which keeps each component in the DAC's range of
    // 0 to 63.
    for (int i = 0; i < 256; ++i) frame.dac[i][0] = frame.dac[i][1] = frame.dac[i][2] = Byte(i & 63);
    // Room for three full-size planes, the larger case. With Yuv420 the second and third planes
    // have lines of 800 bytes and fill only part of their share.
    std::vector<Byte> planes(1600 * 1200 * 3);
    const video::Planes out{{planes.data(), planes.data() + 1600 * 1200, planes.data() + 2 * 1600 * 1200},
                            {1600, format == video::PlaneFormat::Yuv420 ? 800 : 1600,
                             format == video::PlaneFormat::Yuv420 ? 800 : 1600}};
    // Built once outside the loop, so its construction is not timed.
    video::Converter converter(1600, 1200, format);
    for (auto _ : state) {
        converter.Convert(frame, out);
        benchmark::DoNotOptimize(planes.data());
    }
}

void BM_ConvertGraphicsYuv420(benchmark::State& state) { Convert(state, video::PlaneFormat::Yuv420, false); }
BENCHMARK(BM_ConvertGraphicsYuv420);
void BM_ConvertGraphicsGbr444(benchmark::State& state) { Convert(state, video::PlaneFormat::Gbr444, false); }
BENCHMARK(BM_ConvertGraphicsGbr444);
void BM_ConvertTextYuv420(benchmark::State& state) { Convert(state, video::PlaneFormat::Yuv420, true); }
BENCHMARK(BM_ConvertTextYuv420);

}  // namespace
