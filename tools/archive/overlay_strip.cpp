// The intro's title band: 96 rows added byte by byte into the star web over
// the intro's formula palette (0..127 a blue-grey ramp, 128..255 a brighter,
// bluer copy). The title is chrome in the upper half, so it stays standing
// while the lower half fades out, and burns white when the upper half does;
// around it a soft glow in the lower half lights up the web's lines (each
// adds 20) as they cross the band.
#include <algorithm>
#include <vector>

#include "tools/archive/archive_gen.h"
#include "tools/archive/canvas.h"
#include "tools/archive/fixed_math.h"
#include "tools/archive/logo.h"
#include "tools/archive/palettes.h"

namespace tools {
namespace {

constexpr int Width = 320;
constexpr int Rows = 96;
// Highest index used: two crossing lines of 20 more stay below 232, where
// the palette's blue runs past 63 and shows wrapped. The web is dense at the
// screen centre, right where the title stands.
constexpr int ChromeTop = 191;
constexpr int ChromeBottom = 129;
constexpr int GlowTop = 107;

// Index in lo..hi whose formula colour is nearest to brightness v (0..4095).
int NearestBright(const Dac& pal, int lo, int hi, int v) {
    int best = lo, best_d = 1 << 30;
    for (int i = lo; i <= hi; ++i) {
        const int lum = (3 * pal[3 * i] + 6 * pal[3 * i + 1] + pal[3 * i + 2]) * 4095 / (10 * 63);
        const int d = std::abs(lum - v);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

}  // namespace

void PaintOverlayStrip(std::uint8_t* strip) {
    const Dac pal = StarfieldFormulaPalette();

    const int top_lum = (3 * pal[3 * ChromeTop] + 6 * pal[3 * ChromeTop + 1] + pal[3 * ChromeTop + 2]) * 4095 / 630;

    // The title: italic capitals, centred.
    LogoStyle style{50 * 256, 16, One / 5};
    const int w = LogoWidth("VELDRA", style) + MulQ16(style.height, style.shear);
    const int top = 23 * 256;
    const Shape title = LogoShape("VELDRA", style, (Width * 256 - w) / 2, top);
    const std::vector<int> cover = Coverage(title, Width, Rows);
    constexpr int Bevel = 5 * 256;
    std::vector<int> height = InsideDistance(title, Width, Rows, Bevel);
    BoxBlur(height, Width, Rows, 1);

    // A glow around it: the coverage spread wide.
    std::vector<int> glow = cover;
    BoxBlur(glow, Width, Rows, 4);
    BoxBlur(glow, Width, Rows, 4);
    std::vector<int> near = cover;
    BoxBlur(near, Width, Rows, 1);

    for (int y = 0; y < Rows; ++y)
        for (int x = 0; x < Width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * Width + x;
            // Backdrop: a soft band across the strip, clouded, zero at its edges.
            const int across = SmoothStep(0, One, MulQ16(SinQ16(y * 2048 / (Rows - 1)), One));
            const int cloud = Fbm(x * One / 60, y * One / 24, 0xBA4Du, 5);
            const int band = MulQ16(across, SmoothStep(One * 3 / 10, One * 8 / 10, cloud));
            int low = MulQ16(band, 62 * One) >> 16;
            low += MulQ16(MulQ16(glow[i], One * 3 / 2), 70 * One) >> 16;
            // A dark keyline just outside the letters.
            const int keyline = Clamp(near[i] * 3, 0, One);
            low = MulQ16(low, One - keyline);
            low = Clamp(low, 0, GlowTop);

            int value = low;
            const int c = cover[i];
            if (c > 0) {
                // Chrome: a sky-and-horizon reflection bent by the bevel.
                const int hx = height[Clamp(x + 1, 0, Width - 1) + y * Width] -
                               height[Clamp(x - 1, 0, Width - 1) + y * Width];
                const int hy = height[x + Clamp(y + 1, 0, Rows - 1) * Width] -
                               height[x + Clamp(y - 1, 0, Rows - 1) * Width];
                // Position down the letter, 0 at the top, One at the bottom,
                // pushed by the slope of the bevel.
                int t = (y * 256 - top) * One / style.height;
                t += hy * 10 - hx * 3;
                int lum;
                if (t < One * 46 / 100) {
                    lum = Lerp(4095, 1700, SmoothStep(0, One * 46 / 100, t));
                } else if (t < One * 50 / 100) {
                    lum = Lerp(1700, 500, SmoothStep(One * 46 / 100, One * 50 / 100, t));
                } else if (t < One * 53 / 100) {
                    lum = Lerp(500, 3600, SmoothStep(One * 50 / 100, One * 53 / 100, t));
                } else {
                    lum = Lerp(3600, 1300, SmoothStep(One * 53 / 100, One, t));
                }
                // Light catching the upper-left bevels.
                const int glint = Clamp(-(hx + hy) * 6, -One, One);
                lum = Clamp(lum + MulQ16(glint, 900), 0, 4095);
                const int chrome = NearestBright(pal, ChromeBottom, ChromeTop, MulQ16(lum, top_lum * 16));
                if (c >= One * 6 / 10) {
                    value = chrome;
                } else {
                    // Edge pixels blend in the lower half, which holds the
                    // same ramp, so the outline is smooth.
                    const int base = (3 * pal[3 * low] + 6 * pal[3 * low + 1] + pal[3 * low + 2]) * 4095 / 630;
                    const int chrome_lum = (3 * pal[3 * chrome] + 6 * pal[3 * chrome + 1] + pal[3 * chrome + 2]) * 4095 / 630;
                    value = NearestBright(pal, 0, GlowTop, Lerp(base, chrome_lum, c * 10 / 6));
                }
            }
            strip[i] = static_cast<std::uint8_t>(value);
        }
}

}  // namespace tools
