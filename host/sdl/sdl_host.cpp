// The SDL host: a resizable 4:3 window with sharp scaling, the keyboard as
// set-1 scan codes, the sound card through an SDL audio device, and the model
// held to the wall clock (it sleeps while it is ahead).
//
// Keys the host keeps for itself: Alt+Enter and F11 (fullscreen), F12
// (screenshot), closing the window (ends the program in order).
#include <SDL.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/keymap.h"
#include "host/video/live_audio.h"
#include "host/video/recorder.h"
#include "host/outputs.h"
#include "pc/pc.h"
#include "util/wav.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

// Set-1 code of a key (nullptr = none): letters and digits by the user's
// layout, so a typed word arrives as typed; every other key by its position.
const KeyPosition* KeyFor(const SDL_Keysym& key) {
    if (key.sym >= SDLK_a && key.sym <= SDLK_z)
        return KeyByUsage(SDL_SCANCODE_A + (key.sym - SDLK_a));
    if (key.sym >= SDLK_1 && key.sym <= SDLK_9 && key.scancode < SDL_SCANCODE_KP_DIVIDE)
        return KeyByUsage(SDL_SCANCODE_1 + (key.sym - SDLK_1));
    if (key.sym == SDLK_0 && key.scancode < SDL_SCANCODE_KP_DIVIDE) return KeyByUsage(SDL_SCANCODE_0);
    return KeyByUsage(key.scancode);
}

struct Sdl {
    const Options* options = nullptr;
    Script* script = nullptr;
    TraceFile trace_file;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int texture_w = 0, texture_h = 0;
    Clock::time_point wall_start;
    pc::Frame frame;  // the picture of this retrace
    pc::Frame shown;  // the picture on the window
    bool redraw = true;
    bool window_tried = false;
    bool no_display = false;
    Clock::time_point last_present;
    Clock::duration refresh_interval = std::chrono::microseconds(1'000'000 / 60);
    std::vector<Byte> rgb;
    SDL_AudioDeviceID audio = 0;
    int (*pull)(std::int16_t*, int) = nullptr;
    int channels = 0;
    long underruns = 0;
    util::WavWriter wav;
    bool wav_lost = false;
    bool window_lost = false;
    int screenshot_number = 0;
    // --video: the card plays on emulated time (RenderCardUntil), the device
    // from `live`.
    VideoRecorder video;
    LiveAudio live;
    int card_rate = 0;
    pc::Picoseconds card_start = 0;
    std::int64_t card_rendered = 0;
    std::vector<std::int16_t> card_buffer;
};

Sdl* active = nullptr;

#if defined(SDL_VIDEO_DRIVER_X11) && defined(VELDRA_HAVE_X11)
// A window destroyed by another client (no close request comes) shows up as
// an error of a request on it: that ends the program in order, as closing
// the window does, instead of Xlib's default of printing and exiting.
// Errors about anything else do not end the program either.
unsigned long x_window = 0;
bool window_gone = false;

int OnXError(Display*, XErrorEvent* e) {
    if (x_window != 0 && e->resourceid == x_window &&
        (e->error_code == BadWindow || e->error_code == BadDrawable))
        window_gone = true;
    return 0;
}

// Before SDL opens the display: SDL then keeps this handler as the one it
// chains to and puts back when it closes the display, whose last requests
// (on a window already gone) still report errors.
void CatchXErrors() { XSetErrorHandler(OnXError); }

void WatchXWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        x_window = info.info.x11.window;
}

bool WindowGone() { return window_gone; }
#else
void CatchXErrors() {}
void WatchXWindow(SDL_Window*) {}
bool WindowGone() { return false; }
#endif

// Sleeps until the wall clock has caught up with emulated time `t`.
// Nanoseconds of a steady clock last 292 years, so emulated time fits them.
void HoldToWallClock(pc::Picoseconds t) {
    const std::chrono::nanoseconds emulated(std::int64_t(t / 1000));
    const auto target = active->wall_start + emulated;
    const auto now = Clock::now();
    if (target > now + std::chrono::milliseconds(1))
        SDL_Delay(Uint32(std::chrono::duration_cast<std::chrono::milliseconds>(target - now).count()));
    else if (now - target > std::chrono::milliseconds(250))
        active->wall_start = now - emulated;  // fell behind: don't race
}

