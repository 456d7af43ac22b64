// The built programs run as a user runs them: outputs that cannot be
// written, outputs onto the program's own files, stop signals, and what
// every output file holds afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/fuzz/targets.h"
#include "tests/harness.h"
#include "util/bytes.h"
#include "util/png.h"

namespace {

namespace fs = std::filesystem;

using harness::NoSoundKeys;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, not an
// error, which lets WaitForText poll a trace that does not exist yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A started program that has not been waited for. Wait collects it, once per Child, since waitpid
// gives up the pid.
struct Child {
    pid_t pid = -1;
    std::string err_path;
};

struct Limits {
    rlim_t file_bytes = RLIM_INFINITY;  // a disk that is full beyond this size
    const char* text_font = nullptr;    // VELDRA_TEXT_FONT
    rlim_t open_files = RLIM_INFINITY;  // the most file handles the process may hold
    // A directory (relative to the child's) where a file system with no
    // inode left is mounted, in a mount namespace of the child's own.
    std::string full_filesystem_at = "";
    bool as_another_user = false;    // run as nobody when root (permissions then hold)
    std::string out_path = "/dev/null";  // standard output
    std::vector<std::pair<std::string, std::string>> environment = {};  // set for the program
};

// Whether the programs run under AddressSanitizer (and UBSan with it).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// The child's status when it cannot mount the full file system (no
// privilege for a mount namespace here).
constexpr int NoMountStatus = 125;

// Mounts a file system on `at` whose every inode is taken, so no file can
// be created there although its directory can be written.
bool MountFullFileSystem(const std::string& at) {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m,nr_inodes=3") != 0)
        return false;
    for (const char* name : {"/f0", "/f1"}) {
        const int fd = open((at + name).c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd >= 0) close(fd);
    }
    return open((at + "/f2").c_str(), O_WRONLY | O_CREAT, 0644) < 0;
}

// Starts a program of the demo directory in `dir`, with `dir` as its data
// directory, and `args`; stdout goes nowhere, stderr to a file.
Child Start(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
            Limits limits = {}) {
    Child c;
    c.err_path = harness::TempDir() + "/stderr.txt";
    const std::string path = harness::DemoDir() + "/" + program;
    std::vector<std::string> all = {path, "--data", dir};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (limits.as_another_user) chmod(dir.c_str(), 0777);
    c.pid = fork();
    if (c.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int out = open(limits.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Nothing the test process (or ctest) holds open goes on to the
        // program: it starts with standard input, output and error alone.
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd) close(fd);
        if (limits.file_bytes != RLIM_INFINITY) {
            // A write past the limit fails with EFBIG, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{limits.file_bytes, limits.file_bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (limits.open_files != RLIM_INFINITY) {
            const rlimit limit{limits.open_files, limits.open_files};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
        if (!limits.full_filesystem_at.empty() && !MountFullFileSystem(limits.full_filesystem_at))
            _exit(NoMountStatus);
        if (limits.as_another_user && getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(126);
        if (limits.text_font) setenv("VELDRA_TEXT_FONT", limits.text_font, 1);
        for (const auto& [name, value] : limits.environment) setenv(name.c_str(), value.c_str(), 1);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    return c;
}

struct Ended {
    int status = -1;  // exit status, or -signal when killed by one
    std::string err;
    bool hung = false;  // still running after the time it was given, then killed
};

// Waits for the child, at most `seconds` (a hang is killed and said so).
Ended Wait(const Child& c, int seconds = 300) {
    int raw = 0;
    Ended e;
    for (int waited = 0; waitpid(c.pid, &raw, WNOHANG) == 0; ++waited) {
        if (waited >= seconds * 100) {
            e.hung = true;
            kill(c.pid, SIGKILL);
            waitpid(c.pid, &raw, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    e.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    e.err = ReadFile(c.err_path);
    return e;
}

Ended RunIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
            Limits limits = {}) {
    return Wait(Start(program, args, dir, limits));
}

int Lines(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

// The data files in a fresh directory (the programs run from the demo
// directory's copies, with this directory as the current one).
std::string DataCopy() {
    return harness::DemoCopy({"veldra.dat", "VELDRA.GDM", "GUS.MSE", "SB16.MSE", "PAS.MSE",
                              "SBPRO.MSE", "SB2X.MSE", "SB1X.MSE"});
}

// A WAV file's header against its size: the sizes it states, and whether it
// counts no more sound than the file holds, in whole frames.
struct WavCheck {
    bool riff = false;
    std::uint32_t data_bytes = 0;
    std::uint64_t file_bytes = 0;
    bool consistent = false;
};
// Reads the fields at fixed places of a 44-byte header. A file that is missing, too short or
// without the two marks comes back with `riff` and `consistent` both false.
WavCheck CheckWav(const std::string& path) {
    const std::string w = ReadFile(path);
    WavCheck c;
    c.file_bytes = w.size();
    if (w.size() < 44 || w.compare(0, 4, "RIFF") != 0 || w.compare(36, 4, "data") != 0) return c;
    const auto* b = reinterpret_cast<const std::uint8_t*>(w.data());
    c.riff = true;
    c.data_bytes = util::GetLe32(b + 40);
    const std::uint16_t block = util::GetLe16(b + 32);
    // The size at byte 4 leaves out the first 8 bytes, so 1000 bytes of sound must be stated as
    // 1036 in a file of at least 1044. More bytes than that are accepted, as a recording cut short
    // may hold sound its header does not count yet.
    c.consistent = util::GetLe32(b + 4) == c.data_bytes + 36 && block != 0 && c.data_bytes % block == 0 &&
                   c.data_bytes + 44 <= w.size();
    return c;
}

// Waits (at most a minute) until `path` holds `text`.
bool WaitForText(const std::string& path, const std::string& text) {
    for (int i = 0; i < 6000; ++i) {
        if (ReadFile(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Status 73 stands for outputs refused at the start, 74 for those that fail later. /dev/full
// belongs to the second kind: it opens normally and fails only when written to.
TEST(Outputs, ThoseThatCannotBeWrittenEndTheRunWithALineAndAStatus) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::string dir = DataCopy();
    // The child changes into `dir`, so the relative paths among the cases, such as this directory
    // and the "." for pictures, are found there.
    fs::create_directory(dir + "/a-directory");
    const std::vector<Case> cases = {
        {"trace into a missing directory", {"--trace", "/nonexistent/t.txt"}, 73,
         "cannot write the trace to /nonexistent/t.txt: No such file or directory"},
        {"trace onto a directory", {"--trace", "a-directory"}, 73,
         "cannot write the trace to a-directory: Is a directory"},
        {"trace onto a full disk", {"--trace", "/dev/full"}, 74, "the trace /dev/full is incomplete"},
        {"pictures into a missing directory", {"--shot", "60", "--out", "/nonexistent"}, 73,
         "cannot write pictures into /nonexistent"},
        {"a picture of a frame the run never reaches", {"--shot", "60,99999999", "--out", "."}, 74,
         "no picture of frame 99999999: the run ended at frame"},
        {"sound into a missing directory", {"--wav", "/nonexistent/x.wav"}, 73,
         "cannot write the sound to /nonexistent/x.wav"},
        {"sound onto a full disk", {"--wav", "/dev/full"}, 74,
         "cannot write the sound to /dev/full: No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The --wav cases get a key script of their own instead of NoSoundKeys: a full disk is
        // noticed only once there is sound to write.
        std::vector<std::string> args = {"--headless", "--keys", c.args[0] == "--wav" ? "70:Enter" : NoSoundKeys};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Ended e = RunIn(dir, "veldra", args);
        EXPECT_EQ(e.status, c.status);
        // Searched for as a part of the output, because a line may go on with something the test
        // does not fix, such as the frame the run ended at.
        EXPECT_NE(e.err.find(std::string("veldra: ") + c.says), std::string::npos) << e.err;
    }
    // The picture that could be taken was written whole.
    EXPECT_TRUE(fs::exists(dir + "/frame-60.png"));
}

TEST(Outputs, ADiskFullDuringARecordingKeepsAReadableFileAndSaysWhatWasLost) {
    const std::string dir = DataCopy();
    const Ended e = RunIn(dir, "veldra", {"--headless", "--keys", "70:Enter", "--wav", "music.wav"},
                          Limits{3'000'000});
    EXPECT_EQ(e.status, 74);
    EXPECT_NE(e.err.find("veldra: the sound in music.wav is incomplete: File too large"), std::string::npos)
        << e.err;
    const WavCheck w = CheckWav(dir + "/music.wav");
    ASSERT_TRUE(w.riff);
    EXPECT_TRUE(w.consistent);
    // With the limit at 3,000,000 bytes and 44 of them header, at most 2,999,956 can be sound. The
    // lower bound shows that what was recorded before the failure has been kept.
    EXPECT_GT(w.data_bytes, 2'500'000u);
}

TEST(Outputs, NoOutputMayOverwriteAnInputOfTheProgram) {
    const std::string dir = DataCopy();
    fs::rename(dir + "/GUS.MSE", dir + "/gus.mse");  // found in any case, as the program opens it
    fs::create_hard_link(dir + "/VELDRA.GDM", dir + "/linked.wav");
    fs::create_symlink(dir + "/gus.mse", dir + "/trace.txt");
    fs::create_symlink(dir + "/veldra.dat", dir + "/frame-60.png");
    fs::copy_file(harness::DemoDir() + "/secret", dir + "/secret");
    const std::string archive = ReadFile(dir + "/veldra.dat");
    const std::vector<std::vector<std::string>> cases = {
        {"--trace", "veldra.dat"},      {"--wav", "VELDRA.GDM"},  {"--wav", "./gus.mse"},
        {"--wav", dir + "/SB1X.MSE"},   {"--wav", "linked.wav"},  {"--trace", "trace.txt"},
        {"--shot", "60", "--out", "."}, {"--trace", harness::DemoDir() + "/veldra"},
        // The other program of the demo directory, and one beside the data.
        {"--trace", harness::DemoDir() + "/secret"}, {"--wav", "secret"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1]);
        std::vector<std::string> all = {"--headless", "--keys", NoSoundKeys};
        all.insert(all.end(), args.begin(), args.end());
        const Ended e = RunIn(dir, "veldra", all);
        EXPECT_EQ(e.status, 64);
        EXPECT_NE(e.err.find("is one of the program's input files"), std::string::npos) << e.err;
        EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1);
    }
    EXPECT_EQ(ReadFile(dir + "/veldra.dat"), archive);
    EXPECT_EQ(fs::file_size(dir + "/VELDRA.GDM"), fs::file_size(harness::DemoDir() + "/VELDRA.GDM"));
    EXPECT_EQ(fs::file_size(dir + "/gus.mse"), 80u);
    // A new file of an input's name in another spelling is no input.
    const Ended fresh = RunIn(dir, "veldra", {"--headless", "--keys", NoSoundKeys, "--trace", "Veldra.Dat.txt"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
}

// An output that passed the checks but cannot be opened when the run
// begins (here a file system whose inodes are all taken) ends the run
// before the machine is powered on: one line, the output's status, and no
// word of the text screen or of the pictures not taken.
TEST(Outputs, ARunThatCannotBeginSaysWhyInOneLine) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::set<int> statuses;
        const char* says;
    };
    // How the video says a full disk at its start is its own matter; here
    // it must say it once.
    const std::vector<Case> cases = {
        {"the trace", {"--headless", "--trace", "full/t.txt"}, {74},
         "veldra: cannot write the trace to full/t.txt: No space left on device"},
        {"the trace, in the window host", {"--trace", "full/t.txt", "--shot", "60"}, {74},
         "veldra: cannot write the trace to full/t.txt: No space left on device"},
        {"the video, with a picture asked for", {"--headless", "--video", "full/v.mp4", "--shot", "60"}, {73, 74},
         "full/v.mp4"},
    };
    const std::string dir = DataCopy();
    fs::create_directory(dir + "/full");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--keys", "70:Enter"});
        Limits limits;
        limits.full_filesystem_at = "full";
        const Ended e = RunIn(dir, "veldra", args, limits);
        if (e.status == NoMountStatus) GTEST_SKIP() << "no mount namespace here";
        EXPECT_EQ(c.statuses.count(e.status), 1u) << e.status;
        EXPECT_EQ(e.err.rfind(c.says, 0) == 0 || e.err.find(c.says) != std::string::npos, true) << e.err;
        EXPECT_EQ(Lines(e.err), 1) << e.err;
    }
}

// Outputs that are not regular files: a FIFO takes the trace when a process
// reads it, and nothing waits for one that nobody reads; what must seek
// (a WAV's header) or takes its name when complete (a video, a picture) is
// refused on anything but a file, before anything is written.
TEST(Outputs, PipesAndDevicesAsOutputsNeverHangAndTakeOnlyWhatTheyCan) {
    const std::string dir = DataCopy();
    for (const char* fifo : {"fifo", "frame-60.png"}) ASSERT_EQ(mkfifo((dir + "/" + fifo).c_str(), 0644), 0);
    const bool device = mknod((dir + "/device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;  // a null device
    struct Case {
        const char* name;
        std::vector<std::string> args;
        enum { None, Whole, Leaves } reader;
        int status;
        const char* says;  // "": nothing
    };
    std::vector<Case> cases = {
        {"the trace into a FIFO nobody reads", {"--trace", "fifo"}, Case::None, 73,
         "veldra: cannot write the trace to fifo: no process reads the pipe\n"},
        {"the trace into a FIFO that is read", {"--trace", "fifo"}, Case::Whole, 0, ""},
        {"the trace into a FIFO whose reader leaves", {"--trace", "fifo"}, Case::Leaves, 74,
         "veldra: the trace fifo is incomplete: Broken pipe\n"},
        {"the sound into a FIFO nobody reads", {"--wav", "fifo"}, Case::None, 73,
         "veldra: cannot write the sound to fifo: a WAV file needs a file that can seek, not a pipe or a "
         "terminal\n"},
        {"the sound into a FIFO that is read", {"--wav", "fifo"}, Case::Whole, 73,
         "veldra: cannot write the sound to fifo: a WAV file needs a file that can seek, not a pipe or a "
         "terminal\n"},
        {"the video onto a FIFO", {"--video", "fifo.mp4"}, Case::None, 73,
         "veldra: cannot write the video to fifo.mp4: it is not a regular file\n"},
        {"a picture onto a FIFO", {"--shot", "60", "--out", "."}, Case::None, 73,
         "veldra: cannot write the picture of frame 60 to ./frame-60.png: it is not a regular file\n"},
    };
    ASSERT_EQ(mkfifo((dir + "/fifo.mp4").c_str(), 0644), 0);
    if (device)
        cases.push_back({"the video onto a device node", {"--video", "device.mkv"}, Case::None, 73,
                         "veldra: cannot write the video to device.mkv: it is not a regular file\n"});
    if (device) fs::rename(dir + "/device", dir + "/device.mkv");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A reader of the FIFO: all of it, or its first line only.
        std::thread reader;
        std::string read;
        if (c.reader != Case::None)
            reader = std::thread([&] {
                const int fd = open((dir + "/fifo").c_str(), O_RDONLY);
                char buffer[4096];
                for (ssize_t n; (n = ::read(fd, buffer, c.reader == Case::Leaves ? 8 : sizeof buffer)) > 0;) {
                    read.append(buffer, std::size_t(n));
                    if (c.reader == Case::Leaves) break;
                }
                close(fd);
            });
        std::vector<std::string> args = {"--headless", "--keys", "70:Enter"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Child child = Start("veldra", args, dir);
        if (c.reader != Case::None) {
            // A run that refuses the FIFO never opens it: the reader is let go.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const int fd = open((dir + "/fifo").c_str(), O_WRONLY | O_NONBLOCK);
            const Ended e = Wait(child, 120);
            if (fd >= 0) close(fd);
            reader.join();
            EXPECT_FALSE(e.hung);
            EXPECT_EQ(e.status, c.status);
            EXPECT_EQ(e.err, c.says);
            if (c.reader == Case::Whole && c.status == 0) {
                EXPECT_EQ(read.rfind("0 start\n", 0), 0u) << read;
                EXPECT_NE(read.find(" end 0\n"), std::string::npos) << read;
            }
            continue;
        }
        const Ended e = Wait(child, 120);
        EXPECT_FALSE(e.hung);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.err, c.says);
    }
    // Nothing took the place of what was there.
    for (const char* fifo : {"fifo", "fifo.mp4", "frame-60.png"}) {
        struct stat st;
        ASSERT_EQ(stat((dir + "/" + fifo).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << fifo;
    }
    EXPECT_EQ(std::count_if(fs::directory_iterator(dir), fs::directory_iterator(),
                            [](const fs::directory_entry& e) { return e.path().extension() == ".part"; }),
              0);
}

// Two outputs into one file would spoil both (a trace in a WAV, a WAV under
// a video): they are refused as an output onto an input is, by name and by
// the file a name leads to, before anything is written.
TEST(Outputs, TwoOutputsIntoOneFileAreRefusedAndNothingIsWritten) {
    const std::string dir = DataCopy();
    std::ofstream(dir + "/kept.txt") << "kept\n";
    fs::create_hard_link(dir + "/kept.txt", dir + "/kept-too.txt");
    fs::create_symlink("new.txt", dir + "/leads-to-new.txt");
    fs::create_directory(dir + "/sub");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const std::vector<Case> cases = {
        {{"--trace", "same.wav", "--wav", "same.wav"}, "--trace same.wav and --wav same.wav name the same file"},
        {{"--trace", "both.mp4", "--video", "both.mp4"}, "--trace both.mp4 and --video both.mp4 name the same file"},
        {{"--wav", "v.mkv", "--video", "sub/../v.mkv"}, "--wav v.mkv and --video sub/../v.mkv name the same file"},
        {{"--trace", "frame-60.png", "--shot", "60", "--out", "."},
         "--trace frame-60.png and --shot 60 (./frame-60.png) name the same file"},
        {{"--trace", "leads-to-new.txt", "--wav", "new.txt"},
         "--trace leads-to-new.txt and --wav new.txt name the same file"},
        {{"--trace", "kept.txt", "--wav", "kept-too.txt"}, "--trace kept.txt and --wav kept-too.txt name the same file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::vector<std::string> args = {"--headless", "--keys", "70:Enter"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Ended e = RunIn(dir, "veldra", args);
        EXPECT_EQ(e.status, 64);
        EXPECT_EQ(e.err, std::string("veldra: ") + c.says + "; each output needs one of its own\n");
    }
    // Standard output is an output too.
    Limits to_file;
    to_file.out_path = dir + "/screen.txt";
    const Ended e = RunIn(dir, "veldra", {"--headless", "--keys", "70:Enter", "--trace", "screen.txt"}, to_file);
    EXPECT_EQ(e.status, 64);
    EXPECT_EQ(e.err, "veldra: --trace screen.txt is the file standard output goes to; each output needs a file of "
                     "its own\n");
    for (const char* name : {"same.wav", "both.mp4", "v.mkv", "frame-60.png", "new.txt"})
        EXPECT_FALSE(fs::exists(dir + "/" + name)) << name;
    EXPECT_EQ(ReadFile(dir + "/kept.txt"), "kept\n");
    EXPECT_EQ(fs::file_size(dir + "/screen.txt"), 0u);
}

// A picture takes its name only when it is whole (written under a
// temporary name and renamed), so a run killed outright, at any moment,
// leaves no half picture under a --shot name.
TEST(Outputs, APictureTakesItsNameOnlyWhenWhole) {
    const std::string dir = DataCopy();
    const std::string shots = dir + "/shots";
    fs::create_directory(shots);
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, shots.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    const Ended e = RunIn(dir, "veldra", {"--headless", "--keys", NoSoundKeys, "--shot", "60,400,2200", "--out",
                                          "shots"});
    EXPECT_EQ(e.status, 0) << e.err;
    std::set<std::string> written, renamed;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            const std::string name = event->len ? event->name : "";
            if (event->mask & (IN_CREATE | IN_CLOSE_WRITE)) written.insert(name);
            if (event->mask & IN_MOVED_TO) renamed.insert(name);
            p += sizeof(inotify_event) + event->len;
        }
    close(watch);
    for (const char* name : {"frame-60.png", "frame-400.png", "frame-2200.png"}) {
        EXPECT_EQ(written.count(name), 0u) << name << " was written under its own name";
        EXPECT_EQ(renamed.count(name), 1u) << name;
        int w = 0, h = 0;
        EXPECT_FALSE(util::ReadPngRgb(shots + "/" + name, w, h).empty()) << name;
    }
    // Runs killed while they write a picture at every frame.
    std::vector<std::string> all;
    for (int f = 1; f <= 1500; ++f) all.push_back(std::to_string(f));
    std::string list;
    for (const std::string& f : all) list += (list.empty() ? "" : ",") + f;
    for (int kill_at_ms = 20; kill_at_ms <= 240; kill_at_ms += 20) {
        SCOPED_TRACE(kill_at_ms);
        fs::remove_all(shots);
        fs::create_directory(shots);
        const Child c = Start("veldra", {"--headless", "--keys", NoSoundKeys, "--shot", list, "--out", "shots"}, dir);
        std::this_thread::sleep_for(std::chrono::milliseconds(kill_at_ms));
        kill(c.pid, SIGKILL);
        Wait(c);
        for (const auto& entry : fs::directory_iterator(shots)) {
            if (entry.path().extension() != ".png") continue;
            int w = 0, h = 0;
            ASSERT_FALSE(util::ReadPngRgb(entry.path().string(), w, h).empty()) << entry.path();
        }
    }
}

// An output asked for that the run never made is lost, as an unreached
// --shot is: a video of a program that showed no picture, a recording of a
// run in which no card played. The program's own non-zero status wins.
TEST(Outputs, ThoseThatNeverCameAreSaidAndEndWithTheirStatus) {
    struct Case {
        const char* name;
        const char* program;
        std::vector<std::string> args;
        int status;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a video of the hidden part without its word", "secret", {"--video", "x.mp4"}, 74,
         "secret: x.mp4 not written: the program showed no picture\n"},
        {"a recording with no sound chosen", "veldra", {"--keys", NoSoundKeys, "--wav", "w.wav"}, 74,
         "veldra: w.wav not written: no sound card played (\"no sound\" was chosen, or the program ended "
         "before its music)\n"},
        {"a recording of a run ended in the menu", "veldra", {"--keys", "70:Escape", "--wav", "w.wav"}, 1,
         "veldra: w.wav not written: no sound card played (\"no sound\" was chosen, or the program ended "
         "before its music)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = DataCopy();
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Ended e = RunIn(dir, c.program, args);
        EXPECT_EQ(e.status, c.status);
        EXPECT_EQ(e.err, c.says);
        EXPECT_FALSE(fs::exists(dir + "/x.mp4"));
        EXPECT_FALSE(fs::exists(dir + "/w.wav"));
    }
}

TEST(Messages, AMissingOrUnreadableTextFontIsSaidOnceAndTheRunGoesOn) {
    const std::string dir = DataCopy();
    // A font of 512 glyphs whose gzip checksum is wrong: its glyphs did not
    // come through whole.
    fuzz::Bytes font = {0x36, 0x04, 0x01, 16};
    for (int i = 0; i < 512 * 16; ++i) font.push_back(std::uint8_t(i % 2 ? 0xAA : 0x55));
    fuzz::Bytes gz = fuzz::Gzip(font);
    gz[gz.size() - 8] ^= 0x5A;
    std::ofstream(dir + "/wrong-sum.psf.gz", std::ios::binary)
        .write(reinterpret_cast<const char*>(gz.data()), std::streamsize(gz.size()));
    const std::vector<std::string> fonts = {"/nonexistent/font.psf.gz", "veldra.dat", dir + "/wrong-sum.psf.gz"};
    for (const std::string& name : fonts) {
        const char* font = name.c_str();
        SCOPED_TRACE(font);
        Limits with_font;
        with_font.text_font = font;
        const Ended e = RunIn(dir, "veldra", {"--headless", "--keys", NoSoundKeys}, with_font);
        EXPECT_EQ(e.status, 0);
        EXPECT_EQ(e.err.rfind(std::string("veldra: no text-mode font (") + font, 0), 0u) << e.err;
        EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1);
    }
}

// An archive shorter than what a reader that carries on needs (the exit
// screen's range) is used as far as it goes, and the run says so and ends
// with 100; where the reader needs it whole (the menu's font), the run-time
// error report says it, on stderr too.
TEST(Inputs, AShortArchiveIsSaidAndEndsTheRunWith100) {
    struct Case {
        std::uint64_t bytes;
        const char* says;
        const char* screen;  // the start of what the text screen shows
    };
    const Case cases[] = {
        {395800, "veldra: veldra.dat is shorter than the demo needs: ShowExitScreen read 0 of 2880 bytes at 395800",
         ""},
        {398679, "veldra: veldra.dat is shorter than the demo needs: ShowExitScreen read 2879 of 2880 bytes at 395800",
         "\u2554"},
        {390000, "veldra: Runtime error 100 at SoundMenu. veldra.dat: short read: the file is shorter than the demo needs",
         "Runtime error 100 at SoundMenu.\nveldra.dat: short read: the file is shorter than the demo needs.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string dir = DataCopy();
        fs::resize_file(dir + "/veldra.dat", c.bytes);
        Limits limits;
        limits.out_path = dir + "/screen.txt";
        const Ended e = RunIn(dir, "veldra", {"--headless", "--keys", NoSoundKeys}, limits);
        EXPECT_EQ(e.status, 100);
        EXPECT_EQ(e.err, std::string(c.says) + " (" + dir + "/veldra.dat)\n");
        EXPECT_EQ(ReadFile(dir + "/screen.txt").rfind(c.screen, 0), 0u) << ReadFile(dir + "/screen.txt");
    }
}

// What the program says on its text screen as it ends (the run-time error
// report, the sound section's message) goes to stderr too, in one line with
// the file's path, so a script that keeps standard output for itself still
// learns why; each cause in its own words.
TEST(Messages, TheProgramsReportsAreSaidOnStderrNamingTheFile) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        void (*prepare)(const std::string& dir);
        Limits limits;
        int status;
        std::string says;  // DIR stands for the data directory
    };
    Limits unprivileged;
    unprivileged.as_another_user = true;
    Limits few_handles;
    few_handles.open_files = 4;  // standard input, output, error and the trace
    const std::vector<Case> cases = {
        {"an archive it may not read", {"--keys", NoSoundKeys},
         [](const std::string& dir) { chmod((dir + "/veldra.dat").c_str(), 0); }, unprivileged, 5,
         "veldra: Runtime error 5 at SoundMenu. veldra.dat: cannot open: access denied (no permission to read "
         "it) (DIR/veldra.dat)\n"},
        {"no file handle left", {"--keys", NoSoundKeys, "--trace", "t.txt"}, [](const std::string&) {}, few_handles, 4,
         "veldra: Runtime error 4 at SoundMenu. veldra.dat: cannot open: too many open files (DIR/veldra.dat)\n"},
        {"a missing module", {"--keys", "70:Enter"},
         [](const std::string& dir) { fs::remove(dir + "/VELDRA.GDM"); }, {}, 1,
         "veldra: Module does not exist (DIR/VELDRA.GDM)\n"},
        {"a driver that is no driver", {"--keys", "70:Enter"},
         [](const std::string& dir) { std::ofstream(dir + "/GUS.MSE") << "no driver"; }, {}, 1,
         "veldra: MSE has invalid identification string (DIR/GUS.MSE)\n"},
        {"the archive named in capitals", {"--keys", NoSoundKeys},
         [](const std::string& dir) { fs::rename(dir + "/veldra.dat", dir + "/VELDRA.DAT"); }, {}, 0, ""},
        {"no archive", {"--keys", NoSoundKeys}, [](const std::string& dir) { fs::remove(dir + "/veldra.dat"); }, {},
         2,
         "veldra: no veldra.dat in DIR (--data DIR names the data directory)\n"
         "veldra: Runtime error 2 at SoundMenu. veldra.dat: cannot open: file not found (DIR/veldra.dat)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sanitizers' runtime takes file handles of its own (a pipe for
        // each look at memory), so it cannot run where none is left.
        if (Sanitized && c.limits.open_files != RLIM_INFINITY) continue;
        const std::string dir = DataCopy();
        c.prepare(dir);
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Ended e = RunIn(dir, "veldra", args, c.limits);
        EXPECT_EQ(e.status, c.status);
        std::string says = c.says;
        for (std::size_t at; (at = says.find("DIR/")) != std::string::npos;) says.replace(at, 3, dir);
        for (std::size_t at; (at = says.find("in DIR ")) != std::string::npos;) says.replace(at + 3, 3, dir);
        EXPECT_EQ(e.err, says);
    }
}

// Each signal gets fresh data and a run of its own. The expected statuses are 130, 143 and 129; a
// program killed by the signal would give a negative one.
TEST(Signals, InterruptAndTerminateEndTheRunInOrderWithEveryFileComplete) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const std::string dir = DataCopy();
        // The hidden part runs until Escape; the signal comes while it plays.
        const Child c = Start("secret", {"--headless", "--keys", "70:Enter", "--trace", "t.txt", "--wav",
                                         "w.wav", "dudo"}, dir);
        // The signal must not come before the music plays, or there would be no "music stop" to
        // look for below.
        ASSERT_TRUE(WaitForText(dir + "/t.txt", "music start"));
        kill(c.pid, signal);
        const Ended e = Wait(c);
        EXPECT_EQ(e.status, 128 + signal);
        EXPECT_EQ(e.err, "");
        const std::string trace = ReadFile(dir + "/t.txt");
        EXPECT_NE(trace.find(" music stop\n"), std::string::npos);
        // The space before and the newline after pin the whole number: " end 130\n" does not match
        // a longer one.
        EXPECT_NE(trace.find(" end " + std::to_string(128 + signal) + "\n"), std::string::npos) << trace;
        const WavCheck w = CheckWav(dir + "/w.wav");
        EXPECT_TRUE(w.consistent);
        EXPECT_EQ(w.data_bytes + 44, w.file_bytes);  // finished: it counts all it holds
    }
}

// SIGKILL cannot be caught, so no exit hook gets to finish the file. The header has to be brought
// up to date during the recording for this to pass.
TEST(Signals, ARecordingKilledOutrightIsStillAReadableWav) {
    const std::string dir = DataCopy();
    const Child c = Start("secret", {"--headless", "--keys", "70:Enter", "--trace", "t.txt", "--wav", "w.wav",
                                     "dudo"}, dir);
    ASSERT_TRUE(WaitForText(dir + "/t.txt", "music start"));
    // Gives the recording time to put some sound into the file, which the last check needs.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(c.pid, SIGKILL);
    EXPECT_EQ(Wait(c).status, -SIGKILL);
    const WavCheck w = CheckWav(dir + "/w.wav");
    EXPECT_TRUE(w.consistent);
    // Unlike after an orderly stop, the count need not reach the end of the file; it only has to
    // be more than nothing.
    EXPECT_GT(w.data_bytes, 0u);
}

// An X server of the test's own (Xvfb), on the first free display.
struct XServer {
    pid_t pid = -1;
    std::string display;
    XServer() {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(ready[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char number[16] = {};
        const ssize_t n = read(ready[0], number, sizeof number - 1);  // the display, once it serves
        close(ready[0]);
        if (n > 0) display = ":" + std::string(number, std::size_t(n - (number[n - 1] == '\n')));
    }
    ~XServer() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

bool Installed(const char* program) {
    return std::system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

// Another client cuts the window's connection (xdotool windowkill, as
// xkill does): the program ends in order as a closed window does, status 0,
// with the trace's end line and a WAV whose header counts all it holds.
TEST(Signals, AWindowWhoseConnectionIsCutEndsInOrderWithEveryFileComplete) {
    if (!Installed("Xvfb") || !Installed("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
    const XServer x;
    ASSERT_FALSE(x.display.empty()) << "Xvfb did not start";
    const std::string dir = DataCopy();
    // Under LeakSanitizer: what the system's libraries behind SDL keep
    // (D-Bus, Xlib) is theirs.
    const std::string suppressions = dir + "/leaks.txt";
    std::ofstream(suppressions) << "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libSDL2-2.0.so\n";
    Limits window;
    window.environment = {{"DISPLAY", x.display}, {"SDL_AUDIODRIVER", "dummy"},
                          {"LSAN_OPTIONS", "suppressions=" + suppressions}};
    const Child c = Start("veldra", {"--window", "640x480", "--keys", "100:Down 140:Enter", "--trace", "t.txt",
                                     "--wav", "w.wav"},
                          dir, window);
    ASSERT_TRUE(WaitForText(dir + "/t.txt", "music start"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(std::system(("DISPLAY=" + x.display + " xdotool search --name '^veldra' windowkill").c_str()), 0);
    const Ended e = Wait(c, 60);
    EXPECT_FALSE(e.hung);
    EXPECT_EQ(e.status, 0) << e.err;
    const std::string trace = ReadFile(dir + "/t.txt");
    EXPECT_NE(trace.find(" music stop\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" end 0\n"), std::string::npos) << trace;
    const WavCheck w = CheckWav(dir + "/w.wav");
    EXPECT_TRUE(w.consistent);
    EXPECT_GT(w.data_bytes, 0u);
    EXPECT_EQ(w.data_bytes + 44, w.file_bytes);  // finished: it counts all it holds
}

}  // namespace
