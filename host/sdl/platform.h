// What the window host needs of the system under SDL: quiet while sound
// libraries are probed, whether a GPU is there, and what the window system
// says of a window or a display that went away. linux.cpp has it for Linux
// (X11 through SDL's Xlib; a Wayland display reports nothing here); another
// system's file would stand beside it.
//
// Threads: all on the main thread, which alone calls into the window system.
#pragma once

#include "host/sdl/sdl_api.h"

namespace host::window {

// Sound libraries under SDL may print their own complaints on stderr while a
// device is looked for; the user gets one line of ours instead.
class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

// A GPU is there to draw with: a DRI render node the user may open.
bool GpuAvailable();

// Before SDL opens the display: the window system's errors are ours to
// handle from then on.
void CatchWindowSystemErrors();
// Once the window is open (and made anew by a renderer): errors on it are
// watched.
void WatchWindow(const sdl::Api& api, SDL_Window* window);
// A window destroyed by another client: it ends the program as closing it
// does.
bool WindowGone();
// The connection to the display broke: the display server ended, or it cut
// this program off (xkill). The window system's calls then do nothing, and
// the program ends in order instead of the process at once.
bool DisplayLost();
// After DisplayLost: whether the display is still there, so that only this
// program was cut off from it (a close from outside), not the display gone.
bool DisplayStillThere();

}  // namespace host::window
