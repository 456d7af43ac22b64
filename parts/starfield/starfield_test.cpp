#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/archive_layout.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "parts/starfield/starfield.h"
#include "parts/starfield/wave_band.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/harness.h"

namespace {

// ---- Frame bookkeeping -------------------------------------------------------
//
// The part paces itself by WaitRetrace alone. Its n-th wait returns just after
// retrace Enter + n has begun, so what it does after that wait is first shown
// at frame Enter + n + 1: Shown(n).
constexpr int DotWaits = 193;                  // waits 1..193
constexpr int WhiteWait = 194;                 // the white SetColor pass
constexpr int FirstWebWait = 195;              // 201 + 101 + 101 web frames
constexpr int LastWebWait = 597;
constexpr int LastWhiteoutWait = 662;          // the picture is loaded after it
constexpr int LastPictureInWait = 727;         // the shadow half is set after it
constexpr int FirstBandWait = 728;
constexpr int IntroWaits = 727;
constexpr int PartWaits = IntroWaits + 1001 + 64;

std::uint64_t Enter;  // frame of the "enter" trace line

std::uint64_t Shown(int wait) { return Enter + std::uint64_t(wait) + 1; }

// Enter is set by the program when it runs, the same on every run; a short
// run tells it before the shots are chosen.
void LearnEnter(void (*program)()) {
    harness::RunOptions options;
    options.stop_at_frame = 2;
    const harness::RunResult r = harness::Run(program, options);
    ASSERT_EQ(Enter, harness::TraceFrame(r, "enter"));
}

void Part() {
    SetUpTables();
    SetUpLongCosTable();
    Enter = pc::FrameNumber();
    pc::Trace("enter");
    RunStarfieldIntro();
    pc::Trace("return");
    pc::Trace(pc::KeyPressed() ? std::string("key ") + pc::ReadKey() : std::string("no key"));
    Palette dac;
    GetPalette(dac);
    pc::Trace(std::all_of(dac.begin(), dac.end(), [](Byte c) { return c == 0; }) ? "dac black" : "dac lit");
    pc::Halt(0);
}

std::uint64_t Span(const harness::RunResult& r) {
    return harness::TraceFrame(r, "return") - harness::TraceFrame(r, "enter");
}

bool HasTrace(const harness::RunResult& r, const std::string& event) {
    return harness::TraceFrame(r, event) != 0;
}

std::vector<Byte> ReadArchive(std::uint32_t offset, std::uint32_t length, const std::string& dir = "") {
    std::ifstream file((dir.empty() ? harness::DemoDir() : dir) + "/" + archive::FileName, std::ios::binary);
    std::vector<Byte> bytes(length, 0);
    file.seekg(offset);
    file.read(reinterpret_cast<char*>(bytes.data()), length);
    return bytes;
}

std::array<Byte, 3> Dac(const pc::Frame& f, int colour) {
    return {f.dac[colour][0], f.dac[colour][1], f.dac[colour][2]};
}

// ---- An independent replay of the flight -----------------------------------

struct StarRecord {
    Integer x, y;
    Byte z;
};
// The same three draws per star as the part makes, on a fresh machine.
void DrawStars(StarRecord (&drawn)[301]) {
    for (StarRecord& s : drawn) {
        s.x = Integer(pc::Random(320) - 160);
        s.y = Integer(pc::Random(200) - 100);
        s.z = Byte(pc::Random(255) + 1);
    }
    pc::Halt(0);
}

struct Flight {
    StarRecord stars[301];
    StarPoint at[301];

