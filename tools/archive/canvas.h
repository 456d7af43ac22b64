// The painter's canvas: full-colour images in 12-bit integer channels,
// antialiased polygon masks, inside-distance fields for bevels, and the
// reduction of a painted image to DAC palette entries and colour indices.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

// One colour, each channel 0..4095 (12 bits, display brightness).
struct Colour {
    int r, g, b;
};

// From 8-bit channels.
Colour Rgb(int r, int g, int b);
// a + (b - a) t, t in Q16.
Colour Mix(Colour a, Colour b, int t);
Colour Scale(Colour c, int t);  // c * t, t in Q16 (may exceed One)
Colour Add(Colour a, Colour b);
Colour ClampColour(Colour c);
// Screen blend: 1 - (1 - a)(1 - b), for glows.
Colour ScreenBlend(Colour a, Colour b);
// Brightness 0..4095 (weights 3:6:1).
int Luma(Colour c);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Colour> px;

    Image(int w, int h, Colour fill = {0, 0, 0});
    Colour& At(int x, int y) { return px[static_cast<std::size_t>(y) * width + x]; }
    const Colour& At(int x, int y) const {
        return px[static_cast<std::size_t>(y) * width + x];
    }
    // Blends c over pixel (x, y) by coverage t (Q16); ignores points off the image.
    void Blend(int x, int y, Colour c, int t);
};

// A point in 1/256 pixel units.
struct Point {
    int x, y;
};
using Contour = std::vector<Point>;
// A shape is any number of closed contours filled by the even-odd rule, so a
// contour inside another cuts a hole.
using Shape = std::vector<Contour>;

// Coverage of every pixel by the shape, 0..One (Q16), from 4 x 4 samples.
std::vector<int> Coverage(const Shape& shape, int width, int height);

// Inside-distance field of the shape: for every pixel, the distance from its
// centre to the shape's edge in Q8 pixels, clamped to `limit` (Q8), 0 outside.
// Sampled at 4x resolution and averaged, so a bevel built on it is smooth.
std::vector<int> InsideDistance(const Shape& shape, int width, int height, int limit);

// Softens a field of integers with a box blur of the given radius, in place.
void BoxBlur(std::vector<int>& field, int width, int height, int radius);

// Shape helpers (coordinates in 1/256 pixel).
// Moves and scales a contour given in design units: p * scale / 256 + offset,
// with x sheared by shear (Q16) per unit of height above base_y.
Contour Place(const Contour& design, int scale, int ox, int oy, int shear = 0,
              int base_y = 0);

// DAC palette (768 bytes of 6-bit components) and index picture.
enum class Dither { None, Ordered, Diffuse };

// Picks `count` palette entries starting at `first` for the image (median
// cut refined by k-means) and writes them into palette, then maps the image
// onto them into pixels (width * height bytes).
void Quantise(const Image& image, int first, int count, std::uint8_t* palette,
              std::uint8_t* pixels, Dither dither);
// Maps the image onto the given palette entries first..first+count-1 only.
void MapToPalette(const Image& image, const std::uint8_t* palette, int first,
                  int count, std::uint8_t* pixels, Dither dither);
// The index of the entry in first..first+count-1 nearest to colour c.
int NearestEntry(const std::uint8_t* palette, int first, int count, Colour c);
// Renumbers entries first..first+count-1: new entry first + k is the old
// entry first + order[k], and the n pixels follow, so the picture looks the
// same.
void ReorderEntries(std::uint8_t* palette, std::uint8_t* pixels, std::size_t n, int first,
                    int count, const std::vector<int>& order);
// The order for ReorderEntries that makes the picture look most like itself
// when its entries first..first+count-1 show the colours of `other` (768
// bytes, 6-bit) instead: the least total distance over the n pixels, found
// as an assignment of entries to places.
std::vector<int> OrderLike(const std::uint8_t* palette, const std::uint8_t* pixels, std::size_t n,
                           int first, int count, const std::uint8_t* other);

}  // namespace tools
