// The web host: the model in a browser page, compiled with emscripten. The
// picture goes to a canvas (the page scales it to 4:3), keys come from the
// page's keyboard events as set-1 scan codes, the sound card plays through an
// AudioWorklet, and the model is held to the wall clock by sleeping, which
// Asyncify turns into returns to the browser's event loop.
//
// The browser side of each call lives in web_host.js; this file decides when
// to make them. Everything runs on the page's main thread: the worklet only
// plays what the retrace and idle calls hand it, so the audio lock is empty.
#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/keymap.h"
#include "pc/pc.h"
#include "util/wav.h"

extern "C" {
// web_host.js
void web_host_define_key(const char* code, int set1, int extended);
int web_host_retrace(double frame, Byte* keys, int capacity);
int web_host_shot_requested(double frame);
int web_host_screenshot_wanted();
void web_host_download(const char* path, const char* name);
void web_host_present(double frame, int width, int height, const std::uint32_t* rgba);
int web_host_audio_open(int rate, int channels);
int web_host_audio_state();
int web_host_audio_wanted();
void web_host_audio_play(const std::int16_t* samples, int frames);
void web_host_audio_close();
void web_host_trace(double frame, const char* event);
}

namespace host {
namespace {

// The longest the page goes without a turn of the browser's event loop while
// the model runs behind the wall clock (ms).
constexpr double MaxBusyMs = 30;
// Fell this far behind the wall clock (ms): the clock is moved on instead of
// racing to catch up.
constexpr double GiveUpMs = 250;

struct Web {
    const Options* options = nullptr;
    Script* script = nullptr;
    TraceFile trace_file;
    double wall_start_ms = 0;  // wall time of emulated time 0
    double last_yield_ms = 0;
    pc::Frame frame;  // the picture of this retrace
    pc::Frame shown;  // the picture the page has
    bool shown_valid = false;
    std::vector<std::uint32_t> rgba;  // `shown` for the canvas (little-endian RGBA)
    int (*pull)(std::int16_t*, int) = nullptr;
    int channels = 0;
    std::vector<std::int16_t> samples;
    util::WavWriter wav;
    int screenshot_number = 0;
};

Web* active = nullptr;

// Hands the page the picture of this retrace, as the canvas takes it (RGBA),
// when it differs from the last; the page shows the newest one at its next
// refresh.
void Present(std::uint64_t frame) {
    Web& w = *active;
    pc::ScanOut(w.frame);
    if (w.shown_valid && SamePicture(w.frame, w.shown)) return;
    std::swap(w.frame, w.shown);
    w.shown_valid = true;
    const pc::Frame& f = w.shown;
    const std::size_t n = std::size_t(f.width) * std::size_t(f.height);
    w.rgba.resize(n);
    const auto pack = [](Byte r, Byte g, Byte b) {
        return std::uint32_t(0xFF000000u | std::uint32_t(b) << 16 | std::uint32_t(g) << 8 | r);
    };
    if (f.kind == pc::Frame::Kind::Text) {
        for (std::size_t i = 0; i < n; ++i)
            w.rgba[i] = pack(f.pixels[3 * i], f.pixels[3 * i + 1], f.pixels[3 * i + 2]);
    } else {
        std::uint32_t colours[256];
        for (int c = 0; c < 256; ++c)
            colours[c] = pack(pc::DacTo8Bit(f.dac[c][0]), pc::DacTo8Bit(f.dac[c][1]), pc::DacTo8Bit(f.dac[c][2]));
        for (std::size_t i = 0; i < n; ++i) w.rgba[i] = colours[f.pixels[i]];
    }
    web_host_present(double(frame), f.width, f.height, w.rgba.data());
}

// Tops up the worklet's queue to the page's lead over what it plays.
void FeedAudio() {
    Web& w = *active;
    if (!w.pull) return;
    const int wanted = web_host_audio_wanted();
    if (wanted <= 0) return;
    w.samples.assign(std::size_t(wanted) * std::size_t(w.channels), 0);
    const int got = w.pull(w.samples.data(), wanted);
    // The card always fills what it is asked for; a short pull leaves silence.
    web_host_audio_play(w.samples.data(), wanted);
    if (w.wav.IsOpen()) w.wav.Write(w.samples.data(), std::size_t(std::max(got, 0)));
}

void Sleep(double ms) {
    emscripten_sleep(unsigned(ms));
    active->last_yield_ms = emscripten_get_now();
}

// Sleeps until the wall clock has caught up with emulated time `t`, with
// the audio topped up first. A model behind the wall clock still gives the
// page a turn now and then, so it keeps drawing and taking keys.
void HoldToWallClock(pc::Picoseconds t) {
    Web& w = *active;
    FeedAudio();
    const double target = w.wall_start_ms + double(t) / 1e9;
    const double now = emscripten_get_now();
    if (target > now + 1) {
        Sleep(target - now);
    } else {
        if (now - target > GiveUpMs) w.wall_start_ms = now - double(t) / 1e9;
        if (now - w.last_yield_ms > MaxBusyMs) Sleep(0);
    }
}

// F12: the picture as the window's F12 writes it, handed to the browser as a
// download.
void Screenshot() {
    Web& w = *active;
    const std::string name = "veldra-shot-" + std::to_string(++w.screenshot_number) + ".png";
    const std::string path = "/tmp/" + name;
    pc::Frame picture;
    pc::ScanOut(picture);
    if (WriteFramePng(picture, path)) web_host_download(path.c_str(), name.c_str());
    std::remove(path.c_str());
}

void OnRetrace(std::uint64_t frame) {
    // The keys typed since the last retrace (more than fit wait for the next).
    Byte keys[256];
    const int n = web_host_retrace(double(frame), keys, int(sizeof keys));
    for (int i = 0; i < n; ++i) pc::QueueScanCode(keys[i]);
    active->script->AtRetrace(frame);
    // A picture the page asked for while the program runs, as --shot takes it.
    if (web_host_shot_requested(double(frame))) {
        pc::Frame picture;
        pc::ScanOut(picture);
        WriteFramePng(picture, active->options->out_dir + "/frame-" + std::to_string(frame) + ".png");
    }
    if (web_host_screenshot_wanted()) Screenshot();
    Present(frame);
    HoldToWallClock(pc::Now());
}

void OnIdle(pc::Picoseconds until) { HoldToWallClock(until); }

void OnTrace(std::uint64_t frame, const std::string& event) {
    active->trace_file.Write(frame, event);
    web_host_trace(double(frame), event.c_str());
}

bool OpenAudio(int rate, int channels, int (*pull)(std::int16_t*, int)) {
    Web& w = *active;
    if (!web_host_audio_open(rate, channels)) return false;
    // The worklet's code loads asynchronously; the card waits for it, as a
    // driver waits for its hardware.
    int state;
    while ((state = web_host_audio_state()) == 0) Sleep(4);
    if (state < 0) return false;
    w.pull = pull;
    w.channels = channels;
    if (!w.options->wav_path.empty() && !w.wav.Open(w.options->wav_path, rate, channels))
        std::cerr << "cannot write " << w.options->wav_path << "\n";
    return true;
}

void CloseAudio() {
    Web& w = *active;
    if (!w.pull) return;
    w.pull = nullptr;
    w.wav.Close();
    web_host_audio_close();
}

// The page looks keys up by KeyboardEvent.code in the hosts' one table.
void DefineKeys() {
    for (const KeyPosition& key : AllKeys()) web_host_define_key(key.code, key.set1, key.extended);
}

struct WebHost : pc::Host {
    void Retrace(std::uint64_t frame) override { OnRetrace(frame); }
    void Idle(pc::Picoseconds until) override { OnIdle(until); }
    void Trace(std::uint64_t frame, const std::string& event) override { OnTrace(frame, event); }
    bool OpenAudio(int rate, int channels, int (*pull)(std::int16_t*, int)) override {
        return host::OpenAudio(rate, channels, pull);
    }
    void CloseAudio() override { host::CloseAudio(); }
};

}  // namespace

int RunWeb(const std::function<void()>& program, const Options& options, const pc::MachineConfig& config) {
    Web w;
    w.options = &options;
    std::error_code ignored;
    std::filesystem::create_directories(options.out_dir, ignored);
    if (!options.trace_path.empty() && !w.trace_file.Open(options.trace_path))
        std::cerr << "cannot write " << options.trace_path << "\n";
    Script script(options);
    w.script = &script;
    active = &w;
    DefineKeys();
    WebHost host;
    w.wall_start_ms = w.last_yield_ms = emscripten_get_now();
    pc::PowerOn(config, host);
    const int code = pc::RunProgram(program);
    CloseAudio();
    // What DOS left on the screen stays on the canvas, as on the monitor.
    Present(pc::FrameNumber());
    active = nullptr;
    return code;
}

}  // namespace host
