/*
 * Runs a program on the headless machine and gathers what it left behind into one result. Run
 * turns the test's options into host options, a machine configuration and a capture, then takes
 * the pictures and trace from the capture and the rest from the machine. The directory helpers
 * share one list of paths, emptied from disk at exit.
 */
#include "tests/harness.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "pc/machine.h"
#include "util/platform.h"

namespace harness {
namespace fs = std::filesystem;

namespace {

struct TempDirs {
    std::vector<std::string> paths;
    // Runs at normal exit only, so abort or _exit leaves the directories. The error code keeps a
    // failed removal from throwing out of the destructor.
    ~TempDirs() {
        std::error_code ec;
        for (const auto& p : paths) fs::remove_all(p, ec);
    }
};
TempDirs temp_dirs;

}  // namespace

std::string DemoDir() { return VELDRA_DEMO_DIR; }

std::string TempDir() {
    const std::string dir = platform::MakeTempDirectory("veldra-test");
    if (dir.empty()) std::abort();
    temp_dirs.paths.push_back(dir);
    return dir;
}

bool MakeFifo(const std::string& path) {
#if defined(_WIN32)
    (void)path;
    return false;
#else
    return mkfifo(path.c_str(), 0644) == 0;
#endif
}

std::string DemoCopy(const std::vector<std::string>& files) {
    const std::string dir = TempDir();
    // Throws when a file is missing or listed twice, since the copy then exists already.
    for (const auto& f : files) fs::copy_file(fs::path(DemoDir()) / f, fs::path(dir) / f);
    return dir;
}

RunResult Run(const std::function<void()>& program, const RunOptions& options) {
    host::Options host_options;
    host_options.headless = true;
    host_options.shots = options.shots;
    std::string error;
    // A bad key script never starts the program: the result is -2 with the parser's reason as
    // text.
    if (!host::ParseKeys(options.keys, host_options.keys, error)) {
        RunResult bad;
        bad.exit_code = -2;
        bad.text = error;
        return bad;
    }
    pc::MachineConfig config;
    config.command_line = options.command_line;
    config.directory = options.directory.empty() ? DemoDir() : options.directory;
    config.ems = options.ems;
    host::Capture capture;
    capture.on_retrace = options.on_retrace;
    capture.on_audio = options.on_audio;
    capture.stop_at_frame = options.stop_at_frame;
    RunResult result;
    result.exit_code = host::RunHeadless(program, host_options, config, &capture);
    result.frames = std::move(capture.frames);
    result.trace = std::move(capture.trace);
    result.text = host::TextScreenOutput(false);
    result.last_frame = pc::FrameNumber();
    return result;
}

pc::Frame PatternTextFrame() {
    pc::Frame f;
    f.kind = pc::Frame::Kind::Text;
    f.width = 720;
    f.height = 400;
    f.pixels.resize(std::size_t(720) * 400 * 3);
    for (std::size_t i = 0; i < f.pixels.size(); ++i) f.pixels[i] = std::uint8_t(i * 7 + i / 2160);
    return f;
}

std::uint64_t TraceFrame(const RunResult& result, const std::string& event) {
    for (const auto& line : result.trace) {
        const auto space = line.find(' ');
        // The whole rest of the line must match, so a mere prefix of an event finds nothing.
        if (line.compare(space + 1, std::string::npos, event) == 0)
            return std::stoull(line.substr(0, space));
    }
    return 0;
}

}  // namespace harness
