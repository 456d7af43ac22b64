// The built programs run as a user runs them: outputs that cannot be
// written, outputs onto the program's own files, stop signals, and what
// every output file holds afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness.h"
#include "util/bytes.h"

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

// What Start changes for the child only. The defaults set no file limit and leave the inherited
// environment as it is.
struct Limits {
    rlim_t file_bytes = RLIM_INFINITY;  // a disk that is full beyond this size
    const char* text_font = nullptr;    // VELDRA_TEXT_FONT
};

// Starts a program of the demo directory in `dir`, with `dir` as its data
// directory, and `args`; stdout goes nowhere, stderr to a file.
Child Start(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
            Limits limits = {}) {
    Child c;
    c.err_path = harness::TempDir() + "/stderr.txt";
    const std::string path = harness::DemoDir() + "/" + program;
    std::vector<std::string> all = {path, "--data", dir};
    all.insert(all.end(), args.begin(), args.end());
    // execv wants mutable, null-terminated pointers. They point into the strings of `all`, so
    // `all` must not change from here on. Everything is built before the fork, which leaves the
    // child little to do.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    c.pid = fork();
    // The child leaves only through execv or _exit, so it never returns into the test runner nor
    // flushes the runner's buffers a second time. Statuses 126 and 127 tell a failed chdir from a
    // failed execv.
    if (c.pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int out = open("/dev/null", O_WRONLY);
        const int err = open(c.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (limits.file_bytes != RLIM_INFINITY) {
            // A write past the limit fails with EFBIG, as on a full disk.
            std::signal(SIGXFSZ, SIG_IGN);
            // Both the soft and the hard limit are set, and like the ignored SIGXFSZ they outlast
            // execv. The limit holds for each file the child writes, stderr included.
            const rlimit limit{limits.file_bytes, limits.file_bytes};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (limits.text_font) setenv("VELDRA_TEXT_FONT", limits.text_font, 1);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    return c;
}

struct Ended {
    int status = -1;  // exit status, or -signal when killed by one
    std::string err;
};

// Blocks until the child has ended and only then reads its stderr file, so the text is complete.
Ended Wait(const Child& c) {
    int raw = 0;
    waitpid(c.pid, &raw, 0);
    Ended e;
    // The sign keeps two endings apart: a program that handles SIGTERM and exits in order gives
    // 143, one that SIGTERM kills gives -15.
    e.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
    e.err = ReadFile(c.err_path);
    return e;
}

Ended RunIn(const std::string& dir, const std::string& program, const std::vector<std::string>& args,
            Limits limits = {}) {
    return Wait(Start(program, args, dir, limits));
}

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
    // Three disguises of an input: a hard link shares its inode, while the symbolic links lead to
    // it under a harmless name. The one called frame-60.png is where the picture of `--shot 60
    // --out .` would go, so that case would write through it into veldra.dat.
    fs::create_hard_link(dir + "/VELDRA.GDM", dir + "/linked.wav");
    fs::create_symlink(dir + "/gus.mse", dir + "/trace.txt");
    fs::create_symlink(dir + "/veldra.dat", dir + "/frame-60.png");
    // Taken before the runs, to compare the archive byte for byte afterwards. The other two inputs
    // are compared by size alone.
    const std::string archive = ReadFile(dir + "/veldra.dat");
    const std::vector<std::vector<std::string>> cases = {
        {"--trace", "veldra.dat"},      {"--wav", "VELDRA.GDM"},  {"--wav", "./gus.mse"},
        {"--wav", dir + "/SB1X.MSE"},   {"--wav", "linked.wav"},  {"--trace", "trace.txt"},
        {"--shot", "60", "--out", "."}, {"--trace", harness::DemoDir() + "/veldra"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[1]);
        std::vector<std::string> all = {"--headless", "--keys", NoSoundKeys};
        all.insert(all.end(), args.begin(), args.end());
        const Ended e = RunIn(dir, "veldra", all);
        EXPECT_EQ(e.status, 64);
        EXPECT_NE(e.err.find("is one of the program's input files"), std::string::npos) << e.err;
        // One newline means the refusal is the only line printed.
        EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1);
    }
    EXPECT_EQ(ReadFile(dir + "/veldra.dat"), archive);
    EXPECT_EQ(fs::file_size(dir + "/VELDRA.GDM"), fs::file_size(harness::DemoDir() + "/VELDRA.GDM"));
    EXPECT_EQ(fs::file_size(dir + "/gus.mse"), 80u);
    // A new file of an input's name in another spelling is no input.
    const Ended fresh = RunIn(dir, "veldra", {"--headless", "--keys", NoSoundKeys, "--trace", "Veldra.Dat.txt"});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
}

// The first font does not exist; the second can be opened, being the archive in the child's
// directory, but is no font. Both must end in the same message and a normal exit.
TEST(Messages, AMissingOrUnreadableTextFontIsSaidOnceAndTheRunGoesOn) {
    const std::string dir = DataCopy();
    for (const char* font : {"/nonexistent/font.psf.gz", "veldra.dat"}) {
        SCOPED_TRACE(font);
        Limits with_font;
        with_font.text_font = font;
        const Ended e = RunIn(dir, "veldra", {"--headless", "--keys", NoSoundKeys}, with_font);
        EXPECT_EQ(e.status, 0);
        // rfind from position 0 can match only at the very start, so nothing may be printed before
        // this message.
        EXPECT_EQ(e.err.rfind(std::string("veldra: no text-mode font (") + font, 0), 0u) << e.err;
        EXPECT_EQ(std::count(e.err.begin(), e.err.end(), '\n'), 1);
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

}  // namespace
