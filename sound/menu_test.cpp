// The sound-device menu on the headless machine: what each key script
// selects, how many frames each stage takes, and what the screen shows.
#include "sound/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/archive.h"
#include "common/archive_layout.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/gdm_fixture.h"
#include "tests/harness.h"

namespace {

constexpr Byte Ink = 70;  // every glyph of the test strip but the space
constexpr int FadeFrames = 65;
constexpr int EndAfterEnter = FadeFrames - 1;

void MenuProgram() {
    SetUpTables();
    pc::Halt(int(SoundMenu()));
}

// A directory whose archive holds a strip of solid glyphs: the menu's text
// is then exactly where the ink is at least Ink (the smoothed noise stays
// below 63).
std::string SolidStripDirectory() {
    static std::string dir;
    if (!dir.empty()) return dir;
    dir = harness::TempDir();
    std::vector<Byte> archive(archive::TotalBytes, 0);
    for (int k = 0; k < 39; ++k)
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 8; ++x) archive[archive::FontStrip.offset + y * 320 + 8 * k + x] = Ink;
    gdm_fixture::Write(dir + "/" + archive::FileName, archive);
    return dir;
}

harness::RunResult RunMenu(const std::string& keys, std::set<std::uint64_t> shots = {}) {
    harness::RunOptions options;
    options.directory = SolidStripDirectory();
    options.keys = keys;
    options.shots = std::move(shots);
    options.stop_at_frame = 2000;
    return harness::Run(MenuProgram, options);
}

struct Selection {
    const char* keys;
    int item;  // 1 = the top item
    std::uint64_t last_frame;
};

// Enter read in the retrace of frame F ends the run 65 retraces later,
// counting that one (the fade's first wait ends with it); a move before it
// holds it back by the 23 frames of the slide; a move that cannot be made
// costs no frame.
const Selection Selections[] = {
    {"80:Enter", 1, 80 + EndAfterEnter},
    {"80:Down 120:Enter", 2, 120 + EndAfterEnter},
    {"80:Down 81:Enter", 2, 80 + 23 + EndAfterEnter},
    {"80:Up 81:Enter", 1, 81 + EndAfterEnter},
    {"80:Down 110:Down 140:Up 170:Enter", 2, 170 + EndAfterEnter},
    {"80:Down 110:Down 140:Down 170:Down 200:Down 230:Down 260:Enter", 7, 260 + EndAfterEnter},
    {"80:Down 110:Down 140:Down 170:Down 200:Down 230:Down 260:Down 261:Enter", 7,
     261 + EndAfterEnter},
    {"80:2 110:Enter", 2, 110 + EndAfterEnter},
    {"80:P 110:Enter", 2, 110 + EndAfterEnter},
    {"80:p 110:Enter", 1, 110 + EndAfterEnter},
    {"80:Down 110:8 140:Enter", 1, 140 + EndAfterEnter},
    {"80:Down 110:H 140:Enter", 1, 140 + EndAfterEnter},
    {"80:Down 110:Right 140:Enter", 2, 140 + EndAfterEnter},
    {"10:Enter 100:Enter", 1, 100 + EndAfterEnter},
    // The fade-in's 65 waits end with the retraces 1..65: a key up to frame
    // 65 only ends it and is emptied away; one at 66 is the selection's.
    {"65:Enter 100:Enter", 1, 100 + EndAfterEnter},
    {"66:Enter", 1, 66 + EndAfterEnter},
    {"10:Escape 100:Down 130:Enter", 2, 130 + EndAfterEnter},
};

TEST(SoundMenu, KeysSelectTheItemAndEachStageTakesItsFrames) {
    for (const Selection& s : Selections) {
        SCOPED_TRACE(s.keys);
        const harness::RunResult r = RunMenu(s.keys);
        EXPECT_EQ(r.exit_code, s.item);
        EXPECT_EQ(r.last_frame, s.last_frame);
    }
}

TEST(SoundMenu, EscapeEndsTheProgramInTextMode) {
    const harness::RunResult r = RunMenu("80:Down 120:Escape");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(pc::InTextMode());
    EXPECT_EQ(r.last_frame, 120u);
}

