// The closing part's pictures. The first, a valley of ice crystals under an
// aurora and a large moon, uses indices 0..127 only: the part shows it
// dimmed and pulsing, and its five round holes add 128, showing the upper
// half of the DAC, which the part fills with a colour-rotated copy of the
// lower half ((r, g, b) -> (b, r, g)). So the night sky is violet: rotated it
// turns amber, a warm glow in the holes against the cold valley. The part
// shows the picture for one frame in the mode set's default colours before
// its palette arrives, so the entries are numbered to look like the picture
// in those colours too. The second picture is shown with the
// DAC the last frame leaves (lower half at 12/64, rotated upper half at
// 22/64) and then fades: lower half to black, upper half to white. So it is
// the same valley in the lower half with "THE END" written in the upper half,
// which comes out of the fade as white letters.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pc/mode13_palette.h"
#include "tools/archive/archive_gen.h"
#include "tools/archive/canvas.h"
#include "tools/archive/fixed_math.h"
#include "tools/archive/logo.h"
#include "tools/archive/space.h"

namespace tools {
namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr int Horizon = 132;

void PaintSky(Image& img) {
    for (int y = 0; y < Horizon; ++y)
        for (int x = 0; x < W; ++x) {
            const int t = y * One / Horizon;
            Colour c = Mix(Rgb(14, 6, 40), Rgb(92, 46, 120), MulQ16(t, t));
            // Aurora: a folded ribbon with a sharp, bright lower edge, its
            // rays fading upwards from green into violet.
            const int fold = Fbm(x * One / 140, 0, 0xA0A0u, 3) - One / 2;
            const int edge = 84 + MulQ16(fold, 70 * One) / One - (x - 150) * (x - 150) / 1400;
            const int above = edge - y;  // rows above the lower edge
            if (above > -4 && above < 70) {
                const int rx = x * One / 4 + MulQ16(fold, 40 * One);
                const int rays = Fbm(rx, y * One / 90, 0xA1A1u, 4);
                const int ray = SmoothStep(One * 30 / 100, One * 75 / 100, rays);
                const int rise = One - SmoothStep(0, 66 * 256, above * 256);
                const int foot = SmoothStep(-4 * 256, 1 * 256, above * 256);
                const int a = MulQ16(MulQ16(One / 4 + MulQ16(ray, One * 3 / 4), MulQ16(rise, rise)), foot);
                const Colour tint = Mix(Rgb(80, 255, 160), Rgb(170, 70, 255), SmoothStep(4 * 256, 50 * 256, above * 256));
                c = ScreenBlend(c, Scale(tint, MulQ16(a, One * 80 / 100)));
            }
            img.At(x, y) = ClampColour(c);
        }
    Starfield(img, 0xC105u, 360);
    // Keep the starfield above the horizon only.
    Planet moon;
    moon.cx = 250 * 256;
    moon.cy = 44 * 256;
    moon.radius = 26 * 256;
    moon.light = {-30000, -10000, 56000};
    moon.rocky = true;
    moon.rock_light = Rgb(236, 236, 244);
    moon.rock_dark = Rgb(120, 124, 150);
    moon.seed = 0xB00Bu;
    moon.atmosphere = Rgb(180, 200, 255);
    moon.atmosphere_strength = One * 6 / 10;
    DrawPlanet(img, moon);
}

void PaintGround(Image& img) {
    for (int y = Horizon; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int t = (y - Horizon) * One / (H - Horizon);
            // Snow field, catching the sky's colour near the horizon.
            Colour c = Mix(Rgb(70, 70, 140), Rgb(16, 18, 46), t);
            const int drift = Fbm(x * One / 50, (y - Horizon) * One / 6 + 3 * One, 0xD1u, 4);
            c = Scale(c, One * 8 / 10 + MulQ16(drift, One * 4 / 10));
            img.At(x, y) = c;
        }
    // Distant hills closing the valley.
    for (int x = 0; x < W; ++x) {
        const int h = 6 + (Fbm1(x * One / 40, 0xD2u, 4) * 16 >> 16);
        for (int y = Horizon - h; y < Horizon + 2; ++y)
            img.At(x, y) = Mix(Rgb(30, 30, 80), Rgb(56, 56, 120), (y - Horizon + h) * One / (h + 2));
    }
}

struct Crystal {
    int x, base, width, height, lean;  // pixels; lean in angle units
    int haze;                          // Q16: 0 near, towards One far
};

// One crystal: a six-sided prism with a pointed tip, drawn as a lit left
// face, a shaded right face, a bright ridge down the middle and a glow.
void PaintCrystal(Image& img, const Crystal& k) {
    const int s = SinQ16(k.lean), c = CosQ16(k.lean);
    auto at = [&](int dx, int dy) {  // offsets from the base centre, pixels Q8
        return Point{k.x * 256 + MulQ16(dx, c) - MulQ16(dy, s), k.base * 256 + MulQ16(dx, s) + MulQ16(dy, c)};
    };
    const int hw = k.width * 128;  // half width, Q8
    const int h = k.height * 256;
    const int shoulder = h * 78 / 100;
    const Point bl = at(-hw, 0), br = at(hw, 0), bm = at(hw / 5, hw / 6);
    const Point sl = at(-hw, -shoulder), sr = at(hw, -shoulder), sm = at(hw / 5, -shoulder + hw / 6);
    const Point tip = at(0, -h);
    const Shape left{{bl, bm, sm, tip, sl}};
    const Shape right{{bm, br, sr, tip, sm}};
    const Shape all{{bl, bm, br, sr, tip, sl}};

    const Colour far = Rgb(70, 80, 150);
    auto hazed = [&](Colour col) { return Mix(col, far, k.haze); };
    // Glow first, under the crystal.
    std::vector<int> glow = Coverage(all, W, H);
    BoxBlur(glow, W, H, 5);
    BoxBlur(glow, W, H, 5);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int g = glow[static_cast<std::size_t>(y) * W + x];
            if (g > 0) img.At(x, y) = ScreenBlend(img.At(x, y), Scale(hazed(Rgb(60, 170, 255)), MulQ16(g, One * 45 / 100)));
        }
    const std::vector<int> lc = Coverage(left, W, H);
    const std::vector<int> rc = Coverage(right, W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * W + x;
            // Height up the crystal, 0 at the base, One at the tip.
            const int up = Clamp(static_cast<int>(std::int64_t{k.base - y} * 256 * One / std::max(1, h)), 0, One);
            if (lc[i] > 0) {
                const Colour face = Mix(Rgb(120, 220, 255), Rgb(230, 250, 255), up);
                img.At(x, y) = Mix(img.At(x, y), hazed(face), lc[i]);
            }
            if (rc[i] > 0) {
                const Colour face = Mix(Rgb(40, 60, 150), Rgb(110, 90, 220), up);
                img.At(x, y) = Mix(img.At(x, y), hazed(face), rc[i]);
            }
        }
    // Ridge: a thin bright line from the middle of the base to the tip.
    for (int j = 0; j <= 64; ++j) {
        const Point a = j < 48 ? Point{bm.x + (sm.x - bm.x) * j / 48, bm.y + (sm.y - bm.y) * j / 48}
                               : Point{sm.x + (tip.x - sm.x) * (j - 48) / 16, sm.y + (tip.y - sm.y) * (j - 48) / 16};
        img.Blend(a.x >> 8, a.y >> 8, hazed(Rgb(240, 255, 255)), One * 7 / 10);
    }
}

