// The gradient phase: every block of the screen is a bilinear blend of four
// corner colour indices, redrawn each frame straight into video memory while
// the corners drift. The palette maps the indices 1..128 to a white-blue-cyan
// ramp; it fades in from black, then every entry but 0 whitens, which is
// where the rotozoomer phase takes over.
#include "parts/rotozoom/gradient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/display.h"
#include "gfx/draw.h"
#include "parts/rotozoom/rotozoomer.h"
#include "pc/pc.h"

namespace {

constexpr int FadeInFrames = 1001;
constexpr int WhiteningFrames = 81;

// The rectangle in blocks: columns 0..158, rows 0..99, of which rows 1..98
// are drawn. The ramps divide by its width and height whatever their span.
constexpr Word GradientRight = 158;
constexpr Word GradientBottom = 99;
constexpr LongInt EdgeRampDivisor = 158;
constexpr LongInt ColumnRampDivisor = 99;
constexpr int BlockColumns = ScreenWidth / 2;

constexpr Byte White = 63;
constexpr int FirstFadedComponent = 3;  // entry 0 stays black throughout

constexpr Palette MakeGradientPalette() {
    Palette p{};
    for (int i = 0; i < 128; ++i) {
        Byte* entry = &p[std::size_t(3 * i)];
        if (i < 32) {
            entry[0] = entry[1] = Byte(63 - i);
        } else if (i < 64) {
            entry[0] = entry[1] = Byte(64 - i);
        } else {
            entry[0] = 0;
            entry[1] = Byte(i - 64);
        }
        entry[2] = 63;
    }
    return p;
}

// Colours along the top and bottom edge for the current frame.
Byte TopEdge[GradientRight + 1];
Byte BottomEdge[GradientRight + 1];

// The corners: c1 top-left and c4 bottom-right drift with their flags, c2
// top-right and c3 bottom-left settle on 1 and 2 within two frames.
Byte C1, C2, C3, C4;
bool C1Rising, C4Rising;

void UpdateCorners() {
    StepDriftingCorner(C1, C1Rising);
    StepDriftingCorner(C4, C4Rising);
    C3 = NextSineCorner(C3);
    C2 = NextCosineCorner(C2);
}

// The rest of a frame once the palette step is done.
void ShowAndDrawGradient() {
    WaitRetrace();
    SetPaletteNow(ShownPalette);
    DrawFourCornerGradient(0, 0, GradientRight, GradientBottom, C1, C2, C3, C4);
    UpdateCorners();
}

}  // namespace


constexpr Palette GradientPalette = MakeGradientPalette();

bool RisingFromDraw(Word draw) { return draw <= 64; }

void StepDriftingCorner(Byte& corner, bool& rising) {
    corner = rising ? Byte(corner + 1) : Byte(corner - 1);
    if (corner > 127 || corner <= 1) rising = !rising;
}

Byte NextSineCorner(Byte c) { return Byte(std::lround(std::fabs(2.0 * std::sin(double(c))))); }

Byte NextCosineCorner(Byte c) { return Byte(std::lround(std::fabs(std::cos(double(c))))); }

void FillEdgeRamp(Byte* edge, Byte first, Byte last, Byte from, Byte to) {
    if (first > last) return;
    // 8.8 colour ramp. The colours in use lie in 1..128, so the scaled
    // difference would fit 16 bits as well.
    const LongInt step = (LongInt(to) - LongInt(from)) * 256 / EdgeRampDivisor;
    LongInt acc = LongInt(from) * 256;
    for (int i = first; i <= last; ++i) {
        edge[i] = Byte((acc >> 8) & 255);
        acc += step;
    }
}

void DrawFourCornerGradient(Word left, Word top, Word right, Word bottom,
                            Byte topLeft, Byte topRight, Byte bottomLeft,
                            Byte bottomRight) {
    if (left > right) return;
    FillEdgeRamp(TopEdge, Byte(left), Byte(right), topLeft, topRight);
    FillEdgeRamp(BottomEdge, Byte(left), Byte(right), bottomLeft, bottomRight);
    // Column i is an 8.8 ramp from TopEdge[i] towards BottomEdge[i], stepping
    // by the difference over 99, the full rectangle's height, whatever the
    // span. The ramps run over a whole line of blocks, so the loop has a
    // fixed length; columns outside left..right stay 0 and are not shown.
    LongInt colour[BlockColumns] = {};
    LongInt step[BlockColumns] = {};
    for (int i = left; i <= right; ++i) {
        colour[i] = LongInt(TopEdge[i]) * 256;
        step[i] = (LongInt(BottomEdge[i]) - LongInt(TopEdge[i])) * 256 / ColumnRampDivisor;
    }
    // Every block is written once, so the blocks go row by row: a line of
    // blocks is made once and copied into both pixel rows of the block row.
    const Pic screen = Screen();
    const std::size_t first = std::size_t(2 * left);
    const std::size_t width = std::size_t(2 * (right - left + 1));
    Byte line[ScreenWidth];
    for (int j = top + 1; j <= bottom - 1; ++j) {
        for (int i = 0; i < BlockColumns; ++i) {
            const Byte c = Byte((colour[i] >> 8) & 255);
            line[2 * i] = c;
            line[2 * i + 1] = c;
            colour[i] += step[i];
        }
        Byte* upper = screen + 2 * RowOffset[j];  // pixel row 2j
        std::memcpy(upper + first, line + first, width);
        std::memcpy(upper + ScreenWidth + first, line + first, width);
    }
}

void RunGradientRotozoom() {
    // Mode 0x13; the mode set clears the screen to colour 0.
    SetGraphicsMode();

    // The target: the ramp's entries 0..127, repeated over 128..255.
    WorkPalette = GradientPalette;
    std::copy_n(WorkPalette.begin(), 384, WorkPalette.begin() + 384);

    // The DAC black, one entry at a time.
    for (int i = 0; i < 256; ++i) SetColor(Byte(i), 0, 0, 0);

    // Which way c1 and c4 start to drift.
    pc::Randomize();
    C1Rising = RisingFromDraw(pc::Random(127));
    C4Rising = RisingFromDraw(pc::Random(127));

    // The corners' start values.
    C1 = 93;
    C2 = 65;
    C3 = 7;
    C4 = 64;

    // The shown palette starts black.
    ShownPalette.fill(0);

    // Fade-in: every component but entry 0's moves 1 towards the target.
    pc::Trace("gradient fade-in");
    for (LongInt frame = 0; frame < FadeInFrames; ++frame) {
        for (int k = FirstFadedComponent; k < 768; ++k)
            if (ShownPalette[k] < WorkPalette[k]) ++ShownPalette[k];
        ShowAndDrawGradient();
    }

    // Whitening: the same towards 63; entry 0 stays black to the end.
    pc::Trace("gradient whitening");
    for (LongInt frame = 0; frame < WhiteningFrames; ++frame) {
        for (int k = FirstFadedComponent; k < 768; ++k)
            if (ShownPalette[k] < White) ++ShownPalette[k];
        ShowAndDrawGradient();
    }

    // The rotozoomer takes over the white screen.
    RunRotozoomPhase();
}
