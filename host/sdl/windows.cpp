// The window host on Windows (host/sdl/platform.h). SDL's own window driver
// needs nothing of ours: its sound drivers print nothing on stderr, a window
// is not taken away by another program, and the display does not go away
// under a running program.
// Threads: the main thread alone, as for everything of the window system.
#include "host/sdl/platform.h"

namespace host::window {

QuietStderr::QuietStderr() : saved_(-1) {}

QuietStderr::~QuietStderr() = default;

// The window surface (GDI) shows the exact colours; Direct3D's renderer
// under Wine showed colours up to 18/255 off, and the surface already keeps
// the window's cost low.
bool GpuAvailable() { return false; }

void CatchWindowSystemErrors() {}
void WatchWindow(const sdl::Api&, SDL_Window*) {}
bool WindowGone() { return false; }
bool DisplayLost() { return false; }
bool DisplayStillThere() { return false; }

}  // namespace host::window
