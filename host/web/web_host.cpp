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

#include "host/core.h"
#include "host/frame_colours.h"
#include "host/keymap.h"
#include "host/outputs.h"
#include "host/scaler.h"
#include "pc/pc.h"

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
int web_host_paused();
void web_host_crt_look(const std::uint32_t* lines, int most);
}

namespace host {
namespace {

// The longest the page goes without a turn of the browser's event loop while
// the model runs behind the wall clock (ms).
constexpr double MaxBusyMs = 30;
// Fell this far behind the wall clock (ms): the clock is moved on instead of
// racing to catch up.
constexpr double GiveUpMs = 250;

// What the page does differently from the other hosts: its keys, its canvas,
// its AudioWorklet and the wall clock held by returning to the browser.
class Page final : public Frontend {
public:
    explicit Page(const Options& options) : options_(options) {}
    void Attach(Core& core) { core_ = &core; }
    void StartClock() { wall_start_ms_ = last_yield_ms_ = emscripten_get_now(); }

    void BeginRetrace(std::uint64_t frame) override;
    bool ShowsPictures() const override { return true; }
    void ShowPicture(const pc::Frame& picture, std::uint64_t frame) override;
    void HoldTo(pc::Picoseconds t, Wait) override;
    Sound OpenSound(int rate, int channels, SoundPull pull, bool live, std::string& why) override;
    void CloseSound() override;
    void Traced(std::uint64_t frame, const std::string& event) override { web_host_trace(double(frame), event.c_str()); }

private:
    void FeedAudio();
    void Sleep(double ms);
    void Screenshot();

    const Options& options_;
    Core* core_ = nullptr;
    double wall_start_ms_ = 0;  // wall time of emulated time 0
    double last_yield_ms_ = 0;
    PixelConverter converter_;
    std::vector<std::uint32_t> rgba_;  // the picture for the canvas
    SoundPull pull_ = nullptr;
    int channels_ = 0;
    std::vector<std::int16_t> samples_;
    int screenshot_number_ = 0;
};

void Page::BeginRetrace(std::uint64_t frame) {
    // The keys typed since the last retrace (more than fit wait for the next).
    Byte keys[256];
    const int n = web_host_retrace(double(frame), keys, int(sizeof keys));
    for (int i = 0; i < n; ++i) pc::QueueScanCode(keys[i]);
    // A picture the page asked for while the program runs, as --shot takes it.
    if (web_host_shot_requested(double(frame)))
        WriteFramePng(core_->Picture(), ShotPath(options_, frame));
    if (web_host_screenshot_wanted()) Screenshot();
}

// Hands the page the picture as the canvas takes it (RGBA); the page shows
// the newest one at its next refresh.
void Page::ShowPicture(const pc::Frame& f, std::uint64_t frame) {
    // The canvas's bytes: red, green, blue, an opaque alpha.
    constexpr PixelLayout Rgba{0, 8, 16, 0xFF000000u};
    converter_.Prepare(f, Rgba);
    converter_.Picture(f, rgba_);
    web_host_present(double(frame), f.width, f.height, rgba_.data());
}

// Tops up the worklet's queue to the page's lead over what it plays.
void Page::FeedAudio() {
    if (!pull_) return;
    const int wanted = web_host_audio_wanted();
    if (wanted <= 0) return;
    samples_.assign(std::size_t(wanted) * std::size_t(channels_), 0);
    const int got = pull_(samples_.data(), wanted);
    // The card always fills what it is asked for; a short pull leaves silence.
    web_host_audio_play(samples_.data(), wanted);
    core_->DeviceTook(samples_.data(), std::max(got, 0));
}

void Page::Sleep(double ms) {
    emscripten_sleep(unsigned(ms));
    last_yield_ms_ = emscripten_get_now();
}

// Sleeps until the wall clock has caught up with emulated time `t`, with
// the audio topped up first. A model behind the wall clock still gives the
// page a turn now and then, so it keeps drawing and taking keys.
void Page::HoldTo(pc::Picoseconds t, Wait) {
    // Paused in the page: the machine's clock stands until it goes on.
    if (web_host_paused()) {
        const double from = emscripten_get_now();
        while (web_host_paused()) Sleep(20);
        wall_start_ms_ += emscripten_get_now() - from;
    }
    FeedAudio();
    const double target = wall_start_ms_ + double(t) / 1e9;
    const double now = emscripten_get_now();
    if (target > now + 1) {
        Sleep(target - now);
    } else {
        if (now - target > GiveUpMs) wall_start_ms_ = now - double(t) / 1e9;
        if (now - last_yield_ms_ > MaxBusyMs) Sleep(0);
    }
}

// F12: the picture as the window's F12 writes it, handed to the browser as a
// download.
void Page::Screenshot() {
    const std::string name = "veldra-shot-" + std::to_string(++screenshot_number_) + ".png";
    const std::string path = "/tmp/" + name;
    if (WriteFramePng(core_->Picture(), path)) web_host_download(path.c_str(), name.c_str());
    std::remove(path.c_str());
}

Frontend::Sound Page::OpenSound(int rate, int channels, SoundPull pull, bool, std::string&) {
    if (!web_host_audio_open(rate, channels)) return Sound::Refused;
    // The worklet's code loads asynchronously; the card waits for it, as a
    // driver waits for its hardware.
    int state;
    while ((state = web_host_audio_state()) == 0) Sleep(4);
    if (state < 0) return Sound::Refused;
    pull_ = pull;
    channels_ = channels;
    return Sound::Device;
}

void Page::CloseSound() {
    if (!pull_) return;
    pull_ = nullptr;
    web_host_audio_close();
}

// The page looks keys up by KeyboardEvent.code in the hosts' one table.
void DefineKeys() {
    for (const KeyPosition& key : AllKeys()) web_host_define_key(key.code, key.set1, key.extended);
}

// The CRT look's lines, a and b of each window line for 3 to `Most` window
// lines a picture line, for the page's shader: the window's own numbers
// (host/scaler.h).
void DescribeCrtLook() {
    constexpr int Most = 24;
    std::vector<std::uint32_t> lines;
    for (int k = 0; k <= Most; ++k) {
        const std::vector<CrtLine> shades = k >= CrtLeastLines ? CrtLines(k) : std::vector<CrtLine>{};
        for (int t = 0; t < Most; ++t) {
            const CrtLine l = t < int(shades.size()) ? shades[std::size_t(t)] : CrtLine{256, 0};
            lines.push_back(l.a | l.b << 16);
        }
    }
    web_host_crt_look(lines.data(), Most);
}

}  // namespace

int RunWeb(const std::function<void()>& program, const Options& options, const pc::MachineConfig& config) {
    std::error_code ignored;
    std::filesystem::create_directories(options.out_dir, ignored);
    Page page(options);
    Core core(options, page);
    page.Attach(core);
    if (const int status = core.Begin(); status != 0) return status;
    DefineKeys();
    DescribeCrtLook();
    page.StartClock();
    core.PowerOn(config);
    const int code = core.RunProgram(program);
    // What DOS left on the screen stays on the canvas, as on the monitor.
    core.ShowTheLastPicture();
    core.End();
    return code;
}

}  // namespace host
