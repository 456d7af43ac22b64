// Gouraud triangle rasteriser: one triangle into a 320 x 200 picture, the
// colour index interpolated linearly between the corners, clipped to an
// inclusive rectangle.
#pragma once

#include "gfx/draw.h"
#include "pc/types.h"

// Corners (x, y) in screen pixels with colour indices, in any order; corners
// on the same row keep their argument order, which decides some slivers. The
// clip rectangle xmin..xmax by ymin..ymax must lie inside the picture.
//
// Rows are scanned from the top corner down between a left and a right edge
// in 16.16 fixed point, colours in 8.8. The top row has width 0 and is never
// drawn; a row spans the integer columns of its two edges, both included,
// and nothing when they meet. The colour step of a row comes from its
// unclipped width, so clipping never changes a visible pixel. Colour
// differences of 128 or more wrap in the 16-bit arithmetic, and colours
// carry modulo 256.
void DrawGouraudTriangle(Integer x1, Integer y1, Integer col1,
                         Integer x2, Integer y2, Integer col2,
                         Integer x3, Integer y3, Integer col3,
                         Integer xmin, Integer ymin, Integer xmax, Integer ymax,
                         Pic target);