    void Step() {
        for (int i = 0; i < 301; ++i) at[i] = ProjectStar(stars[i].x, stars[i].y, stars[i].z);
        for (StarRecord& s : stars) s.z = NextStarDepth(s.z);
    }
    std::vector<Byte> Dots() const {
        std::vector<Byte> pic(PictureBytes, 0);
        for (int i = 0; i < 301; ++i)
            if (StarVisible(i, at[i])) pic[at[i].sy * 320 + at[i].sx] = Byte(255 - stars[i].z / 3);
        return pic;
    }
    std::vector<Byte> Web(const std::vector<Byte>& strip) const {
        std::vector<Byte> pic(PictureBytes, 0);
        for (int i = 0; i < 301; ++i)
            if (StarVisible(i, at[i]))
                AddLine(at[i].sx, at[i].sy, at[i + 1].sx, at[i + 1].sy, 20, pic.data());
        AddOverlayStrip(strip.data(), pic.data());
        return pic;
    }
};

// ---- The pure rules ------------------------------------------------------------

TEST(StarfieldMath, ProjectionScalesBy128OverTheDepthFromTheCentreAndTruncates) {
    struct Case {
        Integer x, y;
        Byte z;
        Integer sx, sy;
    } cases[] = {
        {0, 0, 1, 160, 100},    {0, 0, 2, 160, 100},     {0, 0, 255, 160, 100},
        {10, -5, 64, 180, 90},  {10, -5, 5, 416, -28},   {159, 99, 1, 20512, 12772},
        {-160, -100, 1, -20320, -12700},                 {7, 3, 2, 608, 292},
        {-1, -1, 3, 118, 58},   // -128 / 3 truncates to -42
        {-160, 99, 255, 80, 149},
    };
    for (const Case& c : cases) {
        const StarPoint p = ProjectStar(c.x, c.y, c.z);
        EXPECT_EQ(p.sx, c.sx) << c.x << "," << c.y << " at " << int(c.z);
        EXPECT_EQ(p.sy, c.sy) << c.x << "," << c.y << " at " << int(c.z);
    }
}

TEST(StarfieldMath, DepthStepsAndRestartsAtTwo) {
    EXPECT_EQ(NextStarDepth(255), 254);
    EXPECT_EQ(NextStarDepth(3), 2);
    EXPECT_EQ(NextStarDepth(2), 255);
    EXPECT_EQ(NextStarDepth(1), 255);
    // Steady flight shows every depth from 255 down to 2, each once a cycle.
    Byte z = 255;
    std::vector<int> seen;
    for (int i = 0; i < 254; ++i, z = NextStarDepth(z)) seen.push_back(z);
    EXPECT_EQ(seen.front(), 255);
    EXPECT_EQ(seen.back(), 2);
    EXPECT_EQ(z, 255);
}

TEST(StarfieldMath, OnlyTheFirst300StarsInsideColumns1To319AndRows31To169AreDrawn) {
    struct Case {
        int index;
        Integer sx, sy;
        bool visible;
    } cases[] = {
        {0, 160, 100, true},  {299, 160, 100, true}, {300, 160, 100, false},
        {5, 0, 100, false},   {5, 1, 100, true},     {5, 319, 100, true},
        {5, 320, 100, false}, {5, 160, 30, false},   {5, 160, 31, true},
        {5, 160, 169, true},  {5, 160, 170, false},  {5, 416, -28, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StarVisible(c.index, {c.sx, c.sy}), c.visible) << c.index << " " << c.sx << "," << c.sy;
}

TEST(StarfieldMath, TargetColoursRampInTwoHalvesAndPass63OnlyAt232To254) {
    Palette p;
    BuildStarfieldPalette(p);
    struct Sample {
        int colour;
        Byte r, g, b;
    } samples[] = {
        {0, 0, 0, 0},        {14, 0, 0, 0},       {15, 0, 0, 1},       {64, 16, 16, 21},
        {96, 36, 36, 48},    {127, 61, 61, 63},   {128, 5, 5, 8},      {200, 25, 25, 35},
        {240, 54, 54, 71},   {254, 66, 66, 71},   {255, 10, 10, 16},
    };
    for (const Sample& s : samples) {
        EXPECT_EQ(p[3 * s.colour], s.r) << s.colour;
        EXPECT_EQ(p[3 * s.colour + 1], s.g) << s.colour;
        EXPECT_EQ(p[3 * s.colour + 2], s.b) << s.colour;
    }
    // Above 63: blue of 232..254, red and green of 251..254, nothing else.
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(p[3 * i] > 63, i >= 251 && i <= 254) << i;
        EXPECT_EQ(p[3 * i + 1] > 63, i >= 251 && i <= 254) << i;
        EXPECT_EQ(p[3 * i + 2] > 63, i >= 232 && i <= 254) << i;
    }
}

TEST(StarfieldMath, OverlayAddsIntoRows50To145Modulo256) {
    std::vector<Byte> pic(PictureBytes, 20);
    std::vector<Byte> strip(OverlayStripBytes);
    for (int k = 0; k < OverlayStripBytes; ++k) strip[k] = Byte(k % 7 == 0 ? 250 : k);
    AddOverlayStrip(strip.data(), pic.data());
    for (int i = 0; i < PictureBytes; ++i) {
        const int k = i - 50 * 320;
        const Byte want = (k >= 0 && k < OverlayStripBytes) ? Byte(20 + strip[k]) : Byte(20);
        ASSERT_EQ(pic[i], want) << "byte " << i;
    }
    EXPECT_EQ(pic[50 * 320], 14);  // 20 + 250
    EXPECT_EQ(pic[49 * 320 + 319], 20);
    EXPECT_EQ(pic[146 * 320], 20);
}

// Limits worked out apart from this code from the cosine formula; phase 4 is the first
// frame, 460 the last, 1232 the turn (indices up to 1365), 0 the low turn.
TEST(WaveBandMath, LimitsMatchTheWorkedValuesAtTheFirstLastAndTurningPhases) {
    SetUpLongCosTable();
    struct Case {
        Integer phase;
        int row;
        Integer left, right;
    } cases[] = {
        {4, 0, 86, 192},      {4, 57, 148, 162},    {4, 100, 98, 106},    {4, 150, 224, 229},
        {4, 198, 150, 166},   {4, 199, 150, 164},   {460, 0, 77, 186},    {460, 57, 143, 168},
        {460, 150, 230, 239}, {460, 198, 139, 165}, {460, 199, 139, 163}, {1232, 0, 176, 210},
        {1232, 57, 77, 147},  {1232, 150, 111, 156}, {1232, 198, 211, 220}, {1232, 199, 216, 221},
        {0, 0, 98, 195},      {0, 57, 156, 159},    {0, 198, 162, 167},   {0, 199, 161, 163},
    };
    Integer left[200], right[200];
    for (const Case& c : cases) {
        ComputeBandLimits(c.phase, left, right);
        EXPECT_EQ(left[c.row], c.left) << "phase " << c.phase << " row " << c.row;
        EXPECT_EQ(right[c.row], c.right) << "phase " << c.phase << " row " << c.row;
    }
}

TEST(WaveBandMath, BandStaysWithinColumns60To260AtEveryPhase) {
    SetUpLongCosTable();
    Integer left[200], right[200];
    Integer lowest = 320, highest = -1;
    for (Integer phase = 0; phase <= 1232; phase += 2) {
        ComputeBandLimits(phase, left, right);
        for (int y = 0; y < 200; ++y) {
            ASSERT_LE(left[y], right[y]) << "phase " << phase << " row " << y;
            lowest = std::min(lowest, left[y]);
            highest = std::max(highest, right[y]);
        }
    }
    EXPECT_EQ(lowest, 60);
    EXPECT_EQ(highest, 260);
}

// ---- The part on the headless machine --------------------------------------------

TEST(StarfieldIntro, SpansExactly1792FramesAndEndsBlack) {
    const harness::RunResult r = harness::Run(Part);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(Span(r), std::uint64_t(PartWaits));
    EXPECT_EQ(PartWaits, 1792);
    EXPECT_TRUE(HasTrace(r, "no key"));
    EXPECT_TRUE(HasTrace(r, "dac black"));
}

// Every frame of the four star phases against the replayed flight, including
// the stars that fly through depths 2 and 1, lines to stars thousands of
// pixels away and the strip added on top.
TEST(StarfieldIntro, StarFramesMatchTheReplayedFlight) {
    Flight flight;
    ASSERT_EQ(harness::Run([&] { DrawStars(flight.stars); }).exit_code, 0);
    const std::vector<Byte> strip = ReadArchive(archive::OverlayStrip.offset, archive::OverlayStrip.length);
    std::vector<Byte> expected(PictureBytes, 0);
    int mismatches = 0, checked = 0;

    harness::RunOptions options;
    options.on_retrace = [&](std::uint64_t frame) {
        if (frame <= Enter) return;
        const int wait = int(frame - Enter - 1);  // the picture shows the work after this wait
        if (wait >= 1 && wait <= DotWaits) {
            flight.Step();
            expected = flight.Dots();
        } else if (wait >= FirstWebWait && wait <= LastWebWait) {
            flight.Step();
            expected = flight.Web(strip);
        } else if (wait >= LastWhiteoutWait) {
            return;  // the picture from here on
        }
        pc::Frame f;
        pc::ScanOut(f);
        ++checked;
        if (f.pixels != expected) ++mismatches;
    };
    const harness::RunResult r = harness::Run(Part, options);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(checked, LastWhiteoutWait);
    EXPECT_EQ(mismatches, 0);
}

// The DAC as shown at chosen frames: the target colours sent at once, the
// climb, the white pass, the settling, the halves, and components that
// reached 64 showing as 0 from then on.
TEST(StarfieldIntro, DacClimbsPassesThroughWhiteAndLosesComponentsThatReached64) {
    struct Sample {
        int wait;
        int colour;
        std::array<Byte, 3> rgb;
    } samples[] = {
        {0, 15, {0, 0, 1}},       {0, 64, {16, 16, 21}},    {0, 96, {36, 36, 48}},
        {0, 127, {61, 61, 63}},   {0, 128, {5, 5, 8}},      {0, 200, {25, 25, 35}},
        {0, 240, {54, 54, 7}},    {0, 254, {2, 2, 7}},      {0, 255, {10, 10, 16}},
        {1, 64, {1, 1, 1}},       {1, 15, {0, 0, 1}},       {1, 0, {0, 0, 0}},
        {64, 240, {54, 54, 0}},   {64, 254, {0, 0, 0}},     {64, 200, {25, 25, 35}},
        {128, 0, {0, 0, 0}},      {129, 0, {1, 1, 1}},      {129, 64, {17, 17, 22}},
        {193, 0, {63, 63, 63}},   {193, 240, {63, 63, 0}},  {193, 254, {0, 0, 0}},
        {WhiteWait, 254, {63, 63, 63}},                     {WhiteWait, 0, {63, 63, 63}},
        {FirstWebWait, 240, {63, 63, 0}},                   {FirstWebWait, 254, {0, 0, 0}},
        {FirstWebWait + 200, 200, {25, 25, 35}},            {FirstWebWait + 200, 240, {54, 54, 0}},
        {FirstWebWait + 200, 127, {61, 61, 63}},
        {FirstWebWait + 301, 127, {0, 0, 0}},               {FirstWebWait + 301, 200, {25, 25, 35}},
        {LastWebWait, 127, {0, 0, 0}},                      {LastWebWait, 128, {63, 63, 63}},
        {LastWebWait, 240, {63, 63, 0}},
        {LastWhiteoutWait, 0, {63, 63, 63}},                {LastWhiteoutWait, 254, {0, 0, 0}},
    };
    LearnEnter(Part);
    harness::RunOptions options;
    for (const Sample& s : samples) options.shots.insert(Shown(s.wait));
    const harness::RunResult r = harness::Run(Part, options);
    for (const Sample& s : samples) {
        const pc::Frame& f = r.frames.at(Shown(s.wait));
        EXPECT_EQ(Dac(f, s.colour), s.rgb) << "colour " << s.colour << " after wait " << s.wait;
    }
    // The white pass covers all 256 colours.
    const pc::Frame& white = r.frames.at(Shown(WhiteWait));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(Dac(white, i), (std::array<Byte, 3>{63, 63, 63})) << i;
}

// Expected DAC of the picture phase: the loaded colours, and the shadow half
// once it is set.
std::array<Byte, 768> Shadowed(const std::vector<Byte>& pal) {
    std::array<Byte, 768> out;
    for (int k = 0; k < 768; ++k) out[k] = Byte(pal[k] % 64);
    for (int i = 127; i < 256; ++i) {
        const int from = 3 * (i - 127);
        out[3 * i] = Byte(pal[from + 1] / 2 % 64);
        out[3 * i + 1] = Byte(pal[from] / 2 % 64);
        out[3 * i + 2] = Byte(pal[from + 2] / 2 % 64);
    }
    return out;
}

std::array<Byte, 768> DacBytes(const pc::Frame& f) {
    std::array<Byte, 768> out;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) out[3 * i + c] = f.dac[i][c];
    return out;
}

