// The starfield intro: stars, the web of lines over the strip, the whiteout,
// the picture and the wave band; and the intro's arithmetic, kept apart from
// its frame loop so that each rule can be checked on its own.
#pragma once

#include "gfx/display.h"
#include "gfx/draw.h"
#include "pc/types.h"

void RunStarfieldIntro();

// Screen position of a star (16-bit columns and rows, often far off-screen).
struct StarPoint {
    Integer sx;
    Integer sy;
};

// Perspective with focal length 128 about the centre (160, 100); x in
// -160..159, y in -100..99, depth z in 1..255 (never 0). Divisions truncate.
StarPoint ProjectStar(Integer x, Integer y, Byte z);

// One step towards the viewer; a depth of 1 or less afterwards starts over at
// 255, so the projection sees depths 255 down to 2 in steady flight.
Byte NextStarDepth(Byte z);

// Whether star `index` is drawn (as a dot or as the start of a line): stars
// 0..299 inside columns 1..319 and rows 31..169. Star 300 is only ever the
// far end of the line from star 299.
bool StarVisible(int index, StarPoint p);

// The intro's target colours: a cool ramp on 0..127 limited to 63, and on
// 128..255 entry i - 127 plus (5, 5, 8) without a limit (up to 71).
void BuildStarfieldPalette(Palette& p);

// Adds the 96 strip rows of 320 bytes into rows 50..145 of `pic`, mod 256.
// The strip lies outside the picture.
inline constexpr int OverlayStripBytes = 96 * 320;
inline constexpr int OverlayStripOffset = 50 * 320;
void AddOverlayStrip(const Byte* strip, Pic pic);
