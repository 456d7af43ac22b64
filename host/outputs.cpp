#include "host/outputs.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <set>
#include <vector>

#include "pc/machine.h"
#include "util/platform.h"

namespace host {
namespace {

// The files the programs read from their data directory.
constexpr const char* InputNames[] = {"veldra.dat", "VELDRA.GDM", "GUS.MSE",  "SB16.MSE",
                                      "PAS.MSE",    "SBPRO.MSE",  "SB2X.MSE", "SB1X.MSE"};

using platform::FileId;
constexpr auto Identify = platform::IdentifyFile;

std::set<FileId> InputIds(const std::string& data_dir) {
    std::set<FileId> ids;
    FileId id;
    for (const std::string& entry : platform::DirectoryEntries(data_dir))
        for (const char* name : InputNames)
            if (strcasecmp(entry.c_str(), name) == 0 && Identify(data_dir + "/" + entry, id)) ids.insert(id);
    if (Identify(pc::TextFontPath(), id)) ids.insert(id);
    if (Identify(platform::ProgramPath(nullptr), id)) ids.insert(id);
    return ids;
}

std::string Reason(int error) { return std::strerror(error); }

bool WritableDirectory(const std::string& dir, std::string& why) {
    struct stat st;
    int error = 0;
    if (stat(dir.c_str(), &st) != 0)
        error = errno;
    else if (!S_ISDIR(st.st_mode))
        error = ENOTDIR;
    else if (!platform::MayCreateIn(dir))
        error = errno;
    if (error != 0) why = Reason(error);
    return error == 0;
}

// Whether a file could be written at `path`: an existing one that is no
// directory and may be written, or a new one in a directory that may be.
bool CanCreate(const std::string& path, std::string& why) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            why = Reason(EISDIR);
            return false;
        }
        if (access(path.c_str(), W_OK) != 0) {
            why = Reason(errno);
            return false;
        }
        return true;
    }
    if (errno != ENOENT) {
        why = Reason(errno);
        return false;
    }
    const auto slash = path.find_last_of('/');
    return WritableDirectory(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash), why);
}

std::string ShotPath(const Options& o, std::uint64_t frame) {
    return o.out_dir + "/frame-" + std::to_string(frame) + ".png";
}

std::string program_name = "veldra";
bool lost = false;

// Set by the handler, read by any thread (the window host runs the program
// on one of its own): a lock-free atomic is safe in a signal handler.
std::atomic<int> stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);
bool stop_obeyed = false;

// When the first signal came, in milliseconds of the monotonic clock.
std::atomic<std::int64_t> first_signal_ms{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// A second signal ends the process at once, as a person pressing Ctrl+C
// again wants. One that follows the first within a moment is the same stop
// sent twice (timeout(1) signals the program and then its whole group, and
// the threads may each take one), and is ignored.
void OnStopSignal(int signal) {
    const std::int64_t now = platform::MonotonicMs();
    if (stop_signal == 0) {
        first_signal_ms = now;
        stop_signal = signal;
    } else if (now - first_signal_ms >= 250) {
        platform::EndAtOnce(128 + signal);
    }
}

}  // namespace

bool IsProgramInput(const std::string& path, const std::string& data_dir) {
    FileId id;
    return Identify(path, id) && InputIds(data_dir).count(id) != 0;
}

int CheckOutputs(const Options& o, const std::string& data_dir, std::string& error) {
    struct Output {
        std::string option, path, what;
    };
    std::vector<Output> outputs;
    if (!o.trace_path.empty()) outputs.push_back({"--trace", o.trace_path, "the trace"});
    if (!o.wav_path.empty()) outputs.push_back({"--wav", o.wav_path, "the sound"});
    if (!o.video_path.empty()) outputs.push_back({"--video", o.video_path, "the video"});
    for (std::uint64_t frame : o.shots)
        outputs.push_back({"--shot", ShotPath(o, frame), "the picture of frame " + std::to_string(frame)});
    const std::set<FileId> inputs = InputIds(data_dir);
    for (const Output& out : outputs) {
        FileId id;
        if (Identify(out.path, id) && inputs.count(id)) {
            error = out.option + " " + out.path + " is one of the program's input files; it is not overwritten";
            return UsageStatus;
        }
    }
    std::string why;
    if (!o.shots.empty() && !WritableDirectory(o.out_dir, why)) {
        error = "cannot write pictures into " + o.out_dir + ": " + why;
        return CannotCreateStatus;
    }
    for (const Output& out : outputs)
        if (out.option != "--shot" && !CanCreate(out.path, why)) {
            error = "cannot write " + out.what + " to " + out.path + ": " + why;
            return CannotCreateStatus;
        }
    return 0;
}

void BeginOutputs(const std::string& program) {
    program_name = program;
    lost = false;
}

void LoseOutput(const std::string& line) {
    std::cerr << program_name << ": " << line << "\n";
    if (!lost) pc::RequestQuit(OutputLostStatus);
    lost = true;
}

bool OutputLost() { return lost; }

void LoseSoundFile(const std::string& path, const std::string& why) {
    LoseOutput("cannot write the sound to " + path + ": " + why);
}

void LoseSoundOnTheWay(const std::string& path, const std::string& why) {
    LoseOutput("the sound in " + path + " is incomplete: " + why);
}

void LoseMissedShots(const Options& options, std::uint64_t last_frame) {
    for (std::uint64_t frame : options.shots)
        if (frame > last_frame)
            LoseOutput("no picture of frame " + std::to_string(frame) + ": the run ended at frame " +
                       std::to_string(last_frame));
}

void CatchStopSignals() {
    platform::OnStopRequests(OnStopSignal);
    stop_obeyed = false;
}

int StopSignal() { return stop_signal; }

void ObeyStopSignal() {
    const int signal = stop_signal;
    if (signal == 0 || stop_obeyed) return;
    stop_obeyed = true;
    pc::RequestQuit(128 + signal);
}

}  // namespace host
