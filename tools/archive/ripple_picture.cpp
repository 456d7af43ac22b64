// The rippling picture: a city of towers at dusk over its river.
//
// The part first sways the rows sideways, then waves every column up and
// down, so far that stretches of each column show mirrored: horizontal
// shapes melt into folds there, but a column keeps its own content, since
// the vertical wave never moves a pixel sideways. So the scene is built of
// things that run up and down: tall towers with lit windows and the
// streaks of their lights on the water, each column telling its own thing
// (window grid, dark wall, sky, glint) whatever rows of it are shown. The
// sideways sway keeps the rows, so the skyline, the sky's colour bands and
// the river's edge read there.
//
// Both ripples read columns beyond the picture's edges in the neighbouring
// row, so the city repeats every 320 columns without a seam. Entry 0 is
// black: it is the frame round the window, the colour the part flashes and
// fades in before the picture (a black step, so nothing shows), and what
// the vertical wave reads below the picture, so the picture's foot, a dark
// quay wall, ends in black too.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tools/archive/archive_gen.h"
#include "tools/archive/canvas.h"
#include "tools/archive/fixed_math.h"
#include "tools/archive/space.h"

namespace tools {
namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr int WaterLine = 152;  // the river's far edge
constexpr int SunX = 150;       // where the sky glows brightest, behind the city

int Wrap(int x) { return ((x % W) + W) % W; }

Colour SkyAt(int x, int y) {
    // From deep blue at the top through violet and rose to a hot orange at
    // the river, brightest behind the middle of the city.
    static const Colour stops[] = {Rgb(12, 10, 48),   Rgb(40, 22, 96),  Rgb(110, 40, 130),
                                   Rgb(210, 70, 110), Rgb(255, 130, 70), Rgb(255, 200, 110)};
    const int t = Clamp((y - 10) * One / (WaterLine - 10), 0, One - 1);
    const int pos = t * 5;
    const int i = pos >> 16;
    Colour c = Mix(stops[i], stops[i + 1], pos & 0xFFFF);
    const int dx = std::abs(Wrap(x - SunX + W / 2) - W / 2);
    const int glow = One - SmoothStep(0, 160 * 256, Length(dx * 256, (WaterLine - y) * 512));
    c = ScreenBlend(c, Scale(Rgb(255, 150, 80), MulQ16(MulQ16(glow, glow), One * 6 / 10)));
    // Thin clouds lit from below, stretched along the rows.
    const int n = Fbm(x * One / 64, y * One / 6, 0xC1D5u, 4, One / 2, 5);
    const int band = SmoothStep(One * 55 / 100, One * 75 / 100, n);
    if (band > 0 && y > 30 && y < WaterLine - 20)
        c = Mix(c, ScreenBlend(c, Rgb(120, 60, 90)), MulQ16(band, One * 6 / 10));
    return c;
}

struct Tower {
    int x, width, top;  // columns (left edge, may pass the right edge), top row
    int layer;          // 0 far, 1 middle, 2 near
    int spire;          // rows of mast above the top (0: none)
    std::uint32_t seed;
};

// The body colour of a layer, far towers hazy with the sky, near ones dark.
Colour Body(int layer, int y) {
    const Colour far = Mix(Rgb(120, 60, 130), Rgb(170, 80, 120), Clamp((y - 60) * One / 100, 0, One));
    const Colour mid = Mix(Rgb(44, 26, 80), Rgb(60, 30, 78), Clamp((y - 40) * One / 120, 0, One));
    const Colour near = Rgb(14, 10, 34);
    return layer == 0 ? far : layer == 1 ? mid : near;
}

void PaintTower(Image& img, const Tower& t) {
    // Window grid: 2 x 2 lights every 4 columns and 5 rows, a margin of 2.
    for (int dx = 0; dx < t.width; ++dx) {
        const int x = Wrap(t.x + dx);
        for (int y = t.top; y < WaterLine; ++y) {
            Colour c = Body(t.layer, y);
            // The edge towards the glow catches a rim of light.
            const bool lit_edge = (t.x + dx < SunX) ? dx == t.width - 1 : dx == 0;
            if (lit_edge) c = Mix(c, Rgb(255, 140, 90), One * (t.layer == 2 ? 35 : 25) / 100);
            if (y == t.top) c = Mix(c, Rgb(255, 170, 110), One * 45 / 100);
            const int gx = dx - 2, gy = y - t.top - 3;
            if (t.layer > 0 && gx >= 0 && gx < t.width - 3 && gy >= 0 && gx % 4 < 2 && gy % 5 < 2) {
                const std::uint32_t h = Hash(t.seed, static_cast<std::uint32_t>(gx / 4), static_cast<std::uint32_t>(gy / 5));
                const int kind = static_cast<int>(h % 100);
                // Whole floors lit or dark together now and then.
                const bool floor_dark = Hash(t.seed + 7u, static_cast<std::uint32_t>(gy / 5)) % 100 < 18;
                if (!floor_dark && kind < 58) {
                    const Colour lamp = kind < 30 ? Rgb(255, 214, 120) : kind < 48 ? Rgb(255, 160, 70) : Rgb(170, 225, 255);
                    c = Mix(c, lamp, t.layer == 2 ? One : One * 75 / 100);
                }
            }
            img.At(x, y) = c;
        }
    }
    if (t.spire > 0) {
        const int x = Wrap(t.x + t.width / 2);
        for (int y = t.top - t.spire; y < t.top; ++y) img.At(x, y) = Body(t.layer, y);
        img.At(x, t.top - t.spire) = Rgb(255, 60, 50);
        img.Blend(Wrap(x - 1), t.top - t.spire, Rgb(255, 60, 50), One / 3);
        img.Blend(Wrap(x + 1), t.top - t.spire, Rgb(255, 60, 50), One / 3);
    }
}

}  // namespace

