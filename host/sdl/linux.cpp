// The window host on Linux: POSIX file descriptors, DRI render nodes and
// X11 through the Xlib that SDL's library brings (host/sdl/platform.h).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "host/sdl/platform.h"

namespace host::window {

QuietStderr::QuietStderr() : saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, STDERR_FILENO);
        close(null);
    }
}

QuietStderr::~QuietStderr() {
    if (saved_ >= 0) {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
}

bool GpuAvailable() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().rfind("renderD", 0) == 0 &&
            access(entry.path().c_str(), R_OK | W_OK) == 0)
            return true;
    return false;
}

#if defined(SDL_VIDEO_DRIVER_X11) && defined(VELDRA_HAVE_X11)
namespace {

// A window destroyed by another client (no close request comes) shows up as
// an error of a request on it: that ends the program in order, as closing
// the window does, instead of Xlib's default of printing and exiting.
// Errors about anything else do not end the program either. Xlib comes
// with SDL's library; its handler is set through it. Xlib's handlers take
// no context: what they learn goes here.
unsigned long x_window = 0;
std::atomic<bool> window_gone{false};

int OnXError(Display*, XErrorEvent* e) {
    if (x_window != 0 && e->resourceid == x_window &&
        (e->error_code == BadWindow || e->error_code == BadDrawable))
        window_gone = true;
    return 0;
}

}  // namespace

// Before SDL opens the display: SDL then keeps this handler as the one it
// chains to and puts back when it closes the display, whose last requests
// (on a window already gone) still report errors.
void CatchWindowSystemErrors() {
    using Handler = int (*)(Display*, XErrorEvent*);
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return;
    if (auto set = reinterpret_cast<Handler (*)(Handler)>(dlsym(xlib, "XSetErrorHandler")))
        set(OnXError);
    dlclose(xlib);
}

void WatchWindow(const sdl::Api& api, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (api.GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        x_window = info.info.x11.window;
}

bool WindowGone() { return window_gone; }
#else
void CatchWindowSystemErrors() {}
void WatchWindow(const sdl::Api&, SDL_Window*) {}
bool WindowGone() { return false; }
#endif

}  // namespace host::window
