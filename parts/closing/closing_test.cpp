#include "parts/closing/closing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <vector>

#include "common/archive_layout.h"
#include "gfx/draw.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/harness.h"

namespace {

constexpr int FirstPaletteFrames = 1;
constexpr int ClosingFrames = 152;
constexpr int SpanFrames = FirstPaletteFrames + ClosingFrames + 3 * FadeSteps;  // 348

TEST(ClosingHoles, MaskHoldsFiveRoundHolesOf10585Pixels) {
    FillBlobSin();
    int count = 0;
    for (int x = 0; x < HoleWindowSize; ++x)
        for (int y = 0; y < HoleWindowSize; ++y) count += InHole(x, y);
    EXPECT_EQ(count, 10585);
    const int pips[][2] = {{25, 25}, {125, 25}, {75, 75}, {25, 125}, {125, 125}};
    for (const auto& p : pips) EXPECT_TRUE(InHole(p[0], p[1])) << p[0] << "," << p[1];
    const int gaps[][2] = {{0, 0}, {75, 25}, {25, 75}, {50, 50}, {149, 149}, {75, 125}};
    for (const auto& p : gaps) EXPECT_FALSE(InHole(p[0], p[1])) << p[0] << "," << p[1];
}

// Our own model of the part, from its stated rules.
int Round(double v) { return int(std::lround(v)); }
int Sin100(int a) { return Round(100.0 * std::sin(a * std::numbers::pi / 180.0)); }
int Cos100(int a) { return Round(100.0 * std::cos(a * std::numbers::pi / 180.0)); }
int Blob(int i) { return Round(100.0 * std::sin(2.0 * std::numbers::pi * i / 100.0)); }

// A of loop frame k = 1..152: 310, 312, ..., 360, then 0, 2, ..., 250.
int AngleOf(int k) { return k <= 26 ? 310 + 2 * (k - 1) : 2 * (k - 27); }
// Amp used by loop frame k: 0 in the first, then from the previous frame's A.
int AmpOf(int k) { return k == 1 ? 0 : (Cos100(AngleOf(k - 1)) + 100) >> 3; }
int LowerLevel(int a) { return Sin100(a) / 5 + 30; }
int UpperLevel(int a) { return 63 - a / 6; }

TEST(ClosingModel, TheAngleStepsFrom310PastTheTurnTo250AndSetsTheFirstLevels) {
    EXPECT_EQ(LowerLevel(AngleOf(1)), 15);
    EXPECT_EQ(UpperLevel(AngleOf(1)), 12);
    EXPECT_EQ(Sin100(310) / 2 + 60, 22);
    EXPECT_EQ(Cos100(310) / 8 + 35, 43);
    EXPECT_EQ(AmpOf(2), 20);
    EXPECT_EQ(AngleOf(26), 360);
    EXPECT_EQ(AngleOf(27), 0);
    EXPECT_EQ(UpperLevel(360), 3);
    EXPECT_EQ(UpperLevel(0), 63);
    EXPECT_EQ(AngleOf(ClosingFrames), 250);
}

// Source points of every hole pixel over the whole part stay in the picture
// and its zeroed padding.
TEST(ClosingModel, HoleSourcesStayInThePaddedPicture) {
    long min_offset = 1L << 30, max_offset = -1;
    for (int k = 1; k <= ClosingFrames; ++k) {
        const int a = AngleOf(k), amp = AmpOf(k);
        const int cx = Sin100(a) / 2 + 60, cy = Cos100(a) / 8 + 35;
        for (int x = 0; x < HoleWindowSize; ++x) {
            const double t = 2.0 * std::numbers::pi * x / 150.0;
            const int sx = cx + x + Round(amp * std::cos(t));
            const int sy = cy + Round(amp * std::sin(t));
            for (int y = 0; y < HoleWindowSize; ++y) {
                if (Blob(x) * Blob(y) <= 760) continue;
                const long offset = 320L * (sy + y - 1) + sx;
                min_offset = std::min(min_offset, offset);
                max_offset = std::max(max_offset, offset);
            }
        }
    }
    EXPECT_GE(min_offset, 0);
    EXPECT_LT(max_offset, long(PictureBytes + pc::PicturePadding));
}

struct ClosingData {
    std::vector<Byte> palette;        // the first picture's, upper half rotated
    std::vector<Byte> first, second;  // padded with zeros
};

ClosingData ReadClosingData() {
    ClosingData d;
    d.palette.resize(768);
    d.first.assign(PictureBytes + pc::PicturePadding, 0);
    d.second.assign(PictureBytes, 0);
    std::ifstream in(harness::DemoDir() + "/veldra.dat", std::ios::binary);
    in.read(reinterpret_cast<char*>(d.palette.data()), 768);
    in.read(reinterpret_cast<char*>(d.first.data()), PictureBytes);
    in.seekg(archive::ClosingPicture2.offset);
    in.read(reinterpret_cast<char*>(d.second.data()), PictureBytes);
    EXPECT_TRUE(in.good());
    for (int i = 128; i < 256; ++i) {
        const int lower = 3 * (i - 128);
        d.palette[3 * i] = d.palette[lower + 2];
        d.palette[3 * i + 1] = d.palette[lower];
        d.palette[3 * i + 2] = d.palette[lower + 1];
    }
    return d;
}

// The frame composed with loop frame k.
std::vector<Byte> Composed(const ClosingData& d, int k) {
    std::vector<Byte> w(d.first.begin(), d.first.begin() + PictureBytes);
    const int a = AngleOf(k), amp = AmpOf(k);
    const int cx = Sin100(a) / 2 + 60, cy = Cos100(a) / 8 + 35;
    for (int x = 0; x < HoleWindowSize; ++x) {
        const double t = 2.0 * std::numbers::pi * x / 150.0;
        const int dx = Round(amp * std::cos(t)), dy = Round(amp * std::sin(t));
        for (int y = 0; y < HoleWindowSize; ++y) {
            if (Blob(x) * Blob(y) <= 760) continue;
            const int X = cx + x, Y = cy + y;
            w[Y * 320 + X] = Byte(d.first[320 * (Y + dy - 1) + X + dx] + 128);
        }
    }
    return w;
}

// A run of the part: the pictures by display frame after its entry, and
// whether it left text mode.
struct ClosingRun {
    harness::RunResult result;
    std::map<int, pc::Frame> shots;
    bool ended_in_text_mode = false;
};

ClosingRun RunClosing() {
    ClosingRun run;
    std::uint64_t entry = ~std::uint64_t(0) >> 1;
    harness::RunOptions options;
    options.on_retrace = [&](std::uint64_t frame) {
        if (frame > entry && pc::InTextMode() == false) pc::ScanOut(run.shots[int(frame - entry)]);
    };
    run.result = harness::Run(
        [&] {
            SetUpTables();
            entry = pc::FrameNumber();
            pc::Trace("enter closing");
            RunClosingPicture();
            pc::Trace("return closing");
            run.ended_in_text_mode = pc::InTextMode();
            pc::Halt(0);
        },
        options);
    return run;
}

int DacWrong(const pc::Frame& frame, const std::vector<Byte>& want) {
    int wrong = 0;
    for (int k = 0; k < 768; ++k)
        if (frame.dac[k / 3][k % 3] != want[k] % 64) ++wrong;
    return wrong;
}

std::vector<Byte> LoopPalette(const ClosingData& d, int k) {
    std::vector<Byte> p(768);
    const int lower = LowerLevel(AngleOf(k)), upper = UpperLevel(AngleOf(k));
    for (int j = 0; j < 768; ++j) p[j] = Byte((d.palette[j] * (j < 384 ? lower : upper)) >> 6);
    return p;
}

TEST(ClosingRun, Spans348FramesAndEndsInTextMode) {
    const ClosingRun run = RunClosing();
    const std::uint64_t enter = harness::TraceFrame(run.result, "enter closing");
    const std::uint64_t leave = harness::TraceFrame(run.result, "return closing");
    EXPECT_EQ(leave - enter, std::uint64_t(SpanFrames));
    EXPECT_TRUE(run.ended_in_text_mode);
    EXPECT_EQ(run.result.exit_code, 0);
}

// Loop frame k's palette is on screen at display frame k + 2 after entry,
// with the picture composed in frame k - 1 (the first frame shows black).
// The last frame's palette comes with the second picture, which replaces the
// screen at once, so the last two compositions are never seen.
TEST(ClosingRun, EveryLoopFrameShowsItsLevelsAndThePreviousComposition) {
    const ClosingData d = ReadClosingData();
    const ClosingRun run = RunClosing();
    {
        const pc::Frame& first = run.shots.at(2);  // the rotated palette, screen cleared
        EXPECT_EQ(DacWrong(first, d.palette), 0);
        EXPECT_EQ(std::count(first.pixels.begin(), first.pixels.end(), 0), PictureBytes);
    }
    for (int k = 1; k <= ClosingFrames; ++k) {
        SCOPED_TRACE(k);
        ASSERT_TRUE(run.shots.count(k + 2));
        const pc::Frame& frame = run.shots.at(k + 2);
        EXPECT_EQ(DacWrong(frame, LoopPalette(d, k)), 0);
        const std::vector<Byte> want =
            k == 1                ? std::vector<Byte>(PictureBytes, 0)
            : k == ClosingFrames ? std::vector<Byte>(d.second.begin(), d.second.end())
                                 : Composed(d, k - 1);
        int wrong = 0;
        for (int j = 0; j < PictureBytes; ++j) wrong += frame.pixels[j] != want[j];
        ASSERT_EQ(wrong, 0);
    }
    // Frame 1: lower half at 15/64, upper at 12/64.
    const pc::Frame& f1 = run.shots.at(3);
    EXPECT_EQ(f1.dac[5][0], (d.palette[15] * 15) >> 6);
    EXPECT_EQ(f1.dac[133][0], (d.palette[3 * 133] * 12) >> 6);
}

// The second frame's holes are displaced by Amp = 20: a window column x is
// shifted by (round(20 cos), round(20 sin)) of 2 pi x / 150.
TEST(ClosingRun, SecondFrameSwaysByAmpTwenty) {
    const ClosingData d = ReadClosingData();
    const ClosingRun run = RunClosing();
    const pc::Frame& frame = run.shots.at(5);  // composed in loop frame 2
    const int cx = Sin100(312) / 2 + 60, cy = Cos100(312) / 8 + 35;
    const int x = 25, y = 125;             // a pip of the window, column 25
    const int dx = Round(20 * std::cos(2.0 * std::numbers::pi * 25 / 150.0));
    const int dy = Round(20 * std::sin(2.0 * std::numbers::pi * 25 / 150.0));
    EXPECT_EQ(dx, 10);
    EXPECT_EQ(dy, 17);
    const int X = cx + x, Y = cy + y;
    EXPECT_EQ(frame.pixels[Y * 320 + X], Byte(d.first[320 * (Y + dy - 1) + X + dx] + 128));
}

// Three fades of 65 palettes, one a display frame, over the second picture.
TEST(ClosingRun, EndsInThreeFadesOfSixtyFiveStepsOverTheSecondPicture) {
    const ClosingData d = ReadClosingData();
    const ClosingRun run = RunClosing();
    const std::vector<Byte> last = LoopPalette(d, ClosingFrames);
    const int first_step = ClosingFrames + 3;  // display frame of the first step
    // The last step of the third fade is sent at the final retrace, just
    // before the switch to text mode, so it never reaches the screen.
    for (int step = 0; step < 3 * FadeSteps - 1; ++step) {
        SCOPED_TRACE(step);
        const int fade = step / FadeSteps, level = 64 - step % FadeSteps;
        ASSERT_TRUE(run.shots.count(first_step + step));
        const pc::Frame& frame = run.shots.at(first_step + step);
        std::vector<Byte> want(768);
        for (int j = 0; j < 768; ++j) {
            const int white_or_black = j < 384 ? 0 : 63;
            if (fade == 0)
                want[j] = Byte(white_or_black + (last[j] - white_or_black) * level / 64);
            else if (fade == 1)
                want[j] = Byte(j < 384 ? (63 * level) >> 6 : 63);
            else
                want[j] = Byte((63 * level) >> 6);
        }
        EXPECT_EQ(DacWrong(frame, want), 0);
        int wrong = 0;
        for (int j = 0; j < PictureBytes; ++j) wrong += frame.pixels[j] != d.second[j];
        EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
