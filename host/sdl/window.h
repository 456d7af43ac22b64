// The window: an SDL window that shows the picture at 4:3 (host/scaler.h),
// drawn through the GPU where there is one, else straight into the window
// surface; its title, fullscreen, the F12 screenshot and what the window
// system says of it.
//
// Threads: the main thread alone owns a Window and everything in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/present.h"
#include "host/scaler.h"
#include "host/sdl/sdl_api.h"
#include "pc/machine.h"

namespace host::window {

struct Window {
    const sdl::Api* api = nullptr;
    const Options* options = nullptr;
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
    bool closed = false;  // the user closed the window
    bool ended = false;   // the program has ended; the window holds its last screen
    std::string title;
    std::uint64_t pictures = 0;  // new pictures shown
};

// Opens the window (with SDL's video): as large as fits the screen or as
// --window says. False (after one line on stderr) when no display can be
// had.
bool OpenWindow(Window& v);
// Tears it down, and SDL with it.
void CloseWindow(Window& v);

// The program's name and what the window is in: ended, paused, muted.
void ShowTitle(Window& v, bool paused, bool muted);
void ToggleFullscreen(Window& v);

// Draws `shown` (when there is a picture): the whole picture, or on the
// window surface what changed since the last one.
void Draw(Window& v);
// The display's own refreshes pace the window (a renderer with vsync whose
// presents are seen to wait).
bool PacedByDisplay(const Window& v);

// F12: the exact picture (indexed, as --shot writes it) and the picture as
// the window shows it, side by side in the pictures folder; never over an
// earlier one.
void Screenshot(const Window& v);

// What the window system said of the window and of the renderer's textures
// (lost with a device reset: the picture goes again); false when `e` was
// something else. `visible` says whether it was hidden (minimised) or shown
// again.
enum class Visibility { Same, Hidden, Shown };
bool WindowSystemEvent(Window& v, const SDL_Event& e, Visibility& visible);

}  // namespace host::window
