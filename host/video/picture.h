// A display frame as the planes of one video picture: sharp scaling to the
// file's size and the colour conversion of its pixel format.
//
// Scaling is by area coverage, axis by axis: an output pixel takes each
// source pixel it overlaps in proportion to the overlap. A whole multiple
// (320 x 200 to 1600 x 1200 is 5 by 6) therefore gives sharp blocks of the
// exact source colour; any other ratio (720 text dots to 1600) blends only
// where a source edge falls inside an output pixel, so an edge is never
// softer than one output pixel.
//
// A 16:9 file gets the 4:3 picture at its full height in the middle and
// black bars at the sides (a pillarbox): sites and players pad a 4:3 video
// with a softened picture, this one stays sharp.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/scaler.h"
#include "pc/machine.h"
#include "util/png.h"

namespace video {

// What the planes hold.
enum class PlaneFormat {
    Gbr444,  // three full-size planes G, B, R (8-bit, exact colours)
    Yuv420,  // BT.709 limited range, chroma the mean of each 2 x 2 block
};

// One output axis: for output pixel j the source pixels it covers and their
// weights in units of 1/WeightOne.
struct AxisTaps {
    static constexpr std::uint32_t WeightOne = 1 << 14;
    std::vector<std::uint32_t> first;   // index into src/weight, one per output pixel + 1
    std::vector<int> src;
    std::vector<std::uint32_t> weight;
    bool single = true;                  // every output pixel has one tap of weight one
};

AxisTaps CoverageTaps(int source_size, int output_size);

// Where one picture goes: three planes and their line strides in bytes.
struct Planes {
    std::uint8_t* data[3];
    int stride[3];
};

// Converts frames of any display mode to one output size. One converter per
// thread (it keeps its scratch rows and the taps of the modes seen).
class Converter {
public:
    // `width` x `height`: the file's size; the picture fills
    // `picture_width` of it in the middle (0: all of it), black at the sides.
    // `crt`: in the CRT look (host/scaler.h), the picture centred in its
    // area in whole lines a picture line, black around.
    Converter(int width, int height, PlaneFormat format, int picture_width = 0, bool crt = false);
    // The frame into the file's planes: the bars, then the picture.
    void Convert(const pc::Frame& frame, const Planes& out);

    // Where the 4:3 picture lies in the file's planes, across.
    int PictureLeft() const { return left_; }
    int PictureWidth() const { return width_; }

private:
    void FillBars(const Planes& out) const;
    Planes PictureArea(const Planes& out) const;
    void ConvertPicture(const pc::Frame& frame, const Planes& out);
    void ConvertCrt(const pc::Frame& frame, const Planes& out);
    bool crt_ = false;
    std::unique_ptr<host::Scaler> crt_scaler_;
    std::vector<std::uint32_t> crt_picture_;
    host::Rect crt_rect_;  // where the last drawing went: all else stays black
    struct Taps {
        int source_w = 0, source_h = 0;
        AxisTaps x, y;
    };
    const Taps& TapsFor(int source_w, int source_h);
    void ConvertBlocks(const pc::Frame& frame, const Taps& taps, const Planes& out);
    // RGB of source row `row` scaled across to the output width.
    const std::uint8_t* ScaledRow(const pc::Frame& frame, const Taps& taps, int row);
    void OutputRow(const pc::Frame& frame, const Taps& taps, int y, std::uint8_t* rgb);

    int width_, height_;  // the picture's
    int file_width_, left_;
    PlaneFormat format_;
    std::vector<Taps> taps_;
    util::Rgb palette_[256] = {};  // a graphics frame's colours
    // A few source rows of this frame already scaled across (-1: empty).
    static constexpr int CachedRows = 8;
    std::vector<std::uint8_t> scaled_[CachedRows];
    int scaled_row_[CachedRows];
    std::vector<std::uint8_t> source_rgb_, row_a_, row_b_;
};

}  // namespace video
