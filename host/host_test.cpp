// The hosts' shared pieces: the command line, frame PNGs, the text screen on
// standard output.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "host/echo.h"
#include "host/host.h"
#include "pc/pc.h"
#include "tests/harness.h"
#include "util/platform.h"

namespace {

struct OptionCase {
    std::vector<const char*> args;
    bool ok;
};

// The first bare argument, "22", ends the host's own options, so "--not-mine" after it passes to
// the DOS command line instead of being refused as unknown.
TEST(Options, HostOptionsComeFirstThenTheDosCommandLine) {
    const char* argv[] = {"veldra", "--headless", "--keys", "5:Enter 10:P", "--shot", "3,7",
                          "--out", "/tmp/x", "22", "--not-mine"};
    host::Options o;
    std::string error;
    ASSERT_TRUE(host::ParseOptions(10, const_cast<char**>(argv), o, error)) << error;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.shots, (std::set<std::uint64_t>{3, 7}));
    EXPECT_EQ(o.out_dir, "/tmp/x");
    EXPECT_EQ(o.dos_args, (std::vector<std::string>{"22", "--not-mine"}));
    ASSERT_EQ(o.keys.size(), 2u);
    EXPECT_EQ(o.keys[0].press, (std::vector<Byte>{0x1C}));
    // A capital letter is typed with Shift.
    EXPECT_EQ(o.keys[1].press, (std::vector<Byte>{0x2A, 0x19}));
    // Releases go in reverse order, each the make code with 0x80 set: P first (0x19 gives 0x99),
    // then Shift (0x2A gives 0xAA), so Shift is still down for as long as P is.
    EXPECT_EQ(o.keys[1].release, (std::vector<Byte>{0x99, 0xAA}));
}

TEST(Options, BadOptionsAreRefusedWithAReason) {
    // Each entry must fail by itself. 18446744073709551616 is 2^64, which would wrap to frame 0 in
    // a 64-bit counter, and it stands after a good frame to show that one bad item refuses the
    // whole list. 100000000000 is one more than the highest frame accepted further down.
    const std::vector<std::vector<const char*>> bad = {
        {"veldra", "--keys", "Enter"},      {"veldra", "--keys", "5:Tab"},
        {"veldra", "--shot", "1,x"},        {"veldra", "--bogus"},
        {"veldra", "--trace"},
        // Frames no run reaches, or before the first.
        {"veldra", "--keys", "18446744073709551615:Enter"}, {"veldra", "--keys", "100000000000:Enter"},
        {"veldra", "--keys", "99999999999999999999999:Enter"}, {"veldra", "--keys", "0:Enter"},
        {"veldra", "--shot", "60,18446744073709551616"},   {"veldra", "--shot", "0"},
        {"veldra", "--scale", "smooth"},    {"veldra", "--present=70"},
        {"veldra", "--window", "960"},      {"veldra", "--window", "0x720"},
        {"veldra", "--aspect", "16:9"},
    };
    // Options and message are fresh for each case, so a reason left by an earlier refusal cannot
    // satisfy the check that the message is not empty.
    for (const auto& args : bad) {
        host::Options o;
        std::string error;
        EXPECT_FALSE(host::ParseOptions(int(args.size()), const_cast<char**>(args.data()), o, error));
        EXPECT_FALSE(error.empty());
    }
    host::Options last;
    std::string error;
    // The upper bound itself is accepted, and the limit is on the number, not on its digits: with
    // four leading zeros the shot still reads as 99999999999, which equals LastFrame.
    const char* furthest[] = {"veldra", "--keys", "99999999999:Enter", "--shot", "000099999999999"};
    ASSERT_TRUE(host::ParseOptions(5, const_cast<char**>(furthest), last, error)) << error;
    EXPECT_EQ(*last.shots.begin(), host::LastFrame);
    // A bare "--" ends the host options and is itself dropped, so even a word that is a host
    // option goes to the program.
    const char* dash[] = {"veldra", "--", "--headless"};
    host::Options o;
    ASSERT_TRUE(host::ParseOptions(3, const_cast<char**>(dash), o, error));
    EXPECT_FALSE(o.headless);
    EXPECT_EQ(o.dos_args, (std::vector<std::string>{"--headless"}));
}

