/*
 * Feeds arbitrary bytes to the demo's readers of files, options and fonts, and aborts when one of
 * them breaks a rule. A target pairs a function that runs one input with a function that makes its
 * starting inputs, and the table at the end gives each pair its name. The driver, module, archive
 * and pictures targets write the input as a data file into a directory shared by the whole
 * process, then run a piece of the demo on the headless machine up to a stop frame. The options
 * and font targets hand the bytes straight to the parsers. Since file names and some state are
 * shared between runs, runs in one process must follow one another and not overlap.
 */
#include "tests/fuzz/targets.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/archive.h"
#include "common/archive_layout.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "host/core.h"
#include "host/echo.h"
#include "host/host.h"
#include "host/options.h"
#include "parts/closing/closing.h"
#include "parts/credits/credits.h"
#include "parts/object3d/object3d.h"
#include "parts/ripple/ripple.h"
#include "parts/rotozoom/rotozoomer.h"
#include "parts/starfield/starfield.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "sound/menu.h"
#include "sound/music.h"
#include "soundkit/mse.h"
#include "tests/gdm_fixture.h"
#include "util/platform.h"
#include "util/wav.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

// A rule the code under test broke: a finding.
[[noreturn]] void Broken(const std::string& what) {
    // Aborting, unlike throwing, cannot be caught by a handler in the code under test.
    std::fprintf(stderr, "fuzz: %s\n", what.c_str());
    std::abort();
}

// A file that cannot be opened gives empty bytes, not an error.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    // Truncating matters because the same names are written again for each input; a short input
    // must not keep the tail of a longer one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void WriteFile(const std::string& path, const Bytes& bytes) { WriteFile(path, bytes.data(), bytes.size()); }

std::string DemoDir() { return VELDRA_DEMO_DIR; }

