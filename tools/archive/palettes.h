// The palettes the demo builds by formula around the archive's pictures, so
// the painter can choose index values that land on the right colours and the
// preview can show them. 768 bytes each, 6-bit components as the demo builds
// them (components of 64 and more show modulo 64).
#pragma once

#include <array>
#include <cstdint>

namespace tools {

using Dac = std::array<std::uint8_t, 768>;

// The intro's target palette for the star web and the overlay strip.
Dac StarfieldFormulaPalette();
// The grey-blue ramp of the rotozoomer: (i div 5, i div 5, i div 4).
Dac RotozoomRamp();
// The sound menu's palette.
Dac MenuPalette();
// The credits palette: (i shr 2, i shr 2, i shr 3), entry 255 green, 0 black.
Dac CreditsPalette();
// The 3D part's palette: (i div 5, i div 5, i div 3), entry 0 dark purple.
Dac ObjectPalette();

// What the display shows for a 6-bit component: its low 6 bits, widened to 8.
std::uint8_t DacTo8(std::uint8_t c);

}  // namespace tools