bool SamePicture(const pc::Frame& a, const pc::Frame& b) {
    return a.kind == b.kind && a.width == b.width && a.height == b.height && a.pixels == b.pixels &&
           (a.kind == pc::Frame::Kind::Text || std::memcmp(a.dac, b.dac, sizeof a.dac) == 0);
}

// Shows the picture of this retrace. An unchanged picture is not drawn again,
// and pictures come no faster than the display can show them.
void Present() {
    Sdl& s = *active;
    pc::ScanOut(s.frame);
    const auto now = Clock::now();
    if (!s.redraw && (SamePicture(s.frame, s.shown) || now - s.last_present < s.refresh_interval))
        return;
    s.redraw = false;
    s.last_present = now;
    std::swap(s.frame, s.shown);
    if (!s.texture || s.texture_w != s.shown.width || s.texture_h != s.shown.height) {
        if (s.texture) SDL_DestroyTexture(s.texture);
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                      s.shown.width, s.shown.height);
        s.texture_w = s.shown.width;
        s.texture_h = s.shown.height;
    }
    const std::vector<Byte>* pixels = &s.shown.pixels;
    if (s.shown.kind == pc::Frame::Kind::Graphics) {
        s.rgb.resize(s.shown.pixels.size() * 3);
        for (std::size_t i = 0; i < s.shown.pixels.size(); ++i) {
            const Byte* c = s.shown.dac[s.shown.pixels[i]];
            s.rgb[3 * i] = pc::DacTo8Bit(c[0]);
            s.rgb[3 * i + 1] = pc::DacTo8Bit(c[1]);
            s.rgb[3 * i + 2] = pc::DacTo8Bit(c[2]);
        }
        pixels = &s.rgb;
    }
    SDL_UpdateTexture(s.texture, nullptr, pixels->data(), s.shown.width * 3);
    SDL_SetRenderDrawColor(s.renderer, 0, 0, 0, 255);
    SDL_RenderClear(s.renderer);
    SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
    SDL_RenderPresent(s.renderer);
}

void Screenshot() {
    Sdl& s = *active;
    const std::string path = "veldra-shot-" + std::to_string(++s.screenshot_number) + ".png";
    pc::Frame picture;
    pc::ScanOut(picture);
    s.video.ClearProgress();
    if (WriteFramePng(picture, path))
        std::cerr << "screenshot " << path << "\n";
    else
        std::cerr << "cannot write " << path << "\n";
}

