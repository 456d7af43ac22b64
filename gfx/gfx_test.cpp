// The graphics services: tables, palette blends through the DAC, spans,
// lines, the strip font's character codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gfx/display.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/harness.h"

namespace {

// Entry i holds the value for i / 18 rad, not for i degrees: entry 1 is 100 * sin(0.0556) = 5.55,
// rounded to 6.
TEST(Tables, HoldAHundredTimesSineAndCosineRoundedAndRunOnPastTheirEnds) {
    SetUpTables();
    SetUpLongCosTable();
    const int sin0[12] = {0, 6, 11, 17, 22, 27, 33, 38, 43, 48, 53, 57};
    const int cos0[12] = {100, 100, 99, 99, 98, 96, 94, 93, 90, 88, 85, 82};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(SinTable[i], sin0[i]) << i;
        EXPECT_EQ(CosTable[i], cos0[i]) << i;
    }
    EXPECT_EQ(SinTable[28], 100);
    EXPECT_EQ(SinTable[57], -3);
    EXPECT_EQ(SinTable[85], -100);
    // 360 / 18 is 20 rad, a little over three turns, with sine 0.9129 and cosine 0.4081; hence 91
    // here and 41 below, not the 0 and 100 of a full circle.
    EXPECT_EQ(SinTable[360], 91);
    EXPECT_EQ(CosTable[57], -100);
    EXPECT_EQ(CosTable[360], 41);
    EXPECT_EQ(LongCosTable[1360], 99);
    EXPECT_EQ(RowOffset[199], 199 * 320);
    // Past the defined ends the tables go on: 424 / 18 rad lies 4.7060 rad
    // into its fourth turn, just short of 3 pi / 2, where the sine is
    // -0.99998; 1365 / 18 rad lies 0.4351 rad into its thirteenth, where the
    // cosine is 0.90682.
    EXPECT_EQ(SinTable[424], -100);
    EXPECT_EQ(LongCosTable[1365], 91);
}

// The DAC as 768 bytes.
Palette ReadBack() {
    Byte dac[256][3];
    pc::ReadDac(dac);
    Palette seen;
    // Three bytes a colour: byte 5 comes from dac[1][2], the third component of colour 1.
    for (int i = 0; i < 768; ++i) seen[std::size_t(i)] = dac[i / 3][i % 3];
    return seen;
}

Palette Filled(Byte value) {
    Palette p;
    p.fill(value);
    return p;
}

// A call that leaves a palette in the DAC, and the value expected in each of its 768 bytes.
// Uniform input palettes make one number enough. The blend is a plain function pointer, so a
// lambda used here cannot capture anything.
struct BlendCase {
    const char* name;
    void (*blend)();
    Byte expected;
};

// The cross fades fit B + (A - B) * step / 64 with a truncating division: 63 over 0 at step 32
// gives 0 + 31 = 31, but 0 over 63 gives 63 - 31 = 32, where rounding down would give 31. The DAC
// keeps six bits of a component, so 64 reads back as 0.
const BlendCase blends[] = {
    {"fade 64 keeps", [] { FadePalette(Filled(63), 64); }, 63},
    {"fade 0 is black", [] { FadePalette(Filled(63), 0); }, 0},
    {"fade 32 halves down", [] { FadePalette(Filled(63), 32); }, 31},
    {"cross 32 of 63 over 0", [] { CrossFadePalette(Filled(63), Filled(0), 32); }, 31},
    {"cross 32 of 0 over 63 truncates toward zero", [] { CrossFadePalette(Filled(0), Filled(63), 32); }, 32},
    {"cross step 0 gives B", [] { CrossFadePalette(Filled(10), Filled(20), 0); }, 20},
    {"work 64 keeps", [] { WorkPalette = Filled(45); FadeWorkPalette(64); }, 45},
    {"work 65535 is black", [] { WorkPalette = Filled(63); FadeWorkPalette(65535); }, 0},
    {"component 64 is kept as 0", [] { SetPaletteNow(Filled(64)); }, 0},
};

TEST(Palette, BlendsReachTheDac) {
    for (const BlendCase& c : blends) {
        // Declared outside the lambda so that the bytes read on the emulated machine can still be
        // checked once the run has ended.
        Palette dac_seen;
        harness::Run([&] {
            SetGraphicsMode();
            c.blend();
            dac_seen = ReadBack();
            pc::Halt(0);
        });
        // ASSERT leaves the whole test at the first wrong byte, so the cases after a failing one
        // are not run.
        for (int k = 0; k < 768; ++k) ASSERT_EQ(dac_seen[k], c.expected) << c.name << " at " << k;
    }
}

