// The rippling picture: a 280 x 151 window of a picture redrawn every frame
// through sine-table displacements, sideways for 500 frames, then vertical.
#pragma once

#include "pc/types.h"

// Loads the picture, flashes and fades in P's colour 0, then runs 1064
// frames; every frame waits for one retrace (through the palette or on its
// own), so the part lasts 67 + 1064 display frames. Leaves mode 0x13, a
// black DAC and the last frame in video memory.
void RunRipplePicture();

inline constexpr int RippleFrames = 1064;
inline constexpr int SidewaysFrames = 500;  // frames 1..500 use mode 0

// The window drawn every frame; the rest of the screen keeps colour 0.
inline constexpr Integer RippleLeft = 20;
inline constexpr Integer RippleRight = 299;
inline constexpr Integer RippleTop = 25;
inline constexpr Integer RippleBottom = 175;

// Fills WaveSin, WaveCos and WaveCosSq: 100 sin, 100 cos and 100 cos² of i
// whole degrees, i = 0..1440, rounded half away from zero.
void FillWaveTables();

// Where screen pixel (x, y) of the window takes its colour from. Mode 0
// sways rows sideways and sags columns, mode 1 waves each column up and
// down; phase 0..360. Needs FillWaveTables. Mode 0 gives sx -37..447 and sy
// 25..200, mode 1 sx = x and sy 53..207.
struct RippleSource {
    Integer sx;
    Integer sy;
};
RippleSource RippleSourcePoint(Byte mode, LongInt phase, Integer x, Integer y);

// The linear offset 320 sy + sx into the picture buffer: a column outside
// 0..319 continues in the neighbouring row, and rows past 199 fall into the
// zeroed padding after the picture (colour 0).
LongInt RippleSourceOffset(RippleSource source);
