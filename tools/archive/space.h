// Space painting shared by the pictures: a nebula backdrop, stars, and lit
// spheres (banded gas giants with rings, rocky moons). Positions and radii
// are in Q8 pixels, directions are Q16 vectors.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/archive/canvas.h"
#include "tools/archive/fixed_math.h"

namespace tools {

struct Vec3 {
    int x, y, z;
};

// Deep blue-black gradient with two colours of nebula cloud.
void SpaceBackdrop(Image& img, std::uint32_t seed, Colour nebula1, Colour nebula2);
// count stars, most faint, a few bright with four-point glints. With cores,
// the pixel (y * width + x) of every star at least half bright is added to
// it, so a picture can give those a colour of their own.
void Starfield(Image& img, std::uint32_t seed, int count, std::vector<int>* cores = nullptr);
// A glowing gas cloud centred at (cx, cy) with radii (rx, ry), pixels:
// ridged filaments of `core` colour fading through `edge` into the dark, with
// a few dark dust lanes, screen-blended so the stars behind shine through.
void GlowCloud(Image& img, int cx, int cy, int rx, int ry, Colour core, Colour edge,
               std::uint32_t seed);
// One star of brightness 0..One with an optional glint of the given length.
void DrawStar(Image& img, int x, int y, Colour colour, int brightness, int glint);

struct Planet {
    int cx = 0, cy = 0, radius = 0;  // Q8 pixels
    int tilt = 0;                    // angle units; turns bands and rings
    Vec3 light{0, 0, One};           // towards the light, screen frame, y down
    std::vector<Colour> bands;       // gas giant band colours (empty: rocky)
    bool rocky = false;
    Colour rock_light{}, rock_dark{};
    std::uint32_t seed = 0;
    Colour atmosphere{};             // rim glow colour
    int atmosphere_strength = One;   // Q16
    int ring_inner = 0, ring_outer = 0;  // Q8 pixels; no ring when 0
    int ring_flatten = One / 4;          // Q16, apparent ring height / width
    Colour ring_colour{};
};

void DrawPlanet(Image& img, const Planet& p);

}  // namespace tools
