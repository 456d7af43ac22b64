#include "parts/ripple/ripple.h"

#include <cmath>
#include <numbers>

#include "common/archive.h"
#include "gfx/display.h"
#include "gfx/draw.h"

namespace {

constexpr int WaveTableLast = 1440;
// Source rows reach 207 in mode 1, past RowOffset's 200 rows, so the part
// keeps a row table of its own.
constexpr int SourceRowLast = 207;
constexpr LongInt PhaseLast = 360;

// The palette frames of the loop (all others are paced by the display).
constexpr LongInt FlashInLast = 64;        // 1..64: white back to P
constexpr LongInt SecondFlashFirst = 437;  // 437..500: white back to P
constexpr LongInt FadeOutFirst = 1000;     // 1000..1064: P down to black

ShortInt WaveSin[WaveTableLast + 1];
ShortInt WaveCos[WaveTableLast + 1];
ShortInt WaveCosSq[WaveTableLast + 1];
LongInt SourceRow[SourceRowLast + 1];  // 320 y

Palette PicturePalette;  // P
Palette White;           // W: every component 63
Pic Picture = nullptr;

// WaveSin, WaveCos and WaveCosSq: 100 sin, 100 cos and 100 cos² of i whole
// degrees, i = 0..1440, rounded half away from zero; SourceRow.
void FillWaveTables() {
    for (int i = 0; i <= WaveTableLast; ++i) {
        const double angle = i * std::numbers::pi / 180.0;
        const double c = std::cos(angle);
        WaveSin[i] = ShortInt(std::lround(100.0 * std::sin(angle)));
        WaveCos[i] = ShortInt(std::lround(100.0 * c));
        WaveCosSq[i] = ShortInt(std::lround(100.0 * c * c));
    }
    for (int y = 0; y <= SourceRowLast; ++y) SourceRow[y] = LongInt(y) * ScreenWidth;
}

constexpr int Rows = RippleBottom - RippleTop + 1;
constexpr int Columns = RippleRight - RippleLeft + 1;
// Mode 0: SourceRow[y + WaveCosSq[x + y] / 4] + x + WaveCos[x] + WaveSin[y + phase]
// splits into a row term and a term without the phase, the same every frame:
// SagAndSway[k][i] = 320 (WaveCosSq[x + y] >> 2) + x + WaveCos[x] (-80..8399),
// x = left + i, y = top + k.
Integer SagAndSway[Rows][Columns];
// Mode 1: the source rows of a column depend on c = WaveCosSq[x + phase]
// (0..100) alone: WaveColumn[c][k] = 320 WaveSin[y + c], the source row's
// offset from row y = top + k.
Integer WaveColumn[101][Rows];

}  // namespace

void FillRippleTables() {
    FillWaveTables();
    for (int k = 0; k < Rows; ++k)
        for (int i = 0; i < Columns; ++i) {
            const int x = RippleLeft + i, y = RippleTop + k;
            SagAndSway[k][i] = Integer(ScreenWidth * (WaveCosSq[x + y] >> 2) + x + WaveCos[x]);
        }
    for (int c = 0; c <= 100; ++c)
        for (int k = 0; k < Rows; ++k)
            WaveColumn[c][k] = Integer(ScreenWidth * WaveSin[RippleTop + k + c]);
}

// One read and one write a pixel: the loops are unrolled, or their counts
// and branches would cost as much again.
void DrawRippleWindow(Byte mode, LongInt phase, const Byte* picture, Pic screen) {
    if (mode == 0) {
        for (int k = 0; k < Rows; ++k) {
            const int y = RippleTop + k;
            Byte* out = screen + RowOffset[y] + RippleLeft;
            const Byte* row = picture + LongInt(ScreenWidth) * y + WaveSin[y + phase];
            const Integer* source = SagAndSway[k];
#pragma GCC unroll 4
            for (int i = 0; i < Columns; ++i) out[i] = row[source[i]];
        }
    } else {
        // Column by column: one wave serves a whole column.
        for (int i = 0; i < Columns; ++i) {
            const int x = RippleLeft + i;
            const Integer* wave = WaveColumn[WaveCosSq[x + phase]];
            Byte* out = screen + RowOffset[RippleTop] + x;
            const Byte* source = picture + SourceRow[RippleTop] + x;
#pragma GCC unroll 4
            for (int k = 0; k < Rows; ++k, out += ScreenWidth, source += ScreenWidth)
                *out = source[wave[k]];
        }
    }
}

void RunRipplePicture() {
    // Start: load, flash P's colour 0 on the blank screen and fade it in.
    LongInt phase = 0;
    SetGraphicsMode();
    Picture = AllocPicture();
    archive::Read("RunRipplePicture", archive::RipplePalette.offset,
                  {{PicturePalette.data(), archive::RipplePalette.length},
                   {Picture, archive::RipplePicture.length}},
                  archive::ShortRead::Fatal);
    SetPalette(PicturePalette);
    FadePalette(PicturePalette, 0);
    for (int level = 0; level <= 64; ++level) FadePalette(PicturePalette, Byte(level));
    const Pic screen = Screen();
    ClearScreen(screen, 0);
    FillRippleTables();
    White.fill(63);
    Byte mode = 1;  // recomputed before its first use
    LongInt frame = 0;

    do {
        // Sideways for frames 1..500, vertical after.
        mode = frame < SidewaysFrames ? 0 : 1;
        ++frame;

        // Palette, or a plain retrace where the palette stays P.
        if (frame <= FlashInLast) {
            CrossFadePalette(PicturePalette, White, Word(frame));
        } else if (frame >= SecondFlashFirst && frame <= SidewaysFrames) {
            CrossFadePalette(White, PicturePalette, Word(SidewaysFrames - frame));
        } else if (frame >= FadeOutFirst) {
            FadePalette(PicturePalette, Byte(RippleFrames - frame));
        } else {
            WaitRetrace();
        }

        // The window, straight into video memory.
        DrawRippleWindow(mode, phase, Picture, screen);

        // Phase runs 0..360 and starts over.
        ++phase;
        if (phase > PhaseLast) phase = 0;
    } while (frame < RippleFrames);

    FreePicture(Picture);
}
