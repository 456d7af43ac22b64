#include "tools/archive/palettes.h"

#include <algorithm>

namespace tools {

Dac StarfieldFormulaPalette() {
    Dac p{};
    for (int i = 0; i < 128; ++i) {
        p[3 * i] = p[3 * i + 1] = static_cast<std::uint8_t>(std::min(63, ((i / 4) * i) / 64));
        p[3 * i + 2] = static_cast<std::uint8_t>(std::min(63, ((i / 3) * i) / 64));
    }
    // Entry i copies entry i - 127 plus (5, 5, 8), without a limit; 255 is
    // built from 128, which this loop made just before.
    for (int i = 128; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>(p[3 * (i - 127)] + 5);
        p[3 * i + 1] = static_cast<std::uint8_t>(p[3 * (i - 127) + 1] + 5);
        p[3 * i + 2] = static_cast<std::uint8_t>(p[3 * (i - 127) + 2] + 8);
    }
    return p;
}

std::uint8_t DacTo8(std::uint8_t c) {
    c &= 63;
    return static_cast<std::uint8_t>((c << 2) | (c >> 4));
}

}  // namespace tools
