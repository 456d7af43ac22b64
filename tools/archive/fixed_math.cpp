/*
 * Builds sine, arctangent, square root, interpolation and noise from integer shifts, 64-bit
 * products and two tables filled on first use. Sine folds the angle into one tabulated quadrant,
 * and the arctangent turns its vector onto the x axis in shrinking steps. Noise runs from Hash to
 * lattice values, which a fade curve blends within a cell and the octave sums average. Apart from
 * the tables and an Rng's state nothing is kept between calls, so equal arguments give equal
 * results.
 */
#include "tools/archive/fixed_math.h"

#include <array>

namespace tools {
namespace {

// pi / 2 in Q30 and pi in Q32, rounded.
constexpr std::int64_t HalfPiQ30 = 1686629713;
constexpr std::int64_t PiQ32 = 13493037705;

// sin over the first quadrant, 1025 entries for 0..1024 angle units, Q16.
// Built by the Taylor series in Q30 integers.
const std::array<int, 1025>& QuarterSine() {
    static const std::array<int, 1025> table = [] {
        std::array<int, 1025> t{};
        for (int k = 0; k <= 1024; ++k) {
            const std::int64_t x = HalfPiQ30 * k / 1024;  // radians, Q30
            const std::int64_t x2 = (x * x) >> 30;
            std::int64_t term = x;
            std::int64_t sum = x;
            for (int n = 1; n <= 8; ++n) {
                // With x at most about 1.571, the largest product here is near 3.9 * 2^60, which
                // still fits a signed 64-bit integer.
                term = -((term * x2) >> 30) / ((2 * n) * (2 * n + 1));
                sum += term;
            }
            t[k] = static_cast<int>((sum + (1 << 13)) >> 14);
        }
        return t;
    }();
    return table;
}

// atan(2^-i) in 1/2^24 of a turn for the CORDIC steps.
const std::array<std::int64_t, 24>& CordicAngles() {
    static const std::array<std::int64_t, 24> table = [] {
        std::array<std::int64_t, 24> t{};
        // Set directly because for i = 0 the shift below would stay at 56 and the series loop
        // would never end.
        t[0] = std::int64_t{1} << 21;  // 45 degrees
        for (int i = 1; i < 24; ++i) {
            // atan(t) = t - t^3/3 + t^5/5 ... with t = 2^-i, in Q56 radians.
            std::int64_t sum = 0;
            for (int k = 0;; ++k) {
                const int shift = 56 - i * (2 * k + 1);
                if (shift < 0) break;
                const std::int64_t term = (std::int64_t{1} << shift) / (2 * k + 1);
                sum += (k % 2 == 0) ? term : -term;
            }
            // Q56 radians -> 2^24 per turn: divide by 2 pi 2^32.
            t[i] = (sum + PiQ32) / (2 * PiQ32);
        }
        return t;
    }();
    return table;
}

}  // namespace

int SinQ16(int angle) {
    // The mask also folds negative angles: -1024 becomes 3072, which reads -q[1024], or -One.
    const int a = angle & (FullTurn - 1);
    const auto& q = QuarterSine();
    if (a <= 1024) return q[a];
    if (a <= 2048) return q[2048 - a];
    if (a <= 3072) return -q[a - 2048];
    return -q[4096 - a];
}

int CosQ16(int angle) { return SinQ16(angle + 1024); }

int Atan2(std::int64_t y, std::int64_t x) {
    // A zero vector must leave here, since doubling would never bring it out of the scaling loop.
    if (x == 0 && y == 0) return 0;
    std::int64_t turn = 0;  // 2^24 per turn
    // The steps below reach only about 99 degrees either way, so a vector pointing left is first
    // turned by half a turn.
    if (x < 0) {
        x = -x;
        y = -y;
        turn = std::int64_t{1} << 23;
    }
    // Scale up for precision; keep headroom.
    while (x < (std::int64_t{1} << 28) && y < (std::int64_t{1} << 28) &&
           x > -(std::int64_t{1} << 28) && y > -(std::int64_t{1} << 28)) {
        x *= 2;
        y *= 2;
    }
    const auto& angles = CordicAngles();
    for (int i = 0; i < 24; ++i) {
        const std::int64_t nx = (y > 0) ? x + (y >> i) : x - (y >> i);
        const std::int64_t ny = (y > 0) ? y - (x >> i) : y + (x >> i);
        // Each step turns the vector towards y = 0 and adds up the angle taken. The vector also
        // grows by about 1.65 in all, which is harmless as only the angle is returned.
        turn += (y > 0) ? angles[i] : -angles[i];
        x = nx;
        y = ny;
    }
    const std::int64_t units = (turn + (1 << 11)) >> 12;
    // The mask wraps negative sums: straight along -y comes to -1024 units and returns 3072.
    return static_cast<int>(units & (FullTurn - 1));
}

std::uint32_t ISqrt(std::uint64_t v) {
    // Finds one result bit per pass, with v holding the remainder. For 10, bit starts at 4: v
    // becomes 6 and r 4, then bit 1 leaves v = 1 and r = 3. For 0, bit shifts down to 0 and the
    // main loop is skipped.
    std::uint64_t r = 0;
    std::uint64_t bit = std::uint64_t{1} << 62;
    while (bit > v) bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return static_cast<std::uint32_t>(r);
}

int Length(int x, int y) {
    const std::int64_t xx = x;
    const std::int64_t yy = y;
    return static_cast<int>(ISqrt(static_cast<std::uint64_t>(xx * xx + yy * yy)));
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

int Lerp(int a, int b, int t) {
    // t is not clamped, so values outside 0..One extrapolate. The difference b - a is taken in int
    // and must fit there.
    return a + static_cast<int>((static_cast<std::int64_t>(b - a) * t) >> 16);
}

int Smooth(int t) {
    t = Clamp(t, 0, One);
    const std::int64_t tt = t;
    return static_cast<int>((tt * tt >> 16) * (3 * One - 2 * tt) >> 16);
}

int SmoothStep(int edge0, int edge1, int v) {
    // Equal edges make a hard step, which also avoids dividing by zero.
    if (edge1 == edge0) return v < edge0 ? 0 : One;
    const std::int64_t t = (static_cast<std::int64_t>(v - edge0) << 16) / (edge1 - edge0);
    // Limits t before the cast, as a far-off v could exceed int; Smooth then does the real clamp
    // to 0..One.
    return Smooth(static_cast<int>(t < -One ? -One : (t > 2 * One ? 2 * One : t)));
}

int MulQ16(int a, int b) {
    return static_cast<int>((static_cast<std::int64_t>(a) * b) >> 16);
}

std::uint32_t Hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    // The offsets keep b and c contributing when they are left at their default of 0.
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^
                      (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

namespace {

int Lattice(int ix, int iy, std::uint32_t seed, int period) {
    // The second modulo handles negative cells: with period 4, cell -1 becomes 3.
    if (period > 0) ix = ((ix % period) + period) % period;
    return static_cast<int>(Hash(static_cast<std::uint32_t>(ix),
                                 static_cast<std::uint32_t>(iy), seed) >> 16);
}

// 6t^5 - 15t^4 + 10t^3, t in Q16.
int Fade(int t) {
    const std::int64_t x = t;
    // Horner's scheme, ending in three multiplications by x. The slope is zero at both ends, so
    // neighbouring cells join without a crease.
    std::int64_t r = (x * 6 - 15 * One);
    r = (r * x >> 16) + 10 * One;
    r = r * x >> 16;
    r = r * x >> 16;
    r = r * x >> 16;
    return static_cast<int>(r);
}

}  // namespace

int ValueNoise(int x, int y, std::uint32_t seed, int period) {
    // The shift rounds down and the mask stays positive, so x = -1 lies in cell -1 at fraction
    // 65535.
    const int ix = x >> 16;
    const int iy = y >> 16;
    const int fx = Fade(x & 0xFFFF);
    const int fy = Fade(y & 0xFFFF);
    const int a = Lattice(ix, iy, seed, period);
    const int b = Lattice(ix + 1, iy, seed, period);
    const int c = Lattice(ix, iy + 1, seed, period);
    const int d = Lattice(ix + 1, iy + 1, seed, period);
    return Lerp(Lerp(a, b, fx), Lerp(c, d, fx), fy);
}

int Fbm(int x, int y, std::uint32_t seed, int octaves, int gain, int period) {
    std::int64_t sum = 0;
    std::int64_t norm = 0;
    int amp = One;
    for (int o = 0; o < octaves; ++o) {
        sum += static_cast<std::int64_t>(ValueNoise(x, y, seed + 101u * o, period)) * amp;
        norm += amp;
        amp = MulQ16(amp, gain);
        x *= 2;
        y *= 2;
        // x has doubled, so the period must double too or the finer octaves would repeat too
        // early.
        if (period > 0) period *= 2;
    }
    // Dividing by the summed amplitudes keeps the range for any gain from 0 to One; octaves must
    // be at least 1, or norm is 0.
    return static_cast<int>(sum / norm);
}

int Noise1(int x, std::uint32_t seed) {
    const int ix = x >> 16;
    const int f = Fade(x & 0xFFFF);
    const int a = static_cast<int>(Hash(static_cast<std::uint32_t>(ix), seed, 7u) >> 16);
    const int b = static_cast<int>(Hash(static_cast<std::uint32_t>(ix + 1), seed, 7u) >> 16);
    return Lerp(a, b, f);
}

int Fbm1(int x, std::uint32_t seed, int octaves, int gain) {
    std::int64_t sum = 0;
    std::int64_t norm = 0;
    int amp = One;
    for (int o = 0; o < octaves; ++o) {
        sum += static_cast<std::int64_t>(Noise1(x, seed + 31u * o)) * amp;
        norm += amp;
        amp = MulQ16(amp, gain);
        x *= 2;
    }
    return static_cast<int>(sum / norm);
}

std::uint32_t Rng::Next() {
    // The low bits of such a generator repeat quickly, and Below depends on them, so the state is
    // hashed before use.
    state = state * 1664525u + 1013904223u;
    return Hash(state);
}

// n must be positive; 0 would divide by zero.
int Rng::Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }

}  // namespace tools