TEST(SoundMenu, FadesInOneStepAFrameOrAtOnceOnAKey) {
    std::set<std::uint64_t> shots;
    for (std::uint64_t f = 1; f <= 70; ++f) shots.insert(f);
    const harness::RunResult slow = RunMenu("100:Enter", shots);
    // Entry 1 is (63, 63, 63): one step a frame, full at the fade's last frame.
    for (std::uint64_t f = 1; f <= 70; ++f) {
        const int step = int(std::min<std::uint64_t>(f - 1, 63));
        EXPECT_EQ(slow.frames.at(f).dac[1][0], step) << f;
    }
    // Entry 64 is (0, 0, 32), entry 192 its half, entry 0 (64, 64, 64) shows black.
    EXPECT_EQ(slow.frames.at(70).dac[64][2], 32);
    EXPECT_EQ(slow.frames.at(70).dac[192][2], 16);
    EXPECT_EQ(slow.frames.at(70).dac[112][2], 53);
    EXPECT_EQ(slow.frames.at(70).dac[0][0], 0);

    const harness::RunResult quick = RunMenu("10:Space 100:Enter", {10, 11, 12});
    EXPECT_LT(quick.frames.at(10).dac[1][0], 63);
    EXPECT_EQ(quick.frames.at(12).dac[1][0], 63);
    EXPECT_EQ(quick.frames.at(12).dac[64][2], 32);
}

TEST(SoundMenu, FadesOutToBlackAndLeavesTheWorkPaletteZero) {
    const harness::RunResult r = RunMenu("80:Enter", {80 + EndAfterEnter});
    const pc::Frame& last = r.frames.at(80 + EndAfterEnter);
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(last.dac[i][c], 0) << i;
    for (Byte c : WorkPalette) ASSERT_EQ(c, 0);
}

// The top lit row in column 60 (the first pixel of the bar) and how many
// lit rows follow it without a gap.
std::pair<int, int> Bar(const pc::Frame& f) {
    int top = -1, rows = 0;
    for (int y = 0; y < 200; ++y)
        if (f.pixels[y * 320 + 60] >= 128) {
            if (top < 0) top = y;
            if (y == top + rows) ++rows;
        }
    return {top, rows};
}

TEST(SoundMenu, TheBarSlidesTwentyTwoRowsInTwentyThreeFrames) {
    std::set<std::uint64_t> shots;
    for (std::uint64_t f = 70; f <= 200; ++f) shots.insert(f);
    const harness::RunResult r = RunMenu("80:Down 150:Up 190:Enter", shots);
    auto top = [&](std::uint64_t f) { return Bar(r.frames.at(f)).first; };
    for (std::uint64_t f = 70; f <= 200; ++f) EXPECT_EQ(Bar(r.frames.at(f)).second, 23) << f;
    // Read in the retrace of frame 80: the slide's 23 waits end with the
    // retraces 80..102; the first meets the shared row and changes nothing,
    // each other one moves the bar a row, seen from the next frame on.
    for (std::uint64_t f = 70; f <= 81; ++f) EXPECT_EQ(top(f), 42) << f;
    for (int j = 1; j <= 22; ++j) EXPECT_EQ(top(81 + j), 42 + j) << j;
    for (std::uint64_t f = 103; f <= 151; ++f) EXPECT_EQ(top(f), 64) << f;
    for (int j = 1; j <= 22; ++j) EXPECT_EQ(top(151 + j), 64 - j) << j;
    EXPECT_EQ(top(190), 42);

    // Lit rows are the unlit picture plus 128 over columns 60..259; the rows
    // left behind are back to their unlit values.
    const pc::Frame& before = r.frames.at(75);
    const pc::Frame& after = r.frames.at(120);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool bar = x >= 60 && x <= 259;
            int change = 0;
            if (bar && y >= 65 && y <= 86) change = 128;
            if (bar && y >= 42 && y <= 63) change = -128;
            ASSERT_EQ(after.pixels[y * 320 + x], Byte(before.pixels[y * 320 + x] + change))
                << x << "," << y;
        }
}

