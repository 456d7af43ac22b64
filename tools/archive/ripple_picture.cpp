// The rippling picture: a sunset over a mountain lake. The part sways it
// sideways and makes its columns wave, so a scene of water, long horizontal
// clouds and a low sun suits it; all 256 colours are free.
#include <algorithm>
#include <vector>

#include "tools/archive/archive_gen.h"
#include "tools/archive/canvas.h"
#include "tools/archive/fixed_math.h"
#include "tools/archive/space.h"

namespace tools {
namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr int Horizon = 122;
constexpr int SunX = 196, SunY = 78, SunR = 15;
constexpr int ShoreTop = 180;                 // the beach starts about here
constexpr Colour ShoreBelow{1100, 560, 820};  // 12-bit channels: a dark warm brown

Colour SkyAt(int x, int y) {
    // Vertical gradient from night blue through rose to gold at the horizon.
    const int t = Clamp(y * One / Horizon, 0, One);
    static const Colour stops[] = {Rgb(22, 20, 70), Rgb(70, 40, 120), Rgb(170, 70, 130),
                                   Rgb(240, 120, 90), Rgb(255, 190, 110), Rgb(255, 226, 160)};
    const int pos = MulQ16(t, One) * 5;
    const int i = Clamp(pos >> 16, 0, 4);
    Colour c = Mix(stops[i], stops[i + 1], pos & 0xFFFF);
    // Glow around the sun.
    const int d = Length((x - SunX) * 256, (y - SunY) * 256 * 3 / 2);
    const int glow = One - SmoothStep(0, 150 * 256, d);
    c = ScreenBlend(c, Scale(Rgb(255, 200, 120), MulQ16(MulQ16(glow, glow), One * 8 / 10)));
    // Long clouds: stretched noise, lit gold beneath and rose above.
    const int n = Fbm(x * One / 90, y * One / 7, 0xC10Du, 5);
    const int band = SmoothStep(One * 50 / 100, One * 72 / 100, n);
    const int shelter = SmoothStep(Horizon * 256 - 50 * 256, Horizon * 256 - 8 * 256, y * 256);
    const int a = MulQ16(band, One - MulQ16(shelter, One * 6 / 10));
    if (a > 0) {
        const int lit = Fbm(x * One / 90, (y + 2) * One / 7, 0xC10Du, 5) < n ? One : One / 3;
        const Colour top = Mix(Rgb(120, 50, 110), Rgb(255, 150, 120), MulQ16(lit, One - MulQ16(t, One / 2)));
        const Colour cloud = Mix(top, Rgb(255, 210, 150), MulQ16(glow, One * 7 / 10));
        c = Mix(c, cloud, MulQ16(a, One * 85 / 100));
    }
    return c;
}

// Ridge height of a mountain layer at column x above the horizon, Q16 pixels.
int Ridge(int x, std::uint32_t seed, int base, int amplitude, int scale, int octaves = 5) {
    const int n = Fbm1(x * One / scale, seed, octaves, One * 45 / 100);
    // Sharpen the peaks.
    const int peak = One - std::abs(n * 2 - One);
    return (base << 16) + MulQ16(MulQ16(peak, peak) + n / 2, amplitude);
}

}  // namespace