void PaintRipplePicture(std::uint8_t* palette, std::uint8_t* picture) {
    Image img(W, H);
    for (int y = 0; y < WaterLine; ++y)
        for (int x = 0; x < W; ++x) img.At(x, y) = SkyAt(x, y);
    Rng rng{0x7A11u};
    for (int k = 0; k < 60; ++k) {
        const int x = rng.Below(W), y = 4 + rng.Below(50);
        DrawStar(img, x, y, Rgb(255, 240, 255), One / 5 + rng.Below(One / 3) * (60 - y) / 60, 0);
    }

    // Three rows of towers, far to near, side by side round the whole width.
    std::vector<Tower> towers;
    const int widths[3][2] = {{14, 12}, {18, 14}, {22, 20}};   // least, extra
    const int tops[3][2] = {{92, 36}, {58, 46}, {24, 60}};    // highest row, extra
    for (int layer = 0; layer < 3; ++layer) {
        int x = rng.Below(20);
        while (x < W) {
            Tower t;
            t.layer = layer;
            t.x = x;
            t.width = widths[layer][0] + rng.Below(widths[layer][1]);
            t.top = tops[layer][0] + rng.Below(tops[layer][1]);
            t.spire = rng.Below(4) == 0 ? 6 + rng.Below(12) : 0;
            t.seed = rng.Next();
            towers.push_back(t);
            // Near towers leave gaps for the rows behind to show.
            x += t.width + (layer == 2 ? 10 + rng.Below(22) : layer == 1 ? 2 + rng.Below(10) : rng.Below(6));
        }
    }
    for (const Tower& t : towers) PaintTower(img, t);

    // The river: the city mirrored, its lights drawn out into long
    //    vertical streaks, darker and bluer towards the front, down to the
    //    black that the part shows below the picture.
    for (int y = WaterLine; y < H; ++y) {
        const int depth = (y - WaterLine) * One / (H - WaterLine);
        for (int x = 0; x < W; ++x) {
            const int wave = Fbm(x * One / 4, y * One / 2, 0x21A7u, 3, One / 2, W / 4) - One / 2;
            const int sx = Wrap(x + MulQ16(wave, 3 * One) / One);
            // Light from the rows above the water line, gathered over a
            // run of rows so each light streaks down.
            Colour c = {0, 0, 0};
            const int reach = 3 + (y - WaterLine);
            for (int k = 0; k < 4; ++k) {
                const int sy = Clamp(WaterLine - 1 - (y - WaterLine) / 2 - k * reach / 4, 0, WaterLine - 1);
                const Colour s = img.At(sx, sy);
                c = {c.r + s.r / 4, c.g + s.g / 4, c.b + s.b / 4};
            }
            c = Mix(Scale(c, One * 80 / 100), Rgb(16, 12, 44), MulQ16(depth, One * 45 / 100));
            // The last rows darken into the black below the picture.
            c = Scale(c, One - SmoothStep((H - 14) * 256, H * 256, y * 256) * 85 / 100);
            img.At(x, y) = c;
        }
    }

    Quantise(img, 0, 256, palette, picture, Dither::Ordered);
    // Entry 0 black: the quantiser puts the darkest entry first, the
    // river's last rows, nearly black already.
    palette[0] = palette[1] = palette[2] = 0;
}

}  // namespace tools
