// The window: an SDL window that shows the picture at 4:3 (host/scaler.h),
// drawn through the GPU where there is one, else straight into the window
// surface; its title, fullscreen, the F12 screenshot and what the window
// system says of it.
//
// Threads: the main thread alone owns a Window and everything in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/note.h"
#include "host/options.h"
#include "host/present.h"
#include "host/scaler.h"
#include "host/sdl/sdl_api.h"
#include "host/settings_file.h"
#include "pc/machine.h"

namespace host::window {

struct Window {
    const sdl::Api* api = nullptr;
    const Options* options = nullptr;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;  // the GPU path; nullptr: the window surface
    Uint32 texture_format = SDL_PIXELFORMAT_ARGB8888;
    SDL_Texture* texture = nullptr;  // the picture in the renderer's format
    SDL_Texture* across = nullptr;   // ... spread across the window's width, each picture row once
    int texture_w = 0, texture_h = 0, across_w = 0, across_h = 0;
    bool across_drawn = false;
    std::vector<SDL_Vertex> vertices;  // a quad a window column or row
    std::vector<int> indices;
    SDL_BlendMode bloom = SDL_BLENDMODE_INVALID;  // the CRT look's glow: dst + src dst
    SDL_Texture* note_texture = nullptr;
    int note_w = 0, note_h = 0;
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
    Look drawn_look = Look::Sharp;  // the look the window last had
    bool told_look = false;         // the CRT look's fallback was said
    // The note over the picture and what it said when it was drawn.
    Note note;
    std::vector<std::string> note_lines;
    Rect note_rect;
    // Where the window was, in a window (not fullscreen), for the settings.
    bool size_asked = false;  // --window was given
    std::optional<std::pair<int, int>> start_position;
    Size windowed;
    std::optional<std::pair<int, int>> position;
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

// The program's name and what the window is in: ended, paused, muted; the
// note over the picture says the same (fullscreen hides the title).
void ShowTitle(Window& v, bool paused, bool muted);
void ToggleFullscreen(Window& v);
bool Fullscreen(const Window& v);
// What the window was left as: its size and place in a window, fullscreen.
void RememberWindow(const Window& v, Remembered& settings);

// Draws `shown` (when there is a picture): the whole picture, or on the
// window surface what changed since the last one.
void Draw(Window& v);
// The display's own refreshes pace the window (a renderer with vsync whose
// presents are seen to wait).
bool PacedByDisplay(const Window& v);

// F12: the exact picture (indexed, as --shot writes it) and the picture as
// the window shows it (in its look, without the note), side by side in the
// pictures folder; never over an earlier one. The note names the file.
void Screenshot(Window& v);
// Whether the note says something else now than it did when drawn.
bool NoteChanged(const Window& v);

// What the window system said of the window and of the renderer's textures
// (lost with a device reset: the picture goes again); false when `e` was
// something else. `visible` says whether it was hidden (minimised) or shown
// again.
enum class Visibility { Same, Hidden, Shown };
bool WindowSystemEvent(Window& v, const SDL_Event& e, Visibility& visible);

}  // namespace host::window
