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

Dac RotozoomRamp() {
    Dac p{};
    for (int i = 0; i < 256; ++i) {
        p[3 * i] = p[3 * i + 1] = static_cast<std::uint8_t>(i / 5);
        p[3 * i + 2] = static_cast<std::uint8_t>(i / 4);
    }
    return p;
}

Dac MenuPalette() {
    Dac p{};
    const std::uint8_t bar[4][3] = {{24, 24, 53}, {32, 32, 53}, {40, 40, 53}, {15, 15, 48}};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) p[3 * (112 + i) + c] = bar[i][c];
    for (int i = 0; i <= 64; ++i) {
        p[3 * i] = p[3 * i + 1] = static_cast<std::uint8_t>(64 - i);
        p[3 * i + 2] = static_cast<std::uint8_t>(64 - i / 2);
    }
    for (int i = 65; i <= 100; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = 64;
    for (int i = 128; i < 256; ++i)
        for (int c = 0; c < 3; ++c) p[3 * i + c] = static_cast<std::uint8_t>(p[3 * (i - 128) + c] / 2);
    return p;
}

Dac CreditsPalette() {
    Dac p{};
    for (int i = 1; i < 256; ++i) {
        p[3 * i] = p[3 * i + 1] = static_cast<std::uint8_t>(i >> 2);
        p[3 * i + 2] = static_cast<std::uint8_t>(i >> 3);
    }
    p[3 * 255] = 0;
    p[3 * 255 + 1] = 35;
    p[3 * 255 + 2] = 5;
    return p;
}

Dac ObjectPalette() {
    Dac p{};
    for (int i = 1; i < 256; ++i) {
        p[3 * i] = p[3 * i + 1] = static_cast<std::uint8_t>(i / 5);
        p[3 * i + 2] = static_cast<std::uint8_t>((i / 3) & 63);
    }
    p[0] = 6;
    p[1] = 0;
    p[2] = 12;
    return p;
}

std::uint8_t DacTo8(std::uint8_t c) {
    c &= 63;
    return static_cast<std::uint8_t>((c << 2) | (c >> 4));
}

}  // namespace tools