void ToggleFullscreen() {
    const bool full = SDL_GetWindowFlags(active->window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(active->window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void PumpEvents() {
    if (WindowGone() && !active->window_lost) {
        active->window_lost = true;
        pc::RequestQuit(0);
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            pc::RequestQuit(0);
        } else if (e.type == SDL_WINDOWEVENT) {
            active->redraw = true;
        } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            const SDL_Keysym& k = e.key.keysym;
            const bool down = e.type == SDL_KEYDOWN;
            if (k.scancode == SDL_SCANCODE_F11 || (k.scancode == SDL_SCANCODE_RETURN && (k.mod & KMOD_ALT))) {
                if (down && !e.key.repeat) ToggleFullscreen();
                continue;
            }
            if (k.scancode == SDL_SCANCODE_F12) {
                if (down && !e.key.repeat) Screenshot();
                continue;
            }
            const KeyPosition* key = KeyFor(k);
            if (!key) continue;
            // Held keys repeat their make code, as a PC keyboard's typematic does.
            if (key->extended) pc::QueueScanCode(0xE0);
            pc::QueueScanCode(down ? key->set1 : Byte(key->set1 | 0x80));
        }
    }
}

void OpenWindow();

// A recording the audio thread could not write ends the run (once).
void CheckWav() {
    Sdl& s = *active;
    if (s.wav.Failed() && !s.wav_lost) {
        s.wav_lost = true;
        LoseOutput("the sound in " + s.options->wav_path + " is incomplete: " + s.wav.Error());
    }
}

// In a capture: what the card played up to `now`, to the file, the device
// and the WAV file alike.
void RenderCardUntil(pc::Picoseconds now) {
    Sdl& s = *active;
    if (!s.pull) return;
    const std::int64_t due = std::int64_t((now - s.card_start) * s.card_rate / pc::PsPerSecond);
    while (s.card_rendered < due) {
        const int frames = int(std::min<std::int64_t>(due - s.card_rendered, 4096));
        s.card_buffer.assign(std::size_t(frames) * std::size_t(s.channels), 0);
        s.pull(s.card_buffer.data(), frames);
        s.video.AddAudio(s.card_buffer.data(), frames);
        if (s.wav.IsOpen()) s.wav.Write(s.card_buffer.data(), std::size_t(frames));
        if (s.audio) {
            SDL_LockAudioDevice(s.audio);
            s.live.Push(s.card_buffer.data(), frames);
            SDL_UnlockAudioDevice(s.audio);
        }
        s.card_rendered += frames;
    }
}

void OnRetrace(std::uint64_t frame) {
    if (!active->window_tried) OpenWindow();
    ObeyStopSignal();
    CheckWav();
    PumpEvents();
    active->script->AtRetrace(frame);
    Present();
    if (active->video.Active()) {
        RenderCardUntil(pc::Now());
        active->video.AtRetrace(frame);
    }
    HoldToWallClock(pc::Now());
}

void OnIdle(pc::Picoseconds until) {
    ObeyStopSignal();
    HoldToWallClock(until);
}

void OnTrace(std::uint64_t frame, const std::string& event) {
    active->trace_file.Write(frame, event);
    active->video.OnTrace(event);
}

void AudioCallback(void*, Uint8* stream, int len) {
    Sdl& s = *active;
    const int frames = len / (2 * s.channels);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    if (s.video.Active()) {
        if (!s.live.Pull(out, frames)) ++s.underruns;
        return;
    }
    const int got = s.pull ? s.pull(out, frames) : 0;
    if (got < frames) {
        std::fill(out + got * s.channels, out + frames * s.channels, std::int16_t(0));
        ++s.underruns;
    }
    if (s.wav.IsOpen()) s.wav.Write(out, std::size_t(frames));
}

// Sound libraries under SDL may print their own complaints on stderr while a
// device is looked for; the user gets one line of ours instead.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }

private:
    int saved_;
};

bool OpenAudio(int rate, int channels, int (*pull)(std::int16_t*, int)) {
    Sdl& s = *active;
    const bool capture = s.video.Active();
    if (capture) {
        // The card plays for the file whether or not a device takes it.
        s.pull = pull;
        s.channels = channels;
        s.card_rate = rate;
        s.card_start = pc::Now();
        s.card_rendered = 0;
        s.video.AudioOpened(rate, channels);
        if (!s.options->wav_path.empty() && !s.wav.Open(s.options->wav_path, rate, channels))
            LoseOutput("cannot write the sound to " + s.options->wav_path + ": " + s.wav.Error());
    }
    {
        QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) s.audio = 0;
    }
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        s.video.ClearProgress();
        std::cerr << "no audio device: " << SDL_GetError() << "\n";
        return capture;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(channels);
    want.samples = 1024;
    want.callback = AudioCallback;
    s.pull = pull;
    s.channels = channels;
    {
        QuietStderr quiet;
        s.audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (!s.audio) {
        s.video.ClearProgress();
        std::cerr << "no audio device: " << SDL_GetError() << "\n";
        return capture;
    }
    if (capture) {
        // Two device buffers and a frame ahead; at most a quarter second.
        s.live.Start(channels, 2 * have.samples + rate / 70, 2 * have.samples + rate / 4);
    } else if (!s.options->wav_path.empty() && !s.wav.Open(s.options->wav_path, rate, channels)) {
        LoseOutput("cannot write the sound to " + s.options->wav_path + ": " + s.wav.Error());
    }
    SDL_PauseAudioDevice(s.audio, 0);
    return true;
}

void CloseAudio() {
    Sdl& s = *active;
    const bool capture = s.video.Active() && s.pull;
    if (capture) {
        RenderCardUntil(pc::Now());
        s.video.AudioClosed();
        s.pull = nullptr;
    }
    if (!s.audio && !capture) return;
    if (s.audio) SDL_CloseAudioDevice(s.audio);
    s.audio = 0;
    s.pull = nullptr;
    CheckWav();
    if (!s.wav.Close() && !s.wav_lost) {
        s.wav_lost = true;
        LoseOutput("the sound in " + s.options->wav_path + " is incomplete: " + s.wav.Error());
    }
}

