// The colours a mode 0x13 set loads into the DAC: 16 EGA colours, 16
// greys, nine blocks of 24 hues around the colour circle, 8 black; 6-bit
// components. A header of its own, with nothing of the model's state, so the
// archive painter can choose indices that look right in these colours too.
#pragma once

#include <array>
#include <cstdint>

namespace pc {

using Mode13Palette = std::array<std::array<std::uint8_t, 3>, 256>;
static_assert(sizeof(Mode13Palette) == 768);

constexpr Mode13Palette DefaultMode13Palette() {
    constexpr std::uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                        0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    constexpr std::uint8_t blocks[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F},
        {0x2D, 0x31, 0x36, 0x3A, 0x3F}, {0x00, 0x07, 0x0E, 0x15, 0x1C},
        {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10},
        {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
    // Each hue as (R, G, B) picks from the block's five levels lo, a, b, c, hi.
    constexpr std::uint8_t walk[24][3] = {
        {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
        {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
        {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    Mode13Palette dac{};
    for (int i = 0; i < 16; ++i) {
        const int lo = (i & 8) ? 0x15 : 0x00;
        dac[i][0] = std::uint8_t(((i & 4) ? 0x2A : 0) + lo);
        dac[i][1] = std::uint8_t(((i & 2) ? 0x2A : 0) + lo);
        dac[i][2] = std::uint8_t(((i & 1) ? 0x2A : 0) + lo);
    }
    dac[6][1] = 0x15;  // brown
    for (int i = 0; i < 16; ++i) dac[16 + i][0] = dac[16 + i][1] = dac[16 + i][2] = greys[i];
    for (int b = 0; b < 9; ++b)
        for (int h = 0; h < 24; ++h)
            for (int c = 0; c < 3; ++c) dac[32 + 24 * b + h][c] = blocks[b][walk[h][c]];
    return dac;
}

}  // namespace pc