TEST(Palette, SetPaletteWritesRightAfterARetrace) {
    std::uint64_t before = 0, after = 0;
    harness::Run([&] {
        SetGraphicsMode();
        before = pc::FrameNumber();
        SetPalette(Filled(5));
        after = pc::FrameNumber();
        pc::Halt(0);
    });
    // Exactly one frame may pass: 0 would mean the palette was written without waiting, 2 that a
    // retrace was missed.
    EXPECT_EQ(after - before, 1u);
}

// A 320 x 200 picture followed by 8192 spare bytes. The spare bytes stay zero unless a routine
// writes past the last row, which comparing whole vectors also shows.
std::vector<Byte> Picture() { return std::vector<Byte>(64000 + 8192, 0); }

// Counts the non-zero bytes from from up to, but not including, to.
int Count(const std::vector<Byte>& pic, int from, int to) {
    int n = 0;
    for (int i = from; i < to; ++i) n += pic[i] != 0;
    return n;
}

// The ends may come in either order and both are filled: 105 and 102 give lo = 102, hi = 105 and
// four pixels. Equal ends give one pixel. The 36 pairs cover odd and even values at both ends.
TEST(Draw, FillSpanCoversExactlyItsColumnsInAnyParity) {
    SetUpTables();
    for (int x1 = 0; x1 < 6; ++x1)
        for (int x2 = 0; x2 < 6; ++x2) {
            auto pic = Picture();
            FillSpan(Integer(x1 + 100), Integer(x2 + 100), 10, 7, pic.data());
            const int lo = std::min(x1, x2) + 100, hi = std::max(x1, x2) + 100;
            EXPECT_EQ(Count(pic, 0, 64000), hi - lo + 1);
            EXPECT_EQ(pic[3200 + lo], 7);
            EXPECT_EQ(pic[3200 + hi], 7);
        }
}

// Rows 10 to 9 are an empty box, unlike the ends of FillSpan, which may be given in reverse.
TEST(Draw, FillBoxWithRowsReversedDrawsNothing) {
    auto pic = Picture();
    FillBox(0, 10, 319, 9, 1, pic.data());
    EXPECT_EQ(Count(pic, 0, 64000), 0);
}

TEST(Draw, AddPixelWraps) {
    SetUpTables();
    auto pic = Picture();
    pic[5 * 320 + 5] = 250;
    AddPixel(5, 5, 10, pic.data());
    // 250 + 10 = 260, which a byte holds as 260 - 256 = 4; the sum does not stop at 255.
    EXPECT_EQ(pic[5 * 320 + 5], 4);
}

TEST(Draw, AddLineClipsButStepsEveryPoint) {
    SetUpTables();
    auto diagonal = Picture();
    AddLine(0, 0, 319, 199, 1, diagonal.data());
    // The longer side has 319 steps, so 320 points with both ends. The column sums below must be
    // 1, which also catches a point added twice.
    EXPECT_EQ(Count(diagonal, 0, 64000), 320);
    for (int x = 0; x < 320; ++x) {
        int in_column = 0;
        for (int y = 0; y < 200; ++y) in_column += diagonal[y * 320 + x];
        EXPECT_EQ(in_column, 1) << x;
    }
    auto clipped = Picture();
    AddLine(-10, 5, 10, 5, 1, clipped.data());
    // Of x = -10..10 only 0..10 is on the picture: 11 points.
    EXPECT_EQ(Count(clipped, 0, 64000), 11);
    EXPECT_EQ(Count(clipped, 5 * 320, 5 * 320 + 11), 11);
    auto point = Picture();
    AddLine(7, 7, 7, 7, 3, point.data());
    // A line of no length still adds its single point, and only once; twice would leave 6.
    EXPECT_EQ(point[7 * 320 + 7], 3);
    EXPECT_EQ(Count(point, 0, 64000), 1);
    // A line far off screen that crosses it: only the points on it change.
    auto long_line = Picture();
    AddLine(-5000, -3000, 5000, 3100, 1, long_line.data());
    // The line adds 1, so a larger value means that a point was added more than once.
    for (int i = 0; i < 64000; ++i) ASSERT_LE(long_line[i], 1);
    EXPECT_GT(Count(long_line, 0, 64000), 0);
    EXPECT_EQ(Count(long_line, 64000, 64000 + 8192), 0);
}

// Every point of the line by the textbook error term, tested one by one.
std::vector<Byte> ReferenceLine(int x1, int y1, int x2, int y2, Byte value) {
    auto pic = Picture();
    const int dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
    const int sx = x1 > x2 ? -1 : 1, sy = y1 > y2 ? -1 : 1;
    const bool x_major = dx >= dy;
    const int steps = x_major ? dx : dy, minor = x_major ? dy : dx;
    // At d >= 0 the shorter side steps too, so ties step at once: (0,0) to (4,2) starts with d = 0
    // and visits (0,0), (1,1), (2,1), (3,2), (4,2).
    int x = x1, y = y1, d = 2 * minor - steps;
    for (int i = 0; i <= steps; ++i) {
        // Only the write depends on the bounds. The error term also advances for points off the
        // picture, so the line comes back in at the right place.
        if (x >= 0 && x < 320 && y >= 0 && y < 200) pic[y * 320 + x] = Byte(pic[y * 320 + x] + value);
        if (d >= 0) {
            (x_major ? y : x) += x_major ? sy : sx;
            d -= 2 * steps;
        }
        (x_major ? x : y) += x_major ? sx : sy;
        d += 2 * minor;
    }
    return pic;
}