void LockAudio() {
    if (active->audio) SDL_LockAudioDevice(active->audio);
}

void UnlockAudio() {
    if (active->audio) SDL_UnlockAudioDevice(active->audio);
}

// The window opens with the program's first picture, so a program that ends
// before it shows anything (a refused access word, a missing file) opens
// none. Without a display the program ends at once.
void OpenWindow() {
    Sdl& s = *active;
    s.window_tried = true;
    bool ready;
    CatchXErrors();
    {
        QuietStderr quiet;
        ready = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    }
    std::string why = ready ? "" : SDL_GetError();
    // SDL falls back to drivers that show nothing; only asked for, they count.
    const char* driver = ready ? SDL_GetCurrentVideoDriver() : nullptr;
    if (ready && !std::getenv("SDL_VIDEODRIVER") && driver &&
        (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy") || !std::strcmp(driver, "evdev"))) {
        ready = false;
        why = "no X11 or Wayland display";
    }
    if (!ready) {
        std::cerr << s.options->program_name << ": no display available (" << why
                  << "); --headless runs without one\n";
        s.no_display = true;
        pc::Halt(0);
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    s.window = SDL_CreateWindow(s.options->program_name.c_str(), SDL_WINDOWPOS_CENTERED,
                                SDL_WINDOWPOS_CENTERED, 960, 720,
                                SDL_WINDOW_RESIZABLE |
                                    (s.options->fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (s.window) s.renderer = SDL_CreateRenderer(s.window, -1, 0);
    // After the renderer: an OpenGL one may have made the window anew.
    if (s.renderer) WatchXWindow(s.window);
    if (!s.window || !s.renderer) {
        std::cerr << s.options->program_name << ": cannot open a window (" << SDL_GetError() << ")\n";
        s.no_display = true;
        pc::Halt(0);
    }
    // 4:3 whatever the window's shape, black bars around it.
    SDL_RenderSetLogicalSize(s.renderer, 960, 720);
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0)
        s.refresh_interval = std::chrono::microseconds(1'000'000 / mode.refresh_rate);
}

}  // namespace

std::string SdlLibraryVersions() {
    SDL_version v;
    SDL_GetVersion(&v);
    return "SDL " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
           std::to_string(v.patch) + "\n";
}

int RunSdl(const std::function<void()>& program, const Options& options, const pc::MachineConfig& config) {
    Sdl s;
    s.options = &options;
    BeginOutputs(options.program_name);
    if (!options.trace_path.empty() && !s.trace_file.Open(options.trace_path)) return OutputLostStatus;
    // SIGINT and SIGTERM are the hosts' (host/outputs.h), not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    Script script(options);
    s.script = &script;
    active = &s;
    pc::HostInterface host;
    host.retrace = OnRetrace;
    host.idle = OnIdle;
    host.trace = OnTrace;
    host.open_audio = OpenAudio;
    host.close_audio = CloseAudio;
    host.lock_audio = LockAudio;
    host.unlock_audio = UnlockAudio;
    s.wall_start = Clock::now();
    pc::PowerOn(config, host);
    int code = 0;
    const bool ready = s.video.Open(options, code);  // no --video: ready at once
    if (ready) code = pc::RunProgram(program);
    CloseAudio();
    s.trace_file.Write(pc::FrameNumber(), "audio underruns " + std::to_string(s.underruns));
    s.trace_file.Close();
    if (ready) code = s.video.Finish(code);
    // A window destroyed from outside: SDL learns of it from the events
    // still queued (its unmapping). Should it still take the window for
    // shown, tearing it down would wait for an unmapping that never comes,
    // so the process ends without.
    if (WindowGone()) SDL_PumpEvents();
    if (WindowGone() && s.window && (SDL_GetWindowFlags(s.window) & SDL_WINDOW_SHOWN)) {
        active = nullptr;
        return code;
    }
    if (s.texture) SDL_DestroyTexture(s.texture);
    if (s.renderer) SDL_DestroyRenderer(s.renderer);
    if (s.window) SDL_DestroyWindow(s.window);
    SDL_Quit();
    active = nullptr;
    return s.no_display ? -1 : code;
}

}  // namespace host
