// The rotozoomer's picture: intensities 0..255 shown through a grey-blue
// ramp, rotated and enlarged on 80 x 57 coarse cells.
//
// The rotozoomer reads picture point (u, v) at offset 320 v + u with u in
// -122..122 and v in 29..171, centred on column 0: a negative u lands at the
// end of the row above. The picture is therefore painted on a canvas centred
// on u = 0 and stored with that wrap, so the seam at column 0 is never seen.
//
// A frame shows only a small piece of that: from 70 x 22 picture points (at
// angles 0 and 180, the screen's rows squeezed onto a short run of picture
// rows) to about 50 x 75, each point one to three cells, unevenly. Letters
// or pictures bold enough to survive that enlargement fill a frame with one
// broken piece of themselves. What reads from any piece, at any turn and
// under any stretch, is a pattern that repeats within the piece: a chequer
// floor of bold squares 8 points on a side (even the smallest piece, 70 x 22
// points, holds nine by three of them), laid in blocks of three by three
// that alternate between black on white and dark grey on light grey, so the
// floor's size and turn show at two scales and four levels of grey.
#include <vector>

#include "tools/archive/archive_gen.h"

namespace tools {
namespace {

constexpr int W = 320;
constexpr int H = 200;
constexpr int Centre = 160;  // canvas column of u = 0
constexpr int Square = 8;    // points a side
constexpr int Block = 3;     // squares a side of a block of one contrast
constexpr int Middle = 100;  // v of a square's middle, where the smallest views look

// Intensities (the ramp shows i as (i / 5, i / 5, i / 4)): the light and the
// dark square of a strong block, then of a soft one.
constexpr int Strong[2] = {250, 10};
constexpr int Soft[2] = {170, 80};

int FloorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void PaintRotozoomPicture(std::uint8_t* picture) {
    std::vector<int> lum(static_cast<std::size_t>(W) * H);
    // Canvas point (x, y) is picture point (u, v) = (x - Centre, y); the
    // squares are centred on (0, Middle).
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const int u = x - Centre + Square / 2, v = y - Middle + Square / 2;
            const int sx = FloorDiv(u, Square), sy = FloorDiv(v, Square);
            const int dark = (sx + sy) & 1;
            const bool strong = ((FloorDiv(sx + 1, Block) + FloorDiv(sy + 1, Block)) & 1) == 0;
            lum[static_cast<std::size_t>(y) * W + x] = strong ? Strong[dark] : Soft[dark];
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
