// Title lettering for the pictures: a geometric display face drawn as
// polygons (cap height 100 design units), so it can be filled antialiased at
// any size and bevelled through its inside-distance field.
#pragma once

#include "tools/archive/canvas.h"

namespace tools {

struct LogoStyle {
    int height;   // cap height in pixels, Q8
    int gap;      // space between letters in design units
    int shear;    // italic lean, Q16 (x moves right by shear per unit upwards)
};

// Width of the text in pixels, Q8. Letters: A D E H L N R T V and space.
int LogoWidth(const char* text, const LogoStyle& style);
// The text as one even-odd shape with its top-left corner at (x, y), Q8 pixels.
Shape LogoShape(const char* text, const LogoStyle& style, int x, int y);

}  // namespace tools