// The picture arrives under the white DAC and fades in; then the shadow
// half; then the band's first frame over it.
TEST(StarfieldIntro, PictureFadesInFromWhiteThenTakesItsShadowHalfAndTheFirstBand) {
    LearnEnter(Part);
    const std::vector<Byte> pal = ReadArchive(archive::StarfieldPalette.offset, archive::StarfieldPalette.length);
    const std::vector<Byte> pic = ReadArchive(archive::StarfieldPicture.offset, archive::StarfieldPicture.length);
    harness::RunOptions options;
    options.shots = {Shown(LastWhiteoutWait), Shown(LastWhiteoutWait + 1), Shown(LastPictureInWait - 1),
                     Shown(LastPictureInWait), Shown(FirstBandWait)};
    const harness::RunResult r = harness::Run(Part, options);

    const pc::Frame& loaded = r.frames.at(Shown(LastWhiteoutWait));
    EXPECT_EQ(loaded.pixels, pic);
    const pc::Frame& first_step = r.frames.at(Shown(LastWhiteoutWait + 1));
    for (int k = 0; k < 768; ++k)
        ASSERT_EQ(DacBytes(first_step)[k], std::max<int>(pal[k], 62) % 64) << "component " << k;

    const pc::Frame& faded_in = r.frames.at(Shown(LastPictureInWait - 1));
    EXPECT_EQ(faded_in.pixels, pic);
    for (int k = 0; k < 768; ++k) ASSERT_EQ(DacBytes(faded_in)[k], pal[k] % 64) << "component " << k;

    const pc::Frame& shadow = r.frames.at(Shown(LastPictureInWait));
    EXPECT_EQ(shadow.pixels, pic);
    EXPECT_EQ(DacBytes(shadow), Shadowed(pal));

    // Band frame 0, phase 4: row 0 shaded in 86..192, row 199 in 150..164.
    const pc::Frame& band = r.frames.at(Shown(FirstBandWait));
    EXPECT_EQ(DacBytes(band), Shadowed(pal));
    Integer left[200], right[200];
    ComputeBandLimits(4, left, right);
    ASSERT_EQ(left[0], 86);
    ASSERT_EQ(right[0], 192);
    ASSERT_EQ(left[199], 150);
    ASSERT_EQ(right[199], 164);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const Byte p = pic[y * 320 + x];
            const Byte want = (x >= left[y] && x <= right[y]) ? Byte(p + 127) : p;
            ASSERT_EQ(band.pixels[y * 320 + x], want) << x << "," << y;
        }
}

