// The rotozoomer phase of the third visual part: a rotating, unevenly scaled
// grey picture on the coarse cells of an unchained VGA mode, fading in from
// white and out to black.
#pragma once

#include "gfx/display.h"

// The rotozoomer phase. Expects mode 0x13 with a white DAC (entry 0 black)
// as the gradient phase leaves it; reads the picture from the archive (a
// short or failed read ends the program with the run-time error report).
void RunRotozoomPhase();

// From mode 0x13: chain-4 off, 7 scan lines per memory row, byte addressing;
// then clears the first 32000 bytes of video memory. Each byte at 80 x row +
// column then shows as one cell 4 pixels wide and 7 scan lines tall.
void SetCoarseUnchainedMode();

// The rotozoomer's tables, and one frame at angle a (0..360 degrees) of
// `picture` into the 80 x 60 cells at the start of `screen`. Needs
// FillRotozoomTables.
void FillRotozoomTables();
void DrawRotozoomFrame(Integer a, const Byte* picture, Byte* screen);

// What both phases of the part send to the DAC each frame, all 256 entries.
extern Palette ShownPalette;
