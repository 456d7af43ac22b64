// The SDL host: a resizable 4:3 window with sharp scaling, the keyboard as
// set-1 scan codes, the sound card through an SDL audio device, and the model
// held to the wall clock.
//
// Threads. The program runs on a thread of its own (the emulation), so that
// nothing the window does ever holds it up; the main thread owns the window:
// it opens it, looks at its events and shows the newest picture at every
// display refresh (host/present.h). The emulation hands pictures over
// through a FrameRing and asks the main thread for the window and the audio
// device; keys go the other way through a KeyQueue. SDL's audio thread pulls
// the sound.
//
// Time. Emulated time t is due on the wall clock at wall_start + t; the
// emulation runs ahead of that by the audio output's latency, so the sound
// it makes is heard when its picture is seen. Pauses (the Pause key, a
// minimised window) and gaps in the sound (underruns) move wall_start on;
// nothing else does while sound plays, so pictures never drift from it:
// when the machine is slow, pictures are dropped, not time.
//
// Keys the host keeps for itself: Alt+Enter and F11 (fullscreen), F12
// (screenshot), Pause (pause), F10 (mute), closing the window (ends the
// program in order, as a stop signal or a window destroyed from outside do).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/audio_clock.h"
#include "host/emulated_audio.h"
#include "host/host.h"
#include "host/key_queue.h"
#include "host/keymap.h"
#include "host/outputs.h"
#include "host/present.h"
#include "host/scaler.h"
#include "host/sdl/sdl_api.h"
#include "host/video/live_audio.h"
#include "host/video/recorder.h"
#include "soundkit/soundkit.h"
#include "util/platform.h"
#include "util/png.h"
#include "util/wav.h"

