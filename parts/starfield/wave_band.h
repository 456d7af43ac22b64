// The wave band: a shadow band with two waving edges swept over the picture
// the starfield intro leaves on screen, ending in a fade to black.
#pragma once

#include "pc/types.h"

// Expects the picture on screen and DAC colours 127..255 holding the shadow
// copy of colours 0..128. Runs 1001 frames (the last 64 fade the DAC to black
// and wait twice), or ends after the frame in which a key is found waiting;
// the key is left in the buffer.
void RunWaveBand();

// The band of every row for one phase (0..1232): row y is shaded in columns
// left[y]..right[y] inclusive; always within 60..260.
void ComputeBandLimits(Integer phase, Integer left[200], Integer right[200]);
