// The gradient's pure helpers: direction flags, corner steps, edge ramps and
// the palette ramp.
#include "parts/rotozoom/gradient.h"

#include <gtest/gtest.h>

TEST(GradientCorners, DirectionFlagIsRisingUpToSixtyFour) {
    const struct {
        Word draw;
        bool rising;
    } cases[] = {{0, true}, {64, true}, {65, false}, {126, false}};
    for (const auto& c : cases) EXPECT_EQ(RisingFromDraw(c.draw), c.rising) << c.draw;
}

// c1 and c4 run between 1 and 128: the turn comes on reaching 128 and 1.
TEST(GradientCorners, DriftingCornerTurnsAtOneHundredTwentyEightAndOne) {
    const struct {
        Byte from;
        bool rising;
        Byte to;
        bool rising_after;
    } cases[] = {
        {93, true, 94, true},   {93, false, 92, false}, {126, true, 127, true},
        {127, true, 128, false}, {128, false, 127, false}, {3, false, 2, false},
        {2, false, 1, true},    {1, true, 2, true},
    };
    for (const auto& c : cases) {
        Byte corner = c.from;
        bool rising = c.rising;
        StepDriftingCorner(corner, rising);
        EXPECT_EQ(corner, c.to) << int(c.from) << (c.rising ? " rising" : " falling");
        EXPECT_EQ(rising, c.rising_after) << int(c.from) << (c.rising ? " rising" : " falling");
    }
}

// From the start values c2 = 65 and c3 = 7 the fixed corners settle on 1 and
// 2: cos 65 = -0.562, 2 sin 7 = 1.314, 2 sin 1 = 1.683, 2 sin 2 = 1.819.
TEST(GradientCorners, FixedCornersSettleOnOneAndTwo) {
    EXPECT_EQ(NextCosineCorner(65), 1);
    EXPECT_EQ(NextCosineCorner(1), 1);
    EXPECT_EQ(NextSineCorner(7), 1);
    EXPECT_EQ(NextSineCorner(1), 2);
    EXPECT_EQ(NextSineCorner(2), 2);
}

TEST(GradientEdge, TopEdgeFromNinetyThreeReachesExactlyOneAtColumn158) {
    Byte edge[159] = {};
    FillEdgeRamp(edge, 0, 158, 93, 1);
    // Step (1 - 93) x 256 div 158 = -149; 93 x 256 - 158 x 149 = 266.
    EXPECT_EQ(edge[0], 93);
    EXPECT_EQ(edge[1], (93 * 256 - 149) >> 8);
    EXPECT_EQ(edge[157], (93 * 256 - 157 * 149) >> 8);
    EXPECT_EQ(edge[158], 1);
}

// The step divides by 158 whatever the span; an empty span writes nothing.
TEST(GradientEdge, StepDividesByTheFullWidth) {
    Byte edge[159] = {};
    FillEdgeRamp(edge, 10, 20, 0, 158);  // step 256: one colour a column
    for (int i = 10; i <= 20; ++i) EXPECT_EQ(edge[i], i - 10) << i;
    EXPECT_EQ(edge[9], 0);
    EXPECT_EQ(edge[21], 0);
    FillEdgeRamp(edge, 21, 20, 50, 60);
    EXPECT_EQ(edge[21], 0);
    EXPECT_EQ(edge[20], 10);
}

TEST(GradientPaletteRamp, RunsFromWhiteToBlueToCyanAndLeavesTheUpperHalfBlack) {
    const struct {
        int entry;
        Byte r, g, b;
    } cases[] = {
        {0, 63, 63, 63}, {31, 32, 32, 63}, {32, 32, 32, 63}, {63, 1, 1, 63},
        {64, 0, 0, 63},  {100, 0, 36, 63}, {127, 0, 63, 63}, {128, 0, 0, 0},
        {255, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GradientPalette[3 * c.entry], c.r) << c.entry;
        EXPECT_EQ(GradientPalette[3 * c.entry + 1], c.g) << c.entry;
        EXPECT_EQ(GradientPalette[3 * c.entry + 2], c.b) << c.entry;
    }
}
