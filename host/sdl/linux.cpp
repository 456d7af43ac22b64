// The window host on Linux: POSIX file descriptors, DRI render nodes and
// X11 through the Xlib that SDL's library brings (host/sdl/platform.h).
// Threads: the main thread alone, as for everything of the window system.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "host/sdl/platform.h"

#if defined(SDL_VIDEO_DRIVER_X11) && defined(VELDRA_HAVE_X11)
#include <X11/Xlibint.h>  // LockDisplay: the display's lock, for the I/O error's way out
#endif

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

// Xlib comes with SDL's library; its handlers are set through it. They take
// no context: what they learn goes here.
unsigned long x_window = 0;
std::atomic<bool> window_gone{false};
std::atomic<bool> display_lost{false};
char display_name[256] = {};  // where the window is, for DisplayStillThere

// Xlib's functions, found in the library SDL's loaded; nullptr when it is
// not there.
void* Xlib(const char* name) {
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) return nullptr;
    void* function = dlsym(xlib, name);
    dlclose(xlib);  // SDL keeps it loaded
    return function;
}

// A window destroyed by another client (no close request comes) shows up as
// an error of a request on it: that ends the program in order, as closing
// the window does, instead of Xlib's default of printing and exiting.
// Errors about anything else do not end the program either.
int OnXError(Display*, XErrorEvent* e) {
    if (x_window != 0 && e->resourceid == x_window &&
        (e->error_code == BadWindow || e->error_code == BadDrawable))
        window_gone = true;
    return 0;
}

// The connection broke. Xlib's own handler would print and then end the
// process from whatever thread met it, with the program still running on
// its own; the window host ends the program in order instead.
int OnXIOError(Display*) {
    display_lost = true;
    return 0;
}

// What Xlib does after the I/O error handler (libX11 1.8 and later): by
// default it exits; returning keeps the process, and Xlib's calls on the
// connection do nothing from then on. For the exit Xlib took the display's
// user lock and let go of the lock its caller holds, which the caller still
// lets go of when it returns: both go back as they were.
void AfterXIOError(Display* display, void*) {
    using Unlock = int (*)(Display*);
    if (auto unlock = reinterpret_cast<Unlock>(Xlib("XUnlockDisplay"))) unlock(display);
    LockDisplay(display);
}

}  // namespace

// Before SDL opens the display: SDL then keeps the error handler as the one
// it chains to and puts back when it closes the display, whose last requests
// (on a window already gone) still report errors.
void CatchWindowSystemErrors() {
    using Handler = int (*)(Display*, XErrorEvent*);
    using IOHandler = int (*)(Display*);
    if (auto set = reinterpret_cast<Handler (*)(Handler)>(Xlib("XSetErrorHandler"))) set(OnXError);
    if (auto set = reinterpret_cast<IOHandler (*)(IOHandler)>(Xlib("XSetIOErrorHandler")))
        set(OnXIOError);
}

void WatchWindow(const sdl::Api& api, SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!api.GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    x_window = info.info.x11.window;
    Display* display = info.info.x11.display;
    using NameOf = char* (*)(Display*);
    if (auto name = reinterpret_cast<NameOf>(Xlib("XDisplayString")); name && name(display))
        std::snprintf(display_name, sizeof display_name, "%s", name(display));
    using ExitHandler = void (*)(Display*, void*);
    if (auto set = reinterpret_cast<void (*)(Display*, ExitHandler, void*)>(
            Xlib("XSetIOErrorExitHandler")))
        set(display, AfterXIOError, nullptr);
}

bool WindowGone() { return window_gone; }

bool DisplayLost() { return display_lost; }

bool DisplayStillThere() {
    using Open = Display* (*)(const char*);
    using Close = int (*)(Display*);
    auto open = reinterpret_cast<Open>(Xlib("XOpenDisplay"));
    auto close = reinterpret_cast<Close>(Xlib("XCloseDisplay"));
    if (!open || !close) return false;
    Display* display = open(display_name);
    if (!display) return false;
    close(display);
    return true;
}
#else
void CatchWindowSystemErrors() {}
void WatchWindow(const sdl::Api&, SDL_Window*) {}
bool WindowGone() { return false; }
bool DisplayLost() { return false; }
bool DisplayStillThere() { return false; }
#endif

}  // namespace host::window
