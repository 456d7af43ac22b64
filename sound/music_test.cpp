// The sound section on the headless machine: every failure's message and exit
// code, the driver released by the exit hook on every path, the rate word and
// the channel count.
#include "sound/music.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "soundkit/mse.h"
#include "tests/gdm_fixture.h"
#include "tests/harness.h"

namespace {

// MakeDirectory indexes this list with choice - 1, so it must keep the order of SoundDevice:
// choice 1 gives GUS.MSE and 6 gives SB1X.MSE. SoundDevice::None has no entry and cannot be a
// fixture's choice.
const std::vector<std::string> AllDrivers = {"GUS.MSE",   "SB16.MSE", "PAS.MSE",
                                             "SBPRO.MSE", "SB2X.MSE", "SB1X.MSE"};

// The demo's sound section, then the program ends without the shutdown
// sequence (as after the hidden-part note), so only the exit hook is left to
// release the driver.
void DemoSection() {
    StartMusic(1);
    pc::Halt(0);
}

// With two rate words, RateFromCommandLine looks at parameters 1 and 2, so the rate may stand
// before or after another word.
void SecretSection() {
    StartMusic(2);
    pc::Halt(0);
}

// StopMusic closes the driver itself, yet the hook StartMusic added is still in place at the Halt,
// so CloseSoundDevice is reached twice on this path.
void FullSequence() {
    StartMusic(1);
    StopMusic();
    pc::Halt(0);
}

// Empty lines are kept but a final newline adds none: "\nabc\n" gives "" and "abc".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A trace line whose event begins with `event`.
bool Traced(const harness::RunResult& r, const std::string& event) {
    // The space in front makes the event match from the start of a word, and whatever follows is
    // free: "music output" matches at any rate.
    for (const auto& line : r.trace)
        if (line.find(' ' + event) != std::string::npos) return true;
    return false;
}

enum class ModuleFile { Good, Missing, BadId, Truncated, Refused, Directory, Fifo, Huge };
enum class DriverFile { Good, Missing, BadId, Fifo, UnknownCard };

// One case of the table: MakeDirectory turns choice, driver and module into files, ems goes to the
// harness options, and the last two fields are what the run must show.
struct Fixture {
    const char* name;
    Byte choice;
    DriverFile driver;
    ModuleFile module;
    bool ems;
    const char* message;  // nullptr: the music starts
    bool driver_loaded;   // the failure comes after the driver load
};

// Each failing row has a single fault, so its message can come from one check only. StartMusic
// checks EMS, then the driver, then the module, which is why driver_loaded is false for the first
// two kinds of failure and true for the module's.
const Fixture Fixtures[] = {
    {"no EMS, SB16", 2, DriverFile::Good, ModuleFile::Good, false, "EMS needed for SB/PAS music.", false},
    {"no EMS, SB1", 6, DriverFile::Good, ModuleFile::Good, false, "EMS needed for SB/PAS music.", false},
    {"no EMS, GUS", 1, DriverFile::Good, ModuleFile::Good, false, nullptr, true},
    {"missing driver", 3, DriverFile::Missing, ModuleFile::Good, true, "MSE disk read failure", false},
    {"foreign driver", 4, DriverFile::BadId, ModuleFile::Good, true,
     "MSE has invalid identification string", false},
    {"a card the kit cannot drive", 1, DriverFile::UnknownCard, ModuleFile::Good, true,
     "Sound device does not respond", false},
    {"missing module", 5, DriverFile::Good, ModuleFile::Missing, true, "Module does not exist", true},
    {"not a GDM", 2, DriverFile::Good, ModuleFile::BadId, true, "Bad file format ID string", true},
    {"truncated GDM", 1, DriverFile::Good, ModuleFile::Truncated, true, "Module is corrupt", true},
    {"GDM the player refuses", 2, DriverFile::Good, ModuleFile::Refused, true, "Module is corrupt", true},
    // Names that are no regular file give the missing file's message, at once.
    {"a FIFO for a driver", 2, DriverFile::Fifo, ModuleFile::Good, true, "MSE disk read failure", false},
    {"a directory for the module", 1, DriverFile::Good, ModuleFile::Directory, true, "Module does not exist", true},
    {"a FIFO for the module", 2, DriverFile::Good, ModuleFile::Fifo, true, "Module does not exist", true},
    // A sparse gigabyte is refused by its size, not read.
    {"a module of a gigabyte", 1, DriverFile::Good, ModuleFile::Huge, true,
     "Insufficient memory to load module", true},
    {"all well", 2, DriverFile::Good, ModuleFile::Good, true, nullptr, true},
};

// Builds the directory a fixture runs in and returns its path. DriverFile::Missing matches none of
// the driver branches, so no driver is written for it.
std::string MakeDirectory(const Fixture& f) {
    const std::string driver = AllDrivers[f.choice - 1];
    const std::string dir = harness::DemoCopy({});
    namespace fs = std::filesystem;
    if (f.driver == DriverFile::Good) fs::copy_file(harness::DemoDir() + "/" + driver, dir + "/" + driver);
    // The image has the full driver size but a foreign text at its start, so what is wrong with it
    // is the identification and not a short file.
    if (f.driver == DriverFile::BadId) {
        std::vector<Byte> bytes(mse::DriverBytes, 0);
        const std::string text = "SOUND DRIVER 1.0";
        std::copy(text.begin(), text.end(), bytes.begin());
        gdm_fixture::Write(dir + "/" + driver, bytes);
    }
    if (f.driver == DriverFile::Fifo) harness::MakeFifo(dir + "/" + driver);
    // Encode writes the right identification, so this file gets past that check. Its 4 channels
    // then fail DrivableKind, which takes 1 or 2.
    if (f.driver == DriverFile::UnknownCard) {
        mse::Card card;
        card.channels = 4;  // our own file format, a card no kit drives
        card.highest_rate = 44100;
        const mse::DriverImage image = mse::Encode(card);
        gdm_fixture::Write(dir + "/" + driver, std::vector<Byte>(image.begin(), image.end()));
    }
    std::vector<Byte> module = gdm_fixture::Module(4);
    // Missing, Directory and Fifo return from inside the switch, because the write below it would
    // put a regular module in place, or meet a directory or a FIFO under that name. The other
    // cases go on to that write with the bytes as changed here.
    switch (f.module) {
        case ModuleFile::Good: case ModuleFile::Huge: break;
        case ModuleFile::Missing: return dir;
        case ModuleFile::Directory: fs::create_directory(dir + "/VELDRA.GDM"); return dir;
        case ModuleFile::Fifo: harness::MakeFifo(dir + "/VELDRA.GDM"); return dir;
        case ModuleFile::BadId: module[71] = 'X'; break;
        case ModuleFile::Truncated: module.resize(200); break;  // the pattern runs past the end
        case ModuleFile::Refused: module[75] = 2; break;        // format version 2.0
    }
    gdm_fixture::Write(dir + "/VELDRA.GDM", module);
    // The file must be written first: resizing then extends a good module to 1,073,741,824 bytes,
    // so only its size is at fault.
    if (f.module == ModuleFile::Huge) fs::resize_file(dir + "/VELDRA.GDM", 1u << 30);
    return dir;
}

TEST(MusicStartUp, EachFailureShowsItsMessageAndTheExitHookReleasesTheDriver) {
    for (const Fixture& f : Fixtures) {
        SCOPED_TRACE(f.name);
        harness::RunOptions options;
        options.directory = MakeDirectory(f);
        options.ems = f.ems;
        // The menu is not run here, so its result is set directly. SoundChoice is a global that
        // outlives a run and has to be set again for each fixture.
        SoundChoice = SoundDevice(f.choice);
        const harness::RunResult r = harness::Run(DemoSection, options);
        EXPECT_EQ(r.exit_code, f.message != nullptr ? 1 : 0);
        // Fixtures that fail at the module expect this event too, so it shows that the driver
        // loaded, not that the music began.
        EXPECT_EQ(Traced(r, "music output"), f.driver_loaded);
        if (f.message != nullptr) {
            const auto lines = Lines(r.text);
            // Stops the test before lines[0] and lines[1] are read from a shorter vector.
            ASSERT_GE(lines.size(), 2u) << r.text;
            EXPECT_EQ(lines[0], "");
            EXPECT_EQ(lines[1], f.message);
            EXPECT_FALSE(Traced(r, "music start"));
        } else {
            EXPECT_TRUE(Traced(r, "music start"));
            EXPECT_TRUE(Traced(r, "music stop"));  // by the exit hook
        }
        EXPECT_FALSE(SoundDeviceLoaded());
    }
}

TEST(MusicStartUp, TheShutdownSequenceLeavesTheExitHookNothingToDo) {
    const Fixture all_well = {"all well", 2, DriverFile::Good, ModuleFile::Good, true, nullptr, true};
    // MakeDirectory does not read the fixture's ems field, so this run relies on the harness
    // default to give the SB16 its EMS.
    harness::RunOptions options;
    options.directory = MakeDirectory(all_well);
    SoundChoice = SoundDevice(2);
    const harness::RunResult r = harness::Run(FullSequence, options);
    EXPECT_EQ(r.exit_code, 0);
    // Adding 1 turns "less than" into "not later than": StopMusic directly follows StartMusic, so
    // both events may fall in the same frame.
    EXPECT_LT(harness::TraceFrame(r, "music start"), 1u + harness::TraceFrame(r, "music stop"));
    int stops = 0;
    // Each matching line adds 1. The total must be 1 although both StopMusic and the exit hook
    // close the device.
    for (const auto& line : r.trace) stops += line.find(" music stop") != std::string::npos;
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(SoundDeviceLoaded());
}

struct RateCase {
    std::vector<std::string> parameters;
    void (*program)();
    Word sb16_rate;
};

// Only whole words within the section's reach count. "44" and "22x" leave the default of 45, which
// ends as 44100 on this card; "22" in second place is ignored by DemoSection but used by
// SecretSection, and "11" in third place is beyond both.
const RateCase RateCases[] = {
    {{}, DemoSection, 44100},
    {{"22"}, DemoSection, 22000},
    {{"11"}, DemoSection, 11000},
    {{"44"}, DemoSection, 44100},
    {{"22x"}, DemoSection, 44100},
    {{"Dudo"}, DemoSection, 44100},
    {{"x", "22"}, DemoSection, 44100},
    {{"dudo", "22"}, SecretSection, 22000},
    {{"22", "dudo"}, SecretSection, 22000},
    {{"dudo", "11"}, SecretSection, 11000},
    {{"dudo", "dudo"}, SecretSection, 44100},
    {{"dudo", "dudo", "11"}, SecretSection, 44100},
};

TEST(MusicStartUp, TheRateWordSetsTheOutputRate) {
    const std::string dir = harness::DemoCopy({"SB16.MSE"});
    gdm_fixture::Write(dir + "/VELDRA.GDM", gdm_fixture::Module(8));
    for (const RateCase& c : RateCases) {
        harness::RunOptions options;
        options.directory = dir;
        // Entry 0 is the program's own name. StartMusic reads parameters from 1 on, so a case's
        // words must come after it.
        options.command_line = {"C:\\VELDRA.EXE"};
        options.command_line.insert(options.command_line.end(), c.parameters.begin(), c.parameters.end());
        SoundChoice = SoundDevice(2);
        const harness::RunResult r = harness::Run(c.program, options);
        SCOPED_TRACE(options.command_line.size() > 1 ? options.command_line[1] : "none");
        // MixRate starts the run as a kHz word, but BeginMixing's result replaces it, so Hz are
        // compared here.
        EXPECT_EQ(MixRate, c.sb16_rate);
        EXPECT_TRUE(Traced(r, "music output " + std::to_string(c.sb16_rate) + " Hz"));
    }
}

TEST(MusicStartUp, ChannelCountComesFromThePanTable) {
    for (int used : {8, 32, 0}) {
        const std::vector<Byte> module = gdm_fixture::Module(used);
        ModuleHeader header{};
        std::copy(module.begin(), module.begin() + ModuleHeaderBytes, header.begin());
        EXPECT_EQ(CountChannels(header), used);
    }
    // Entries after an unused one still count.
    ModuleHeader header{};
    header.fill(0);
    // Even entries, entry 0 among them, are unused and odd ones hold 8. A count that stopped at
    // the first unused entry would give 0 instead of 16.
    for (int c = 0; c < PanTableBytes; ++c) header[PanTableOffset + c] = c % 2 ? 8 : UnusedChannel;
    EXPECT_EQ(CountChannels(header), 16);
}

TEST(MusicStartUp, TheSectionReadsTheChannelCountOfTheModuleItLoads) {
    // The two counts differ in rate as well: CardRate's Voices case runs the larger of the voices
    // the target needs and those asked for, so 8 still gives 44100 while 32 brings it down to
    // 19293.
    for (int used : {8, 32}) {
        const std::string dir = harness::DemoCopy({"GUS.MSE"});
        gdm_fixture::Write(dir + "/VELDRA.GDM", gdm_fixture::Module(used));
        harness::RunOptions options;
        options.directory = dir;
        SoundChoice = SoundDevice(1);
        // No module can have 99 channels, so a value left from before the run cannot pass for the
        // loaded module's count.
        ChannelCount = 99;
        harness::Run(DemoSection, options);
        EXPECT_EQ(ChannelCount, used);
        // The GUS slows down for 32 voices.
        EXPECT_EQ(MixRate, used == 8 ? 44100 : 19293);
    }
}

}  // namespace
