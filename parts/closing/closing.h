// The closing picture: the first picture dimmed and pulsing, a window that
// drifts on an ellipse with five round holes showing a swaying copy in the
// colour-rotated upper half of the palette; then the second picture, three
// short fades to black, and text mode.
#pragma once

#include "gfx/display.h"
#include "pc/types.h"

// 1 retrace for the first palette, 152 frames of one retrace each, then
// three fades of 65 steps (10 ms and a retrace each): 348 display frames.
// Leaves BIOS text mode 3 set.
void RunClosingPicture();

inline constexpr int FadeSteps = 65;  // levels 64 down to 0
inline constexpr Word FadeStepDelayMs = 10;

// Entries 0..127 of pal scaled by level / 64 ((c * level) shr 6), 128..255 as
// they are; all 768 bytes sent with SetPalette (after a retrace).
void FadeLowerHalf(const Palette& pal, Byte level);
// Entries 128..255 of pal scaled by level / 64, sent one at a time with
// SetColor, 128 first, without waiting; entries 0..127 are not touched.
void FadeUpperHalf(const Palette& pal, Byte level);

// The 150 x 150 window and its five holes, placed like a die's five pips.
inline constexpr int HoleWindowSize = 150;
// Fills BlobSin: 100 sin(2 pi i / 100), i = 0..150, rounded half away from zero.
void FillBlobSin();
// Whether window pixel (x, y), 0..149 each, lies in a hole
// (BlobSin[x] BlobSin[y] > 760; 10585 pixels in all). Needs FillBlobSin.
bool InHole(int x, int y);