void PaintValley(Image& img) {
    PaintSky(img);
    PaintGround(img);
    // Far to near, so nearer crystals cover farther ones.
    const Crystal crystals[] = {
        {34, 136, 7, 24, -60, One * 6 / 10},  {286, 137, 8, 30, 70, One * 6 / 10},
        {120, 138, 6, 20, 30, One * 6 / 10},  {204, 138, 7, 26, -40, One * 6 / 10},
        {70, 150, 12, 50, -120, One * 3 / 10}, {250, 152, 13, 56, 110, One * 3 / 10},
        {164, 146, 9, 36, 20, One * 35 / 100},
        {104, 178, 20, 92, -70, 0},            {132, 184, 16, 64, 130, 0},
        {214, 182, 22, 104, 60, 0},            {238, 186, 14, 58, 200, 0},
        {18, 194, 18, 74, -150, 0},            {306, 196, 16, 66, 160, 0},
    };
    for (const Crystal& k : crystals) PaintCrystal(img, k);
}

}  // namespace

void PaintClosingPictures(std::uint8_t* palette1, std::uint8_t* picture1,
                          std::uint8_t* palette2, std::uint8_t* picture2) {
    Image valley(W, H);
    PaintValley(valley);
    // Entry 0 stays black: the part clears the screen to it and shows that
    // for a frame at full level before the picture fades in.
    std::memset(palette1, 0, 768);
    Quantise(valley, 1, 127, palette1, picture1, Dither::Ordered);
    // The picture is on screen for one frame in the mode set's colours
    // before its palette arrives, so the entries are numbered for it to
    // look like itself in those colours too.
    static constexpr pc::Mode13Palette bios = pc::DefaultMode13Palette();
    ReorderEntries(palette1, picture1, 64000, 1, 127, OrderLike(palette1, picture1, 64000, 1, 127, &bios[0][0]));
    // The part never reads the second palette; keep it equal to the first.
    std::memcpy(palette2, palette1, 768);

    // The DAC as the part builds it: the upper half rotated.
    std::uint8_t dac[768];
    std::memcpy(dac, palette1, 384);
    for (int i = 0; i < 128; ++i) {
        dac[3 * (128 + i)] = palette1[3 * i + 2];
        dac[3 * (128 + i) + 1] = palette1[3 * i];
        dac[3 * (128 + i) + 2] = palette1[3 * i + 1];
    }

    // Second picture: the valley in the lower half (as the first picture)...
    std::memcpy(picture2, picture1, 64000);
    // ...with the title in the upper half, on a dark drop shadow.
    LogoStyle style{34 * 256, 18, One / 6};
    const int tw = LogoWidth("THE END", style) + MulQ16(style.height, style.shear);
    const int x0 = (W * 256 - tw) / 2, y0 = 70 * 256;
    const std::vector<int> cover = Coverage(LogoShape("THE END", style, x0, y0), W, H);
    std::vector<int> shadow = Coverage(LogoShape("THE END", style, x0 + 2 * 256, y0 + 3 * 256), W, H);
    BoxBlur(shadow, W, H, 1);
    std::vector<int> height = InsideDistance(LogoShape("THE END", style, x0, y0), W, H, 3 * 256);
    const int dark = NearestEntry(dac, 0, 128, Rgb(0, 0, 0));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * W + x;
            if (cover[i] >= One / 2) {
                const int hx = height[std::min<std::size_t>(i + 1, i / W * W + W - 1)] - height[x > 0 ? i - 1 : i];
                const int hy = height[y + 1 < H ? i + W : i] - height[y > 0 ? i - W : i];
                // Bright face, bevels lit from the upper left.
                int l = 236 - (y * 256 - y0) * 60 / style.height - (hx + hy) / 3;
                l = Clamp(l, 90, 255);
                picture2[i] = static_cast<std::uint8_t>(NearestEntry(dac, 128, 128, Rgb(l, l, std::min(255, l + 10))));
            } else if (shadow[i] > One / 3) {
                picture2[i] = static_cast<std::uint8_t>(dark);
            }
        }
}

}  // namespace tools