namespace host {
namespace {

using Clock = std::chrono::steady_clock;

const sdl::Api* api = nullptr;

Nanoseconds WallNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

Clock::time_point WallPoint(Nanoseconds t) { return Clock::time_point(std::chrono::nanoseconds(t)); }

constexpr Nanoseconds Ms = 1'000'000;

// Sound libraries under SDL may print their own complaints on stderr while a
// device is looked for; the user gets one line of ours instead.
class QuietStderr {
public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = open(platform::NullDevice, O_WRONLY);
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

#if defined(SDL_VIDEO_DRIVER_X11) && defined(VELDRA_HAVE_X11)
// A window destroyed by another client (no close request comes) shows up as
// an error of a request on it: that ends the program in order, as closing
// the window does, instead of Xlib's default of printing and exiting.
// Errors about anything else do not end the program either. Xlib comes
// with SDL's library; its handler is set through it.
unsigned long x_window = 0;
std::atomic<bool> window_gone{false};

int OnXError(Display*, XErrorEvent* e) {
    if (x_window != 0 && e->resourceid == x_window &&
        (e->error_code == BadWindow || e->error_code == BadDrawable))
        window_gone = true;
    return 0;
}

// Before SDL opens the display: SDL then keeps this handler as the one it
// chains to and puts back when it closes the display, whose last requests
// (on a window already gone) still report errors.
void CatchXErrors() {
    using Handler = int (*)(Display*, XErrorEvent*);
    void* xlib = platform::FindOpenLibrary("libX11.so.6");
    if (!xlib) return;
    if (auto set = reinterpret_cast<Handler (*)(Handler)>(platform::LibrarySymbol(xlib, "XSetErrorHandler")))
        set(OnXError);
    platform::CloseLibrary(xlib);
}

void WatchXWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (api->GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) x_window = info.info.x11.window;
}

bool WindowGone() { return window_gone; }
#else
void CatchXErrors() {}
void WatchXWindow(SDL_Window*) {}
bool WindowGone() { return false; }
#endif

// ---- What the threads share -------------------------------------------------

struct Shared {
    std::mutex mutex;
    std::condition_variable main_wake;       // the main thread waits on it
    std::condition_variable emulation_wake;  // the emulation waits on it
    struct Task {
        std::function<void()> work;
        bool done = false;
    };
    std::deque<Task*> tasks;  // work the emulation wants done on the main thread
    bool program_done = false;
    FrameRing frames;
    bool picture_waiting = false;  // a picture came since the main thread last looked
    Nanoseconds wall_start = 0;    // the wall time emulated time 0 is due at
    Nanoseconds lead = 0;          // how far the emulation runs ahead: the audio latency
    bool paused = false;
    Nanoseconds paused_since = 0;
    bool sound_device = false;  // the sound plays on a device
    std::atomic<bool> quit{false};
    std::atomic<std::int64_t> audio_lost{0};         // ns of gaps in the sound, not yet applied
    std::atomic<Nanoseconds> last_callback{0};       // wall time of the audio device's last call
    std::atomic<bool> ignore_next_gap{false};        // the clock was moved on for it already
};

// The emulation's own state (its thread only).
struct Emulation {
    Script* script = nullptr;
    TraceFile trace_file;
    bool window_asked = false;
    bool no_display = false;
    bool quit_passed = false;
    pc::Frame scans[2];  // this retrace's picture and the last one handed over
    int scan = 0;
    bool first_picture = true;
    // --video: the pictures and the card's sound on emulated time.
    VideoRecorder video;
    // The sound card rendered as emulated time passes, as the headless host
    // does: with no device to play on (the music runs as usual, unheard), and
    // in a capture (the device then plays it from Audio::live).
    EmulatedAudio silent;
};

// The audio device (opened and closed on the main thread; the callback runs
// on SDL's audio thread).
struct Audio {
    SDL_AudioDeviceID device = 0;
    int (*pull)(std::int16_t*, int) = nullptr;
    int channels = 0;
    AudioClock clock{44100, 1024};
    long underruns = 0;  // of devices closed before
    std::atomic<bool> muted{false};
    bool told_silent = false;
    // In a capture the device plays what the emulation rendered, from here
    // (under the device's lock).
    bool live_mode = false;
    LiveAudio live;
    util::WavWriter wav;  // written by the callback, or by the emulation when it renders
    bool wav_lost = false;
};

// The window (main thread only).
struct Window {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // the GPU path; nullptr: the window surface
    Uint32 texture_format = SDL_PIXELFORMAT_ARGB8888;
    SDL_Texture* texture = nullptr;   // the picture in the renderer's format
    SDL_Texture* enlarged = nullptr;  // the picture in whole multiples, for sharp scaling
    int texture_w = 0, texture_h = 0, enlarged_w = 0, enlarged_h = 0;
    bool vsync = false;
    int slow_presents = 0;  // a present that waited for the display counts up
    PixelLayout layout;
    Scaler scaler;
    std::vector<std::uint32_t> scratch;
    pc::Frame shown;
    bool have_picture = false;
    bool new_picture = false;  // `shown` is not on the screen yet
    bool redraw = false;       // the window needs the picture again
    bool surface_stale = true;
    bool exposed = false;  // the window system lost what the window showed
    Rect last_rect;
    PresentSchedule schedule{PresentRate::Host, 1'000'000'000 / 60};
    bool paused_by_minimise = false;
    bool closed = false;  // the user closed the window
    bool ended = false;   // the program has ended; the window holds its last screen
    std::string title;
    std::uint64_t pictures = 0;  // new pictures shown
};

struct Sdl {
    const Options* options = nullptr;
    Shared shared;
    Emulation emulation;
    KeyQueue keys;
    KeyTranslator translator;
    Audio audio;
    Window view;
};

Sdl* active = nullptr;

// Runs `work` on the main thread and waits for it (from the emulation).
void OnMainThread(const std::function<void()>& work) {
    Shared& s = active->shared;
    Shared::Task task{work};
    std::unique_lock lock(s.mutex);
    s.tasks.push_back(&task);
    s.main_wake.notify_one();
    s.emulation_wake.wait(lock, [&] { return task.done; });
}

void RunTasks(std::unique_lock<std::mutex>& lock) {
    Shared& s = active->shared;
    while (!s.tasks.empty()) {
        Shared::Task* task = s.tasks.front();
        s.tasks.pop_front();
        lock.unlock();
        task->work();
        lock.lock();
        task->done = true;
        s.emulation_wake.notify_all();
    }
}

// ---- The window -------------------------------------------------------------

PixelLayout LayoutOf(Uint32 rmask, Uint32 gmask, Uint32 bmask, Uint32 amask) {
    auto shift = [](Uint32 mask) {
        int n = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++n;
        return n;
    };
    return {shift(rmask), shift(gmask), shift(bmask), amask};
}

// A GPU is there to draw with: a DRI render node the user may open.
bool GpuAvailable() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().rfind("renderD", 0) == 0 &&
            access(entry.path().string().c_str(), R_OK | W_OK) == 0)
            return true;
    return false;
}

// The renderer draws on the CPU: SDL's software renderer, or an OpenGL
// that runs on the CPU (Mesa's llvmpipe), which costs several times what
// the window surface does.
bool SoftwareRenderer(SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (api->GetRendererInfo(renderer, &info) != 0) return true;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    const std::string name = info.name ? info.name : "";
    if (name.rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(api->GL_GetProcAddress("glGetString"));
    const unsigned char* gl = get_string ? get_string(0x1F01 /* GL_RENDERER */) : nullptr;
    const std::string what = gl ? reinterpret_cast<const char*>(gl) : "";
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software"})
        if (what.find(soft) != std::string::npos) return true;
    return false;
}

// The cheapest way to the screen that is correct: the GPU where there is
// one, else the window surface (SDL's framebuffer straight to the window
// system, not through a software OpenGL). SDL_RENDER_DRIVER asks for a
// renderer by name, SDL_FRAMEBUFFER_ACCELERATION=0 for the surface.
void ChoosePath(Sdl& s) {
    Window& v = s.view;
    const char* driver = std::getenv("SDL_RENDER_DRIVER");
    const char* acceleration = std::getenv("SDL_FRAMEBUFFER_ACCELERATION");
    const bool asked = driver && *driver;
    const bool refused = acceleration && (!std::strcmp(acceleration, "0") || !std::strcmp(acceleration, "false"));
    if (!refused && (asked || GpuAvailable())) {
        const Uint32 flags = s.options->present == PresentRate::Host ? SDL_RENDERER_PRESENTVSYNC : 0;
        v.renderer = api->CreateRenderer(v.window, -1, flags);
        if (v.renderer && !asked && SoftwareRenderer(v.renderer)) {
            api->DestroyRenderer(v.renderer);
            v.renderer = nullptr;
        }
    }
    if (!v.renderer) {
        api->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return;
    }
    SDL_RendererInfo info{};
    api->GetRendererInfo(v.renderer, &info);
    v.vsync = info.flags & SDL_RENDERER_PRESENTVSYNC;
    for (Uint32 i = 0; i < info.num_texture_formats; ++i) {
        const Uint32 f = info.texture_formats[i];
        if (!SDL_ISPIXELFORMAT_FOURCC(f) && SDL_PIXELTYPE(f) == SDL_PIXELTYPE_PACKED32) {
            v.texture_format = f;
            break;
        }
    }
    int bpp = 0;
    Uint32 r = 0, g = 0, b = 0, a = 0;
    api->PixelFormatEnumToMasks(v.texture_format, &bpp, &r, &g, &b, &a);
    v.layout = LayoutOf(r, g, b, a);
}

void ShowTitle(Sdl& s) {
    Window& v = s.view;
    if (!v.window) return;
    std::string states;  // plain ASCII: window managers of any locale show it
    auto add = [&](const char* state) { states += (states.empty() ? " (" : ", ") + std::string(state); };
    if (v.ended) add("press a key to close");
    if (s.shared.paused && !v.ended) add("paused");
    if (s.audio.muted && !v.ended) add("muted");
    const std::string title = s.options->program_name + states + (states.empty() ? "" : ")");
    if (title == v.title) return;
    v.title = title;
    api->SetWindowTitle(v.window, title.c_str());
}

bool Fullscreen(const Window& v) { return api->GetWindowFlags(v.window) & SDL_WINDOW_FULLSCREEN_DESKTOP; }

void ToggleFullscreen(Window& v) {
    const bool full = !Fullscreen(v);
    api->SetWindowFullscreen(v.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    api->ShowCursor(full ? SDL_DISABLE : SDL_ENABLE);
    v.surface_stale = v.redraw = true;
}

// The window opens with the program's first picture, so a program that ends
// before it shows anything (a refused access word, a missing file) opens
// none. False (after one line on stderr) when no display can be had.
bool OpenWindow(Sdl& s) {
    Window& v = s.view;
    const Options& o = *s.options;
    bool ready;
    CatchXErrors();
    // SIGINT, SIGTERM and SIGHUP are the hosts' (host/outputs.h), not SDL's.
    api->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    {
        QuietStderr quiet;
        ready = api->Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    }
    std::string why = ready ? "" : api->GetError();
    // SDL falls back to drivers that show nothing; only asked for, they count.
    const char* driver = ready ? api->GetCurrentVideoDriver() : nullptr;
    if (ready && !std::getenv("SDL_VIDEODRIVER") && driver &&
        (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy") || !std::strcmp(driver, "evdev"))) {
        ready = false;
        why = "no X11 or Wayland display";
    }
    if (!ready) {
        std::cerr << o.program_name << ": no display available (" << why << "); --headless runs without one\n";
        return false;
    }
    int w = o.window_w, h = o.window_h;
    SDL_Rect usable{};
    if (!w && api->GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const Size size = StartWindowSize(usable.w, usable.h, o.aspect);
        w = size.w;
        h = size.h;
    } else if (!w) {
        w = 960;
        h = 720;
    }
    v.window = api->CreateWindow(o.program_name.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                 SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                     (o.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!v.window) {
        std::cerr << o.program_name << ": cannot open a window (" << api->GetError() << ")\n";
        return false;
    }
    ChoosePath(s);
    // After the renderer: an OpenGL one may have made the window anew.
    WatchXWindow(v.window);
    api->ShowCursor(o.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    int hz = 60;  // what most displays run at, and what is assumed when one does not say
    SDL_DisplayMode mode{};
    if (api->GetCurrentDisplayMode(std::max(0, api->GetWindowDisplayIndex(v.window)), &mode) == 0 &&
        mode.refresh_rate > 0)
        hz = mode.refresh_rate;
    v.schedule = PresentSchedule(o.present, 1'000'000'000 / hz, WallNow());
    api->StartTextInput();
    ShowTitle(s);
    return true;
}

// ---- Pictures on the screen -------------------------------------------------

void DrawOnSurface(Sdl& s) {
    Window& v = s.view;
    SDL_Surface* surface = api->GetWindowSurface(v.window);
    if (!surface || !surface->pixels) return;
    const Rect rect = PictureRect(v.shown, surface->w, surface->h, s.options->scale, s.options->aspect);
    const bool whole = v.surface_stale || rect != v.last_rect;
    auto* bytes = static_cast<Uint8*>(surface->pixels);
    const int bpp = surface->format->BytesPerPixel;
    // Only the borders need black; the picture covers the rest every time.
    if (whole)
        for (int y = 0; y < surface->h; ++y) std::memset(bytes + std::ptrdiff_t(y) * surface->pitch, 0, std::size_t(surface->w) * std::size_t(bpp));
    Uint8* corner = bytes + std::ptrdiff_t(rect.y) * surface->pitch + std::ptrdiff_t(rect.x) * bpp;
    Rect changed{0, 0, rect.w, rect.h};
    if (bpp == 4) {
        // Only what changed since the last picture goes to the window.
        const SDL_PixelFormat* f = surface->format;
        v.layout = LayoutOf(f->Rmask, f->Gmask, f->Bmask, f->Amask);
        auto* target = reinterpret_cast<std::uint32_t*>(corner);
        if (whole)
            v.scaler.Draw(v.shown, v.layout, s.options->scale, rect.w, rect.h, target, surface->pitch / 4);
        else
            changed = v.scaler.Update(v.shown, v.layout, s.options->scale, rect.w, rect.h, target, surface->pitch / 4);
    } else {
        // A window system of 16 or 24 bits a pixel: once more through SDL.
        v.scratch.resize(std::size_t(rect.w) * std::size_t(rect.h));
        v.scaler.Draw(v.shown, PixelLayout{16, 8, 0, 0}, s.options->scale, rect.w, rect.h, v.scratch.data(), rect.w);
        api->ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_RGB888, v.scratch.data(), rect.w * 4,
                           surface->format->format, corner, surface->pitch);
    }
    // What the window system lost (uncovered, say) goes again, whole.
    const SDL_Rect update = whole || v.exposed
                                ? SDL_Rect{0, 0, surface->w, surface->h}
                                : SDL_Rect{rect.x + changed.x, rect.y + changed.y, changed.w, changed.h};
    if (update.h > 0) api->UpdateWindowSurfaceRects(v.window, &update, 1);
    v.last_rect = rect;
    v.surface_stale = v.exposed = false;
}

SDL_Texture* MakeTexture(Window& v, SDL_Texture*& texture, int& tw, int& th, int w, int h, int access) {
    if (texture && tw == w && th == h) return texture;
    if (texture) api->DestroyTexture(texture);
    texture = api->CreateTexture(v.renderer, v.texture_format, access, w, h);
    tw = texture ? w : 0;
    th = texture ? h : 0;
    return texture;
}

void DrawWithRenderer(Sdl& s) {
    Window& v = s.view;
    const int w = v.shown.width, h = v.shown.height;
    if (v.new_picture || !v.texture) {
        if (!MakeTexture(v, v.texture, v.texture_w, v.texture_h, w, h, SDL_TEXTUREACCESS_STREAMING)) return;
        void* pixels = nullptr;
        int pitch = 0;
        if (api->LockTexture(v.texture, nullptr, &pixels, &pitch) != 0) return;
        v.scaler.Draw(v.shown, v.layout, ScaleMode::Nearest, w, h, static_cast<std::uint32_t*>(pixels), pitch / 4);
        api->UnlockTexture(v.texture);
    }
    int out_w = 0, out_h = 0;
    api->GetRendererOutputSize(v.renderer, &out_w, &out_h);
    const Rect rect = PictureRect(v.shown, out_w, out_h, s.options->scale, s.options->aspect);
    const SDL_Rect to{rect.x, rect.y, rect.w, rect.h};
    api->SetRenderDrawColor(v.renderer, 0, 0, 0, 255);
    api->RenderClear(v.renderer);
    SDL_Texture* source = v.texture;
    api->SetTextureScaleMode(v.texture, SDL_ScaleModeNearest);
    if (s.options->scale == ScaleMode::Sharp && (rect.w % w || rect.h % h)) {
        // Whole multiples at or above the window's size, nearest neighbour;
        // then one smooth step down.
        const int across = (rect.w + w - 1) / w, down = (rect.h + h - 1) / h;
        const bool fresh = v.enlarged_w != w * across || v.enlarged_h != h * down;
        if (MakeTexture(v, v.enlarged, v.enlarged_w, v.enlarged_h, w * across, h * down, SDL_TEXTUREACCESS_TARGET)) {
            if (v.new_picture || fresh) {
                api->SetRenderTarget(v.renderer, v.enlarged);
                api->RenderCopy(v.renderer, v.texture, nullptr, nullptr);
                api->SetRenderTarget(v.renderer, nullptr);
            }
            api->SetTextureScaleMode(v.enlarged, SDL_ScaleModeLinear);
            source = v.enlarged;
        }
    }
    api->RenderCopy(v.renderer, source, nullptr, &to);
    const Nanoseconds before = WallNow();
    api->RenderPresent(v.renderer);
    // Whether presents wait for the display: then the display paces us.
    const bool waited = WallNow() - before > v.schedule.Period() / 4;
    v.slow_presents = std::clamp(v.slow_presents + (waited ? 1 : -1), 0, 8);
    v.last_rect = rect;
}

void Draw(Sdl& s) {
    Window& v = s.view;
    if (!v.have_picture) return;
    if (v.new_picture) ++v.pictures;
    if (v.renderer)
        DrawWithRenderer(s);
    else
        DrawOnSurface(s);
    v.new_picture = v.redraw = false;
}

// The display's own refreshes pace the window (a renderer with vsync whose
// presents are seen to wait).
bool PacedByDisplay(const Sdl& s) {
    return s.view.renderer && s.view.vsync && s.view.slow_presents >= 4 && !s.shared.paused;
}

// Emulated time as the viewer sees it now (held while paused).
pc::Picoseconds SeenTime(const Shared& sh, Nanoseconds now) {
    return pc::Picoseconds((sh.paused ? sh.paused_since : now) - sh.wall_start) * 1000;
}

// At a refresh: the newest picture that is due, if it is new.
void Refresh(Sdl& s, Nanoseconds now) {
    Window& v = s.view;
    {
        std::lock_guard lock(s.shared.mutex);
        if (s.shared.frames.TakeNewestDue(SeenTime(s.shared, now), v.shown)) v.have_picture = v.new_picture = true;
    }
    if (v.new_picture || v.redraw || PacedByDisplay(s)) Draw(s);
}

// F12: the exact picture (indexed, as --shot writes it) and the picture as
// the window shows it, side by side in the pictures folder; never over an
// earlier one.
void Screenshot(Sdl& s) {
    Window& v = s.view;
    if (!v.have_picture) return;
    const std::string dir = PicturesDirectory([](const char* name) { return std::getenv(name); });
    const std::string stem = ClaimScreenshotName(dir, s.options->program_name);
    if (stem.empty()) {
        std::cerr << "cannot write a screenshot into " << dir << "\n";
        return;
    }
    int w = v.last_rect.w, h = v.last_rect.h;
    if (w <= 0 || h <= 0) w = 960, h = 720;
    const std::string shown_path = stem + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
    Scaler scaler;
    std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h));
    scaler.Draw(v.shown, PixelLayout{16, 8, 0, 0}, s.options->scale, w, h, pixels.data(), w);
    std::vector<Byte> rgb(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        rgb[3 * i] = Byte(pixels[i] >> 16);
        rgb[3 * i + 1] = Byte(pixels[i] >> 8);
        rgb[3 * i + 2] = Byte(pixels[i]);
    }
    const bool exact = WriteFramePng(v.shown, stem + ".png");
    const bool big = util::WriteRgbPng(shown_path, w, h, rgb.data());
    if (exact && big)
        std::cerr << "screenshot " << stem << ".png (exact) and "
                  << std::filesystem::path(shown_path).filename().string() << " (as shown)\n";
    else
        std::cerr << "cannot write the screenshot " << stem << ".png\n";
}

// ---- Pause and mute -----------------------------------------------------------

void Pause(Sdl& s) {
    {
        std::lock_guard lock(s.shared.mutex);
        if (s.shared.paused) return;
        s.shared.paused = true;
        s.shared.paused_since = WallNow();
    }
    if (s.audio.device) api->PauseAudioDevice(s.audio.device, 1);
    ShowTitle(s);
}

void Resume(Sdl& s) {
    {
        std::lock_guard lock(s.shared.mutex);
        if (!s.shared.paused) return;
        s.shared.wall_start += WallNow() - s.shared.paused_since;
        s.shared.paused = false;
        s.shared.emulation_wake.notify_all();
    }
    if (s.audio.device) {
        api->LockAudioDevice(s.audio.device);
        s.audio.clock.Restart();
        api->UnlockAudioDevice(s.audio.device);
        api->PauseAudioDevice(s.audio.device, 0);
    }
    s.view.paused_by_minimise = false;
    ShowTitle(s);
}

// ---- Keys -------------------------------------------------------------------

// The one character of a UTF-8 text, or 0.
char32_t OneCharacter(const char* text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    char32_t c;
    int more;
    if (p[0] < 0x80) c = p[0], more = 0;
    else if ((p[0] & 0xE0) == 0xC0) c = p[0] & 0x1F, more = 1;
    else if ((p[0] & 0xF0) == 0xE0) c = p[0] & 0x0F, more = 2;
    else if ((p[0] & 0xF8) == 0xF0) c = p[0] & 0x07, more = 3;
    else return 0;
    for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        c = (c << 6) | (p[i] & 0x3F);
    }
    return p[more + 1] == 0 ? c : 0;
}

bool HostKey(const SDL_Keysym& k) {
    return k.scancode == SDL_SCANCODE_F11 || k.scancode == SDL_SCANCODE_F12 || k.scancode == SDL_SCANCODE_PAUSE ||
           k.scancode == SDL_SCANCODE_F10 || (k.scancode == SDL_SCANCODE_RETURN && (k.mod & KMOD_ALT));
}

// The host's own keys; true when `k` was one.
bool HostKeyPressed(Sdl& s, const SDL_KeyboardEvent& e) {
    const SDL_Keysym& k = e.keysym;
    if (!HostKey(k)) return false;
    if (e.type != SDL_KEYDOWN || e.repeat) return true;
    if (k.scancode == SDL_SCANCODE_F12) {
        Screenshot(s);
    } else if (k.scancode == SDL_SCANCODE_PAUSE) {
        if (!s.view.ended) {
            if (s.shared.paused)
                Resume(s);
            else
                Pause(s);
        }
    } else if (k.scancode == SDL_SCANCODE_F10) {
        s.audio.muted = !s.audio.muted;
        ShowTitle(s);
    } else {
        ToggleFullscreen(s.view);
    }
    return true;
}

void KeyToMachine(Sdl& s, const SDL_KeyboardEvent& e) {
    const SDL_Keysym& k = e.keysym;
    if (e.type == SDL_KEYUP) {
        std::vector<Byte> bytes = s.translator.Release(k.scancode);
        if (!bytes.empty()) s.keys.Release(k.scancode, std::move(bytes));
        return;
    }
    KeyEvent event;
    event.usb_usage = k.scancode;
    event.symbol = k.sym >= 0x20 && !(k.sym & SDLK_SCANCODE_MASK) ? char32_t(k.sym) : 0;
    event.command = k.mod & (KMOD_CTRL | KMOD_LALT | KMOD_GUI);
    // The text a press typed comes right behind it.
    SDL_Event next;
    if (api->PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1 && next.type == SDL_TEXTINPUT &&
        api->PeepEvents(&next, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1)
        event.text = OneCharacter(next.text.text);
    // Held keys repeat their make code, as a PC keyboard's typematic does.
    std::vector<Byte> bytes = s.translator.Press(event);
    if (!bytes.empty()) s.keys.Press(k.scancode, std::move(bytes));
}

void WindowEvent(Sdl& s, const SDL_WindowEvent& e) {
    Window& v = s.view;
    switch (e.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: v.surface_stale = v.redraw = true; break;
        case SDL_WINDOWEVENT_EXPOSED: v.exposed = v.redraw = true; break;
        case SDL_WINDOWEVENT_MINIMIZED:
            if (!s.shared.paused && !v.ended) {
                Pause(s);
                v.paused_by_minimise = true;
            }
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN:
            if (v.paused_by_minimise) Resume(s);
            v.redraw = true;
            break;
        default: v.redraw = true; break;
    }
}

// What the window system says of the window and of the renderer's
// textures (lost with a device reset: the picture goes again); true when
// `e` was that.
bool WindowSystemEvent(Sdl& s, const SDL_Event& e) {
    if (e.type == SDL_WINDOWEVENT) {
        WindowEvent(s, e.window);
        return true;
    }
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) {
        s.view.new_picture = s.view.redraw = true;
        return true;
    }
    return false;
}

// The program is to end: the window was closed or destroyed, or a stop
// signal came. The emulation hears of it at once, even while paused.
void EndTheProgram(Sdl& s) {
    std::lock_guard lock(s.shared.mutex);
    s.shared.quit = true;
    s.shared.emulation_wake.notify_all();
}

void PumpEvents(Sdl& s) {
    if ((WindowGone() || StopSignal() != 0) && !s.shared.quit) {
        s.view.closed = WindowGone();
        EndTheProgram(s);
    }
    SDL_Event e;
    while (api->PollEvent(&e)) {
        if (WindowSystemEvent(s, e)) continue;
        if (e.type == SDL_QUIT) {
            s.view.closed = true;
            EndTheProgram(s);
        } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            if (!HostKeyPressed(s, e.key)) KeyToMachine(s, e.key);
        }
    }
}

// ---- Sound ------------------------------------------------------------------

void AudioCallback(void*, Uint8* stream, int len) {
    Sdl& s = *active;
    Audio& a = s.audio;
    const int frames = len / (2 * a.channels);
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    if (a.live_mode) {
        if (!a.live.Pull(out, frames)) ++a.underruns;
        if (a.muted) std::fill(out, out + frames * a.channels, std::int16_t(0));
        return;
    }
    const int got = a.pull ? std::clamp(a.pull(out, frames), 0, frames) : 0;
    std::fill(out + got * a.channels, out + frames * a.channels, std::int16_t(0));
    const Nanoseconds now = WallNow();
    s.shared.last_callback = now;
    const std::int64_t lost = a.clock.Callback(now, frames, got);
    if (lost > 0 && !s.shared.ignore_next_gap.exchange(false)) s.shared.audio_lost += lost;
    if (a.wav.IsOpen() && !a.wav.Failed()) a.wav.Write(out, std::size_t(frames));
    if (a.muted) std::fill(out, out + frames * a.channels, std::int16_t(0));
}

// On the main thread. False (and why) when there is no audio output.
bool OpenDevice(Sdl& s, int rate, int channels, int (*pull)(std::int16_t*, int), bool live, std::string& why) {
    Audio& a = s.audio;
    {
        QuietStderr quiet;
        if (!api->WasInit(SDL_INIT_AUDIO) && api->InitSubSystem(SDL_INIT_AUDIO) != 0) {
            why = api->GetError();
            return false;
        }
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = Uint8(channels);
    // About 23 ms a callback at any rate: 1024 frames at 44.1 kHz.
    Uint16 samples = 256;
    while (samples < 4096 && samples * 2 * 43 <= rate) samples = Uint16(samples * 2);
    want.samples = samples;
    want.callback = AudioCallback;
    a.pull = pull;
    a.channels = channels;
    {
        QuietStderr quiet;
        a.device = api->OpenAudioDevice(nullptr, 0, &want, &have, 0);
    }
    if (!a.device) {
        why = api->GetError();
        a.pull = nullptr;
        return false;
    }
    a.clock = AudioClock(have.freq, have.samples);
    a.live_mode = live;
    // Two device buffers and a frame ahead; at most a quarter second.
    if (live) a.live.Start(channels, 2 * have.samples + rate / 70, 2 * have.samples + rate / 4);
    // What is heard lags what is made by about one and a half periods: the
    // wait for the next callback, then the period the device still holds
    // (and in a capture the frames gathered ahead).
    const Nanoseconds latency =
        live ? 0 : std::min<Nanoseconds>(60 * Ms, Nanoseconds(have.samples) * 1'500'000'000 / have.freq);
    const Nanoseconds half_frame = Nanoseconds(pc::FramePs / 2000);
    bool paused;
    {
        std::lock_guard lock(s.shared.mutex);
        s.shared.lead = std::max<Nanoseconds>(0, latency - half_frame);
        s.shared.sound_device = true;
        paused = s.shared.paused;
    }
    if (!live && !s.options->wav_path.empty()) a.wav.Open(s.options->wav_path, have.freq, channels);  // checked by OpenAudio
    api->PauseAudioDevice(a.device, paused ? 1 : 0);
    return true;
}

void CloseDevice(Sdl& s) {
    Audio& a = s.audio;
    if (!a.device) return;
    api->CloseAudioDevice(a.device);  // no callback runs after this
    a.device = 0;
    a.pull = nullptr;
    a.live_mode = false;
    a.underruns += a.clock.Underruns();
    std::lock_guard lock(s.shared.mutex);
    s.shared.lead = 0;
    s.shared.sound_device = false;
}

// The sound card with no device behind it: its music is made (and written
// to --wav) as emulated time passes, and heard by nobody.
void RenderSilently(pc::Picoseconds now) {
    Sdl& s = *active;
    Emulation& e = s.emulation;
    e.silent.MakeUntil(now, [&](const std::int16_t* samples, int frames) {
        e.video.AddAudio(samples, frames);
        if (s.audio.wav.IsOpen() && !s.audio.wav.Failed()) s.audio.wav.Write(samples, std::size_t(frames));
        if (s.audio.live_mode) {
            api->LockAudioDevice(s.audio.device);
            s.audio.live.Push(samples, frames);
            api->UnlockAudioDevice(s.audio.device);
        }
    });
}

// The emulated card always answers: without an audio output the music plays
// on unheard, and the user is told once why there is no sound. In a capture
// the card plays on emulated time for the file, and the device (if any)
// plays the same frames a little later.
bool OpenAudio(int rate, int channels, int (*pull)(std::int16_t*, int)) {
    Sdl& s = *active;
    Emulation& e = s.emulation;
    const bool capture = e.video.Active();
    std::string why;
    bool device = false;
    OnMainThread([&] { device = OpenDevice(s, rate, channels, pull, capture, why); });
    if (device && !capture) {
        if (!s.options->wav_path.empty() && !s.audio.wav.IsOpen())
            LoseSoundFile(s.options->wav_path, s.audio.wav.Error());
        return true;
    }
    if (!device && !s.audio.told_silent) {
        e.video.ClearProgress();
        std::cerr << s.options->program_name << ": no audio output (" << why << "); playing without sound\n";
        s.audio.told_silent = true;
    }
    e.silent.Open(pull, rate, channels);
    e.video.AudioOpened(rate, channels);
    if (!s.options->wav_path.empty() && !s.audio.wav.Open(s.options->wav_path, rate, channels))
        LoseSoundFile(s.options->wav_path, s.audio.wav.Error());
    return true;
}

// A recording that could not be written ends the run (once). On the
// emulation's thread, which alone may end the program.
void CheckWav() {
    Audio& a = active->audio;
    if (a.wav.Failed() && !a.wav_lost) {
        a.wav_lost = true;
        LoseSoundOnTheWay(active->options->wav_path, a.wav.Error());
    }
}

void CloseAudio() {
    Sdl& s = *active;
    if (s.emulation.silent.IsOpen()) {
        RenderSilently(pc::Now());
        s.emulation.video.AudioClosed();
        s.emulation.silent.Close();
    }
    if (s.audio.device) OnMainThread([&] { CloseDevice(s); });
    if (!s.audio.wav.IsOpen()) return;
    CheckWav();
    if (!s.audio.wav.Close() && !s.audio.wav_lost) {
        s.audio.wav_lost = true;
        LoseSoundOnTheWay(s.options->wav_path, s.audio.wav.Error());
    }
}

void LockAudio() {
    if (active->audio.device) api->LockAudioDevice(active->audio.device);
}

void UnlockAudio() {
    if (active->audio.device) api->UnlockAudioDevice(active->audio.device);
}

// ---- The emulation's callbacks ------------------------------------------------

// Hands this retrace's picture to the window, unless it is the one before.
void HandOverPicture() {
    Sdl& s = *active;
    Emulation& e = s.emulation;
    pc::Frame& picture = e.scans[e.scan];
    pc::ScanOut(picture);
    if (!e.first_picture && SamePicture(picture, e.scans[1 - e.scan])) return;
    e.first_picture = false;
    {
        std::lock_guard lock(s.shared.mutex);
        s.shared.frames.Put(picture, pc::Now());
        s.shared.picture_waiting = true;
    }
    if (s.options->present == PresentRate::Dos) s.shared.main_wake.notify_one();
    e.scan = 1 - e.scan;
}

// Sleeps until the wall clock has come to emulated time `t` (less the lead;
// not at all when that is at most `slack` away), and through a pause; hands
// the window's close on to the program.
void HoldToWallClock(pc::Picoseconds t, Nanoseconds slack) {
    Sdl& s = *active;
    Shared& sh = s.shared;
    const Nanoseconds t_ns = Nanoseconds(t / 1000);
    std::unique_lock lock(sh.mutex);
    for (;;) {
        if (sh.quit) {
            if (s.emulation.quit_passed) return;
            s.emulation.quit_passed = true;
            lock.unlock();
            if (StopSignal() != 0)
                ObeyStopSignal();
            else
                pc::RequestQuit(0);
            return;
        }
        if (sh.paused) {
            sh.emulation_wake.wait(lock);
            continue;
        }
        sh.wall_start += sh.audio_lost.exchange(0);
        const Nanoseconds now = WallNow();
        const Nanoseconds target = sh.wall_start + t_ns - sh.lead;
        if (target <= now + slack) {
            const Nanoseconds behind = now - target;
            if (!sh.sound_device && behind > 250 * Ms) {
                // No sound to keep in step with: go on from here rather than race.
                sh.wall_start = now - t_ns + sh.lead;
            } else if (sh.sound_device && behind > 1000 * Ms && now - sh.last_callback > 1000 * Ms) {
                // The whole process stood still (stopped, suspended): the sound
                // stood with it and goes on where it was, and so do the pictures.
                sh.wall_start = now - t_ns + sh.lead;
                sh.ignore_next_gap = true;
            }
            return;
        }
        sh.emulation_wake.wait_until(lock, WallPoint(target));
    }
}

void OnRetrace(std::uint64_t frame) {
    Sdl& s = *active;
    Emulation& e = s.emulation;
    if (!e.window_asked) {
        e.window_asked = true;
        bool opened = false;
        OnMainThread([&] { opened = OpenWindow(s); });
        if (!opened) {
            e.no_display = true;
            pc::Halt(0);
        }
    }
    ObeyStopSignal();
    CheckWav();
    for (Byte b : s.keys.Take(frame)) pc::QueueScanCode(b);
    e.script->AtRetrace(frame);
    RenderSilently(pc::Now());
    HandOverPicture();
    e.video.AtRetrace(frame);
    // Every other retrace: the machine makes two pictures a sleep (waking
    // costs more than a picture), each handed over with the time it is due
    // at, so what is seen does not change; what it plays runs half a frame
    // early on the average, which the lead allows for.
    HoldToWallClock(pc::Now(), Nanoseconds(pc::FramePs / 1000));
}

// A program that polls (the keyboard, say) waits a scan line at a time;
// sleeping for each would cost more than the program. Keys come in at
// retraces only, so the model may run a little ahead until then.
void OnIdle(pc::Picoseconds until) {
    ObeyStopSignal();
    HoldToWallClock(until, 4 * Ms);
}

void OnTrace(std::uint64_t frame, const std::string& event) {
    active->emulation.trace_file.Write(frame, event);
    active->emulation.video.OnTrace(event);
}

// ---- The main thread ----------------------------------------------------------

// Shows pictures and looks at the window's events until the program ends.
void PresentUntilTheEnd(Sdl& s) {
    Shared& sh = s.shared;
    Window& v = s.view;
    std::unique_lock lock(sh.mutex);
    for (;;) {
        RunTasks(lock);
        if (sh.program_done) return;
        if (!v.window) {
            sh.main_wake.wait(lock, [&] { return !sh.tasks.empty() || sh.program_done; });
            continue;
        }
        const Nanoseconds now = WallNow();
        if (!PacedByDisplay(s)) {
            const pc::Picoseconds due = sh.frames.NextDue();
            const Nanoseconds next_due = sh.paused || due == std::numeric_limits<pc::Picoseconds>::max()
                                             ? Never
                                             : sh.wall_start + Nanoseconds((due + 999) / 1000);
            const Nanoseconds wake = v.schedule.NextWake(now, next_due);
            const bool dos = s.options->present == PresentRate::Dos;
            sh.main_wake.wait_until(lock, WallPoint(wake), [&] {
                return !sh.tasks.empty() || sh.program_done || (dos && sh.picture_waiting);
            });
            sh.picture_waiting = false;
            RunTasks(lock);
            if (sh.program_done) return;
        }
        lock.unlock();
        PumpEvents(s);
        const Nanoseconds at = WallNow();
        if (v.schedule.Refresh(at) || v.redraw || PacedByDisplay(s)) Refresh(s, at);
        lock.lock();
    }
}

// The program has ended: the window keeps its last screen (the exit screen,
// a message) until a key or the close button, as the monitor of the
// program's machine would. Not when the user closed the window, nor with
// --quit-at-end, nor when the screen holds nothing.
bool HoldsTheLastScreen(const Sdl& s) {
    const Window& v = s.view;
    if (!v.window || v.closed || s.options->quit_at_end || s.emulation.no_display || WindowGone()) return false;
    return TextScreenOutput(false).find_first_not_of(" \n") != std::string::npos;
}

void ShowTheLastScreen(Sdl& s) {
    Window& v = s.view;
    pc::ScanOut(v.shown);
    v.have_picture = v.new_picture = true;
    v.ended = true;
    if (s.shared.paused) Resume(s);
    ShowTitle(s);
    Draw(s);
    for (;;) {
        if (WindowGone() || StopSignal() != 0) return;
        SDL_Event e;
        while (api->PollEvent(&e)) {
            if (e.type == SDL_QUIT) return;
            if (WindowSystemEvent(s, e)) continue;
            if (e.type != SDL_KEYDOWN || e.key.repeat) continue;
            if (HostKeyPressed(s, e.key)) continue;
            const SDL_Scancode c = e.key.keysym.scancode;
            const bool modifier = (c >= SDL_SCANCODE_LCTRL && c <= SDL_SCANCODE_RGUI) || c == SDL_SCANCODE_CAPSLOCK ||
                                  c == SDL_SCANCODE_NUMLOCKCLEAR || c == SDL_SCANCODE_SCROLLLOCK;
            if (!modifier) return;
        }
        if (v.redraw) Draw(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CloseWindow(Window& v) {
    // A window destroyed from outside: SDL learns of it from the events
    // still queued (its unmapping). Should it still take the window for
    // shown, tearing it down would wait for an unmapping that never comes,
    // so the process ends without.
    if (WindowGone()) api->PumpEvents();
    if (WindowGone() && v.window && (api->GetWindowFlags(v.window) & SDL_WINDOW_SHOWN)) return;
    if (v.enlarged) api->DestroyTexture(v.enlarged);
    if (v.texture) api->DestroyTexture(v.texture);
    if (v.renderer) api->DestroyRenderer(v.renderer);
    if (v.window) api->DestroyWindow(v.window);
    v = Window{};
    api->Quit();
}

// A window that holds the last screen until HoldTheLastScreen.
std::unique_ptr<Sdl> held;

}  // namespace

std::string SdlLibraryVersions() {
    std::string why;
    const sdl::Api* sdl = sdl::Load(why);
    if (!sdl) return "SDL (" + why + ")\n";
    SDL_version v;
    sdl->GetVersion(&v);
    return "SDL " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch) + "\n";
}

int RunSdl(const std::function<void()>& program, const Options& options, const pc::MachineConfig& config) {
    std::string why;
    api = sdl::Load(why);
    if (!api) {
        std::cerr << options.program_name << ": no display available (" << why << "); --headless runs without one\n";
        return -1;
    }
    auto s = std::make_unique<Sdl>();
    s->options = &options;
    Emulation& e = s->emulation;
    BeginOutputs(options.program_name);
    if (!options.trace_path.empty() && !e.trace_file.Open(options.trace_path)) return OutputLostStatus;
    // The module player takes a while to start the first time; it gets ready
    // while the menu runs.
    std::thread prepare(PreparePlayer);
    Script script(options);
    e.script = &script;
    active = s.get();
    pc::HostInterface host;
    host.retrace = OnRetrace;
    host.idle = OnIdle;
    host.trace = OnTrace;
    host.open_audio = OpenAudio;
    host.close_audio = CloseAudio;
    host.lock_audio = LockAudio;
    host.unlock_audio = UnlockAudio;
    s->shared.wall_start = WallNow();
    pc::PowerOn(config, host);
    int code = 0;
    std::exception_ptr failure;
    std::thread emulation([&] {
        try {
            const bool ready = e.video.Open(options, code);  // no --video: ready at once
            if (ready) code = pc::RunProgram(program);
            CloseAudio();
            if (ready) code = e.video.Finish(code);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(s->shared.mutex);
        s->shared.program_done = true;
        s->shared.main_wake.notify_one();
    });
    PresentUntilTheEnd(*s);
    emulation.join();
    prepare.join();
    // The window's own figures, once both threads are done with them.
    e.trace_file.Write(pc::FrameNumber(), "audio underruns " + std::to_string(s->audio.underruns));
    e.trace_file.Write(pc::FrameNumber(), "pictures shown " + std::to_string(s->view.pictures) + ", dropped " +
                                              std::to_string(s->shared.frames.Dropped()));
    e.trace_file.Close();
    active = nullptr;
    if (failure) {
        CloseWindow(s->view);
        std::rethrow_exception(failure);
    }
    const int status = e.no_display ? -1 : code;
    if (HoldsTheLastScreen(*s))
        held = std::move(s);
    else
        CloseWindow(s->view);
    return status;
}

void HoldTheLastScreen() {
    if (!held) return;
    active = held.get();
    ShowTheLastScreen(*held);
    CloseWindow(held->view);
    active = nullptr;
    held.reset();
}

}  // namespace host