// The menu's picture worked out from its rule alone: the same random draws,
// three in-place passes of the four-neighbour mean less one (a row's ends
// reach into the rows beside it, nothing outside the picture counts), black
// lines, the two bands, solid glyphs and the first item's bar.
Byte Expected[200][320];

void ExpectedPicture() {
    SetUpTables();
    SetGraphicsMode();
    AllocScreenBuffer();
    archive::Read("test", archive::FontStrip.offset, {{ScreenBuffer, archive::FontStrip.length}},
                  archive::ShortRead::Fatal);
    pc::Randomize();
    for (int x = 0; x < 320; ++x)
        for (int y = 0; y < 200; ++y) Expected[y][x] = Byte(pc::Random(64));
    for (int pass = 0; pass < 3; ++pass)
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                const int up = y > 0 ? Expected[y - 1][x] : 0;
                const int down = y < 199 ? Expected[y + 1][x] : 0;
                const int left = x > 0 ? Expected[y][x - 1] : y > 0 ? Expected[y - 1][319] : 0;
                const int right = x < 319 ? Expected[y][x + 1] : y < 199 ? Expected[y + 1][0] : 0;
                const int mean = (up + down + left + right) / 4;
                Expected[y][x] = Byte(mean > 0 ? mean - 1 : 0);
            }
    for (int y : {0, 1, 198, 199})
        for (int x = 0; x < 320; ++x) Expected[y][x] = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            Expected[y][x] = Byte(Expected[y][x] + ((y >= 20 && y <= 40) ? 16 : 0) +
                                  ((x >= 20 && x <= 40 && y >= 2 && y <= 197) ? 16 : 0));
    const char* texts[] = {". GRAVIS ULTRASOUND .", ". SOUND BLASTER 16 .",
                           ". PROAUDIO SPECTRUM 16 .", ". SOUND BLASTER PRO .",
                           ". SOUND BLASTER 2 .", ". SOUND BLASTER 1 .", ". NO SOUND ."};
    for (int item = 0; item < 7; ++item) {
        const std::string text = texts[item];
        const int x0 = (320 - 8 * int(text.size())) / 2;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == ' ') continue;
            for (int r = 0; r < 20; ++r)
                for (int c = 0; c < 8; ++c)
                    if (!(text[i] == 'A' && r == 0 && c == 0))
                        Expected[42 + 22 * item + r][x0 + 8 * int(i) + c] += Ink;
        }
    }
    for (int y = 42; y <= 64; ++y)
        for (int x = 60; x <= 259; ++x)
            if (Expected[y][x] < 128) Expected[y][x] += 128;
    pc::Halt(0);
}

TEST(SoundMenu, ThePictureIsSmoothedNoiseWithBandsTextAndTheBar) {
    harness::RunOptions options;
    options.directory = SolidStripDirectory();
    harness::Run(ExpectedPicture, options);
    const harness::RunResult r = RunMenu("80:Enter", {75});
    const pc::Frame& f = r.frames.at(75);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(f.pixels[y * 320 + x], Expected[y][x]) << x << "," << y;
}

struct Placement {
    int item;
    const char* text;
    int first_column;
};

const Placement Placements[] = {
    {4, ". SOUND BLASTER PRO .", 76},
    {3, ". PROAUDIO SPECTRUM 16 .", 64},
    {7, ". NO SOUND .", 112},
};

TEST(SoundMenu, ItemTextsAreCentredInTheStripFont) {
    const harness::RunResult r = RunMenu("80:Enter", {75});
    const pc::Frame& f = r.frames.at(75);
    for (const Placement& p : Placements) {
        SCOPED_TRACE(p.text);
        const int top = 42 + 22 * (p.item - 1);
        const int n = int(std::string(p.text).size());
        for (int y = top; y < top + 20; ++y)
            for (int x = 44; x < 276; ++x) {
                const int i = (x - p.first_column) / 8;
                const bool in_text = x >= p.first_column && i < n;
                bool ink = in_text && p.text[i] != ' ';
                if (ink && p.text[i] == 'A' && x == p.first_column + 8 * i && y == top) ink = false;
                ASSERT_EQ(f.pixels[y * 320 + x] >= Ink, ink) << x << "," << y;
            }
    }
}

}  // namespace
