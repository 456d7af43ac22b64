// The rotozoomer phase. The VGA is reprogrammed from mode 0x13 into an
// unchained byte mode in which every byte of video memory at 80 x row +
// column is one cell, 4 pixels wide and 7 scan lines tall; a grey picture is
// then shown through a mapping that rotates about picture point
// (Sin100[a], 100) and scales each screen column and row by its own factor.
// 4800 cells a frame instead of 64000 pixels.
#include <cstring>

#include "common/archive.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "parts/rotozoom/rotozoomer.h"
#include "pc/pc.h"

namespace {

constexpr int FadeInFrames = 801;
constexpr int FadeOutFrames = 81;

constexpr Integer LastAngle = 360;  // degrees; 0 follows 360
constexpr int GridColumns = 80;
constexpr int GridRows = 60;  // rows 57..59 are drawn but hardly shown
constexpr std::size_t CoarseClearBytes = 32000;

constexpr Word SequencerPort = 0x3C4;
constexpr Word CrtcPort = 0x3D4;
// Index in the low byte, value in the high byte.
constexpr Word MemoryModeUnchained = 0x0604;  // chain-4 and odd/even off
constexpr Word MaxScanLineSeven = 0x4609;     // 7 scan lines a row, line-compare bit 9 kept
constexpr Word UnderlineNoDoubleWord = 0x0014;
constexpr Word ModeControlByte = 0xE317;

// 100 sin and 100 cos of whole degrees 0..360, rounded half away from zero.
Integer Sin100[LastAngle + 1];
Integer Cos100[LastAngle + 1];
Word CellRowOffset[200];  // 80 y; rows 0..59 are used
// The mapping's divisors: 210 - Sin100[x] for each column, 210 - Cos100[2 y]
// for each row.
SmallDivisor ColumnDivisor[GridColumns];
SmallDivisor RowDivisor[GridRows];

Pic PictureBuffer = nullptr;  // the grey picture, read as intensities
Integer Angle;

// The rest of a frame once the palette step is done.
void ShowAndDrawZoom() {
    WaitRetrace();
    SetPaletteNow(ShownPalette);
    DrawRotozoomFrame(Angle, PictureBuffer, Screen());
    Angle = Integer(Angle + 1);
    if (Angle > LastAngle) Angle = 0;
}

}  // namespace

Palette ShownPalette;

void SetCoarseUnchainedMode() {
    // The map mask keeps all four planes on, so a byte written lands in all
    // four and its four pixels are equal; the offset register keeps mode
    // 0x13's value, which in byte addressing means 80 bytes a row.
    pc::OutPortWord(SequencerPort, MemoryModeUnchained);
    pc::OutPortWord(CrtcPort, MaxScanLineSeven);
    pc::OutPortWord(CrtcPort, UnderlineNoDoubleWord);
    pc::OutPortWord(CrtcPort, ModeControlByte);
    std::memset(Screen(), 0, CoarseClearBytes);
}

void FillRotozoomTables() {
    FillDegreeTables(Sin100, Cos100, LastAngle);
    for (int y = 0; y < 200; ++y) CellRowOffset[y] = Word(GridColumns * y);
    for (int x = 0; x < GridColumns; ++x) ColumnDivisor[x] = MakeSmallDivisor(210 - Sin100[x]);
    for (int y = 0; y < GridRows; ++y) RowDivisor[y] = MakeSmallDivisor(210 - Cos100[2 * y]);
}

// Row by row; every cell is written once, so the order does not matter.
// A row's mapping is worked out for all its cells first, then the cells
// read the picture.
void DrawRotozoomFrame(Integer a, const Byte* picture, Pic screen) {
    const Integer c = Cos100[a], s = Sin100[a];
    for (int y = 0; y < GridRows; ++y) {
        // Numerators stay within +-9900 and the divisors within 110..257,
        // so U lies in -122..122 and V in 29..171: inside the picture, at
        // RowOffset[V] + U = 320 V + U (9158..54842).
        Word source[GridColumns];
        for (int x = 0; x < GridColumns; ++x) {
            const Integer u = Integer(Divide(Integer(c * x - s * y), ColumnDivisor[x]) + s);
            const Integer v = Integer(Divide(Integer(c * y + s * x), RowDivisor[y]) + 100);
            source[x] = Word(ScreenWidth * v + u);
        }
        Byte* row = screen + CellRowOffset[y];
        for (int x = 0; x < GridColumns; ++x) row[x] = picture[source[x]];
    }
}

void RunRotozoomPhase() {
    // The coarse mode, the angle from 0.
    SetCoarseUnchainedMode();
    Angle = 0;

    // The picture from the archive.
    PictureBuffer = AllocPicture();
    archive::Read("RunRotozoomPhase", archive::RotozoomPicture.offset,
                  {{PictureBuffer, archive::RotozoomPicture.length}}, archive::ShortRead::Fatal);

    // Its raw bytes as cells, white on black under the gradient's DAC.
    std::memcpy(Screen(), PictureBuffer, PictureBytes);

    // The target: a grey ramp with a blue tint.
    for (int i = 0; i < 256; ++i) {
        WorkPalette[3 * i] = Byte(i / 5);
        WorkPalette[3 * i + 1] = Byte(i / 5);
        WorkPalette[3 * i + 2] = Byte(i / 4);
    }

    // The tables.
    FillRotozoomTables();

    // The shown palette starts white.
    ShownPalette.fill(63);

    // Fade-in: every component moves 1 down towards the grey ramp.
    pc::Trace("rotozoom fade-in");
    for (LongInt frame = 0; frame < FadeInFrames; ++frame) {
        for (int k = 0; k < 768; ++k)
            if (ShownPalette[k] > WorkPalette[k]) --ShownPalette[k];
        ShowAndDrawZoom();
    }

    // Fade-out to black; the angle runs on.
    pc::Trace("rotozoom fade-out");
    for (LongInt frame = 0; frame < FadeOutFrames; ++frame) {
        DarkenPalette(ShownPalette);
        ShowAndDrawZoom();
    }

    FreePicture(PictureBuffer);
}
