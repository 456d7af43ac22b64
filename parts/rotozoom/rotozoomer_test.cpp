// The whole part on the headless machine, over an archive of the test's own
// whose rotozoomer picture is known byte for byte.
//
// Frames are counted from the part's entry (r = display frame - entry frame).
// Gradient drawing k (0..1080) is on screen at r = 2 + k with the palette of
// its frame; the last drawing (1081) is overwritten before it is shown, since
// the rotozoomer sets its mode and copies the raw picture in the same frame,
// which is on screen at r = 1083. Rotozoomer drawing k (0..881) is on screen
// at r = 1084 + k.
#include "parts/rotozoom/gradient.h"
#include "parts/rotozoom/rotozoomer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "common/archive_layout.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/harness.h"

namespace {

constexpr int PartFrames = 1964;
constexpr int GradientDrawings = 1081;  // the ones that are shown
constexpr int RawPictureFrame = 1083;
constexpr int FirstZoomFrame = 1084;
constexpr int ZoomDrawings = 882;
constexpr int LastFrame = PartFrames + 1;  // the picture left behind
constexpr int Cells = 80 * 60;

int GradientFrame(int k) { return 2 + k; }
int ZoomFrame(int k) { return FirstZoomFrame + k; }

// ---- The test picture ---------------------------------------------------

struct WorkedCell {
    int angle, x, y, px, py;
};
// Cell (0, 0) at a = 0 and a = 90, then (79, 59) at 0 and (10, 10) at 90.
constexpr WorkedCell WorkedCells[] = {
    {0, 0, 0, 0, 100}, {90, 0, 0, 100, 100}, {0, 79, 59, 70, 122}, {90, 10, 10, 95, 108}};

// Bytes 0..249 from a fixed generator; the worked points alone hold 250..253.
std::vector<Byte> MakeTestPicture() {
    std::vector<Byte> pic(PictureBytes);
    std::uint32_t seed = 12345;
    for (Byte& b : pic) {
        seed = seed * 1103515245u + 12345u;
        b = Byte((seed >> 16) % 250);
    }
    Byte marker = 250;
    for (const WorkedCell& w : WorkedCells) pic[w.py * 320 + w.px] = marker++;
    return pic;
}

const std::vector<Byte> TestPicture = MakeTestPicture();

// A directory holding a veldra.dat of `length` bytes (zeros, the test
// picture in the rotozoomer's range), or none when length is negative.
std::string ArchiveDir(long length) {
    const std::string dir = harness::TempDir();
    if (length < 0) return dir;
    std::vector<char> data(archive::TotalBytes, 0);
    std::copy(TestPicture.begin(), TestPicture.end(), data.begin() + archive::RotozoomPicture.offset);
    std::ofstream out(dir + "/" + archive::FileName, std::ios::binary);
    out.write(data.data(), length);
    return dir;
}

// ---- Independent reference values ----------------------------------------

int Sin100(int degrees) { return int(std::lround(100 * std::sin(degrees * std::numbers::pi / 180))); }
int Cos100(int degrees) { return int(std::lround(100 * std::cos(degrees * std::numbers::pi / 180))); }

std::vector<Byte> ExpectedCells(int a) {
    std::vector<Byte> cells(Cells);
    for (int x = 0; x < 80; ++x)
        for (int y = 0; y < 60; ++y) {
            const int u = (Cos100(a) * x - Sin100(a) * y) / (210 - Sin100(x)) + Sin100(a);
            const int v = (Cos100(a) * y + Sin100(a) * x) / (210 - Cos100(2 * y)) + 100;
            cells[80 * y + x] = TestPicture[320 * v + u];
        }
    return cells;
}

struct Corners {
    int c1, c2, c3, c4;
};

// The corners of gradient drawings 0..count-1 for the two start directions.
std::vector<Corners> CornerSequence(bool c1_rising, bool c4_rising, int count) {
    auto drift = [](int& c, bool& up) {
        c += up ? 1 : -1;
        if (c == 128) up = false;
        if (c == 1) up = true;
    };
    std::vector<Corners> seq;
    int c1 = 93, c4 = 64;
    for (int k = 0; k < count; ++k) {
        seq.push_back({c1, k == 0 ? 65 : 1, k == 0 ? 7 : k == 1 ? 1 : 2, c4});
        drift(c1, c1_rising);
        drift(c4, c4_rising);
    }
    return seq;
}

// Colour n steps along an 8.8 ramp from `from` towards `to` over `span`.
int RampAt(int from, int to, int span, int n) {
    return ((from * 256 + n * ((to - from) * 256 / span)) >> 8) & 255;
}

std::vector<Byte> ExpectedGradient(const Corners& c) {
    std::vector<Byte> pic(PictureBytes, 0);
    for (int i = 0; i <= 158; ++i) {
        const int top = RampAt(c.c1, c.c2, 158, i);
        const int bottom = RampAt(c.c3, c.c4, 158, i);
        for (int j = 1; j <= 98; ++j) {
            const Byte colour = Byte(RampAt(top, bottom, 99, j - 1));
            for (int p : {0, 1, 320, 321}) pic[640 * j + 2 * i + p] = colour;
        }
    }
    return pic;
}

// DAC component k (entry k / 3) on screen at frame r.
int ExpectedComponent(int r, int k) {
    const int entry = k / 3, part = k % 3;
    if (r < GradientFrame(0)) return 0;
    if (r <= RawPictureFrame) {
        if (entry == 0) return 0;
        const int e = entry % 128;
        const int target = part == 2 ? 63 : e < 32 ? 63 - e : e < 64 ? 64 - e : part == 0 ? 0 : e - 64;
        const int f = r - GradientFrame(0);
        if (f <= 1000) return std::min(target, f + 1);
        return std::min(63, target + (f - 1001) + 1);
    }
    const int grey = part == 2 ? entry / 4 : entry / 5;
    const int f = r - FirstZoomFrame;
    if (f <= 800) return std::max(grey, 62 - f);
    return std::max(0, grey - (f - 801) - 1);
}

// ---- Running the part -------------------------------------------------

struct Recording {
    harness::RunResult result;
    std::vector<std::array<Byte, 768>> dac;  // by r, read at each retrace
    std::vector<std::vector<Byte>> row2, row196;  // mode 0x13 frames
    std::vector<int> border_pixels;             // non-zero ones, mode 0x13 frames
    std::vector<std::vector<Byte>> cells;       // coarse frames, video bytes 0..4799
    std::map<int, pc::Frame> shots;
    std::size_t heap_before = 0, heap_after = 0;
    Byte dac_after[256][3] = {};
};

const std::vector<int> ShotFrames = {
    GradientFrame(0), GradientFrame(1),    GradientFrame(2),    GradientFrame(36),
    GradientFrame(162), GradientFrame(1000), GradientFrame(1080), RawPictureFrame,
    ZoomFrame(0),     ZoomFrame(90),       ZoomFrame(360),      LastFrame};

// What display frame `frame` shows, `entry` frames after the part began.
void Record(Recording& rec, std::uint64_t entry, std::uint64_t frame) {
    if (frame <= entry || frame - entry > std::uint64_t(LastFrame)) return;
    const int r = int(frame - entry);
    Byte dac[256][3];
    pc::ReadDac(dac);
    std::copy(&dac[0][0], &dac[0][0] + 768, rec.dac[r].begin());
    const Byte* video = pc::VideoMemory();
    if (r < RawPictureFrame) {
        rec.row2[r].assign(video + 2 * 320, video + 3 * 320);
        rec.row196[r].assign(video + 196 * 320, video + 197 * 320);
        int border = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if ((x >= 318 || y <= 1 || y >= 198) && video[320 * y + x] != 0) ++border;
        rec.border_pixels[r] = border;
    } else {
        rec.cells[r].assign(video, video + Cells);
    }
    if (std::count(ShotFrames.begin(), ShotFrames.end(), r)) pc::ScanOut(rec.shots[r]);
}


Recording RunPart(long archive_length = archive::TotalBytes) {
    Recording rec;
    rec.dac.resize(LastFrame + 1);
    rec.row2.resize(LastFrame + 1);
    rec.row196.resize(LastFrame + 1);
    rec.border_pixels.assign(LastFrame + 1, -1);
    rec.cells.resize(LastFrame + 1);
    std::uint64_t entry = ~std::uint64_t(0) >> 1;
    harness::RunOptions options;
    options.directory = ArchiveDir(archive_length);
    options.on_retrace = [&](std::uint64_t frame) { Record(rec, entry, frame); };
    rec.result = harness::Run(
        [&] {
            SetUpTables();
            rec.heap_before = pc::HeapInUse();
            entry = pc::FrameNumber();
            pc::Trace("part entry");
            RunGradientRotozoom();
            pc::Trace("part return");
            rec.heap_after = pc::HeapInUse();
            pc::ReadDac(rec.dac_after);
            WaitRetrace();  // so that the picture left behind is shown once
            pc::Halt(0);
        },
        options);
    return rec;
}

// The start directions that reproduce every shown gradient drawing's top and
// bottom rows, as {c1 rising, c4 rising}; fails unless exactly one does.
std::pair<bool, bool> MatchDirections(const Recording& rec) {
    std::vector<std::pair<bool, bool>> matches;
    for (bool up1 : {false, true}) {
        for (bool up4 : {false, true}) {
            const std::vector<Corners> seq = CornerSequence(up1, up4, GradientDrawings);
            bool all = true;
            for (int k = 0; k < GradientDrawings && all; ++k) {
                const std::vector<Byte> want = ExpectedGradient(seq[k]);
                const int r = GradientFrame(k);
                all = std::equal(rec.row2[r].begin(), rec.row2[r].end(), want.begin() + 2 * 320) &&
                      std::equal(rec.row196[r].begin(), rec.row196[r].end(), want.begin() + 196 * 320);
            }
            if (all) matches.push_back({up1, up4});
        }
    }
    EXPECT_EQ(matches.size(), 1u);
    return matches.empty() ? std::pair{false, false} : matches[0];
}

// ---- Tests --------------------------------------------------------------

TEST(RotozoomPart, SpansExactly1964FramesAndLeavesCoarseModeWithBlackDac) {
    const Recording rec = RunPart();
    ASSERT_EQ(rec.result.exit_code, 0) << rec.result.text;
    const std::uint64_t entry = harness::TraceFrame(rec.result, "part entry");
    EXPECT_EQ(harness::TraceFrame(rec.result, "gradient whitening") - entry, 1001u);
    EXPECT_EQ(harness::TraceFrame(rec.result, "rotozoom fade-in") - entry, 1082u);
    EXPECT_EQ(harness::TraceFrame(rec.result, "rotozoom fade-out") - entry, 1883u);
    EXPECT_EQ(harness::TraceFrame(rec.result, "part return") - entry, std::uint64_t(PartFrames));
    EXPECT_EQ(std::count(&rec.dac_after[0][0], &rec.dac_after[0][0] + 768, 0), 768);
    const pc::Frame& left = rec.shots.at(LastFrame);
    EXPECT_EQ(left.kind, pc::Frame::Kind::Graphics);
    EXPECT_EQ(left.width, 320);
    EXPECT_EQ(left.height, 400);
    EXPECT_EQ(std::count(&left.dac[0][0], &left.dac[0][0] + 768, 0), 768);
    EXPECT_EQ(rec.heap_after, rec.heap_before);  // the picture released
}

TEST(RotozoomPart, PaletteFollowsEveryStage) {
    const Recording rec = RunPart();
    for (int r = 1; r <= LastFrame; ++r) {
        int wrong = 0;
        for (int k = 0; k < 768; ++k)
            if (rec.dac[r][k] != ExpectedComponent(r, k)) ++wrong;
        ASSERT_EQ(wrong, 0) << "frame " << r;
    }
    // The grey ramp once converged: 0..3 black, 4 barely blue, 255 light.
    const auto& grey = rec.dac[ZoomFrame(100)];
    for (int k = 0; k < 12; ++k) EXPECT_EQ(grey[k], 0);
    EXPECT_EQ(grey[12], 0);
    EXPECT_EQ(grey[13], 0);
    EXPECT_EQ(grey[14], 1);
    EXPECT_EQ(grey[765], 51);
    EXPECT_EQ(grey[766], 51);
    EXPECT_EQ(grey[767], 63);
    // White under the raw picture, entry 0 black.
    const auto& white = rec.dac[RawPictureFrame];
    EXPECT_EQ(std::count(white.begin() + 3, white.end(), 63), 765);
}

TEST(RotozoomPart, GradientDrawingsAreTheFourCornerBlend) {
    const Recording rec = RunPart();
    const auto [up1, up4] = MatchDirections(rec);
    const std::vector<Corners> seq = CornerSequence(up1, up4, GradientDrawings);
    for (int r : ShotFrames) {
        if (r >= RawPictureFrame) continue;
        const pc::Frame& frame = rec.shots.at(r);
        ASSERT_EQ(frame.width, 320);
        ASSERT_EQ(frame.height, 200);
        EXPECT_EQ(frame.pixels, ExpectedGradient(seq[r - 2])) << "drawing " << r - 2;
    }
}

TEST(RotozoomPart, ColourZeroAndTheUndrawnBorderStayBlack) {
    const Recording rec = RunPart();
    for (int r = 1; r <= RawPictureFrame; ++r) {
        EXPECT_EQ(rec.dac[r][0] | rec.dac[r][1] | rec.dac[r][2], 0) << "frame " << r;
        if (r < RawPictureFrame) {
            EXPECT_EQ(rec.border_pixels[r], 0) << "frame " << r;
        }
    }
    // Inside the border every block has a colour of 1..128.
    for (int r : ShotFrames) {
        if (r >= RawPictureFrame) continue;
        const std::vector<Byte>& p = rec.shots.at(r).pixels;
        for (int y = 2; y < 198; ++y)
            for (int x = 0; x < 318; ++x)
                ASSERT_TRUE(p[320 * y + x] >= 1 && p[320 * y + x] <= 128) << x << "," << y;
    }
}

// Row 1 of blocks is the top edge: its first block is c1, and once c2 is 1
// the block at column 158 is exactly 1 whenever c1 is 93.
TEST(RotozoomPart, TopEdgeFromNinetyThreeReachesOneAtColumn158) {
    const Recording rec = RunPart();
    int seen = 0;
    for (int k = 1; k < GradientDrawings; ++k) {
        const std::vector<Byte>& row = rec.row2[GradientFrame(k)];
        if (row[0] != 93) continue;
        ++seen;
        EXPECT_EQ(row[316], 1) << "drawing " << k;
        EXPECT_EQ(row[317], 1) << "drawing " << k;
        EXPECT_EQ(row[318], 0) << "drawing " << k;
    }
    EXPECT_GE(seen, 1);
}

// Whichever way it starts, c1 moves by 1 a frame and turns on reaching 128
// and 1, both within the gradient's frames.
TEST(RotozoomPart, TopLeftCornerTurnsAt128AndAt1) {
    const Recording rec = RunPart();
    std::vector<int> c1;
    for (int k = 0; k < GradientDrawings; ++k) c1.push_back(rec.row2[GradientFrame(k)][0]);
    EXPECT_EQ(c1[0], 93);
    std::vector<int> turns;
    for (int k = 1; k < GradientDrawings; ++k) {
        ASSERT_EQ(std::abs(c1[k] - c1[k - 1]), 1) << "drawing " << k;
        if (k + 1 < GradientDrawings && (c1[k] - c1[k - 1]) != (c1[k + 1] - c1[k])) turns.push_back(c1[k]);
    }
    ASSERT_GE(turns.size(), 2u);
    for (int t : turns) EXPECT_TRUE(t == 128 || t == 1) << t;
    EXPECT_TRUE(std::count(turns.begin(), turns.end(), 128));
    EXPECT_TRUE(std::count(turns.begin(), turns.end(), 1));
}

// Coarse shots: 80 cells a row, each 4 pixels by 7 of 400 scan lines, rows
// 0..56 whole and the first line of row 57 on line 399.
TEST(RotozoomPart, CoarseShotsShowCellsFourPixelsBySevenLines) {
    const Recording rec = RunPart();
    const struct {
        int r;
        std::vector<Byte> cells;
    } cases[] = {
        {RawPictureFrame, std::vector<Byte>(TestPicture.begin(), TestPicture.begin() + Cells)},
        {ZoomFrame(0), ExpectedCells(0)},
        {ZoomFrame(90), ExpectedCells(90)},
    };
    for (const auto& c : cases) {
        const pc::Frame& frame = rec.shots.at(c.r);
        ASSERT_EQ(frame.kind, pc::Frame::Kind::Graphics);
        ASSERT_EQ(frame.width, 320);
        ASSERT_EQ(frame.height, 400);
        int wrong = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 320; ++x)
                if (frame.pixels[320 * y + x] != c.cells[80 * (y / 7) + x / 4]) ++wrong;
        EXPECT_EQ(wrong, 0) << "frame " << c.r;
    }
}

