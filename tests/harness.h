// Runs a program (the demo, `secret`, or a lambda that calls one part) on the
// headless machine and collects what a test needs to look at: the pictures of
// chosen frames, the DAC, the trace, the text screen, the exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace harness {

// The --keys script that walks the sound menu down to "no sound" and takes it:
// the parts then run in silence from frame 314.
inline constexpr const char* NoSoundKeys =
    "70:Down 100:Down 130:Down 160:Down 190:Down 220:Down 250:Enter";

struct RunOptions {
    std::vector<std::string> command_line{"C:\\VELDRA.EXE"};
    // The DOS current directory; empty means the built demo directory.
    std::string directory;
    // Scripted keys as for --keys: "F:KEY F:KEY ...".
    std::string keys;
    // Frames whose picture is kept (see RunResult::frames).
    std::set<std::uint64_t> shots;
    bool ems = true;
    // Called at every retrace after the picture was taken; may look at the
    // model (pc/machine.h) or at the demo's globals.
    std::function<void(std::uint64_t frame)> on_retrace;
    // Called with the sound card's output as the host renders it.
    std::function<void(const std::int16_t* samples, int frames, int channels, int rate)> on_audio;
    // Ends the run at this frame with exit code -1 (0 = never).
    std::uint64_t stop_at_frame = 0;
};

struct RunResult {
    int exit_code = 0;
    std::map<std::uint64_t, pc::Frame> frames;
    std::vector<std::string> trace;  // "FRAME EVENT"
    std::string text;                // the text screen as the host prints it, plain
    std::uint64_t last_frame = 0;
};

// `program` runs until it ends; a lambda may capture what the test looks at:
//   harness::Run([&] { SetUpTables(); RunObjectPart(); seen = ...; pc::Halt(0); });
RunResult Run(const std::function<void()>& program, const RunOptions& options = {});

// The demo directory the build assembled (both programs, every data file).
std::string DemoDir();

// A fresh empty directory for a test's own files (removed at exit).
std::string TempDir();

// Makes a FIFO at `path`; false where the file system has none (Windows).
bool MakeFifo(const std::string& path);

// Copies the named files of the demo directory into a fresh TempDir().
std::string DemoCopy(const std::vector<std::string>& files);

// Frame of the first trace line whose event is `event`, or 0.
std::uint64_t TraceFrame(const RunResult& result, const std::string& event);

// A 720 x 400 text screen whose dots' colours change from each to the next
// and from line to line, for the tests of what converts frames.
pc::Frame PatternTextFrame();

}  // namespace harness
