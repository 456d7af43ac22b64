// The hosts that drive the PC model, and what they share: the exit text
// screen on standard output, frame pictures as PNG, the event trace. What
// each host does at every retrace is in host/core.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "pc/machine.h"

namespace host {

// Parses the command line, picks the host and runs `program` (the demo or
// `secret`); returns the process exit status.
int Main(int argc, char** argv, void (*program)(), const char* name);

// What a test wants to keep of a headless run.
struct Capture {
    std::map<std::uint64_t, pc::Frame> frames;  // the --shot frames
    std::vector<std::string> trace;             // "FRAME EVENT"
    std::function<void(std::uint64_t)> on_retrace;
    // The sound card's output as it is rendered: interleaved frames.
    std::function<void(const std::int16_t* samples, int frames, int channels, int rate)> on_audio;
    std::uint64_t stop_at_frame = 0;
};

// No window, no audio device: a virtual clock from a fixed time of day, as
// fast as the CPU allows, the same result on every run.
int RunHeadless(const std::function<void()>& program, const Options& options, const pc::MachineConfig& config,
                Capture* capture = nullptr);

// What the window host leaves when the program has ended: its window, still
// showing the program's last screen.
class LingeringWindow {
public:
    virtual ~LingeringWindow() = default;
    // Shows the last screen until a key or the close button, then closes.
    virtual void ShowUntilAKey() = 0;
};

// A real window and audio device, the model held to the wall clock. Returns
// -1 (after a one-line message) when no display can be opened. A window that
// is to keep the program's last screen (host/sdl) is left in `lingering`.
int RunWindow(const std::function<void()>& program, const Options& options, const pc::MachineConfig& config,
              std::unique_ptr<LingeringWindow>& lingering);

// The page's host (host/web, in the web build only): a canvas, the page's
// keys and an AudioWorklet, the model held to the wall clock.
int RunWeb(const std::function<void()>& program, const Options& options, const pc::MachineConfig& config);

// What --version prints: the program, the project's version and the
// libraries it runs with, one a line. `window_libraries` names those of the
// window host.
std::string VersionText(const std::string& program, const std::string& window_libraries);

// The libraries of the SDL host and their versions (sdl_host.cpp).
std::string SdlLibraryVersions();

// The text screen as DOS left it: rows 1 to the last one that holds
// anything, CP437 as UTF-8, with ANSI colours when `ansi`.
std::string TextScreenOutput(bool ansi);

// Whether the exit screen goes out with ANSI colours: only to a terminal,
// and neither when NO_COLOR is set (to anything but "") nor when TERM is
// "dumb". The arguments are getenv's answers.
bool UseColour(bool terminal, const char* no_color, const char* term);

// Where screenshots go: the system's pictures folder where it names one
// (Windows), else $XDG_PICTURES_DIR, else the pictures folder of the
// user's XDG user-dirs file ($XDG_CONFIG_HOME, else ~/.config,
// /user-dirs.dirs), else the current directory; only a folder that exists.
// `env` is getenv or a test's own.
std::string PicturesDirectory(const std::function<const char*(const char*)>& env);

// Claims the first free name DIR/PROGRAM-NNN.png (creating it empty, so
// no other screenshot takes it) and returns it without ".png"; "" when the
// folder takes no file.
std::string ClaimScreenshotName(const std::string& dir, const std::string& program);

// An indexed PNG (graphics: PLTE = the displayed DAC, 5:6 pixels for
// 320 x 200) or an RGB PNG (text mode).
bool WriteFramePng(const pc::Frame& frame, const std::string& path);

// Trace lines to a file, each on disk when written. A file that cannot be
// created or written is a lost output (host/outputs.h).
class TraceFile {
public:
    // 0, or the status to exit with after the line that says why the file
    // cannot be written: CannotCreateStatus for a FIFO nobody reads,
    // OutputLostStatus for a file the system could not make (a full disk).
    int Open(const std::string& path);
    void Write(std::uint64_t frame, const std::string& event);
    void Close();
    ~TraceFile();

private:
    void Fail();
    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

}  // namespace host