// All 4800 cells of every drawing, rows 57..59 included; the angle runs
// 0..360, 0, ... across both stages.
TEST(RotozoomPart, EveryDrawingShowsItsAngle) {
    const Recording rec = RunPart();
    for (int k = 0; k < ZoomDrawings; ++k)
        ASSERT_EQ(rec.cells[ZoomFrame(k)], ExpectedCells(k % 361)) << "drawing " << k;
}

TEST(RotozoomPart, CellZeroShowsPicturePointSin100OfTheAngleAndRow100) {
    const Recording rec = RunPart();
    for (int k = 0; k < ZoomDrawings; ++k)
        EXPECT_EQ(rec.cells[ZoomFrame(k)][0], TestPicture[320 * 100 + Sin100(k % 361)]) << "drawing " << k;
}

TEST(RotozoomPart, CellsShowThePicturePointsWorkedOutForThemAtAngles0And90) {
    const Recording rec = RunPart();
    Byte marker = 250;
    for (const WorkedCell& w : WorkedCells) {
        EXPECT_EQ(rec.cells[ZoomFrame(w.angle)][80 * w.y + w.x], marker)
            << "a " << w.angle << " cell " << w.x << "," << w.y;
        EXPECT_EQ(rec.cells[ZoomFrame(w.angle + 361)][80 * w.y + w.x], marker);
        ++marker;
    }
}

TEST(RotozoomPart, Angle360DrawsTheSameAsAngle0) {
    const Recording rec = RunPart();
    EXPECT_EQ(rec.cells[ZoomFrame(360)], rec.cells[ZoomFrame(0)]);
    EXPECT_EQ(rec.cells[ZoomFrame(361)], rec.cells[ZoomFrame(0)]);
    EXPECT_NE(rec.cells[ZoomFrame(359)], rec.cells[ZoomFrame(0)]);
}

// The picture must be read whole: a short read is run-time error 100.
TEST(RotozoomPart, ShortOrMissingArchiveEndsWithRunTimeError) {
    const struct {
        long length;
        int exit_code;
    } cases[] = {{-1, 2}, {65536, 100}, {129535, 100}, {129536, 0}};
    for (const auto& c : cases) {
        const Recording rec = RunPart(c.length);
        EXPECT_EQ(rec.result.exit_code, c.exit_code) << c.length;
        if (c.exit_code != 0) {
            EXPECT_NE(rec.result.text.find("Runtime error " + std::to_string(c.exit_code)),
                      std::string::npos)
                << rec.result.text;
        }
    }
}

}  // namespace
