// The Gouraud-shaded 3D object: 58 vertices and 112 triangles turning about
// three axes over a dark purple background, shaded by nearness on a
// blue-grey ramp, faded in and out, with spin keys.
#pragma once

#include "gfx/draw.h"

// Runs the part: 665 passes paced by the retrace (793 frames without keys).
// Returns in mode 0x13 with the DAC black and the ScreenBuffer released.
// Keys: X, Y, Z switch the spin about that axis, + and - change the step.
void RunObjectPart();

// Draws faces 1..FaceCount in their current order into `target`, each
// corner at its projected position with its shading value, clipped to the
// picture. Needs ProjectVertices first.
void DrawObject(Pic target);
