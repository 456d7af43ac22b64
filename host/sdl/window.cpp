#include "host/sdl/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <tuple>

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
    v.note.SetPaused(paused && !v.ended);
    v.note.SetMuted(muted && !v.ended);
    if (v.ended) add("press a key to close");
    if (paused && !v.ended) add("paused");
    if (muted && !v.ended) add("muted");
    const std::string title = v.options->program_name + states + (states.empty() ? "" : ")");
    if (title == v.title) return;
    v.title = title;
    v.api->SetWindowTitle(v.window, title.c_str());
}

bool Fullscreen(const Window& v) {
    return v.window && (v.api->GetWindowFlags(v.window) & SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void RememberWindow(const Window& v, Remembered& settings) {
    if (!v.window) return;
    if (v.windowed.w > 0 && v.windowed.h > 0) settings.window = v.windowed;
    if (v.position) settings.position = v.position;
    settings.fullscreen = Fullscreen(v);
}

namespace {

// Where a remembered place puts the window: only on a screen there is now.
bool OnAScreen(const sdl::Api& api, std::pair<int, int> place) {
    for (int i = 0; i < api.GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds{};
        if (api.GetDisplayBounds(i, &bounds) == 0 && place.first >= bounds.x &&
            place.second >= bounds.y && place.first < bounds.x + bounds.w - 64 &&
            place.second < bounds.y + bounds.h - 64)
            return true;
    }
    return false;
}

// The window's size and place in a window, as the window system has them.
void NoteWhereItIs(Window& v) {
    if (!v.window || Fullscreen(v)) return;
    int w = 0, h = 0, x = 0, y = 0;
    v.api->GetWindowSize(v.window, &w, &h);
    v.api->GetWindowPosition(v.window, &x, &y);
    if (w > 0 && h > 0) v.windowed = {w, h};
    v.position = std::pair{x, y};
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
    const bool screen =
        v.api->GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
    if (!w && screen) {
        const Size size = StartWindowSize(usable.w, usable.h, o.aspect);
        w = size.w;
        h = size.h;
    } else if (!w) {
        w = 960;
        h = 720;
    } else if (screen) {
        // No larger than the screen; said only of a size the user asked for
        // now (a remembered one from a larger screen shrinks silently).
        std::string note;
        const Size size = ClampWindowSize({w, h}, usable.w, usable.h, note);
        if (!note.empty() && v.size_asked) std::cerr << o.program_name << ": " << note << "\n";
        w = size.w;
        h = size.h;
    }
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (v.start_position && OnAScreen(*v.api, *v.start_position))
        std::tie(x, y) = *v.start_position;
    v.window = v.api->CreateWindow(o.program_name.c_str(), x, y, w, h,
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
    v.windowed = {w, h};
    NoteWhereItIs(v);
    return true;
}

namespace {

// The look the picture gets in a drawable of `out_w` x `out_h`, and where
// it goes.
Look LookIn(const Window& v, int out_w, int out_h) {
    const Options& o = *v.options;
    return LookFor(o.look, PictureRect(v.shown, out_w, out_h, ScaleMode::Sharp, o.aspect).h);
}

// The note as it stands, and whether it differs from what was drawn.
std::vector<std::string> NoteNow(const Window& v) {
    return v.ended ? std::vector<std::string>{} : v.note.Lines(WallNow());
}

void DrawOnSurface(Window& v) {
    SDL_Surface* surface = v.api->GetWindowSurface(v.window);
    if (!surface || !surface->pixels) return;
    const Options& o = *v.options;
    const Look look = LookIn(v, surface->w, surface->h);
    const Rect rect = LookRect(v.shown, surface->w, surface->h, o.scale, o.aspect, look);
    const bool whole = v.surface_stale || rect != v.last_rect;
    auto* bytes = static_cast<Uint8*>(surface->pixels);
    const int bpp = surface->format->BytesPerPixel;
    // Only the borders need black; the picture covers the rest every time.
    if (whole)
        for (int y = 0; y < surface->h; ++y)
            std::memset(bytes + std::ptrdiff_t(y) * surface->pitch, 0,
                        std::size_t(surface->w) * std::size_t(bpp));
    // A note that changed leaves what it covered to be drawn again.
    const std::vector<std::string> lines = NoteNow(v);
    const bool note_changed = lines != v.note_lines;
    if (note_changed) v.scaler.Invalidate();
    Uint8* corner = bytes + std::ptrdiff_t(rect.y) * surface->pitch + std::ptrdiff_t(rect.x) * bpp;
    Rect changed{0, 0, rect.w, rect.h};
    const Rect note = NoteRect(lines, NoteScale(rect.h), rect);
    if (bpp == 4) {
        // Only what changed since the last picture goes to the window.
        const SDL_PixelFormat* f = surface->format;
        v.layout = LayoutOf(f->Rmask, f->Gmask, f->Bmask, f->Amask);
        auto* target = reinterpret_cast<std::uint32_t*>(corner);
        if (whole)
            v.scaler.Draw(v.shown, v.layout, o.scale, rect.w, rect.h, target, surface->pitch / 4,
                          look);
        else
            changed = v.scaler.Update(v.shown, v.layout, o.scale, rect.w, rect.h, target,
                                      surface->pitch / 4, look);
        // The note over what the scaler drew, each time: the picture under
        // it may have changed.
        if (note.w > 0)
            DrawNote(lines, NoteScale(rect.h), note,
                     pc::TextFontLoaded() ? pc::TextFont() : nullptr, v.layout,
                     reinterpret_cast<std::uint32_t*>(bytes), surface->pitch / 4, surface->w,
                     surface->h);
    } else {
        // A window system of 16 or 24 bits a pixel: once more through SDL.
        v.scratch.resize(std::size_t(rect.w) * std::size_t(rect.h));
        const PixelLayout rgb{16, 8, 0, 0};
        v.scaler.Draw(v.shown, rgb, o.scale, rect.w, rect.h, v.scratch.data(), rect.w, look);
        if (note.w > 0)
            DrawNote(lines, NoteScale(rect.h), {note.x - rect.x, note.y - rect.y, note.w, note.h},
                     pc::TextFontLoaded() ? pc::TextFont() : nullptr, rgb, v.scratch.data(), rect.w,
                     rect.w, rect.h);
        v.api->ConvertPixels(rect.w, rect.h, SDL_PIXELFORMAT_RGB888, v.scratch.data(), rect.w * 4,
                             surface->format->format, corner, surface->pitch);
    }
    // What the window system lost (uncovered, say) goes again, whole.
    SDL_Rect update = whole || v.exposed
                          ? SDL_Rect{0, 0, surface->w, surface->h}
                          : SDL_Rect{rect.x + changed.x, rect.y + changed.y, changed.w, changed.h};
    if (note.w > 0 && update.h > 0) {
        const int x0 = std::min(update.x, note.x), y0 = std::min(update.y, note.y);
        const int x1 = std::max(update.x + update.w, note.x + note.w),
                  y1 = std::max(update.y + update.h, note.y + note.h);
        update = {x0, y0, std::min(surface->w, x1) - x0, std::min(surface->h, y1) - y0};
    } else if (note.w > 0) {
        update = {note.x, note.y, std::min(note.w, surface->w - note.x),
                  std::min(note.h, surface->h - note.y)};
    }
    if (update.h > 0 && update.w > 0) v.api->UpdateWindowSurfaceRects(v.window, &update, 1);
    v.last_rect = rect;
    v.drawn_look = look;
    v.note_lines = lines;
    v.note_rect = note;
    v.surface_stale = v.exposed = false;
}

SDL_Texture* MakeTexture(Window& v, SDL_Texture*& texture, int& tw, int& th, int w, int h,
                         int access) {
    if (texture && tw == w && th == h) return texture;
    if (texture) v.api->DestroyTexture(texture);
    texture = v.api->CreateTexture(v.renderer, v.texture_format, access, w, h);
    tw = texture ? w : 0;
    th = texture ? h : 0;
    if (texture) v.api->SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
    return texture;
}

// Quads of `texture`, one a window column (`across`) or row: column x from
// `left`, `height` tall, samples the texture at tap x's place across; row y
// from `top`, `width` wide, at its place down. With linear filtering a
// sample between two texel centres is their mix by the share, so the GPU
// gives the taps' own weights. `colour` tints each quad.
template <typename Colour>
void DrawStrips(Window& v, SDL_Texture* texture, const std::vector<Tap>& taps, int texels,
                bool across, float left, float top, float extent, Colour colour) {
    v.vertices.clear();
    v.indices.clear();
    for (std::size_t i = 0; i < taps.size(); ++i) {
        const float at = float(TapPlace(taps[i], texels));
        const SDL_Color c = colour(int(i));
        const int base = int(v.vertices.size());
        const float p = float(i);
        for (int corner = 0; corner < 4; ++corner) {
            const float along = float(corner & 1), side = float(corner >> 1);
            SDL_Vertex vertex{};
            vertex.color = c;
            if (across) {
                vertex.position = {left + p + along, top + side * extent};
                vertex.tex_coord = {at, side};
            } else {
                vertex.position = {left + side * extent, top + p + along};
                vertex.tex_coord = {side, at};
            }
            v.vertices.push_back(vertex);
        }
        for (int k : {0, 1, 2, 1, 3, 2}) v.indices.push_back(base + k);
    }
    v.api->RenderGeometry(v.renderer, texture, v.vertices.data(), int(v.vertices.size()),
                          v.indices.data(), int(v.indices.size()));
}

SDL_Color Grey(std::uint32_t share) {
    const Uint8 level = Uint8(std::min<std::uint32_t>(255, (share * 255 + 128) / 256));
    return {level, level, level, 255};
}

// The note in a texture of its own, made when it changes.
void DrawNoteWithRenderer(Window& v, const std::vector<std::string>& lines, Rect note, int scale) {
    if (note.w <= 0) return;
    if (lines != v.note_lines || !v.note_texture || v.note_w != note.w || v.note_h != note.h) {
        if (!MakeTexture(v, v.note_texture, v.note_w, v.note_h, note.w, note.h,
                         SDL_TEXTUREACCESS_STREAMING))
            return;
        void* pixels = nullptr;
        int pitch = 0;
        if (v.api->LockTexture(v.note_texture, nullptr, &pixels, &pitch) != 0) return;
        DrawNote(lines, scale, {0, 0, note.w, note.h},
                 pc::TextFontLoaded() ? pc::TextFont() : nullptr, v.layout,
                 static_cast<std::uint32_t*>(pixels), pitch / 4, note.w, note.h);
        v.api->UnlockTexture(v.note_texture);
    }
    const SDL_Rect to{note.x, note.y, note.w, note.h};
    v.api->RenderCopy(v.renderer, v.note_texture, nullptr, &to);
}

void DrawWithRenderer(Window& v) {
    const Options& o = *v.options;
    const int w = v.shown.width, h = v.shown.height;
    int out_w = 0, out_h = 0;
    v.api->GetRendererOutputSize(v.renderer, &out_w, &out_h);
    const Look look = LookIn(v, out_w, out_h);
    if (v.new_picture || !v.texture || look != v.drawn_look) {
        if (!MakeTexture(v, v.texture, v.texture_w, v.texture_h, w, h, SDL_TEXTUREACCESS_STREAMING))
            return;
        void* pixels = nullptr;
        int pitch = 0;
        if (v.api->LockTexture(v.texture, nullptr, &pixels, &pitch) != 0) return;
        PixelConverter converter;
        converter.Prepare(v.shown, v.layout, look == Look::Crt ? CrtLevels() : nullptr);
        for (int y = 0; y < h; ++y)
            converter.Row(v.shown, y, 0, w,
                          reinterpret_cast<std::uint32_t*>(static_cast<Uint8*>(pixels) +
                                                           std::ptrdiff_t(y) * pitch));
        v.api->UnlockTexture(v.texture);
        v.across_drawn = false;
    }
    const Rect rect = LookRect(v.shown, out_w, out_h, o.scale, o.aspect, look);
    const SDL_Rect to{rect.x, rect.y, rect.w, rect.h};
    v.api->SetRenderDrawColor(v.renderer, 0, 0, 0, 255);
    v.api->RenderClear(v.renderer);
    const bool sharp = o.scale == ScaleMode::Sharp && (rect.w % w || rect.h % h);
    if (v.across_w != rect.w || v.across_h != h) v.across_drawn = false;
    if ((look == Look::Crt || sharp) &&
        MakeTexture(v, v.across, v.across_w, v.across_h, rect.w, h, SDL_TEXTUREACCESS_TARGET)) {
        // Two passes, as the surface path's scaler does it: each picture
        // row spread across the window's width, then each window row from
        // one of those rows or two mixed. The CRT look tints the columns
        // with its mask and the rows with its lines, and its glow adds a
        // pass that multiplies the picture into itself.
        v.api->SetTextureScaleMode(v.texture, SDL_ScaleModeLinear);
        v.api->SetTextureScaleMode(v.across, SDL_ScaleModeLinear);
        const bool crt = look == Look::Crt;
        if (!v.across_drawn) {
            v.api->SetRenderTarget(v.renderer, v.across);
            const std::vector<Tap> columns =
                crt ? CrtColumnTaps(w, rect.w) : AxisTaps(w, rect.w, true);
            DrawStrips(v, v.texture, columns, w, true, 0, 0, float(h), [&](int x) {
                if (!crt) return Grey(256);
                const CrtMask m = CrtMaskOf(x);
                return SDL_Color{Grey(m.red).r, Grey(m.green).r, Grey(m.blue).r, 255};
            });
            v.api->SetRenderTarget(v.renderer, nullptr);
            v.across_drawn = true;
        }
        const std::vector<Tap> rows = AxisTaps(h, rect.h, true);
        const int lines = rect.h / 200;
        const std::vector<CrtLine> shades = crt ? CrtLines(lines) : std::vector<CrtLine>{};
        DrawStrips(v, v.across, rows, h, false, float(rect.x), float(rect.y), float(rect.w),
                   [&](int y) { return crt ? Grey(shades[std::size_t(y % lines)].a) : Grey(256); });
        if (crt) {
            if (v.bloom == SDL_BLENDMODE_INVALID)
                v.bloom = v.api->ComposeCustomBlendMode(
                    SDL_BLENDFACTOR_DST_COLOR, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD,
                    SDL_BLENDFACTOR_ZERO, SDL_BLENDFACTOR_ONE, SDL_BLENDOPERATION_ADD);
            if (v.api->SetTextureBlendMode(v.across, v.bloom) == 0) {
                DrawStrips(v, v.across, rows, h, false, float(rect.x), float(rect.y), float(rect.w),
                           [&](int y) { return Grey(shades[std::size_t(y % lines)].b); });
                v.api->SetTextureBlendMode(v.across, SDL_BLENDMODE_NONE);
            }
        }
    } else {
        v.api->SetTextureScaleMode(v.texture, SDL_ScaleModeNearest);
        v.api->RenderCopy(v.renderer, v.texture, nullptr, &to);
    }
    const std::vector<std::string> lines = NoteNow(v);
    const Rect note = NoteRect(lines, NoteScale(rect.h), rect);
    DrawNoteWithRenderer(v, lines, note, NoteScale(rect.h));
    v.note_lines = lines;
    v.note_rect = note;
    const Nanoseconds before = WallNow();
    v.api->RenderPresent(v.renderer);
    // Whether presents wait for the display: then the display paces us.
    const bool waited = WallNow() - before > v.schedule.Period() / 4;
    v.slow_presents = std::clamp(v.slow_presents + (waited ? 1 : -1), 0, 8);
    v.last_rect = rect;
    v.drawn_look = look;
}

}  // namespace

bool NoteChanged(const Window& v) { return v.have_picture && NoteNow(v) != v.note_lines; }

void Draw(Window& v) {
    if (!v.have_picture) return;
    if (v.new_picture) ++v.pictures;
    const Look before = v.drawn_look;
    if (v.renderer)
        DrawWithRenderer(v);
    else
        DrawOnSurface(v);
    v.new_picture = v.redraw = false;
    // The CRT look asked for in a window too small for it: said once each
    // time it falls back.
    if (v.options->look == Look::Crt && v.drawn_look == Look::Sharp &&
        (before == Look::Crt || !v.told_look)) {
        std::cerr << v.options->program_name << ": the CRT look needs a picture of at least "
                  << 200 * CrtLeastLines << " lines (" << v.last_rect.h
                  << " here); the picture is sharp until the window is larger\n";
        v.told_look = true;
    }
}

bool PacedByDisplay(const Window& v) { return v.renderer && v.vsync && v.slow_presents >= 4; }

// F12: the exact picture (indexed, as --shot writes it) and the picture as
// the window shows it, side by side in the pictures folder; never over an
// earlier one.
void Screenshot(Window& v) {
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
    scaler.Draw(v.shown, layout, v.options->scale, w, h, pixels.data(), w, v.drawn_look);
    const std::vector<Byte> rgb = Unpack(layout, pixels.data(), pixels.size());
    const bool exact = WriteFramePng(v.shown, stem + ".png");
    const bool big = util::WriteRgbPng(shown_path, w, h, rgb.data());
    const std::string name = std::filesystem::path(stem).filename().string();
    if (exact && big) {
        std::cerr << "screenshot " << stem << ".png (exact) and "
                  << std::filesystem::path(shown_path).filename().string() << " (as shown)\n";
        v.note.Tell("screenshot " + name + ".png", WallNow());
    } else {
        std::cerr << "cannot write the screenshot " << stem << ".png\n";
        v.note.Tell("no screenshot: cannot write " + name + ".png", WallNow());
    }
    v.redraw = true;
}

namespace {

Visibility WindowEvent(Window& v, const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
            v.surface_stale = v.redraw = true;
            NoteWhereItIs(v);
            break;
        case SDL_WINDOWEVENT_MOVED: NoteWhereItIs(v); break;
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
    if (v.note_texture) v.api->DestroyTexture(v.note_texture);
    if (v.across) v.api->DestroyTexture(v.across);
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