TEST(Draw, AddLineMatchesThePointByPointLine) {
    SetUpTables();
    // Inside in all eight directions, leaving, entering, crossing, missing.
    const int lines[][4] = {
        {10, 10, 300, 50},  {300, 50, 10, 10},   {10, 190, 300, 150}, {300, 150, 10, 190},
        {20, 5, 60, 195},   {60, 195, 20, 5},    {60, 5, 20, 195},    {20, 195, 60, 5},
        {160, 100, 2000, 900}, {2000, 900, 160, 100}, {-300, 250, 500, -90},
        {319, 0, 0, 199},   {-50, -50, -10, 300}, {330, 10, 330, 150},
    };
    for (const auto& l : lines) {
        auto pic = Picture();
        AddLine(Integer(l[0]), Integer(l[1]), Integer(l[2]), Integer(l[3]), 7, pic.data());
        // A second pass over the same points turns 7 into 257, which wraps to 1. A point missed by
        // either pass, or hit twice, ends with another value.
        AddLine(Integer(l[0]), Integer(l[1]), Integer(l[2]), Integer(l[3]), 250, pic.data());
        auto want = ReferenceLine(l[0], l[1], l[2], l[3], 7);
        for (Byte& p : want) p = Byte(p == 7 ? 1 : 0);
        EXPECT_EQ(pic, want) << l[0] << "," << l[1] << " to " << l[2] << "," << l[3];
    }
}

// Lines from points on the picture leave it through every edge and corner,
// at every slope; some start off it. Each must match the point-by-point line.
TEST(Draw, AddLineLeavingThePictureMatchesThePointByPointLine) {
    SetUpTables();
    std::uint32_t seed = 7;
    // The fixed seed gives the same lines on each run. The 32-bit state is scaled to low..high,
    // both included, by taking the top half of the 64-bit product.
    auto next = [&seed](int low, int high) {
        seed = seed * 1664525u + 1013904223u;
        return low + int((std::uint64_t(seed) * std::uint32_t(high - low + 1)) >> 32);
    };
    int wrong_lines = 0;
    for (int n = 0; n < 3000; ++n) {
        // Every fourth line draws its start from a wider range, which may lie off the picture.
        const bool start_on = n % 4 != 0;
        const int x1 = start_on ? next(0, 319) : next(-400, 720);
        const int y1 = start_on ? next(0, 199) : next(-300, 500);
        const int x2 = next(-700, 1020), y2 = next(-500, 700);
        auto pic = Picture();
        AddLine(Integer(x1), Integer(y1), Integer(x2), Integer(y2), 7, pic.data());
        if (pic != ReferenceLine(x1, y1, x2, y2, 7)) {
            // Every wrong line is counted, but only the first five are printed.
            if (++wrong_lines <= 5) ADD_FAILURE() << x1 << "," << y1 << " to " << x2 << "," << y2;
        }
    }
    EXPECT_EQ(wrong_lines, 0);
}

TEST(Font, CharactersMapToTheirStripCodesAndOthersToNone) {
    const std::string text = "A1 .";
    std::vector<int> codes;
    for (char c : text) codes.push_back(GlyphCode(c));
    EXPECT_EQ(codes, (std::vector<int>{65, 91, 104, 103}));
    // Zero follows 9 in the strip; counting on from '1' = 91 by character value would give 90, the
    // code of Z.
    EXPECT_EQ(GlyphCode('0'), 100);
    EXPECT_EQ(GlyphCode('!'), 101);
    EXPECT_EQ(GlyphCode('?'), 102);
    EXPECT_EQ(GlyphCode('a'), 0);  // no glyph: drawn as nothing
}

TEST(Font, CaptureReadsColumnsOfTheStrip) {
    SetUpTables();
    auto pic = Picture();
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 320; ++x) pic[y * 320 + x] = Byte(x + y);
    GlyphTable table;
    CaptureFont(pic.data(), table);
    EXPECT_EQ(table.Glyph(65)[0][0], 0);
    // Each pixel holds x + y, so the value tells where it was read: glyph 66 starts at x = 8, and
    // column 3, row 19 holds 8 + 3 + 19 = 30.
    EXPECT_EQ(table.Glyph(66)[3][19], Byte(8 + 3 + 19));
    // The last glyph covers x = 312..319; 319 + 19 = 338 is stored as 82.
    EXPECT_EQ(table.Glyph(104)[7][19], Byte(319 + 19));
}

}  // namespace
