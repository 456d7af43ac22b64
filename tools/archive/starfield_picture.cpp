// The intro's full-screen picture: a ringed gas giant rising from the lower
// right, a glowing cloud and a moon left of it, and a starfield. It is faded
// in from white and then swept by the wave band, which shows a pixel in a
// darkened, red/green-exchanged copy of its colour by adding 127 to its
// index. The band stays within columns 60..260, so the cloud and the moon
// stand in its path: over dark space the shadow copy would hardly differ.
// The intro rewrites DAC entries 127..255 for the band (entry 127 becomes
// the shadow of entry 0), so the picture uses indices 0..126 only; entry 126
// is pure white for the cores of the bright stars.
#include <cstring>
#include <vector>

#include "tools/archive/archive_gen.h"
#include "tools/archive/canvas.h"
#include "tools/archive/fixed_math.h"
#include "tools/archive/space.h"

namespace tools {
namespace {

constexpr int StarWhite = 126;

}  // namespace

void PaintStarfieldPicture(std::uint8_t* palette, std::uint8_t* picture) {
    Image img(320, 200);
    SpaceBackdrop(img, 0x51A7u, Rgb(120, 40, 140), Rgb(30, 110, 150));
    GlowCloud(img, 136, 66, 110, 78, Rgb(255, 160, 190), Rgb(120, 50, 190), 0xC1ADu);
    GlowCloud(img, 100, 136, 66, 50, Rgb(130, 235, 255), Rgb(40, 90, 200), 0xC1AEu);
    std::vector<int> cores;
    Starfield(img, 0x5EEDu, 900, &cores);

    Planet gas;
    gas.cx = 228 * 256;
    gas.cy = 168 * 256;
    gas.radius = 112 * 256;
    gas.tilt = -150;  // angle units: the bands lean a little
    gas.light = {-60000, -30000, 16000};
    gas.bands = {Rgb(246, 232, 200), Rgb(184, 100, 54), Rgb(236, 186, 126),
                 Rgb(110, 56, 40),  Rgb(226, 150, 90), Rgb(250, 240, 222),
                 Rgb(150, 70, 46)};
    gas.seed = 0x6A5u;
    gas.atmosphere = Rgb(255, 190, 130);
    gas.ring_inner = 140 * 256;
    gas.ring_outer = 232 * 256;
    gas.ring_flatten = 15000;  // Q16: the ring seen at a low angle
    gas.ring_colour = Rgb(214, 190, 150);
    DrawPlanet(img, gas);

    Planet moon;
    moon.cx = 98 * 256;
    moon.cy = 44 * 256;
    moon.radius = 20 * 256;
    moon.tilt = 0;
    moon.light = {-40000, -34000, 36000};
    moon.bands = {};
    moon.rocky = true;
    moon.rock_light = Rgb(200, 200, 214);
    moon.rock_dark = Rgb(90, 88, 104);
    moon.seed = 0x300Du;
    moon.atmosphere = Rgb(120, 140, 200);
    DrawPlanet(img, moon);

    std::memset(palette, 0, 768);
    Quantise(img, 0, StarWhite, palette, picture, Dither::Ordered);
    palette[3 * StarWhite] = palette[3 * StarWhite + 1] = palette[3 * StarWhite + 2] = 63;
    // Cores the planets left uncovered.
    for (int i : cores)
        if (Luma(img.px[static_cast<std::size_t>(i)]) >= 3000) picture[i] = StarWhite;
}

}  // namespace tools