// The data directory the inputs are written into: one for the process,
// removed at its end.
struct WorkDirectory {
    std::string path = platform::MakeTempDirectory("veldra-fuzz");
    WorkDirectory() {
        if (path.empty()) Broken("no temporary directory");
    }
    // Runs at a normal exit only. After an abort the directory stays, with the files of the
    // failing input in it.
    ~WorkDirectory() {
        // With an error code a failed removal is passed over; an exception leaving a destructor
        // would end the process.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

const std::string& WorkDir() {
    static const WorkDirectory dir;
    return dir.path;
}

struct Run {
    // The first entry stands for the program itself, so words added by a target come after it as
    // arguments.
    std::vector<std::string> command_line{"C:\\VELDRA.EXE"};
    std::uint64_t stop_at_frame = 0;
    std::string wav_path;
    std::set<std::uint64_t> shots;
    std::function<void(const std::int16_t*, int, int, int)> on_audio;
};

// Runs `program` on the headless machine with WorkDir() as its data
// directory until it ends or reaches the stop frame.
int RunProgram(const std::function<void()>& program, const Run& run) {
    host::Options options;
    options.headless = true;
    options.wav_path = run.wav_path;
    options.shots = run.shots;
    pc::MachineConfig config;
    config.command_line = run.command_line;
    config.directory = WorkDir();
    host::Capture capture;
    capture.stop_at_frame = run.stop_at_frame;
    capture.on_audio = run.on_audio;
    return host::RunHeadless(program, options, config, &capture);
}

// ---- driver ---------------------------------------------------------------

constexpr int SlowestCardRate = 2000;
// The bounds are checked twice: on the rates computed from a decoded card, and on the rate the
// host's audio really runs at.
constexpr int FastestCardRate = 48000;

// A short input leaves zeros in the rest of the image, and bytes past the image's 80 are ignored.
// A refused card is a good outcome; only an accepted one has to keep its rates in range.
void CheckCardRates(const std::uint8_t* data, std::size_t size) {
    mse::DriverImage image{};
    std::memcpy(image.data(), data, std::min(size, image.size()));
    mse::Card card;
    if (!mse::Decode(image, card)) return;
    // 11, 22 and 45 are the rates the kit is documented for; 0 and 255 are the ends of what its
    // kHz byte can hold. Zero voices is what OpenSoundDevice passes, before the module's channels
    // are known.
    for (int khz : {11, 22, 45, 0, 255})
        for (int voices = 0; voices <= 32; ++voices) {
            const int rate = mse::CardRate(card, khz * 1000, voices);
            if (rate < SlowestCardRate || rate > card.highest_rate || rate > FastestCardRate)
                Broken("a decoded card makes " + std::to_string(rate) + " Hz");
            util::WavWriter wav;
            // The null device takes the output, so this tests only whether the writer accepts the
            // rate and channel count.
            if (!wav.Open(platform::NullDevice, rate, card.channels)) Broken("no WAV for a card's rate: " + wav.Error());
        }
}

int RunDriver(const std::uint8_t* data, std::size_t size) {
    CheckCardRates(data, size);
    WriteFile(WorkDir() + "/GUS.MSE", data, size);
    WriteFile(WorkDir() + "/VELDRA.GDM", gdm_fixture::Module(4));
    Run run;
    // The last byte picks the rate word.
    const char* const words[] = {"", "22", "11"};
    // A last byte of 5 gives 5 % 3 = 2, the word 11. A whole driver file of 80 bytes ends in a
    // reserved zero and so picks the empty word.
    run.command_line.push_back(words[size ? data[size - 1] % 3 : 0]);
    run.stop_at_frame = 20;
    run.wav_path = platform::NullDevice;
    run.on_audio = [](const std::int16_t*, int, int channels, int rate) {
        if (rate < SlowestCardRate || rate > FastestCardRate || (channels != 1 && channels != 2))
            Broken("the card plays " + std::to_string(channels) + " channels at " + std::to_string(rate) + " Hz");
    };
    RunProgram([] {
        // The choice matches the file name written above, not the card inside it: the input may
        // describe any card, and the demo still opens it as GUS.MSE.
        SoundChoice = SoundDevice::GravisUltraSound;
        StartMusic(1);
        for (int i = 0; i < 3; ++i) WaitRetrace();
        StopMusic();
        pc::Halt(0);
    }, run);
    return 0;
}

std::vector<Bytes> DriverSeeds(const std::string& demo_dir) {
    std::vector<Bytes> seeds;
    for (const char* file : {"GUS.MSE", "SB16.MSE", "PAS.MSE", "SBPRO.MSE", "SB2X.MSE", "SB1X.MSE"})
        seeds.push_back(ReadFile(demo_dir + "/" + file));
    return seeds;
}

// ---- module ---------------------------------------------------------------

int RunModule(const std::uint8_t* data, std::size_t size) {
    // The driver is a good one and is read once, so that whatever goes wrong comes from the
    // module.
    static const Bytes driver = ReadFile(DemoDir() + "/GUS.MSE");
    WriteFile(WorkDir() + "/GUS.MSE", driver);
    WriteFile(WorkDir() + "/VELDRA.GDM", data, size);
    Run run;
    run.stop_at_frame = 40;
    RunProgram([] {
        SoundChoice = SoundDevice::GravisUltraSound;
        StartMusic(1);
        // The table in the module header has 32 bytes, one for each channel: 32 is still allowed,
        // 33 is not.
        if (ChannelCount > 32) Broken("more channels than the pan table holds");
        for (int i = 0; i < 10; ++i) WaitRetrace();
        StopMusic();
        pc::Halt(0);
    }, run);
    return 0;
}

std::vector<Bytes> ModuleSeeds(const std::string& demo_dir) {
    return {ReadFile(demo_dir + "/VELDRA.GDM"), gdm_fixture::Module(0), gdm_fixture::Module(4),
            gdm_fixture::Module(32)};
}

// ---- archive --------------------------------------------------------------

// The ranges a part reads, in two targets: the tables whose values steer
// the code (the 3D object's vertices and faces, the font strip, the exit
// screen) and the pictures and palettes, whose values are only shown; a
// picture's part runs long before it reads, so it gets a target of its own.
constexpr archive::Range TableRanges[] = {archive::ObjectVertices, archive::ObjectFaces,
                                          archive::FontStrip, archive::ExitScreen};
// The first input byte is an index into these arrays, so adding or moving an entry changes which
// range a kept finding is aimed at.
constexpr archive::Range PictureRanges[] = {
    archive::ClosingPalette1, archive::ClosingPicture1,  archive::RotozoomPicture,
    archive::StarfieldPalette, archive::StarfieldPicture, archive::ClosingPalette2,
    archive::ClosingPicture2, archive::RipplePalette,    archive::RipplePicture,
    archive::OverlayStrip,
};

// The part that reads a range and how many frames it needs to have read and
// used it; `variant` picks between two readers of one range.
struct Reader {
    void (*part)();
    std::uint64_t frames;
};

void ExitScreen() {
    SetTextMode();
    archive::Read("ShowExitScreen", archive::ExitScreen.offset,
                  {{pc::TextMemory(), archive::ExitScreen.length}}, archive::ShortRead::CarryOn);
    pc::GotoXY(1, archive::ExitScreenRows);
    for (int i = 0; i < 3; ++i) WaitRetrace();
    pc::Halt(0);
}

// Ranges are told apart by their offset alone. The frame counts differ within one part because its
// data is read at different times: the starfield intro needs 20 frames for the overlay strip but
// 680 for its picture.
Reader ReaderOf(const archive::Range& r, int variant) {
    using namespace archive;
    const auto is = [&r](const Range& other) { return r.offset == other.offset; };
    if (is(ClosingPalette1) || is(ClosingPicture1)) return {RunClosingPicture, 20};
    if (is(ClosingPalette2) || is(ClosingPicture2)) return {RunClosingPicture, 170};
    if (is(RotozoomPicture)) return {RunRotozoomPhase, 20};
    if (is(StarfieldPalette) || is(StarfieldPicture)) return {RunStarfieldIntro, 680};
    if (is(OverlayStrip)) return {RunStarfieldIntro, 20};
    if (is(RipplePalette) || is(RipplePicture)) return {RunRipplePicture, 20};
    if (is(ObjectVertices) || is(ObjectFaces)) return {RunObjectPart, 40};
    if (is(FontStrip)) return variant ? Reader{RunCredits, 60} : Reader{[] { SoundMenu(); }, 10};
    // What no line above names is taken for the exit screen, so a range added to the arrays needs
    // a line of its own here.
    return {ExitScreen, 0};
}

// The first byte picks a range of `ranges` (and a reader of it); the rest
// is its content. A short content is a short file: it ends there.
template <std::size_t N>
int RunRange(const archive::Range (&ranges)[N], const std::uint8_t* data, std::size_t size) {
    // Kept in memory for all later runs; each run changes a copy.
    static const Bytes base = ReadFile(DemoDir() + "/" + archive::FileName);
    if (size == 0) return 0;
    const archive::Range range = ranges[data[0] % N];
    // With the four table ranges a first byte of 6 gives range 6 % 4 = 2, the font strip, and
    // variant 6 / 4 = 1, the credits.
    const int variant = (data[0] / N) % 2;
    const std::size_t given = size - 1;
    Bytes file = base;
    // Gives the file its full size even if the base was missing or short, so the copy below stays
    // inside it.
    file.resize(archive::TotalBytes);
    // Content longer than the range is cut off, so it cannot spill into the next one.
    std::memcpy(file.data() + range.offset, data + 1, std::min<std::size_t>(given, range.length));
    // The cut removes everything behind the range as well, so the part meets the end of the file
    // in the middle of its read.
    if (given < range.length) file.resize(range.offset + given);
    WriteFile(WorkDir() + "/" + archive::FileName, file);

    // Static so that the lambda below can use it without a capture. It is assigned on a line of
    // its own because an initialiser would run for the first input only.
    static Reader reader;
    reader = ReaderOf(range, variant);
    Run run;
    run.stop_at_frame = reader.frames;
    run.shots = {2};  // the picture (or the text screen) as the screen shows it
    RunProgram([] {
        // The part is started alone here, so the tables are set up first.
        SetUpTables();
        SetUpLongCosTable();
        reader.part();
        pc::Halt(0);
    }, run);
    const std::string plain = host::TextScreenOutput(false), ansi = host::TextScreenOutput(true);
    // Colouring can only add bytes to the same text; equal lengths are fine.
    if (ansi.size() < plain.size()) Broken("the coloured text screen is shorter than the plain one");
    return 0;
}

// A seed for each range (and each reader) with the generated content.
template <std::size_t N>
std::vector<Bytes> RangeSeeds(const archive::Range (&ranges)[N], const std::string& demo_dir) {
    const Bytes archive = ReadFile(demo_dir + "/" + archive::FileName);
    std::vector<Bytes> seeds;
    const auto add = [&](std::size_t index, int variant, std::size_t length) {
        const archive::Range& r = ranges[index];
        // The reverse of how RunRange takes the byte apart: index 2 with variant 1 of four ranges
        // becomes 2 + 1 * 4 = 6.
        Bytes seed = {std::uint8_t(index + std::size_t(variant) * N)};
        seed.insert(seed.end(), archive.begin() + r.offset,
                    archive.begin() + r.offset + std::min<std::size_t>(length, r.length));
        seeds.push_back(std::move(seed));
    };
    for (std::size_t i = 0; i < N; ++i) {
        add(i, 0, ranges[i].length);
        if (ranges[i].offset == archive::FontStrip.offset) add(i, 1, ranges[i].length);  // the credits' reading
    }
    add(0, 0, 123);  // a short read
    return seeds;
}

int RunTables(const std::uint8_t* data, std::size_t size) { return RunRange(TableRanges, data, size); }
int RunPictures(const std::uint8_t* data, std::size_t size) { return RunRange(PictureRanges, data, size); }
std::vector<Bytes> TableSeeds(const std::string& demo_dir) { return RangeSeeds(TableRanges, demo_dir); }
std::vector<Bytes> PictureSeeds(const std::string& demo_dir) { return RangeSeeds(PictureRanges, demo_dir); }

// ---- options --------------------------------------------------------------

void CheckFrame(std::uint64_t frame, const char* what) {
    // Both limits are themselves valid frames.
    if (frame < host::FirstFrame || frame > host::LastFrame)
        Broken(std::string(what) + " frame " + std::to_string(frame) + " accepted");
}

void CheckKeys(const std::vector<host::ScriptedKey>& keys) {
    for (const host::ScriptedKey& k : keys) {
        CheckFrame(k.frame, "--keys");
        if (k.press.empty() || k.release.empty()) Broken("a key without bytes");
    }
}

// Tries the input twice, split up as a command line and whole as a key script. Refusing it is
// fine, but a refused command line must come with a reason that is one short, printable line.
int RunOptions(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Arguments end at a zero byte, as in a process's command line, so an
    // argument may hold any other byte (a line end, an escape sequence).
    std::vector<std::string> args = {"veldra"};
    std::size_t start = 0;
    // The test is <= so that empty input, or input ending in a zero byte, still gives a last,
    // empty argument. The limit of 64 includes the program name.
    while (start <= text.size() && args.size() < 64) {
        // When no zero byte is left, find returns its largest value and the minimum turns that
        // into the end of the text.
        const std::size_t end = std::min(text.find('\0', start), text.size());
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    // The pointers lead into the strings, so `args` must be complete before this loop; a later
    // push_back could move them.
    for (auto& a : args) argv.push_back(a.data());
    // Ends the array with a null as main's argv does; the count passed on leaves it out.
    argv.push_back(nullptr);
    host::Options options;
    std::string error;
    if (host::ParseOptions(int(args.size()), argv.data(), options, error)) {
        CheckKeys(options.keys);
        for (std::uint64_t shot : options.shots) CheckFrame(shot, "--shot");
        host::Frontend frontend;
        const host::Core core(options, frontend);  // builds the key script
    } else if (error.empty() || error.find('\n') != std::string::npos) {
        Broken("a refused option without a one-line reason");
    } else if (!host::Printable(error) || error.size() > host::MessageLineBytes + 3) {
        // The reason goes to a terminal: nothing in it may act there.
        Broken("a refusal that would reach the terminal unescaped or unshortened: " + error);
    }
    std::vector<host::ScriptedKey> keys;
    if (host::ParseKeys(text, keys, error)) CheckKeys(keys);
    return 0;
}

// Arguments, each ended by a zero byte.
Bytes Arguments(const std::vector<std::string>& args) {
    // RunOptions splits this again and finds one empty argument more, after the last zero byte:
    // "--" and "22" come back as "--", "22" and "".
    Bytes bytes;
    for (const std::string& a : args) {
        bytes.insert(bytes.end(), a.begin(), a.end());
        bytes.push_back(0);
    }
    return bytes;
}

// The literal with \x9b is written in two pieces because a hex escape takes in every hex digit
// after it and would swallow the 2.
std::vector<Bytes> OptionSeeds(const std::string&) {
    return {Arguments({"--headless", "--keys", "70:Enter 100:Down 5:A 9:z 12:Plus", "--shot", "60,2200", "--out",
                       "/tmp"}),
            Arguments({"--keys=5:Escape", "--trace=t.txt", "-h", "--version"}),
            Arguments({"--", "--headless", "22"}),
            Arguments({"--shot", "1,99999999999", "--wav", "x.wav", "--no-ems", "--data", ".", "11"}),
            Arguments({"--fullscreen", "--keys", "7:Space 8:Left 9:Right 10:Up 11:Minus 12:0", "dudo"}),
            // Values that must not reach a terminal as they are.
            Arguments({"--scale", "\x1b]0;x\a", "--window", "\n\r\x9b" "2J"}),
            Arguments({"--headless=1", "--v", "--present", std::string(300, 'a') + "\xff\xe2\x80\xae"})};
}

// ---- font -----------------------------------------------------------------

int RunFont(const std::uint8_t* data, std::size_t size) {
    std::vector<Byte> glyphs;
    std::string why;
    if (pc::DecodeTextFont(data, size, glyphs, why)) {
        // An accepted font must come out as 256 glyphs of 16 bytes, 4096 in all, even when the
        // file held 512.
        if (glyphs.size() != 256 * 16) Broken("a font of " + std::to_string(glyphs.size()) + " glyph bytes");
    } else if (why.empty()) {
        Broken("a refused font without a reason");
    }
    return 0;
}

}  // namespace

Bytes Gzip(const Bytes& plain) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    // The bound is asked for after the set-up, which it depends on, and leaves room for all the
    // output in a single call.
    Bytes out(deflateBound(&z, uLong(plain.size())) + 32);
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = uInt(plain.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // avail_out now counts the bytes left unused, so the rest is the compressed size.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

namespace {

// PSF1 fonts of our own: a checkerboard of dots, 256 or 512 glyphs.
std::vector<Bytes> FontSeeds(const std::string&) {
    std::vector<Bytes> seeds;
    for (const int glyph_count : {256, 512}) {
        // The third header byte has its lowest bit set for 512 glyphs and the fourth is the glyph
        // height, so the two fonts are 4 + 4096 and 4 + 8192 bytes long. Each is given plain and
        // gzipped, to reach both ways of decoding.
        Bytes font = {0x36, 0x04, std::uint8_t(glyph_count == 512 ? 1 : 0), 16};
        for (int i = 0; i < glyph_count * 16; ++i) font.push_back(std::uint8_t(i % 2 ? 0xAA : 0x55));
        seeds.push_back(font);
        seeds.push_back(Gzip(font));
    }
    return seeds;
}

}  // namespace

// A name is also the folder in which the fuzz test looks for a target's kept findings, so the two
// have to be renamed together.
const Target Targets[6] = {
    {"driver", RunDriver, DriverSeeds},     {"module", RunModule, ModuleSeeds},
    {"archive", RunTables, TableSeeds},     {"pictures", RunPictures, PictureSeeds},
    {"options", RunOptions, OptionSeeds},   {"font", RunFont, FontSeeds},
};

// Null when no target has that name; the match is exact.
const Target* FindTarget(const std::string& name) {
    for (const Target& t : Targets)
        if (name == t.name) return &t;
    return nullptr;
}

}  // namespace fuzz
