#include "host/outputs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <set>
#include <vector>

#include "host/echo.h"
#include "pc/machine.h"
#include "util/platform.h"
#include "util/wav.h"

namespace host {
namespace {

// The files the programs read from their data directory.
constexpr const char* InputNames[] = {"veldra.dat", "VELDRA.GDM", "GUS.MSE",  "SB16.MSE",
                                      "PAS.MSE",    "SBPRO.MSE",  "SB2X.MSE", "SB1X.MSE"};
// The programs of a demo directory (and of an install, where the hidden part
// is named veldra-secret): each is an input of the other.
constexpr const char* ProgramNames[] = {"veldra", "secret", "veldra-secret"};

using platform::FileId;
constexpr auto Identify = platform::IdentifyFile;

// The directory part of a path: "." for a bare name; the root (and on
// Windows a drive's root, "C:\") keeps its separator.
std::string DirectoryOf(const std::string& path) {
    const auto slash = path.find_last_of(platform::PathSeparators);
    if (slash == std::string::npos) return ".";
    const bool root = slash == 0 || path[slash - 1] == ':';
    return path.substr(0, root ? slash + 1 : slash);
}

std::string RealDirectoryOfProgram() {
    const std::string program = platform::ProgramPath(nullptr);
    return program.empty() ? "" : DirectoryOf(program);
}

std::set<FileId> InputIds(const std::string& data_dir) {
    std::set<FileId> ids;
    FileId id;
    for (const char* name : InputNames)
        if (Identify(pc::FindFile(data_dir, name), id)) ids.insert(id);
    for (const std::string& dir : {data_dir, RealDirectoryOfProgram()})
        for (const char* name : ProgramNames)
            if (!dir.empty() && Identify(pc::FindFile(dir, name + std::string(platform::ProgramSuffix)), id))
                ids.insert(id);
    if (Identify(pc::TextFontPath(), id)) ids.insert(id);
    if (Identify(platform::ProgramPath(nullptr), id)) ids.insert(id);
    return ids;
}

// The file an output would be written to, to compare outputs with each
// other: an existing file by device and inode; a new one by its directory's
// device and inode and its name, after the links that lead to it (a link
// to a file not yet there writes that file).
struct Target {
    bool exists = false;
    FileId id;
    std::string name;
    bool operator==(const Target& t) const { return exists == t.exists && id == t.id && name == t.name; }
};

bool TargetOf(std::string path, Target& target) {
    FileId id;
    if (Identify(path, id)) {
        target = {true, id, ""};
        return true;
    }
    std::string to;
    for (int links = 0; links < 40 && platform::ReadLink(path, to); ++links)
        path = to[0] == '/' ? to : DirectoryOf(path) + "/" + to;
    const auto slash = path.find_last_of(platform::PathSeparators);
    if (!Identify(DirectoryOf(path), id)) return false;
    target = {false, id, platform::FoldedName(slash == std::string::npos ? path : path.substr(slash + 1))};
    return true;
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
    return WritableDirectory(DirectoryOf(path), why);
}

std::string program_name = "veldra";
bool lost = false;
bool started = false;
int damaged = 0;  // DamagedInputStatus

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

std::string ShotPath(const Options& o, std::uint64_t frame) {
    return o.out_dir + "/frame-" + std::to_string(frame) + ".png";
}

bool IsProgramInput(const std::string& path, const std::string& data_dir) {
    FileId id;
    return Identify(path, id) && InputIds(data_dir).count(id) != 0;
}

int CheckOutputs(const Options& o, const std::string& data_dir, std::string& error) {
    enum class Kind { Trace, Sound, Video, Picture };
    struct Output {
        std::string label, path, what;
        Kind kind;
    };
    std::vector<Output> outputs;
    if (!o.trace_path.empty()) outputs.push_back({"--trace " + Shown(o.trace_path), o.trace_path, "the trace", Kind::Trace});
    if (!o.wav_path.empty()) outputs.push_back({"--wav " + Shown(o.wav_path), o.wav_path, "the sound", Kind::Sound});
    if (!o.video_path.empty()) outputs.push_back({"--video " + Shown(o.video_path), o.video_path, "the video", Kind::Video});
    for (std::uint64_t frame : o.shots) {
        const std::string path = ShotPath(o, frame);
        outputs.push_back({"--shot " + std::to_string(frame) + " (" + Shown(path) + ")", path,
                           "the picture of frame " + std::to_string(frame), Kind::Picture});
    }
    const std::set<FileId> inputs = InputIds(data_dir);
    for (const Output& out : outputs) {
        FileId id;
        if (Identify(out.path, id) && inputs.count(id)) {
            error = out.label + " is one of the program's input files; it is not overwritten";
            return UsageStatus;
        }
    }
    // Two outputs into one file would spoil both; so would an output into
    // the file standard output or standard error writes (`> file`). Devices
    // hold nothing: two outputs to /dev/null are no clash.
    std::vector<std::pair<std::string, Target>> taken;
    for (const auto& [fd, name] : {std::pair{STDOUT_FILENO, "standard output"}, std::pair{STDERR_FILENO, "standard error"}}) {
        FileId id;
        if (platform::StandardStreamFile(fd, id)) taken.push_back({name, Target{true, id, ""}});
    }
    for (const Output& out : outputs) {
        Target target;
        struct stat st;
        if (!TargetOf(out.path, target) || (stat(out.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))) continue;
        for (const auto& [label, other] : taken)
            if (other == target) {
                error = label.rfind("standard ", 0) == 0
                            ? out.label + " is the file " + label + " goes to; each output needs a file of its own"
                            : label + " and " + out.label + " name the same file; each output needs one of its own";
                return UsageStatus;
            }
        taken.push_back({out.label, target});
    }
    std::string why;
    if (!o.shots.empty() && !WritableDirectory(o.out_dir, why)) {
        error = "cannot write pictures into " + Shown(o.out_dir) + ": " + why;
        return CannotCreateStatus;
    }
    for (const Output& out : outputs) {
        if (!CanCreate(out.path, why)) {
            error = "cannot write " + out.what + " to " + Shown(out.path) + ": " + why;
            return CannotCreateStatus;
        }
        // What is there already must take what is written the way it is
        // written: a WAV's header is rewritten in place, a video and a
        // picture take their names when complete (a rename would put the
        // file in place of a device), and nothing overwrites a disk.
        struct stat st;
        if (stat(out.path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
        const bool pipe = S_ISFIFO(st.st_mode) || platform::IsSocket(st.st_mode) ||
                          (out.kind == Kind::Sound && S_ISCHR(st.st_mode) && !platform::DeviceSeeks(out.path));
        if (S_ISBLK(st.st_mode))
            why = "it is a block device";
        else if (out.kind == Kind::Sound && pipe)
            why = util::WavNeedsSeeking;
        else if (out.kind == Kind::Video || out.kind == Kind::Picture)
            why = "it is not a regular file";
        else
            continue;
        error = "cannot write " + out.what + " to " + Shown(out.path) + ": " + why;
        return CannotCreateStatus;
    }
    return 0;
}

void BeginOutputs(const std::string& program) {
    program_name = program;
    lost = false;
    started = false;
    damaged = 0;
}

void ProgramStarts() { started = true; }

bool ProgramStarted() { return started; }

void LoseOutput(const std::string& line) {
    std::cerr << program_name << ": " << OneLine(line) << "\n";
    if (!lost) pc::RequestQuit(OutputLostStatus);
    lost = true;
}

bool OutputLost() { return lost; }

void LoseSoundFile(const std::string& path, const std::string& why) {
    LoseOutput("cannot write the sound to " + Shown(path) + ": " + why);
}

void LoseSoundOnTheWay(const std::string& path, const std::string& why) {
    LoseOutput("the sound in " + Shown(path) + " is incomplete: " + why);
}

void SayReport(const std::string& line, bool on_screen) {
    if (on_screen && platform::OneTerminal()) return;
    std::cerr << program_name << ": " << OneLine(line) << "\n";
}

void DamageInput(int status) {
    if (damaged == 0) damaged = status;
}

int DamagedInputStatus() { return damaged; }

void LoseMissedShots(const Options& options, std::uint64_t last_frame) {
    for (std::uint64_t frame : options.shots)
        if (frame > last_frame)
            LoseOutput("no picture of frame " + std::to_string(frame) + ": the run ended at frame " +
                       std::to_string(last_frame));
}

void CatchStopSignals() {
    platform::OnStopRequests(OnStopSignal);
    platform::BrokenPipesEndTheProcess(false);
    stop_obeyed = false;
}

void DefaultPipeSignal() { platform::BrokenPipesEndTheProcess(true); }

int StopSignal() { return stop_signal; }

void ObeyStopSignal() {
    const int signal = stop_signal;
    if (signal == 0 || stop_obeyed) return;
    stop_obeyed = true;
    pc::RequestQuit(128 + signal);
}

}  // namespace host