// A refusal says what was wrong in one line for the terminal: values in
// quotes with what is not printable escaped (an escape sequence would act on
// the terminal) and long ones cut short; a flag given a value, an
// abbreviation of several options and an empty value in their own words.
TEST(Options, RefusalsSayWhatWasWrongAndShowValuesSafely) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::string long_value(100000, 'a');
    // A unique abbreviation is reported by its full name (--quit becomes --quit-at-end), while an
    // ambiguous one lists its candidates. Values are cut after 120 bytes and followed by their
    // full size; for "1," plus the long text only the bad item is counted, hence 100000 and not
    // 100002. The literal "5:\x9b" "31m" is in two pieces because a hex escape would otherwise
    // take the digits 31 as its own.
    const std::vector<Case> cases = {
        {{"--headless=1"}, "--headless takes no value"},
        {{"--quit=yes"}, "--quit-at-end takes no value"},
        {{"--he"}, "ambiguous option --he: --headless or --help"},
        {{"--w", "x.wav"}, "ambiguous option --w: --wav or --window"},
        {{"--trace", ""}, "--trace needs a value (FILE), not an empty one"},
        {{"--data="}, "--data needs a value (DIR), not an empty one"},
        {{"--shot", ""}, "--shot needs a value (F[,F...]), not an empty one"},
        {{"--out", ""}, "--out needs a value (DIR), not an empty one"},
        {{"--tr"}, "--trace needs a value"},
        {{"--bogus=\x1b[2J"}, "unknown option --bogus"},
        {{"--\x1b]0;x\a"}, "unknown option --\\x1b]0;x\\x07"},
        {{"--scale", "\x1b]0;x\a"}, "--scale takes sharp, nearest, integer, not \"\\x1b]0;x\\x07\""},
        {{"--window", "\u202e027x069\n"}, "--window takes WIDTHxHEIGHT (as 960x720), not \"\\u{202e}027x069\\n\""},
        {{"--keys", "5:\x9b" "31m"}, "bad key \"5:\\x9b31m\" in --keys (expected FRAME:KEY, as in 120:Escape)"},
        {{"--aspect", "\"\\"}, "--aspect takes 4:3, square, not \"\\\"\\\\\""},
        {{"--present", long_value}, "--present takes host-rate, dos-rate, not \"" + std::string(120, 'a') +
                                        "...\" (100000 bytes)"},
        {{"--shot", "1," + long_value}, "bad frame \"" + std::string(120, 'a') + "...\" (100000 bytes) in --shot"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> all = {"veldra"};
        all.insert(all.end(), c.args.begin(), c.args.end());
        // The pointers lead into the strings of `all`, so that vector must be complete before the
        // first one is taken; growing it afterwards could move the strings and leave argv
        // dangling.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        host::Options o;
        std::string error;
        EXPECT_FALSE(host::ParseOptions(int(argv.size()), argv.data(), o, error));
        EXPECT_EQ(error, c.error);
    }
    // Whatever an option's own check says of a value, it reaches the
    // terminal printable and short.
    const std::string hostile = "\x1b[31m\n\r\x07\x9b\xff\xc3\u202e" + long_value;
    // Walking the help table brings a newly listed option under this check without a new case
    // here. Flags are passed over because they take no value to echo.
    for (const host::OptionHelp& option : host::HostOptionHelp()) {
        if (option.value.empty()) continue;
        SCOPED_TRACE(option.name);
        std::string arg = "--" + option.name, value = hostile;
        char* argv[] = {const_cast<char*>("veldra"), arg.data(), value.data()};
        host::Options o;
        std::string error;
        // Some options may accept any text, such as a file name; those give no message to examine.
        if (host::ParseOptions(3, argv, o, error)) continue;
        EXPECT_TRUE(host::Printable(error)) << error;
        // The three bytes beyond the limit are the length of a closing "...".
        EXPECT_LE(error.size(), host::MessageLineBytes + 3);
    }
}

TEST(Options, ValuesMayFollowAnEqualsSignAndDashHAsksForHelp) {
    // Neither -h nor --version stops the parsing: what follows them is still read, down to the DOS
    // argument "11".
    const char* argv[] = {"veldra", "--keys=5:Enter", "--trace=t.txt", "-h", "--version", "11"};
    host::Options o;
    std::string error;
    ASSERT_TRUE(host::ParseOptions(6, const_cast<char**>(argv), o, error)) << error;
    ASSERT_EQ(o.keys.size(), 1u);
    EXPECT_EQ(o.keys[0].frame, 5u);
    EXPECT_EQ(o.trace_path, "t.txt");
    EXPECT_TRUE(o.help);
    EXPECT_TRUE(o.version);
    EXPECT_EQ(o.dos_args, (std::vector<std::string>{"11"}));
    // Parsing again starts afresh.
    host::Options again;
    // Only the first two arguments are passed this time, so the one key must come from this call
    // alone. Two keys, or help still set, would mean that the parser keeps state between calls.
    ASSERT_TRUE(host::ParseOptions(2, const_cast<char**>(argv), again, error)) << error;
    EXPECT_FALSE(again.help);
    EXPECT_EQ(again.keys.size(), 1u);
}

