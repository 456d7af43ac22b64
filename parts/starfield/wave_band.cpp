// The wave band. Every pixel between a row's two band edges is shown in the
// shadow copy of its colour (index + 127, mod 256), the edges following sums
// of cosines whose phase moves two steps a frame and bounces between 0 and
// 1232. The last 64 frames fade the DAC to black; a waiting key ends the band
// early and stays in the buffer for the next part.
#include "parts/starfield/wave_band.h"

#include <algorithm>

#include "gfx/display.h"
#include "gfx/draw.h"
#include "pc/pc.h"

namespace {

constexpr Word LastFrame = 1000;  // frames 0..1000
constexpr Word FadeAfter = 936;   // frames 937..1000 fade, 64 steps
constexpr Integer TurnAbove = 1230;
constexpr Integer TurnBelow = 2;
constexpr Byte ShadowShift = 127;
constexpr Word Positions = 400;  // edge values i = 1..400; i = 1 is unused

Pic Saved;  // the picture as the part found it
Pic Work;   // rebuilt from Saved every frame
Integer Phase;
Integer Speed;  // +2 or -2
Palette Fade;
Integer Left[ScreenHeight];
Integer Right[ScreenHeight];

// Sixteen pixels at a time while they last (a loop of fixed length that
// runs them all at once), then one at a time.
void ShadeBand() {
    constexpr int Chunk = 16;
    for (int y = 0; y < ScreenHeight; ++y) {
        Byte* row = Work + RowOffset[y];
        int x = Left[y];
        for (; x + Chunk - 1 <= Right[y]; x += Chunk)
            for (int k = 0; k < Chunk; ++k) row[x + k] = Byte(row[x + k] + ShadowShift);
        for (; x <= Right[y]; ++x) row[x] = Byte(row[x] + ShadowShift);
    }
}

void FadeStep() {
    DarkenPalette(Fade);
    SetPalette(Fade);
}

}  // namespace

void ComputeBandLimits(Integer phase, Integer left[200], Integer right[200]) {
    // Left edge x1 in 85..235, right edge x2 in 60..260; a row takes the
    // extremes of both over its two positions.
    Integer x1[Positions + 1];
    Integer x2[Positions + 1];
    for (Word i = 1; i <= Positions; ++i) {
        const Word t = Word(i / 2);
        const Integer a = Integer(phase + i / 3);
        const Integer b = Integer((phase + t) / 2 + i / 3 + 40);
        const Integer c = Integer(phase + 40 + i / 6);
        x1[i] = Integer(LongCosTable[a] / 2 + 160 + LongCosTable[b] / 4);
        x2[i] = Integer(LongCosTable[c] / 2 + 160 + LongCosTable[b] / 2);
    }
    for (int y = 0; y < ScreenHeight; ++y) {
        const int i = 2 * y + 2;
        left[y] = std::min(x1[i], x2[i]);
        right[y] = std::max(x1[i], x2[i]);
        if (i + 1 <= Positions) {  // row 199 has i = 400 alone
            left[y] = std::min({left[y], x1[i + 1], x2[i + 1]});
            right[y] = std::max({right[y], x1[i + 1], x2[i + 1]});
        }
    }
}

void RunWaveBand() {
    Saved = AllocPicture();
    Work = AllocPicture();
    CopyScreen(Screen(), Saved);
    Phase = 2;
    Speed = 2;
    GetPalette(Fade);

    Word counter = 0;
    do {
        if (Phase > TurnAbove || Phase < TurnBelow) Speed = Integer(-Speed);
        Phase = Integer(Phase + Speed);
        ComputeBandLimits(Phase, Left, Right);
        WaitRetrace();
        CopyScreen(Saved, Work);
        ShadeBand();
        CopyScreen(Work, Screen());
        if (counter > FadeAfter) FadeStep();
        ++counter;
    } while (!pc::KeyPressed() && counter <= LastFrame);

    FreePicture(Work);
    FreePicture(Saved);
}
