// Integer maths for the archive painter. Every picture is painted with these
// alone, so the archive comes out byte for byte the same from any compiler
// and machine: no floating point anywhere in the painting.
//
// Units: Q16 means value * 65536. Angles are in 1/4096 of a turn.
#pragma once

#include <cstdint>

namespace tools {

inline constexpr int One = 65536;        // 1.0 in Q16
inline constexpr int FullTurn = 4096;    // angle units per turn

// sin and cos of angle (any integer, taken modulo a turn), Q16.
int SinQ16(int angle);
int CosQ16(int angle);
// Angle of the vector (x, y), 0..4095, counter-clockwise from +x with y up
// (callers with y down get a clockwise angle); 0 for (0, 0).
int Atan2(std::int64_t y, std::int64_t x);

// floor(sqrt(v)).
std::uint32_t ISqrt(std::uint64_t v);
// Length of (x, y), rounded down.
int Length(int x, int y);

int Clamp(int v, int lo, int hi);
// a + (b - a) * t, t in Q16 (0 gives a, One gives b).
int Lerp(int a, int b, int t);
// 3t^2 - 2t^3 for t in Q16, clamped to 0..One.
int Smooth(int t);
// 0 below edge0, One above edge1, smooth between (edges in any unit).
int SmoothStep(int edge0, int edge1, int v);
// (a * b) >> 16 for Q16 factors.
int MulQ16(int a, int b);

// A 32-bit integer hash of a few integers, well mixed.
std::uint32_t Hash(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0);

// Value noise at (x, y) in Q16 lattice units, result 0..One. With period > 0
// the lattice repeats every period cells along x (seamless wrap).
int ValueNoise(int x, int y, std::uint32_t seed, int period = 0);
// Sum of octaves of ValueNoise, each twice the frequency and gain (Q16) times
// the amplitude of the one before; result normalised to 0..One.
int Fbm(int x, int y, std::uint32_t seed, int octaves, int gain = One / 2,
        int period = 0);
// One-dimensional value noise along x (Q16 cells), 0..One.
int Noise1(int x, std::uint32_t seed);
int Fbm1(int x, std::uint32_t seed, int octaves, int gain = One / 2);

// A small deterministic random source for scattering things (stars, rocks).
struct Rng {
    std::uint32_t state;
    std::uint32_t Next();
    int Below(int n);  // 0..n-1
};

}  // namespace tools
