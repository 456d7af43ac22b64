#include "host/sdl/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "host/host.h"
#include "host/sdl/platform.h"
#include "host/sdl/threads.h"
#include "util/png.h"

namespace host::window {
namespace {

PixelLayout LayoutOf(Uint32 rmask, Uint32 gmask, Uint32 bmask, Uint32 amask) {
    auto shift = [](Uint32 mask) {
        int n = 0;
        while (mask && !(mask & 1)) mask >>= 1, ++n;
        return n;
    };
    return {shift(rmask), shift(gmask), shift(bmask), amask};
}

// The renderer draws on the CPU: SDL's software renderer, or an OpenGL
// that runs on the CPU (Mesa's llvmpipe), which costs several times what
// the window surface does.
bool SoftwareRenderer(const sdl::Api& api, SDL_Renderer* renderer) {
    SDL_RendererInfo info{};
    if (api.GetRendererInfo(renderer, &info) != 0) return true;
    if (info.flags & SDL_RENDERER_SOFTWARE) return true;
    const std::string name = info.name ? info.name : "";
    if (name.rfind("opengl", 0) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get_string = reinterpret_cast<GetString>(api.GL_GetProcAddress("glGetString"));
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
void ChoosePath(Window& v) {
    const char* driver = std::getenv("SDL_RENDER_DRIVER");
    const char* acceleration = std::getenv("SDL_FRAMEBUFFER_ACCELERATION");
    const bool asked = driver && *driver;
    const bool refused =
        acceleration && (!std::strcmp(acceleration, "0") || !std::strcmp(acceleration, "false"));
    if (!refused && (asked || GpuAvailable())) {
        const Uint32 flags =
            v.options->present == PresentRate::Host ? SDL_RENDERER_PRESENTVSYNC : 0;
        v.renderer = v.api->CreateRenderer(v.window, -1, flags);
        if (v.renderer && !asked && SoftwareRenderer(*v.api, v.renderer)) {
            v.api->DestroyRenderer(v.renderer);
            v.renderer = nullptr;
        }
    }
    if (!v.renderer) {
        v.api->SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        return;
    }
    SDL_RendererInfo info{};
    v.api->GetRendererInfo(v.renderer, &info);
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
    v.api->PixelFormatEnumToMasks(v.texture_format, &bpp, &r, &g, &b, &a);
    v.layout = LayoutOf(r, g, b, a);
}

}  // namespace

void ShowTitle(Window& v, bool paused, bool muted) {
    if (!v.window) return;
    std::string states;  // plain ASCII: window managers of any locale show it
    auto add = [&](const char* state) {
        states += (states.empty() ? " (" : ", ") + std::string(state);
    };
    if (v.ended) add("press a key to close");
    if (paused && !v.ended) add("paused");
    if (muted && !v.ended) add("muted");
    const std::string title = v.options->program_name + states + (states.empty() ? "" : ")");
    if (title == v.title) return;
    v.title = title;
    v.api->SetWindowTitle(v.window, title.c_str());
}

namespace {

bool Fullscreen(const Window& v) {
    return v.api->GetWindowFlags(v.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
}

}  // namespace

void ToggleFullscreen(Window& v) {
    const bool full = !Fullscreen(v);
    v.api->SetWindowFullscreen(v.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    v.api->ShowCursor(full ? SDL_DISABLE : SDL_ENABLE);
    v.surface_stale = v.redraw = true;
}

// The window opens with the program's first picture, so a program that ends
// before it shows anything (a refused access word, a missing file) opens
// none. False (after one line on stderr) when no display can be had.
bool OpenWindow(Window& v) {
    const Options& o = *v.options;
    bool ready;
    CatchWindowSystemErrors();
    // SIGINT, SIGTERM and SIGHUP are the hosts' (host/outputs.h), not SDL's.
    v.api->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    {
        QuietStderr quiet;
        ready = v.api->Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    }
    std::string why = ready ? "" : v.api->GetError();
    // SDL falls back to drivers that show nothing; only asked for, they count.
    const char* driver = ready ? v.api->GetCurrentVideoDriver() : nullptr;
    if (ready && !std::getenv("SDL_VIDEODRIVER") && driver &&
        (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy") ||
         !std::strcmp(driver, "evdev"))) {
        ready = false;
        why = "no X11 or Wayland display";
    }
    if (!ready) {
        std::cerr << o.program_name << ": no display available (" << why
                  << "); --headless runs without one\n";
        return false;
    }
    int w = o.window_w, h = o.window_h;
    SDL_Rect usable{};
    if (!w && v.api->GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
        const Size size = StartWindowSize(usable.w, usable.h, o.aspect);
        w = size.w;
        h = size.h;
    } else if (!w) {
        w = 960;
        h = 720;
    }
    v.window = v.api->CreateWindow(o.program_name.c_str(), SDL_WINDOWPOS_CENTERED,
                                   SDL_WINDOWPOS_CENTERED, w, h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                       (o.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
    if (!v.window) {
        std::cerr << o.program_name << ": cannot open a window (" << v.api->GetError() << ")\n";
        return false;
    }
    ChoosePath(v);
    // After the renderer: an OpenGL one may have made the window anew.
    WatchWindow(*v.api, v.window);
    v.api->ShowCursor(o.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    int hz = 60;  // what most displays run at, and what is assumed when one does not say
    SDL_DisplayMode mode{};
    if (v.api->GetCurrentDisplayMode(std::max(0, v.api->GetWindowDisplayIndex(v.window)), &mode) ==
            0 &&
        mode.refresh_rate > 0)
        hz = mode.refresh_rate;
    v.schedule = PresentSchedule(o.present, 1'000'000'000 / hz, WallNow());
    v.api->StartTextInput();
    ShowTitle(v, false, false);
    return true;
}

namespace {

void DrawOnSurface(Window& v) {
    SDL_Surface* surface = v.api->GetWindowSurface(v.window);
    if (!surface || !surface->pixels) return;
    const Rect rect =
        PictureRect(v.shown, surface->w, surface->h, v.options->scale, v.options->aspect);
    const bool whole = v.surface_stale || rect != v.last_rect;
    auto* bytes = static_cast<Uint8*>(surface->pixels);
    const int bpp = surface->format->BytesPerPixel;
    // Only the borders need black; the picture covers the rest every time.
    if (whole)
        for (int y = 0; y < surface->h; ++y)
            std::memset(bytes + std::ptrdiff_t(y) * surface->pitch, 0,
                        std::size_t(surface->w) * std::size_t(bpp));
    Uint8* corner = bytes + std::ptrdiff_t(rect.y) * surface->pitch + std::ptrdiff_t(rect.x) * bpp;
    Rect changed{0, 0, rect.w, rect.h};
    if (bpp == 4) {
        // Only what changed since the last picture goes to the window.
        const SDL_PixelFormat* f = surface->format;
        v.layout = LayoutOf(f->Rmask, f->Gmask, f->Bmask, f->Amask);
        auto* target = reinterpret_cast<std::uint32_t*>(corner);
        if (whole)
            v.scaler.Draw(v.shown, v.layout, v.options->scale, rect.w, rect.h, target,
                          surface->pitch / 4);
        else
            changed = v.scaler.Update(v.shown, v.layout, v.options->scale, rect.w, rect.h, target,
                                      surface->pitch / 4);
    } else {
        // A window system of 16 or 24 bits a pixel: once more through SDL.
        v.scratch.resize(std::size_t(rect.w) * std::size_t(rect.h));
        v.scaler.Draw(v.shown, PixelLayout{16, 8, 0, 0}, v.options->scale, rect.w, rect.h,
                      v.scratch.data(), rect.w);
        v.api->ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_RGB888, v.scratch.data(), rect.w * 4,
                             surface->format->format, corner, surface->pitch);
    }
    // What the window system lost (uncovered, say) goes again, whole.
    const SDL_Rect update =
        whole || v.exposed ? SDL_Rect{0, 0, surface->w, surface->h}
                           : SDL_Rect{rect.x + changed.x, rect.y + changed.y, changed.w, changed.h};
    if (update.h > 0) v.api->UpdateWindowSurfaceRects(v.window, &update, 1);
    v.last_rect = rect;
    v.surface_stale = v.exposed = false;
}

SDL_Texture* MakeTexture(Window& v, SDL_Texture*& texture, int& tw, int& th, int w, int h,
                         int access) {
    if (texture && tw == w && th == h) return texture;
    if (texture) v.api->DestroyTexture(texture);
    texture = v.api->CreateTexture(v.renderer, v.texture_format, access, w, h);
    tw = texture ? w : 0;
    th = texture ? h : 0;
    return texture;
}

void DrawWithRenderer(Window& v) {
    const int w = v.shown.width, h = v.shown.height;
    if (v.new_picture || !v.texture) {
        if (!MakeTexture(v, v.texture, v.texture_w, v.texture_h, w, h, SDL_TEXTUREACCESS_STREAMING))
            return;
        void* pixels = nullptr;
        int pitch = 0;
        if (v.api->LockTexture(v.texture, nullptr, &pixels, &pitch) != 0) return;
        v.scaler.Draw(v.shown, v.layout, ScaleMode::Nearest, w, h,
                      static_cast<std::uint32_t*>(pixels), pitch / 4);
        v.api->UnlockTexture(v.texture);
    }
    int out_w = 0, out_h = 0;
    v.api->GetRendererOutputSize(v.renderer, &out_w, &out_h);
    const Rect rect = PictureRect(v.shown, out_w, out_h, v.options->scale, v.options->aspect);
    const SDL_Rect to{rect.x, rect.y, rect.w, rect.h};
    v.api->SetRenderDrawColor(v.renderer, 0, 0, 0, 255);
    v.api->RenderClear(v.renderer);
    SDL_Texture* source = v.texture;
    v.api->SetTextureScaleMode(v.texture, SDL_ScaleModeNearest);
    if (v.options->scale == ScaleMode::Sharp && (rect.w % w || rect.h % h)) {
        // Whole multiples at or above the window's size, nearest neighbour;
        // then one smooth step down.
        const int across = (rect.w + w - 1) / w, down = (rect.h + h - 1) / h;
        const bool fresh = v.enlarged_w != w * across || v.enlarged_h != h * down;
        if (MakeTexture(v, v.enlarged, v.enlarged_w, v.enlarged_h, w * across, h * down,
                        SDL_TEXTUREACCESS_TARGET)) {
            if (v.new_picture || fresh) {
                v.api->SetRenderTarget(v.renderer, v.enlarged);
                v.api->RenderCopy(v.renderer, v.texture, nullptr, nullptr);
                v.api->SetRenderTarget(v.renderer, nullptr);
            }
            v.api->SetTextureScaleMode(v.enlarged, SDL_ScaleModeLinear);
            source = v.enlarged;
        }
    }
    v.api->RenderCopy(v.renderer, source, nullptr, &to);
    const Nanoseconds before = WallNow();
    v.api->RenderPresent(v.renderer);
    // Whether presents wait for the display: then the display paces us.
    const bool waited = WallNow() - before > v.schedule.Period() / 4;
    v.slow_presents = std::clamp(v.slow_presents + (waited ? 1 : -1), 0, 8);
    v.last_rect = rect;
}

}  // namespace

void Draw(Window& v) {
    if (!v.have_picture) return;
    if (v.new_picture) ++v.pictures;
    if (v.renderer)
        DrawWithRenderer(v);
    else
        DrawOnSurface(v);
    v.new_picture = v.redraw = false;
}

bool PacedByDisplay(const Window& v) { return v.renderer && v.vsync && v.slow_presents >= 4; }

// F12: the exact picture (indexed, as --shot writes it) and the picture as
// the window shows it, side by side in the pictures folder; never over an
// earlier one.
void Screenshot(const Window& v) {
    if (!v.have_picture) return;
    const std::string dir = PicturesDirectory([](const char* name) { return std::getenv(name); });
    const std::string stem = ClaimScreenshotName(dir, v.options->program_name);
    if (stem.empty()) {
        std::cerr << "cannot write a screenshot into " << dir << "\n";
        return;
    }
    int w = v.last_rect.w, h = v.last_rect.h;
    if (w <= 0 || h <= 0) w = 960, h = 720;
    const std::string shown_path =
        stem + "-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
    Scaler scaler;
    const PixelLayout layout;
    std::vector<std::uint32_t> pixels(std::size_t(w) * std::size_t(h));
    scaler.Draw(v.shown, layout, v.options->scale, w, h, pixels.data(), w);
    const std::vector<Byte> rgb = Unpack(layout, pixels.data(), pixels.size());
    const bool exact = WriteFramePng(v.shown, stem + ".png");
    const bool big = util::WriteRgbPng(shown_path, w, h, rgb.data());
    if (exact && big)
        std::cerr << "screenshot " << stem << ".png (exact) and "
                  << std::filesystem::path(shown_path).filename().string() << " (as shown)\n";
    else
        std::cerr << "cannot write the screenshot " << stem << ".png\n";
}

namespace {

Visibility WindowEvent(Window& v, const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED: v.surface_stale = v.redraw = true; break;
        case SDL_WINDOWEVENT_EXPOSED: v.exposed = v.redraw = true; break;
        case SDL_WINDOWEVENT_MINIMIZED: return Visibility::Hidden;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SHOWN: v.redraw = true; return Visibility::Shown;
        default: v.redraw = true; break;
    }
    return Visibility::Same;
}

}  // namespace

bool WindowSystemEvent(Window& v, const SDL_Event& e, Visibility& visible) {
    visible = Visibility::Same;
    if (e.type == SDL_WINDOWEVENT) {
        visible = WindowEvent(v, e.window);
        return true;
    }
    if (e.type == SDL_RENDER_TARGETS_RESET || e.type == SDL_RENDER_DEVICE_RESET) {
        v.new_picture = v.redraw = true;
        return true;
    }
    return false;
}

void CloseWindow(Window& v) {
    // A display gone: SDL's teardown would talk to it; the process ends
    // without.
    if (DisplayLost()) return;
    // A window destroyed from outside: SDL learns of it from the events
    // still queued (its unmapping). Should it still take the window for
    // shown, tearing it down would wait for an unmapping that never comes,
    // so the process ends without.
    if (WindowGone()) v.api->PumpEvents();
    if (WindowGone() && v.window && (v.api->GetWindowFlags(v.window) & SDL_WINDOW_SHOWN)) return;
    if (v.enlarged) v.api->DestroyTexture(v.enlarged);
    if (v.texture) v.api->DestroyTexture(v.texture);
    if (v.renderer) v.api->DestroyRenderer(v.renderer);
    if (v.window) v.api->DestroyWindow(v.window);
    const sdl::Api* api = v.api;
    const Options* options = v.options;
    v = Window{};
    v.api = api;
    v.options = options;
    api->Quit();
}

}  // namespace host::window
