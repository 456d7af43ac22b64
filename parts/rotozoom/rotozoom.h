// The third visual part: a four-corner colour gradient whose corners drift
// while the palette fades in from black and out to white, then a rotating,
// unevenly scaled grey picture on the coarse cells of an unchained VGA mode,
// fading in from white and out to black.
#pragma once

#include <cstdint>

#include "gfx/vga.h"
#include "pc/types.h"

// The part's entry: mode 0x13, the gradient phase, then RunRotozoomPhase.
// Leaves the VGA in the coarse unchained mode with a black DAC; the next
// part's mode set restores mode 0x13.
void RunGradientRotozoom();

// The rotozoomer phase. Expects mode 0x13 with a white DAC (entry 0 black)
// as the gradient phase leaves it; reads the picture from the archive (a
// short or failed read ends the program with the run-time error report).
void RunRotozoomPhase();

// From mode 0x13: chain-4 off, 7 scan lines per memory row, byte addressing;
// then clears the first 32000 bytes of video memory. Each byte at 80 x row +
// column then shows as one cell 4 pixels wide and 7 scan lines tall.
void SetCoarseUnchainedMode();

// What both phases send to the DAC each frame, all 256 entries.
extern Palette ShownPalette;

// Division by a divisor fixed in advance, truncating toward zero like `/`,
// done as a multiplication by the divisor's reciprocal 2^32 / d rounded up.
// Exact for |n| < 65536 and 1 <= d < 65536: the reciprocal's excess over
// 2^32 / d is below 1, so |n| times it adds less than 1 / d to the quotient.
struct FixedDivisor {
    std::uint64_t reciprocal;  // ceil(2^32 / d)
};

constexpr FixedDivisor MakeFixedDivisor(LongInt d) {
    return {((std::uint64_t(1) << 32) + LongWord(d) - 1) / LongWord(d)};
}

constexpr LongInt Divide(LongInt n, FixedDivisor d) {
    const std::uint64_t q = (std::uint64_t(n < 0 ? -n : n) * d.reciprocal) >> 32;
    return n < 0 ? -LongInt(q) : LongInt(q);
}
