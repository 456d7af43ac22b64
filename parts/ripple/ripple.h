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

// The part's wave tables and the window's tables made from them.
void FillRippleTables();

// One frame of the window, straight into `screen`: mode 0 sways rows
// sideways and sags columns, mode 1 waves each column up and down; phase
// 0..360; from `picture` and its zeroed padding. Needs FillRippleTables.
void DrawRippleWindow(Byte mode, LongInt phase, const Byte* picture, Byte* screen);
