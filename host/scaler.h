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

// How the picture looks: sharp (the scaling above), or as the monitor of the
// time showed the VGA's double-scanned lines (below).
enum class Look { Sharp, Crt };

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// Where a frame goes in a drawable of `out_w` x `out_h` pixels: centred, in
// the shape of the screen (4:3) or of its pixels (320 x 200 graphics with
// square pixels, whatever the scan lines; 720 x 400 text with square dots).
Rect PictureRect(const pc::Frame& frame, int out_w, int out_h, ScaleMode mode, Aspect aspect);

// The CRT look: the 400 scan lines of every mode (320 x 200 double-scanned,
// the cell mode's and the text screen's 400) with dark gaps between them, a
// soft horizontal spread of each dot, a faint aperture-grille mask and a
// little bloom: bright lines widen into their gaps. Every picture line of
// 200 (two scan lines) gets the same whole number of window lines, so the
// lines and gaps repeat evenly down the picture; it takes at least
// CrtLeastLines of them, else the look is sharp.
inline constexpr int CrtLeastLines = 3;
// The look a picture `sharp_h` lines tall (PictureRect's) gets: the CRT look
// falls back to sharp below 3 window lines a picture line (600 lines).
Look LookFor(Look asked, int sharp_h);
// Where the CRT look's picture goes: as PictureRect's, shrunk to a whole
// number of window lines a picture line, centred; PictureRect's when the
// look does not fit.
Rect CrtRect(const pc::Frame& frame, int out_w, int out_h, Aspect aspect);
// Where the picture goes in the look it gets.
Rect LookRect(const pc::Frame& frame, int out_w, int out_h, ScaleMode mode, Aspect aspect, Look look);

// One window pixel (or line) of a scaled axis: the picture pixel it starts
// in and the share of the next one it takes, 0..255 of 256.
struct Tap {
    int index;
    std::uint32_t blend;
};
// The taps of an axis of `from_size` picture pixels over `to_size` window
// pixels: sharp (by coverage), or nearest.
std::vector<Tap> AxisTaps(int from_size, int to_size, bool sharp);
// Where a renderer with linear filtering samples a texture `texels` wide
// (0 to 1 across it) to give a tap's mix of its two texels.
double TapPlace(const Tap& tap, int texels);
// The CRT look across: each window pixel mixes the dot it is nearest and
// the next one by a smooth curve of where it falls between their centres.
std::vector<Tap> CrtColumnTaps(int from_size, int to_size);
// The CRT look down, window line `line` of the `lines` a picture line
// gets: a level is shown as C a (1 + b C) (C, a and b from 0 to 1: a the
// beam's share of the line for dark colours, b how much a bright one
// widens into it), a and b in 256ths.
struct CrtLine {
    std::uint32_t a, b;
};
// Every line's, worked out together (each needs the brightest of them);
// CrtLineOf gives one.
std::vector<CrtLine> CrtLines(int lines);
CrtLine CrtLineOf(int line, int lines);
// The mask's share of each of red, green and blue at window column x, in
// 256ths.
struct CrtMask {
    std::uint32_t red, green, blue;
};
CrtMask CrtMaskOf(int x);
// The level a colour component is shown at before the lines and mask
// darken it (they take about a third of the light).
Byte CrtLevel(Byte level);
// The same for every level, as a PixelConverter's curve.
const Byte* CrtLevels();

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
              std::uint32_t* out, std::ptrdiff_t pitch, Look look = Look::Sharp);

    // Draw for a target that still holds what this scaler's last drawing put
    // there: only the window pixels that show changed picture pixels are
    // written (all of them when anything else changed), row by row in spans
    // of picture pixels: whole spans of 16 across at whole multiples and in
    // the CRT look, of 8 elsewhere, those a little apart taken as one. What it writes goes past the cache where it fills whole cache
    // lines: `out` is for others to read (the window system). Returns the
    // rectangle of `out` that was written (w = 0: none).
    Rect Update(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
                std::uint32_t* out, std::ptrdiff_t pitch, Look look = Look::Sharp);
    // The next Update writes the whole picture (something else was drawn
    // over the target).
    void Invalidate() { last_out_ = nullptr; }

private:
    Rect Render(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
                std::uint32_t* out, std::ptrdiff_t pitch, bool changes_only, Look look);
    Rect RenderCrt(const pc::Frame& frame, const PixelLayout& layout, int w, int h, std::uint32_t* out,
                   std::ptrdiff_t pitch, bool stream);
    using Run = ScaleRun;
    struct Axis {
        int from = -1, to = -1;
        bool sharp = false;
        std::vector<Tap> taps;
        std::vector<Run> runs;  // one a picture pixel
        std::vector<std::uint16_t> shares;  // each run's blend, four times over
        std::vector<int> starts;    // the window pixel each run starts at, and the end
        int most = 0;           // the longest run
        bool blends = false;    // any run ends in a blended pixel
        int uniform = 0;        // every run this long, none blended (0: not so)
        void Build(int from_size, int to_size, bool sharp_scaling);
    };
    Axis columns_, rows_;
    PixelConverter converter_;
    // The CRT look across (its taps' runs, nearest and next) and the mix of
    // the two with the mask, four weights a pixel, for the layout it was
    // made for.
    struct CrtAcross {
        int from = -1, to = -1;
        PixelLayout layout;
        std::vector<Run> runs;
        int most = 0;
        std::vector<std::uint16_t> near, next;
        std::vector<std::uint32_t> a, b;  // a row spread nearest, and its next dots
    } crt_;
    void BuildCrt(int from_size, int to_size, const PixelLayout& layout);
    void CrtRow(const std::uint32_t* narrow, std::vector<std::uint32_t>& out);
    Look last_look_ = Look::Sharp;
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
    using Span = std::pair<int, int>;
    std::vector<Span> changed_;
    // The same in spans: row r's are spans_[row_spans_[r], row_spans_[r + 1]),
    // in order.
    std::vector<Span> spans_;
    std::vector<std::size_t> row_spans_;
    // Room for the spans of a few rows together, and a picture row
    // converted.
    std::vector<Span> merging_, around_, line_;
    std::vector<std::uint32_t> row_;
};

}  // namespace host