// A key waiting ends the band after the frame in which it is found and stays
// in the buffer; the intro itself never reads keys.
TEST(StarfieldIntro, KeyEndsTheBandAndStaysInTheBuffer) {
    LearnEnter(Part);
    // A key pressed at frame Enter + w arrives during the part's wait w; the
    // part returns after the last wait of the frame it arrived in.
    struct Case {
        int press;    // wait
        int returns;  // wait
    } cases[] = {
        {300, FirstBandWait},                                  // before the band: one frame
        {FirstBandWait + 100, FirstBandWait + 100},            // band frame 100
        {FirstBandWait + 950 + 13, FirstBandWait + 950 + 14},  // frame 950 fades: two waits
        {FirstBandWait + 950 + 14, FirstBandWait + 950 + 14},
    };
    for (const Case& c : cases) {
        harness::RunOptions options;
        options.keys = std::to_string(Enter + c.press) + ":A";
        const harness::RunResult r = harness::Run(Part, options);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(Span(r), std::uint64_t(c.returns)) << "key at " << c.press;
        EXPECT_TRUE(HasTrace(r, "key a") || HasTrace(r, "key A")) << "key at " << c.press;
        EXPECT_FALSE(HasTrace(r, "dac black")) << "key at " << c.press;
    }
}

// A short archive is no error: what arrived is used, the rest of the palette
// keeps the formula colours and the rest of the screen the last web frame.
TEST(StarfieldIntro, ShortArchiveCarriesOn) {
    LearnEnter(Part);
    const std::vector<Byte> pal = ReadArchive(archive::StarfieldPalette.offset, archive::StarfieldPalette.length);
    const std::vector<Byte> pic = ReadArchive(archive::StarfieldPicture.offset, archive::StarfieldPicture.length);
    Palette formula;
    BuildStarfieldPalette(formula);
    const std::uint32_t lengths[] = {archive::StarfieldPalette.offset + 300,
                                     archive::StarfieldPicture.offset + 32000};
    for (std::uint32_t length : lengths) {
        const std::string dir = harness::DemoCopy({archive::FileName});
        std::filesystem::resize_file(dir + "/" + archive::FileName, length);
        harness::RunOptions options;
        options.directory = dir;
        options.shots = {Shown(LastWebWait), Shown(LastPictureInWait - 1)};
        const harness::RunResult r = harness::Run(Part, options);
        EXPECT_EQ(r.exit_code, 0) << length;
        EXPECT_EQ(Span(r), std::uint64_t(PartWaits)) << length;

        const std::uint32_t pal_got = std::min<std::uint32_t>(length - archive::StarfieldPalette.offset, 768);
        const std::uint32_t pic_got =
            length > archive::StarfieldPicture.offset ? length - archive::StarfieldPicture.offset : 0;
        const pc::Frame& web = r.frames.at(Shown(LastWebWait));
        const pc::Frame& shown = r.frames.at(Shown(LastPictureInWait - 1));
        for (std::uint32_t k = 0; k < 768; ++k) {
            // Phase 6 lowers from white, so formula components above 63 stay 63.
            const int want = k < pal_got ? pal[k] % 64 : std::min<int>(formula[k], 63);
            ASSERT_EQ(DacBytes(shown)[k], want) << "component " << k << " with " << length;
        }
        for (std::uint32_t p = 0; p < std::uint32_t(PictureBytes); ++p)
            ASSERT_EQ(shown.pixels[p], p < pic_got ? pic[p] : web.pixels[p]) << "byte " << p << " with " << length;
    }
}

}  // namespace

