// The picture on a window of any size: where it goes (4:3, or square
// pixels) and how its pixels are spread over the window's.
//
// Sharp scaling, the default, gives every picture pixel the same share of
// the window, with at most one blended line between two neighbours: each
// window pixel takes the picture pixels it covers, weighted by how much of
// it each covers. That is the picture enlarged by whole multiples with
// nearest neighbours and then reduced smoothly to the window, in one pass.
// Nearest scaling gives rows of uneven height at sizes that are not whole
// multiples; integer scaling keeps to whole multiples, black around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "host/frame_colours.h"
#include "pc/machine.h"

namespace host {

enum class ScaleMode { Sharp, Nearest, Integer };
enum class Aspect { Standard, Square };  // a 4:3 screen, or square pixels

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// Where a frame goes in a drawable of `out_w` x `out_h` pixels: centred, in
// the shape of the screen (4:3) or of its pixels (320 x 200 graphics with
// square pixels, whatever the scan lines; 720 x 400 text with square dots).
Rect PictureRect(const pc::Frame& frame, int out_w, int out_h, ScaleMode mode, Aspect aspect);

// The window's size (in the screen's units) when it opens on a screen whose
// usable area is `usable_w` x `usable_h`: the largest picture that fits in
// about 80 % of the height (and 90 % of the width), in whole multiples of
// 200 lines where one comes near that.
struct Size {
    int w = 0, h = 0;
};
Size StartWindowSize(int usable_w, int usable_h, Aspect aspect);

// Across a row the taps come as runs: each picture pixel's own window
// pixels, then perhaps one blended with the next picture pixel.
struct ScaleRun {
    int count;
    std::uint32_t blend;
};

class Scaler {
public:
    // Draws `frame` into `out`, `w` x `h` pixels, `pitch` pixels a row
    // apart, in `layout` (every picture pixel is converted once, into the
    // target's own format: host/frame_colours.h).
    void Draw(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
              std::uint32_t* out, std::ptrdiff_t pitch);

    // Draw for a target that still holds what this scaler's last drawing put
    // there: only the window pixels that show changed picture pixels are
    // written, row by row from the first to the last change (all of them
    // when anything else changed), in whole spans of 16 picture pixels
    // across. What it writes goes past the cache where it fills whole cache
    // lines: `out` is for others to read (the window system). Returns the
    // rectangle of `out` that was written (w = 0: none).
    Rect Update(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
                std::uint32_t* out, std::ptrdiff_t pitch);

private:
    Rect Render(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
                std::uint32_t* out, std::ptrdiff_t pitch, bool changes_only);
    struct Tap {
        int index;            // picture pixel
        std::uint32_t blend;  // share of the next picture pixel, 0..255 of 256
    };
    using Run = ScaleRun;
    struct Axis {
        int from = -1, to = -1;
        bool sharp = false;
        std::vector<Tap> taps;
        std::vector<Run> runs;  // one a picture pixel
        std::vector<std::uint16_t> shares;  // each run's blend, four times over
        int most = 0;           // the longest run
        bool blends = false;    // any run ends in a blended pixel
        int uniform = 0;        // every run this long, none blended (0: not so)
        void Build(int from_size, int to_size, bool sharp_scaling);
    };
    // A picture row in the target's format (its pixels [from, to); the rest
    // of `out` is left as it was), and spread across the width.
    void NarrowRow(const pc::Frame& frame, int row, int from, int to, std::vector<std::uint32_t>& out) const;
    void PictureRow(const std::uint32_t* narrow, std::vector<std::uint32_t>& out) const;

    Axis columns_, rows_;
    PixelConverter converter_;
    // The last two picture rows converted and spread (rows come in order).
    std::vector<std::uint32_t> narrow_[2], wide_[2];
    int narrow_row_[2] = {-1, -1}, wide_row_[2] = {-1, -1};
    // What the last drawing drew, and where.
    pc::Frame last_;
    PixelLayout last_layout_;
    ScaleMode last_mode_ = ScaleMode::Sharp;
    int last_w_ = 0, last_h_ = 0;
    std::uint32_t* last_out_ = nullptr;
    std::ptrdiff_t last_pitch_ = 0;
    // By picture row: its pixels that changed, [first, second); empty when
    // none did.
    std::vector<std::pair<int, int>> changed_;
};

}  // namespace host
