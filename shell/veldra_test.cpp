// The demo's main line run whole on the headless machine: the order of the
// parts, the exit screen, the hidden-part note, missing and short archives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "common/archive_layout.h"
#include "pc/machine.h"
#include "shell/veldra.h"
#include "tests/harness.h"

namespace {

namespace fs = std::filesystem;

// Enter on the menu's first item... the last item is "no sound": six Downs.

std::vector<std::string> Events(const harness::RunResult& r) {
    std::vector<std::string> events;
    for (const auto& line : r.trace) events.push_back(line.substr(line.find(' ') + 1));
    return events;
}

TEST(MainLine, RunsThePartsInOrderAndEndsOnTheExitScreen) {
    harness::RunOptions options;
    options.keys = harness::NoSoundKeys;
    const auto result = harness::Run(VeldraProgram, options);
    EXPECT_EQ(result.exit_code, 0);
    std::vector<std::string> expected_order = {
        "enter RunStarfieldIntro", "return RunStarfieldIntro", "enter RunObjectPart",
        "return RunObjectPart",    "enter RunGradientRotozoom", "return RunGradientRotozoom",
        "enter RunRipplePicture",  "return RunRipplePicture",  "mode 0x03",
        "enter RunCredits",        "return RunCredits",        "enter RunClosingPicture",
        "return RunClosingPicture", "mode 0x03",               "end 0"};
    const auto events = Events(result);
    auto it = std::find(events.begin(), events.end(), "enter RunStarfieldIntro");
    ASSERT_NE(it, events.end());
    // Mode sets inside the parts come between; the main line's own steps keep this order.
    std::size_t next = 0;
    for (; it != events.end() && next < expected_order.size(); ++it)
        if (*it == expected_order[next]) ++next;
    EXPECT_EQ(next, expected_order.size());
    EXPECT_EQ(pc::CursorRow(), 18);
    // The exit screen fills rows 1..18 exactly.
    std::ifstream dat(harness::DemoDir() + "/veldra.dat", std::ios::binary);
    std::vector<char> screen(archive::ExitScreen.length);
    dat.seekg(archive::ExitScreen.offset);
    dat.read(screen.data(), std::streamsize(screen.size()));
    EXPECT_EQ(0, std::memcmp(pc::TextScreen(), screen.data(), screen.size()));
    for (int i = 2880; i < 4000; i += 2) ASSERT_EQ(pc::TextScreen()[i], ' ') << i;
}

TEST(MainLine, MissingArchiveEndsInTheMenuWithRuntimeError2) {
    harness::RunOptions options;
    options.directory = harness::TempDir();
    const auto result = harness::Run(VeldraProgram, options);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.text.rfind("Runtime error 2 at ", 0), 0u) << result.text;
    EXPECT_NE(result.text.find("veldra.dat"), std::string::npos);
    EXPECT_EQ(harness::TraceFrame(result, "enter RunStarfieldIntro"), 0u);
}

TEST(MainLine, AnArchiveThatIsNoRegularFileIsRefusedAtOnce) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "directory");
        harness::RunOptions options;
        options.directory = harness::TempDir();
        const std::string path = options.directory + "/veldra.dat";
        if (fifo && !harness::MakeFifo(path)) continue;  // opening it for reading would wait for a writer
        if (!fifo) fs::create_directory(path);
        const auto result = harness::Run(VeldraProgram, options);
        EXPECT_EQ(result.exit_code, 5);
        EXPECT_NE(result.text.find("veldra.dat: cannot open: access denied (not a regular file).\n"),
                  std::string::npos)
            << result.text;
    }
}

TEST(MainLine, ProgramNamedDudo2OnlyTellsAboutTheHiddenPart) {
    harness::RunOptions options;
    options.keys = harness::NoSoundKeys;
    options.command_line = {"C:\\GAMES\\DUDO2.EXE"};
    const auto result = harness::Run(VeldraProgram, options);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.text,
              "I was going to put in here a secret part, but I ran out of memory first.. :(\n"
              "To see what it was like, rename the veldra.001 to secret.exe or something\n"
              "and run it. Use the \"dudo\" as a parameter though. :)\n");
    EXPECT_EQ(harness::TraceFrame(result, "enter RunStarfieldIntro"), 0u);
    // Only the exact upper-case name counts.
    options.command_line = {"C:\\GAMES\\dudo2.exe"};
    options.stop_at_frame = 400;
    const auto lower = harness::Run(VeldraProgram, options);
    EXPECT_NE(harness::TraceFrame(lower, "enter RunStarfieldIntro"), 0u);
}

TEST(MainLine, ArchiveOneByteShortLeavesTheLastExitScreenCell) {
    const std::string dir = harness::DemoCopy({"veldra.dat"});
    fs::resize_file(dir + "/veldra.dat", archive::TotalBytes - 1);
    harness::RunOptions options;
    options.directory = dir;
    options.keys = harness::NoSoundKeys;
    const auto result = harness::Run(VeldraProgram, options);
    EXPECT_EQ(result.exit_code, 0);
    // 2879 bytes arrive; the attribute of the last cell stays as the mode set left it.
    EXPECT_EQ(pc::TextScreen()[2879], 0x07);
}

}  // namespace