TEST(Options, TheWindowsOwnOptionsAreReadAndListedInTheHelp) {
    const char* argv[] = {"veldra", "--window=1000x750", "--scale", "integer", "--aspect=square",
                          "--present", "dos-rate", "--quit-at-end"};
    host::Options o;
    std::string error;
    ASSERT_TRUE(host::ParseOptions(8, const_cast<char**>(argv), o, error)) << error;
    EXPECT_EQ(o.window_w, 1000);
    EXPECT_EQ(o.window_h, 750);
    EXPECT_EQ(o.scale, host::ScaleMode::Integer);
    EXPECT_EQ(o.aspect, host::Aspect::Square);
    EXPECT_EQ(o.present, host::PresentRate::Dos);
    EXPECT_TRUE(o.quit_at_end);
    host::Options defaults;
    EXPECT_EQ(defaults.scale, host::ScaleMode::Sharp);
    EXPECT_EQ(defaults.present, host::PresentRate::Host);
    EXPECT_EQ(defaults.aspect, host::Aspect::Standard);
    EXPECT_FALSE(defaults.quit_at_end);
    const std::string help = host::UsageText("veldra", ".");
    // Pause and F10 are keys, not options; the help has to name them as well.
    for (const char* name : {"--window", "--scale", "--aspect", "--present", "--quit-at-end", "Pause", "F10"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

#if !defined(__EMSCRIPTEN__) && !defined(_WIN32)  // a POSIX process's loader; Windows links SDL in
TEST(Headless, ARunWithoutAWindowNeverLoadsSdl) {
    // The dynamic loader names every library it opens.
    const std::string command = "cd '" + harness::DemoDir() +
                                "' && LD_DEBUG=files ./veldra --headless --keys 100:Escape 2>&1 >/dev/null";
    // In the command, 2>&1 comes before >/dev/null, so the pipe receives standard error, where the
    // loader reports, and the program's standard output is discarded. The reverse order would
    // discard both.
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string log;
    char buffer[4096];
    // The pipe is read to its end before pclose, since a child still writing could otherwise block
    // on a full pipe or be ended by a broken one.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) log.append(buffer, n);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);  // Escape in the menu
    EXPECT_NE(log.find("libopenmpt"), std::string::npos);  // the loader did report
    EXPECT_EQ(log.find("libSDL2"), std::string::npos);
}
#endif

TEST(ExitScreen, IsColouredOnlyOnATerminalThatWantsColours) {
    EXPECT_TRUE(host::UseColour(true, nullptr, "xterm-256color"));
    EXPECT_TRUE(host::UseColour(true, "", "xterm"));  // an empty NO_COLOR does not count
    // Each refusal differs from an accepted combination in one argument, so each of the three
    // conditions is shown to be enough alone.
    EXPECT_FALSE(host::UseColour(true, "1", "xterm"));
    EXPECT_FALSE(host::UseColour(true, nullptr, "dumb"));
    EXPECT_FALSE(host::UseColour(false, nullptr, "xterm"));
}

// Binary mode keeps PNG bytes from newline translation on Windows. A file that cannot be opened
// reads as "", so callers see a failed comparison or a chunk not found.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Screenshots, GoToThePicturesFolderUnderNamesNotYetTaken) {
    namespace fs = std::filesystem;
    const std::string home = harness::TempDir();
    fs::create_directories(home + "/.config");
    fs::create_directories(home + "/Bilder");
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // PicturesDirectory reads the file.
    std::ofstream(home + "/.config/user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                    << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                    << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    std::map<std::string, std::string> env{{"HOME", home}};
    // Stands in for the process environment and, like the real getenv, gives nullptr for an unset
    // name. It captures the map by reference, so the edits below take effect at the next call.
    auto getenv = [&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
    if (const std::string known = platform::KnownPicturesFolder(); !known.empty()) {
        // The system names the folder (Windows): the desktop's settings are not asked.
        EXPECT_EQ(host::PicturesDirectory(getenv), known);
        EXPECT_TRUE(fs::is_directory(known)) << known;
    } else {
        EXPECT_EQ(host::PicturesDirectory(getenv), home + "/Bilder");
        env["XDG_PICTURES_DIR"] = home;
        EXPECT_EQ(host::PicturesDirectory(getenv), home);
        env["XDG_PICTURES_DIR"] = home + "/gone";  // a folder that is not there does not count
        EXPECT_EQ(host::PicturesDirectory(getenv), home + "/Bilder");
        env.erase("XDG_PICTURES_DIR");
        // XDG_CONFIG_HOME replaces ~/.config and does not add to it: the good user-dirs file under
        // HOME is no longer consulted, and the result falls through to the current directory.
        env["XDG_CONFIG_HOME"] = home + "/elsewhere";
        EXPECT_EQ(host::PicturesDirectory(getenv), ".");
    }

    const std::string dir = home + "/Bilder";
    std::ofstream(dir + "/veldra-002.png") << "an earlier one";
    // Claiming creates the file, so the second call finds 001 taken by the first, passes over the
    // 002 made above and gets 003.
    EXPECT_EQ(host::ClaimScreenshotName(dir, "veldra"), dir + "/veldra-001");
    EXPECT_EQ(host::ClaimScreenshotName(dir, "veldra"), dir + "/veldra-003");
    EXPECT_EQ(ReadFile(dir + "/veldra-002.png"), "an earlier one");
    // A missing folder is not created; the claim fails with an empty name.
    EXPECT_EQ(host::ClaimScreenshotName(home + "/gone", "veldra"), "");
}

// Offset of a chunk's data in a PNG file, or npos.
std::size_t Chunk(const std::string& png, const char* type) {
    // The chunks start after the 8-byte PNG signature. Each has a 4-byte length, a 4-byte type,
    // its data and a 4-byte CRC, hence the step of 12 + len. IHDR at 8 has its data at 16 and,
    // being 13 bytes long, puts the next chunk at 33.
    std::size_t pos = 8;
    while (pos + 8 <= png.size()) {
        // Lengths are big-endian. The casts to Byte keep a char of 0x80 or more from being
        // sign-extended into the higher bits.
        const std::uint32_t len = (Byte(png[pos]) << 24) | (Byte(png[pos + 1]) << 16) |
                                  (Byte(png[pos + 2]) << 8) | Byte(png[pos + 3]);
        if (png.compare(pos + 4, 4, type) == 0) return pos + 8;
        pos += 12 + len;
    }
    return std::string::npos;
}

TEST(Shots, GraphicsFramesAreIndexedWithTheDisplayedDacAndAspect) {
    pc::Frame f;
    f.width = 320;
    f.height = 200;
    f.pixels.assign(64000, 7);
    f.dac[7][0] = 63;
    f.dac[7][1] = 21;
    f.dac[7][2] = 0;
    const std::string path = harness::TempDir() + "/f.png";
    ASSERT_TRUE(host::WriteFramePng(f, path));
    const std::string png = ReadFile(path);
    const std::size_t ihdr = Chunk(png, "IHDR");
    ASSERT_NE(ihdr, std::string::npos);
    // Width and height take the first eight bytes of IHDR, so the depth is at offset 8 and the
    // colour type at 9.
    EXPECT_EQ(Byte(png[ihdr + 8]), 8);  // bit depth
    EXPECT_EQ(Byte(png[ihdr + 9]), 3);  // palette colour type
    const std::size_t plte = Chunk(png, "PLTE");
    ASSERT_NE(plte, std::string::npos);
    // Palette entries are three bytes, so colour 7 starts at 21. The 6-bit DAC values are widened
    // by repeating their top bits below: 21 gives 84 | 1 = 0x55, and 63 reaches the full 0xFF,
    // which a plain shift would leave at 0xFC.
    EXPECT_EQ(Byte(png[plte + 21]), 0xFF);  // (63 << 2) | (63 >> 4)
    EXPECT_EQ(Byte(png[plte + 22]), 0x55);  // 21 -> 0x55
    EXPECT_EQ(Byte(png[plte + 23]), 0x00);
    const std::size_t phys = Chunk(png, "pHYs");
    ASSERT_NE(phys, std::string::npos);
    EXPECT_EQ(Byte(png[phys + 3]), 5);
    EXPECT_EQ(Byte(png[phys + 7]), 6);
}

TEST(TextOutput, TheRowsInUseGoOutAsUtf8WithTheirColoursWhenAsked) {
    harness::Run([] {
        pc::SetVideoMode(0x03);
        Byte* text = pc::TextMemory();
        text[0] = 0xC9;  // ╔
        text[1] = 0x1E;  // yellow on blue
        text[2] = 'A';
        text[3] = 0x07;
        // A row is 80 cells of a character and an attribute byte, 160 bytes in all. Row 2 stays
        // blank to show that an empty row between used ones is kept.
        text[2 * 160] = 0xB0;  // row 3: ░
        pc::Halt(0);
    });
    // Blanks at the end of a row and the unused rows below the last character are dropped; the
    // blank second row remains as a bare newline.
    EXPECT_EQ(host::TextScreenOutput(false), "\u2554A\n\n\u2591\n");
    const std::string ansi = host::TextScreenOutput(true);
    // Attribute 0x1E is foreground 14 on background 1. Bright yellow becomes 93 and blue 44,
    // because ANSI numbers blue 4 where the PC has 1; the leading 0 clears earlier colours.
    EXPECT_NE(ansi.find("\x1b[0;93;44m\u2554"), std::string::npos);
    EXPECT_NE(ansi.find("\x1b[0;37;40mA"), std::string::npos);
}

}  // namespace
