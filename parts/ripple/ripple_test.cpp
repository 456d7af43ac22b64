#include "parts/ripple/ripple.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <vector>

#include "common/archive_layout.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/harness.h"

namespace {

// Display frames of the start: the first palette, black, levels 0..64.
constexpr int StartFrames = 67;

// Where screen pixel (x, y) of the window takes its colour from, by the
// formula: mode 0 sways rows sideways and sags columns, mode 1 waves each
// column up and down; phase 0..360. The tables are 100 sin, 100 cos and
// 100 cos² of whole degrees 0..1440, rounded half away from zero.
struct WaveTables {
    ShortInt sin[1441], cos[1441], cos_sq[1441];
};

const WaveTables& Waves() {
    static const WaveTables tables = [] {
        WaveTables t{};
        for (int i = 0; i <= 1440; ++i) {
            const double angle = i * std::numbers::pi / 180.0;
            const double c = std::cos(angle);
            t.sin[i] = ShortInt(std::lround(100.0 * std::sin(angle)));
            t.cos[i] = ShortInt(std::lround(100.0 * c));
            t.cos_sq[i] = ShortInt(std::lround(100.0 * c * c));
        }
        return t;
    }();
    return tables;
}

struct RippleSource {
    Integer sx;
    Integer sy;
};

RippleSource RippleSourcePoint(Byte mode, LongInt phase, Integer x, Integer y) {
    const WaveTables& w = Waves();
    if (mode == 0) return {Integer(x + w.cos[x] + w.sin[y + phase]), Integer(y + (w.cos_sq[x + y] >> 2))};
    return {x, Integer(y + w.sin[y + w.cos_sq[x + phase]])};
}

// The offset into the picture buffer: a column outside 0..319 continues in
// the neighbouring row, and rows past 199 fall into the zeroed padding.
LongInt RippleSourceOffset(RippleSource source) { return LongInt(320) * source.sy + source.sx; }

TEST(RippleSource, EachModeDisplacesPointsByItsWaveTablesAsWorkedOut) {
    struct Case {
        Byte mode;
        LongInt phase;
        Integer x, y, sx, sy;
    };
    const Case cases[] = {
        {0, 0, 20, 25, 156, 37},     // 20 + 94 + 42, 25 + (50 shr 2)
        {0, 100, 100, 100, 49, 122},  // 100 - 17 - 34, 100 + (88 shr 2)
        {1, 100, 100, 100, 100, 86},  // WaveCosSq[200] = 88, WaveSin[188] = -14
    };
    for (const Case& c : cases) {
        const RippleSource s = RippleSourcePoint(c.mode, c.phase, c.x, c.y);
        EXPECT_EQ(s.sx, c.sx) << "mode " << int(c.mode) << " phase " << c.phase;
        EXPECT_EQ(s.sy, c.sy) << "mode " << int(c.mode) << " phase " << c.phase;
        EXPECT_EQ(RippleSourceOffset(s), 320 * c.sy + c.sx);
    }
}

// Over every phase the source points keep to their stated ranges, and every
// offset lies inside the picture and its zeroed padding.
TEST(RippleSource, RangesOverAllPhasesStayInThePaddedPicture) {
    for (Byte mode : {Byte(0), Byte(1)}) {
        int min_sx = 1000, max_sx = -1000, min_sy = 1000, max_sy = -1000;
        LongInt min_offset = 1 << 30, max_offset = -1;
        for (LongInt phase = 0; phase <= 360; ++phase) {
            for (Integer x = RippleLeft; x <= RippleRight; ++x) {
                for (Integer y = RippleTop; y <= RippleBottom; ++y) {
                    const RippleSource s = RippleSourcePoint(mode, phase, x, y);
                    if (mode == 1) {
                        ASSERT_EQ(s.sx, x);
                    }
                    min_sx = std::min<int>(min_sx, s.sx), max_sx = std::max<int>(max_sx, s.sx);
                    min_sy = std::min<int>(min_sy, s.sy), max_sy = std::max<int>(max_sy, s.sy);
                    const LongInt offset = RippleSourceOffset(s);
                    min_offset = std::min(min_offset, offset);
                    max_offset = std::max(max_offset, offset);
                }
            }
        }
        SCOPED_TRACE(int(mode));
        if (mode == 0) {
            EXPECT_EQ(min_sx, -37);
            EXPECT_EQ(max_sx, 447);
            EXPECT_EQ(min_sy, 25);
            EXPECT_EQ(max_sy, 200);
        } else {
            EXPECT_EQ(min_sy, 53);
            EXPECT_EQ(max_sy, 207);
        }
        EXPECT_GE(min_offset, 0);
        EXPECT_LT(max_offset, LongInt(PictureBytes + pc::PicturePadding));
    }
}

// The ripple run alone on the headless machine, with the pictures of chosen
// loop frames (loop frame f is on screen at display frame entry + 67 + f + 1,
// drawn in f and coloured by the palette sent in f).
struct RippleRun {
    harness::RunResult result;
    std::map<int, pc::Frame> loop_frames;
    std::map<int, pc::Frame> start_frames;  // display frames after entry
};

RippleRun RunRipple(const std::vector<int>& loop_frames) {
    RippleRun run;
    std::uint64_t entry = ~std::uint64_t(0) >> 1;
    harness::RunOptions options;
    options.on_retrace = [&](std::uint64_t frame) {
        if (frame <= entry) return;
        const int after = int(frame - entry);
        if (after <= StartFrames + 1) pc::ScanOut(run.start_frames[after]);
        const int f = after - StartFrames - 1;
        if (std::find(loop_frames.begin(), loop_frames.end(), f) != loop_frames.end())
            pc::ScanOut(run.loop_frames[f]);
    };
    run.result = harness::Run(
        [&] {
            SetUpTables();
            entry = pc::FrameNumber();
            pc::Trace("enter ripple");
            RunRipplePicture();
            pc::Trace("return ripple");
            WaitRetrace();  // so that the last frame is shown once
            pc::Halt(0);
        },
        options);
    return run;
}

struct RippleData {
    std::vector<Byte> palette;
    std::vector<Byte> picture;  // with zeros after it, as the heap pads it
};

RippleData ReadRippleData() {
    RippleData d;
    d.palette.resize(768);
    d.picture.assign(PictureBytes + pc::PicturePadding, 0);
    std::ifstream in(harness::DemoDir() + "/veldra.dat", std::ios::binary);
    in.seekg(archive::RipplePalette.offset);
    in.read(reinterpret_cast<char*>(d.palette.data()), 768);
    in.read(reinterpret_cast<char*>(d.picture.data()), PictureBytes);
    EXPECT_TRUE(in.good());
    return d;
}

// The DAC component k of loop frame f.
int ExpectedComponent(const RippleData& d, int f, int k) {
    const int p = d.palette[k];
    if (f <= 64) return 63 + (p - 63) * f / 64;
    if (f >= 437 && f <= 500) return p + (63 - p) * (500 - f) / 64;
    if (f >= 1000) return (p * (1064 - f)) >> 6;
    return p;
}

void ExpectDac(const pc::Frame& frame, const std::vector<Byte>& want, const char* what) {
    int wrong = 0;
    for (int k = 0; k < 768; ++k)
        if (frame.dac[k / 3][k % 3] != want[k] % 64) ++wrong;
    EXPECT_EQ(wrong, 0) << what;
}

TEST(RippleRun, LastsOneThousandOneHundredThirtyOneFrames) {
    const RippleRun run = RunRipple({});
    const std::uint64_t enter = harness::TraceFrame(run.result, "enter ripple");
    const std::uint64_t leave = harness::TraceFrame(run.result, "return ripple");
    EXPECT_EQ(leave - enter, std::uint64_t(StartFrames + RippleFrames));
    EXPECT_EQ(run.result.exit_code, 0);
}

TEST(RippleRun, StartFlashesColourZeroAndFadesItIn) {
    const RippleData d = ReadRippleData();
    const RippleRun run = RunRipple({});
    ASSERT_EQ(run.start_frames.size(), std::size_t(StartFrames + 1));
    // Display frame 2 after entry: P on the blank screen; 3: black; then the
    // levels 0..64, the last of them shown as the loop's first frame waits.
    for (int after = 2; after <= StartFrames + 1; ++after) {
        const pc::Frame& frame = run.start_frames.at(after);
        const int level = after == 2 ? 64 : std::max(0, after - 4);
        std::vector<Byte> want(768);
        for (int k = 0; k < 768; ++k) want[k] = Byte((d.palette[k] * level) >> 6);
        SCOPED_TRACE(after);
        ExpectDac(frame, want, "start palette");
        EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), 0), PictureBytes);
    }
}