void PaintRipplePicture(std::uint8_t* palette, std::uint8_t* picture) {
    Image img(W, H);
    // Sky with sun and clouds.
    for (int y = 0; y < Horizon; ++y)
        for (int x = 0; x < W; ++x) img.At(x, y) = SkyAt(x, y);
    for (int y = SunY - SunR - 2; y <= SunY + SunR + 2; ++y)
        for (int x = SunX - SunR - 2; x <= SunX + SunR + 2; ++x) {
            const int d = Length((x - SunX) * 256, (y - SunY) * 256);
            const int cover = Clamp((SunR * 256 + 128 - d) * 256, 0, One);
            const Colour sun = Mix(Rgb(255, 252, 230), Rgb(255, 214, 130), d * One / (SunR * 256 + 1));
            img.Blend(x, y, sun, cover);
        }
    // A few early stars in the deep blue.
    Rng rng{0x57A2u};
    for (int k = 0; k < 70; ++k) {
        const int x = rng.Below(W), y = rng.Below(40);
        DrawStar(img, x, y, Rgb(255, 240, 255), One / 6 + rng.Below(One / 3) * (40 - y) / 40, 0);
    }

    // Mountain layers, far to near: hazier and lighter far away.
    struct Layer {
        std::uint32_t seed;
        int base, amplitude, scale;
        Colour top, bottom;
    };
    const Layer layers[] = {
        {0xA1u, 4, 30 * One, 110, Rgb(200, 120, 160), Rgb(236, 156, 146)},
        {0xA2u, 0, 24 * One, 70, Rgb(120, 64, 126), Rgb(156, 84, 124)},
        {0xA3u, -6, 20 * One, 50, Rgb(52, 30, 72), Rgb(74, 42, 84)},
    };
    for (const Layer& l : layers)
        for (int x = 0; x < W; ++x) {
            const int h = Ridge(x, l.seed, l.base, l.amplitude, l.scale) >> 16;
            const int top = Horizon - h;
            for (int y = std::max(0, top); y < Horizon; ++y) {
                const int t = (y - top) * One / std::max(1, h);
                Colour c = Mix(l.top, l.bottom, t);
                // Sunlit flanks facing the sun: a slope term.
                // The slope of the broad form (few octaves) across a window
                // that widens below the crest, so a peak's lit and shaded
                // faces blend into the foot instead of parting in a column.
                const int win = 3 + (y - top) / 2;
                const int dh = (Ridge(x + win, l.seed, l.base, l.amplitude, l.scale, 2) -
                                Ridge(x - win, l.seed, l.base, l.amplitude, l.scale, 2)) / (win * 1024);
                const int toward = MulQ16(dh, Clamp((SunX - x) * One / 40, -One, One));
                const int rock = Fbm(x * One / 6, y * One / 3, l.seed + 40u, 3) - One / 2;
                c = Scale(c, One + Clamp(toward * 170 + rock / 4, -One / 3, One / 3));
                img.At(x, y) = c;
            }
            // Soft ridge line.
            if (top - 1 >= 0 && top - 1 < Horizon) img.Blend(x, top - 1, l.top, One / 2);
        }
    // Mist along the water line.
    for (int y = Horizon - 14; y < Horizon; ++y)
        for (int x = 0; x < W; ++x) {
            const int a = MulQ16(SmoothStep(0, 14 * 256, (y - Horizon + 14) * 256),
                                 Fbm(x * One / 40, y * One / 3, 0xF06u, 3));
            img.Blend(x, y, Rgb(255, 170, 140), MulQ16(a, One * 5 / 10));
        }

    // The lake: the sky and mountains mirrored, broken by waves, darker
    //    and bluer with depth, and a path of glitter under the sun.
    for (int y = Horizon; y < H; ++y) {
        const int depth = (y - Horizon) * One / (H - Horizon);
        for (int x = 0; x < W; ++x) {
            // Distance to the water point (Q8, large at the horizon) sets
            // the size of the waves.
            const int z = 256 * 40 / (y - Horizon + 3);
            const int wave = Fbm(x * z * 9, z * 768, 0x3A7u, 4) - One / 2;
            const int sy = Clamp(2 * Horizon - 1 - y + MulQ16(wave, 6 * One) / One * (1 + (y - Horizon) / 12), 0, Horizon - 1);
            const int sx = Clamp(x + MulQ16(wave, 3 * One) / One, 0, W - 1);
            Colour c = img.At(sx, sy);
            c = Mix(Scale(c, One * 85 / 100), Rgb(60, 40, 90), MulQ16(depth, One * 4 / 10));
            // Glitter: bright dashes in a widening path below the sun.
            const int spread = 8 + (y - Horizon) * 2;
            const int off = std::abs(x - SunX);
            if (off < spread) {
                const int g = ValueNoise(x * One / 5, y * One * 3 / 2, 0x911u);
                const int s = SmoothStep(One * 60 / 100, One * 85 / 100, g);
                const int fall = One - SmoothStep(spread * 256 / 3, spread * 256, off * 256);
                c = ScreenBlend(c, Scale(Rgb(255, 220, 160), MulQ16(s, fall)));
            }
            img.At(x, y) = c;
        }
    }

    // A sandy shore in front, lit by the low sun: the vertical ripple of
    //    the part's last seconds draws its rows far up the screen, so the
    //    foreground is light sand, wet and mirroring the sky at the water's
    //    edge, with a few pebbles and reeds that catch the light.
    for (int x = 0; x < W; ++x) {
        const int edge = ShoreTop - 3 + (Fbm1(x * One / 46, 0x5ADu, 4) * 8 >> 16);
        for (int y = std::max(edge, Horizon); y < H; ++y) {
            const int into = (y - edge) * One / (H - edge);
            const int grain = Fbm(x * One / 3, y * One / 2, 0x5A1u, 2) - One / 2;
            const int ripples = Fbm(x * One / 24, y * One / 2, 0x5A2u, 3);
            Colour sand = Mix(Rgb(206, 124, 112), Rgb(128, 66, 84), into);
            // The last rows darken into the colour shown below the picture.
            sand = Mix(sand, ShoreBelow, SmoothStep(H - 9, H, y) * 8 / 10);
            sand = Scale(sand, One + grain / 3 + (ripples - One / 2) / 4);
            // Warmer where the sun's path crosses the beach.
            const int path = One - SmoothStep(20 * 256, 110 * 256, std::abs(x - SunX) * 256);
            sand = ScreenBlend(sand, Scale(Rgb(255, 170, 90), MulQ16(path, One * 35 / 100)));
            // The wet strip along the water mirrors the water above it.
            const int wet = One - SmoothStep(0, 7 * 256, (y - edge) * 256);
            const Colour& mirror = img.At(x, Clamp(2 * edge - y - 1, Horizon, H - 1));
            img.At(x, y) =
                Mix(sand, Mix(mirror, Rgb(255, 200, 150), One / 5), MulQ16(wet, One * 8 / 10));
        }
    }
    for (int k = 0; k < 36; ++k) {
        const int x = rng.Below(W), y = ShoreTop + 4 + rng.Below(H - ShoreTop - 4);
        const int r = 1 + rng.Below(2);
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r - 1; dx <= r + 1; ++dx)
                if (dx * dx + 2 * dy * dy <= r * r + 1) {
                    const bool lit = dx + dy < 0;
                    img.Blend(x + dx, y + dy, lit ? Rgb(236, 176, 150) : Rgb(96, 50, 70),
                              One * 8 / 10);
                }
    }
    for (int k = 0; k < 18; ++k) {
        const int x0 = rng.Below(W);
        const int len = 8 + rng.Below(16);
        const int lean = rng.Below(7) - 3;
        const int foot = H - 2 - rng.Below(10);
        for (int j = 0; j < len; ++j) {
            const int x = x0 + lean * j / len;
            const int y = foot - j;
            img.Blend(x, y, Rgb(70, 36, 54), One);
            img.Blend(x + (x < SunX ? 1 : -1), y, Rgb(240, 150, 100), One / 2);
        }
    }

    Quantise(img, 0, 256, palette, picture, Dither::Ordered);
    // Entry 0 is what the part shows around its window and for the rows its
    // ripple reads below the picture: the shore's own dark foot, so the
    // ripple never opens black holes.
    std::vector<int> order(256);
    for (int i = 0; i < 256; ++i) order[i] = i;
    std::swap(order[0], order[NearestEntry(palette, 0, 256, ShoreBelow)]);
    ReorderEntries(palette, picture, 64000, 0, 256, order);
}

}  // namespace tools
