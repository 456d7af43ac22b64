// The third visual part: a four-corner colour gradient whose corners drift
// while the palette fades in from black and out to white, then the
// rotozoomer phase (rotozoomer.h). Block (i, j) is the 2 x 2 pixel square
// at (2i, 2j) of the mode 0x13 screen.
#pragma once

#include "gfx/display.h"
#include "pc/types.h"

// The part's entry: mode 0x13, the gradient phase, then RunRotozoomPhase.
// Leaves the VGA in the coarse unchained mode with a black DAC; the next
// part's mode set restores mode 0x13.
void RunGradientRotozoom();

// Entries 0..31 white to (32, 32, 63), 32..63 (32, 32, 63) to (1, 1, 63),
// 64..127 blue to cyan; 128..255 are unused and black.
extern const Palette GradientPalette;

// A direction flag from a random draw of 0..126: rising up to 64.
bool RisingFromDraw(Word draw);

// One step of a drifting corner: up or down by 1 (Byte arithmetic), then the
// flag turns when the value is above 127 or at most 1, so it runs between 1
// and 128.
void StepDriftingCorner(Byte& corner, bool& rising);

// The two corners without a flag: Round(|2 sin c|) and Round(|cos c|), c in
// radians.
Byte NextSineCorner(Byte c);
Byte NextCosineCorner(Byte c);

// Edge[First..Last] := an 8.8 ramp from From towards To. The step is the
// difference over 158, the full rectangle's width, whatever the span.
void FillEdgeRamp(Byte* edge, Byte first, Byte last, Byte from, Byte to);

// Columns Left..Right (at most 0..158), rows Top + 1 .. Bottom - 1 (at most
// 1..98) of blocks straight into video memory, each column an 8.8 ramp from
// its top edge colour towards its bottom edge colour, stepping by the
// difference over 99, the full rectangle's height.
void DrawFourCornerGradient(Word left, Word top, Word right, Word bottom,
                            Byte topLeft, Byte topRight, Byte bottomLeft,
                            Byte bottomRight);