// Each chosen loop frame shows exactly the window through its source points
// (mode 0 up to frame 500, mode 1 from 501), colour 0 around it, and the
// palette of its stage.
TEST(RippleRun, LoopFramesShowTheirModeAndPalette) {
    const std::vector<int> frames = {1, 2, 64, 65, 361, 362, 436, 437, 500, 501, 999, 1000, 1063, 1064};
    const RippleData d = ReadRippleData();
    const RippleRun run = RunRipple(frames);
    for (int f : frames) {
        SCOPED_TRACE(f);
        ASSERT_TRUE(run.loop_frames.count(f));
        const pc::Frame& frame = run.loop_frames.at(f);
        ASSERT_EQ(frame.pixels.size(), std::size_t(PictureBytes));
        const Byte mode = f <= SidewaysFrames ? 0 : 1;
        const LongInt phase = (f - 1) % 361;
        int wrong = 0;
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                Byte want = 0;
                if (x >= RippleLeft && x <= RippleRight && y >= RippleTop && y <= RippleBottom)
                    want = d.picture[RippleSourceOffset(
                        RippleSourcePoint(mode, phase, Integer(x), Integer(y)))];
                if (frame.pixels[y * 320 + x] != want) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
        std::vector<Byte> want(768);
        for (int k = 0; k < 768; ++k) want[k] = Byte(ExpectedComponent(d, f, k));
        ExpectDac(frame, want, "loop palette");
        if (f >= 500 && f <= 999) ExpectDac(frame, d.palette, "exactly P");
    }
    const pc::Frame& last = run.loop_frames.at(RippleFrames);
    ExpectDac(last, std::vector<Byte>(768, 0), "black at the end");
}

}  // namespace