// The wave band on a picture of its own: colour (x + y) mod 256 under the BIOS
// colours.
namespace {

void BandOnPattern() {
    SetUpTables();
    SetUpLongCosTable();
    SetGraphicsMode();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) PutPixel(Integer(x), Integer(y), Byte(x + y), Screen());
    Enter = pc::FrameNumber();
    pc::Trace("enter");
    RunWaveBand();
    pc::Trace("return");
    Palette dac;
    GetPalette(dac);
    pc::Trace(std::all_of(dac.begin(), dac.end(), [](Byte c) { return c == 0; }) ? "dac black" : "dac lit");
    pc::Halt(0);
}

TEST(WaveBand, FirstFrameShadesTheBandOnly) {
    LearnEnter(BandOnPattern);
    harness::RunOptions options;
    options.shots = {Enter + 2};  // after the first wait
    const harness::RunResult r = harness::Run(BandOnPattern, options);
    EXPECT_EQ(Span(r), 1065u);
    EXPECT_TRUE(HasTrace(r, "dac black"));
    const pc::Frame& f = r.frames.at(Enter + 2);
    auto at = [&](int x, int y) { return f.pixels[y * 320 + x]; };
    // Row 0: 86..192 shaded, 85 and 193 not.
    EXPECT_EQ(at(85, 0), 85);
    EXPECT_EQ(at(86, 0), Byte(86 + 127));
    EXPECT_EQ(at(192, 0), Byte(192 + 127));
    EXPECT_EQ(at(193, 0), 193);
    // Row 199: 150..164.
    EXPECT_EQ(at(149, 199), Byte(149 + 199));
    EXPECT_EQ(at(150, 199), Byte(150 + 199 + 127));
    EXPECT_EQ(at(164, 199), Byte(164 + 199 + 127));
    EXPECT_EQ(at(165, 199), Byte(165 + 199));
    // Colour 200 inside the band wraps to 71 (row 100 spans 98..106).
    EXPECT_EQ(at(100, 100), 71);
    EXPECT_EQ(at(97, 100), 197);
}

}  // namespace
