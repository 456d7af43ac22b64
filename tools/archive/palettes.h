// The palettes the demo builds by formula around the archive's pictures, so
// the painter can choose index values that land on the right colours. 768
// bytes each, 6-bit components as the demo builds them (components of 64 and
// more show modulo 64).
#pragma once

#include <array>
#include <cstdint>

namespace tools {

using Dac = std::array<std::uint8_t, 768>;

// The intro's target palette for the star web and the overlay strip.
Dac StarfieldFormulaPalette();

// What the display shows for a 6-bit component: its low 6 bits, widened to 8.
std::uint8_t DacTo8(std::uint8_t c);

}  // namespace tools
