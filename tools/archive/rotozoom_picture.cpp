// The rotozoomer's picture: intensities 0..255 shown through a grey-blue
// ramp, rotated and enlarged on 80 x 57 coarse cells. So: big, simple shapes
// with strong light and shade, a metal floor of bevelled tiles with a raised
// title on it.
//
// The rotozoomer reads picture point (u, v) at offset 320 v + u with u in
// -122..122 and v in 29..171, centred on column 0: a negative u lands at the
// end of the row above. The picture is therefore painted on a canvas centred
// on u = 0 and stored with that wrap, so the seam at column 0 is never seen.
//
// Of all that, the part samples only a band about (0, 100) tilted down to
// the right, a quarter of the picture: the screen's top-left cell always
// shows (100 sin a, 100), so the row v = 100 between u = -100 and 100 is on
// screen in every frame. The title lies along it, large enough to fill a
// good share of the cells in every frame.
#include <algorithm>
#include <vector>

#include "tools/archive/archive_gen.h"
#include "tools/archive/canvas.h"
#include "tools/archive/fixed_math.h"
#include "tools/archive/logo.h"

namespace tools {
namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr int Centre = 160;  // canvas column of u = 0
constexpr int Tile = 32;
constexpr int TitleHeight = 30;  // cap height of the title, pixels

// Lambert-like light from the upper left on a height field's slope (Q8 px
// per pixel), result Q16 around One.
int Light(int hx, int hy) { return One - (hx + hy) * 120; }

}  // namespace

void PaintRotozoomPicture(std::uint8_t* picture) {
    std::vector<int> lum(static_cast<std::size_t>(W) * H);

    // The floor: a checker of pillowed tiles, alternately light and dark,
    //    parted by dark grooves, a polished stud on every dark tile. Smooth
    //    shading only: any fine grain would be smeared into streaks by the
    //    enlargement. Tiles are aligned on u = 0, v = 100.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int u = x - Centre + Tile * 20, v = y - 100 + Tile * 20;
            const int tx = u / Tile, ty = v / Tile;
            const int fx = u % Tile, fy = v % Tile;
            const bool light = ((tx + ty) & 1) == 0;
            // Position in the tile, Q16 -One..One from the centre.
            const int px = ((fx * 2 + 1) - Tile) * One / Tile;
            const int py = ((fy * 2 + 1) - Tile) * One / Tile;
            // Pillow: flat middle, rounded rim lit from the upper left.
            const int rim_x = MulQ16(MulQ16(px, px), MulQ16(px, px));
            const int rim_y = MulQ16(MulQ16(py, py), MulQ16(py, py));
            const int slope = MulQ16(rim_x, px) + MulQ16(rim_y, py);
            int l = (light ? 168 : 72) - MulQ16(slope, 70) - MulQ16(px + py, 14);
            if (fx == 0 || fy == 0 || fx == Tile - 1 || fy == Tile - 1) l = 12;
            if (!light) {
                const int d = Length(fx * 256 * 2 + 256 - Tile * 256, fy * 256 * 2 + 256 - Tile * 256) / 2;
                constexpr int R = 8 * 256;
                if (d < R) {
                    // A sphere: brightness by the normal's tilt to the light.
                    const int nx = (fx * 2 + 1 - Tile) * 128 * One / R;
                    const int ny = (fy * 2 + 1 - Tile) * 128 * One / R;
                    const int nz = static_cast<int>(ISqrt(static_cast<std::uint64_t>(
                        std::int64_t{One} * One - std::min<std::int64_t>(std::int64_t{One} * One,
                                                                         std::int64_t{nx} * nx + std::int64_t{ny} * ny))));
                    const int lam = (-nx * 5 - ny * 5 + nz * 7) / 10;
                    l = 40 + MulQ16(Clamp(lam, 0, One), 200);
                    const int specular = SmoothStep(One * 80 / 100, One * 96 / 100, lam);
                    l += MulQ16(specular, 60);
                } else if (d < R + 384) {
                    l = 20;
                }
            }
            lum[static_cast<std::size_t>(y) * W + x] = l;
        }

    // The raised title across the centre, with a drop shadow.
    LogoStyle style{TitleHeight * 256, 14, 0};
    const int tw = LogoWidth("VELDRA", style);
    const int tx = Centre * 256 - tw / 2, ty = 100 * 256 - style.height / 2;
    const Shape title = LogoShape("VELDRA", style, tx, ty);
    const Shape shadow = LogoShape("VELDRA", style, tx + 4 * 256, ty + 4 * 256);
    const std::vector<int> cover = Coverage(title, W, H);
    std::vector<int> shade = Coverage(shadow, W, H);
    BoxBlur(shade, W, H, 2);
    std::vector<int> height = InsideDistance(title, W, H, 4 * 256);
    BoxBlur(height, W, H, 1);
    // A plate under the title: a rounded band, darker, framing it.
    const int plate_top = 100 - TitleHeight / 2 - 7, plate_bottom = 100 + TitleHeight / 2 + 7;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * W + x;
            int l = lum[i];
            if (y >= plate_top && y <= plate_bottom) {
                const int edge = (y == plate_top || y == plate_top + 1) ? 90 : (y >= plate_bottom - 1 ? -60 : 0);
                l = 44 + edge - (y - plate_top) * 20 / (plate_bottom - plate_top);
            }
            l = l - MulQ16(shade[i], l * 7 / 10);
            if (cover[i] > 0) {
                const int hx = height[i + (x + 1 < W ? 1 : 0)] - height[i - (x > 0 ? 1 : 0)];
                const int hy = height[i + (y + 1 < H ? W : 0)] - height[i - (y > 0 ? W : 0)];
                // Brushed steel face, brighter towards the top.
                int face = 250 - (y - (100 - TitleHeight / 2)) * 90 / TitleHeight;
                face = MulQ16(face, Light(hx, hy));
                l = Lerp(l, face, cover[i]);
            }
            lum[i] = Clamp(l, 0, 255);
        }

    // Store with the rotozoomer's wrap: canvas column Centre + u holds
    //    picture point u; negative u sits at the end of the row above.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int u = x - Centre;
            int px = u, py = y;
            if (u < 0) {
                px = W + u;
                py = y - 1;
            }
            if (py < 0) continue;
            picture[py * W + px] = static_cast<std::uint8_t>(lum[static_cast<std::size_t>(y) * W + x]);
        }
    // The last row's tail (u < 0 of row 200) is never read; continue the floor.
    for (int x = Centre; x < W; ++x) picture[199 * W + x] = static_cast<std::uint8_t>(lum[199 * W + x - Centre]);
}

}  // namespace tools
