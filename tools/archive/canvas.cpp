/*
 * Turns painted 12-bit images and polygon shapes into a 6-bit palette plus one index byte per
 * pixel. Coverage and InsideDistance both start from the same supersampled mask, and give fields
 * that can steer the colour helpers and Image::Blend. Quantise builds a palette from a colour
 * histogram, writes it, then hands over to MapToPalette, which can also be used alone with a ready
 * palette. OrderLike only computes an arrangement, and ReorderEntries has to apply it to palette
 * and pixels together. The functions keep no state between calls: they work on their arguments and
 * local buffers.
 */
#include "tools/archive/canvas.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "tools/archive/fixed_math.h"

namespace tools {

Colour Rgb(int r, int g, int b) {
    // Multiplying before dividing keeps the precision: 255 gives exactly 4095, and 128 gives 2055
    // after truncation.
    return {r * 4095 / 255, g * 4095 / 255, b * 4095 / 255};
}

Colour Mix(Colour a, Colour b, int t) {
    return {Lerp(a.r, b.r, t), Lerp(a.g, b.g, t), Lerp(a.b, b.b, t)};
}

// Neither Scale nor Add clamps, so bright sums can pass 4095 and be scaled back down later without
// loss. ClampColour brings the result into range.
Colour Scale(Colour c, int t) { return {MulQ16(c.r, t), MulQ16(c.g, t), MulQ16(c.b, t)}; }

Colour Add(Colour a, Colour b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }

Colour ClampColour(Colour c) {
    return {Clamp(c.r, 0, 4095), Clamp(c.g, 0, 4095), Clamp(c.b, 0, 4095)};
}

Colour ScreenBlend(Colour a, Colour b) {
    // Clamping has to come first: two channels above 4095 would make both factors below negative,
    // and their positive product would darken the result.
    a = ClampColour(a);
    b = ClampColour(b);
    // Two half-bright channels of 2048 give 4095 - 2047 * 2047 / 4095 = 3072, so the result
    // approaches full brightness without passing it.
    auto s = [](int x, int y) { return 4095 - (4095 - x) * (4095 - y) / 4095; };
    return {s(a.r, b.r), s(a.g, b.g), s(a.b, b.b)};
}

// The weights add up to 10, so white stays at 4095.
int Luma(Colour c) { return (3 * c.r + 6 * c.g + c.b) / 10; }

Image::Image(int w, int h, Colour fill)
    : width(w), height(h), px(static_cast<std::size_t>(w) * h, fill) {}

void Image::Blend(int x, int y, Colour c, int t) {
    // Coverage above One is capped below, as Mix would otherwise run past c. Zero or negative
    // coverage leaves the pixel alone.
    if (x < 0 || y < 0 || x >= width || y >= height || t <= 0) return;
    Colour& p = At(x, y);
    p = Mix(p, c, t > One ? One : t);
}

namespace {

// Must divide 128 evenly, because sample spacing (256 / Sub = 64) and the half-sample offset (128
// / Sub = 32) are whole numbers of 1/256 pixel.
constexpr int Sub = 4;  // samples per pixel along each axis

// Even-odd sample mask of the shape at Sub x Sub samples per pixel: sample
// (sx, sy) sits at ((sx + 0.5) / Sub, (sy + 0.5) / Sub) pixels.
std::vector<std::uint8_t> SampleMask(const Shape& shape, int width, int height) {
    const int sw = width * Sub;
    const int sh = height * Sub;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(sw) * sh, 0);
    std::vector<std::int64_t> xs;
    for (int sy = 0; sy < sh; ++sy) {
        // Height of this sample row in 1/256 pixel: row 0 lies at 32, row 1 at 96, row 5 at 352.
        const std::int64_t ys = sy * (256 / Sub) + (128 / Sub);
        xs.clear();
        for (const Contour& c : shape) {
            const std::size_t n = c.size();
            for (std::size_t i = 0; i < n; ++i) {
                const Point& p = c[i];
                const Point& q = c[(i + 1) % n];
                // One end of the edge is included and the other is not, so a vertex exactly on the
                // row is not counted twice where the outline passes through it. Horizontal edges
                // fail both tests, which keeps dy from being zero. A closed contour therefore
                // gives an even number of crossings.
                if ((p.y <= ys && ys < q.y) || (q.y <= ys && ys < p.y)) {
                    const std::int64_t dy = q.y - p.y;
                    // For an upward edge both ys - p.y and dy are negative, so the fraction along
                    // the edge stays positive. The 64-bit ys widens the product.
                    xs.push_back(p.x + (ys - p.y) * (q.x - p.x) / dy);
                }
            }
        }
        // Crossings of all contours are sorted together, which is what cuts holes: an outline from
        // 0 to 1024 around one from 256 to 512 fills 0..256 and 512..1024.
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) {
            // Samples with centre in [xs[i], xs[i+1]).
            std::int64_t a = xs[i] - 128 / Sub;
            std::int64_t b = xs[i + 1] - 128 / Sub;
            const int step = 256 / Sub;
            // Both branches round up, since plain division truncates toward zero and would be
            // wrong for one of the signs. A crossing at 32 gives a = 0 and includes sample 0,
            // whose centre is at 32; a crossing at 33 gives a = 1 and starts at sample 1.
            int s0 = static_cast<int>(a <= 0 ? -((-a) / step) : (a + step - 1) / step);
            int s1 = static_cast<int>(b <= 0 ? -((-b) / step) : (b + step - 1) / step);
            // Shapes may reach past the left and right borders; the span is cut to the mask before
            // writing.
            s0 = std::max(s0, 0);
            s1 = std::min(s1, sw);
            for (int sx = s0; sx < s1; ++sx) mask[static_cast<std::size_t>(sy) * sw + sx] = 1;
        }
    }
    return mask;
}

}  // namespace

std::vector<int> Coverage(const Shape& shape, int width, int height) {
    const std::vector<std::uint8_t> mask = SampleMask(shape, width, height);
    const int sw = width * Sub;
    std::vector<int> cov(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Counts the hits among the pixel's 16 samples, so coverage moves in steps of One /
            // 16: 8 hits give half of One.
            int n = 0;
            for (int j = 0; j < Sub; ++j)
                for (int i = 0; i < Sub; ++i)
                    n += mask[static_cast<std::size_t>(y * Sub + j) * sw + x * Sub + i];
            cov[static_cast<std::size_t>(y) * width + x] = n * One / (Sub * Sub);
        }
    return cov;
}

std::vector<int> InsideDistance(const Shape& shape, int width, int height, int limit) {
    const std::vector<std::uint8_t> mask = SampleMask(shape, width, height);
    const int sw = width * Sub;
    const int sh = height * Sub;
    // Chamfer distance (3 along an axis, 4 diagonally) to the nearest outside
    // sample, two passes.
    constexpr int Far = 1 << 28;
    std::vector<int> d(mask.size());
    // Outside samples start at 0 and keep it in both passes. Far is larger than a real distance,
    // yet leaves room to add a step without overflowing int.
    for (std::size_t i = 0; i < mask.size(); ++i) d[i] = mask[i] ? Far : 0;
    auto at = [&](int x, int y) -> int& { return d[static_cast<std::size_t>(y) * sw + x]; };
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x) {
            int& v = at(x, y);
            if (v == 0) continue;
            // Beyond the canvas counts as outside.
            int best = std::min({x + 1, y + 1, sw - x, sh - y}) * 3;
            // This pass may only use neighbours already visited, to the left and in the row above.
            // Edges to the right or below reach the sample in the reverse pass, so both passes are
            // needed in this order.
            if (x > 0) best = std::min(best, at(x - 1, y) + 3);
            if (y > 0) best = std::min(best, at(x, y - 1) + 3);
            if (x > 0 && y > 0) best = std::min(best, at(x - 1, y - 1) + 4);
            if (x + 1 < sw && y > 0) best = std::min(best, at(x + 1, y - 1) + 4);
            v = std::min(v, best);
        }
    // Walks backwards so that the right and lower neighbours are final when read. The canvas
    // border needs no second look, as the first pass measured all four sides.
    for (int y = sh - 1; y >= 0; --y)
        for (int x = sw - 1; x >= 0; --x) {
            int& v = at(x, y);
            if (v == 0) continue;
            int best = v;
            if (x + 1 < sw) best = std::min(best, at(x + 1, y) + 3);
            if (y + 1 < sh) best = std::min(best, at(x, y + 1) + 3);
            if (x + 1 < sw && y + 1 < sh) best = std::min(best, at(x + 1, y + 1) + 4);
            if (x > 0 && y + 1 < sh) best = std::min(best, at(x - 1, y + 1) + 4);
            v = best;
        }
    // 3 units per sample, Sub samples per pixel: Q8 pixels = d * 256 / (3 Sub).
    std::vector<int> out(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int sum = 0;
            for (int j = 0; j < Sub; ++j)
                for (int i = 0; i < Sub; ++i) {
                    // One sample step of 3 becomes 3 * 256 / 12 = 64, a quarter of a pixel in Q8.
                    const int v = at(x * Sub + i, y * Sub + j) * 256 / (3 * Sub);
                    // The limit is applied to samples, not to the average, so the result cannot
                    // exceed it. Outside samples add 0, which gives pixels on the edge a soft
                    // start.
                    sum += std::min(v, limit);
                }
            out[static_cast<std::size_t>(y) * width + x] = sum / (Sub * Sub);
        }
    return out;
}

void BoxBlur(std::vector<int>& field, int width, int height, int radius) {
    if (radius <= 0) return;
    // The horizontal pass writes to a second buffer and the vertical pass writes back, so neither
    // reads values it has already blurred.
    std::vector<int> tmp(field.size());
    const int n = 2 * radius + 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::int64_t s = 0;
            // Positions beyond the border repeat the border value, so the divisor stays n
            // everywhere. With radius 1, the row 0 0 9 becomes 0 3 6.
            for (int k = -radius; k <= radius; ++k)
                s += field[static_cast<std::size_t>(y) * width + Clamp(x + k, 0, width - 1)];
            tmp[static_cast<std::size_t>(y) * width + x] = static_cast<int>(s / n);
        }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::int64_t s = 0;
            for (int k = -radius; k <= radius; ++k)
                s += tmp[static_cast<std::size_t>(Clamp(y + k, 0, height - 1)) * width + x];
            field[static_cast<std::size_t>(y) * width + x] = static_cast<int>(s / n);
        }
}

Contour Place(const Contour& design, int scale, int ox, int oy, int shear, int base_y) {
    Contour c;
    for (const Point& p : design) {
        const int y = p.y * scale / 256;
        // base_y is in design units and is scaled like y, before the offsets are added. Points
        // with smaller y than the base move right for positive shear: with scale 512, base_y 100,
        // p.y 50 and shear half of One, the lean is (200 - 100) / 2 = 50.
        const int lean = MulQ16(base_y * scale / 256 - y, shear);
        c.push_back({p.x * scale / 256 + ox + lean, y + oy});
    }
    return c;
}

// ---------------------------------------------------------------------------
// Palette reduction.

namespace {

// Adding half the divisor rounds to the nearest step: 32 gives 0, 33 gives 1 and 4095 gives 63.
// The clamp also accepts channels outside 0..4095.
int To6(int c12) { return Clamp((c12 * 63 + 2047) / 4095, 0, 63); }

// Weighted squared distance between two colours given in the same unit.
std::int64_t Distance(std::int64_t dr, std::int64_t dg, std::int64_t db) {
    // Needs 64 bits: Quantise passes Q8 differences up to 16128, and the weighted sum of their
    // squares can exceed a 32-bit int.
    return 3 * dr * dr + 4 * dg * dg + 2 * db * db;
}

// One distinct colour of the image with its number of pixels.
struct Bin {
    int key;  // r << 12 | g << 6 | b, 6-bit channels
    int count;
};

int Channel(int key, int axis) { return (key >> (12 - 6 * axis)) & 63; }

// A group of colours in the median cut. The other fields are derived from bins, so Measure must
// run again whenever bins changes.
struct Box {
    std::vector<Bin> bins;
    std::int64_t count = 0;
    int axis = 0;
    std::int64_t priority = 0;

    void Measure() {
        static constexpr int Weight[3] = {3, 4, 2};
        count = 0;
        int best = -1;
        for (int a = 0; a < 3; ++a) {
            int lo = 63, hi = 0;
            for (const Bin& b : bins) {
                lo = std::min(lo, Channel(b.key, a));
                hi = std::max(hi, Channel(b.key, a));
            }
            // Uses the weights of Distance, so the axis chosen is the one with the largest visible
            // error. A red range of 10 gives 300, a green range of 9 gives 324, so green wins.
            const int range = (hi - lo) * (hi - lo) * Weight[a];
            if (range > best) {
                best = range;
                axis = a;
            }
        }
        for (const Bin& b : bins) count += b.count;
        // A single colour cannot be split and is marked with -1. Otherwise the spread is
        // multiplied by ISqrt of the pixel count, so large areas gain priority without drowning
        // small, varied ones.
        priority = bins.size() < 2 ? -1 : std::int64_t{best} * ISqrt(static_cast<std::uint64_t>(count));
    }
};

}  // namespace

namespace {

// The entry of palette[first .. first + count - 1] closest to a 6-bit colour;
// the first of equally close ones.
int NearestOf(const std::uint8_t* palette, int first, int count, int r, int g, int b) {
    // The result is a position in the whole palette, not relative to first. A count of zero
    // returns first.
    int best = first;
    std::int64_t best_d = -1;
    for (int i = first; i < first + count; ++i) {
        const std::int64_t d = Distance(r - palette[3 * i], g - palette[3 * i + 1],
                                        b - palette[3 * i + 2]);
        if (best_d < 0 || d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

}  // namespace

int NearestEntry(const std::uint8_t* palette, int first, int count, Colour c) {
    // The colour is rounded to 6 bits before comparing, the unit in which the palette is stored.
    return NearestOf(palette, first, count, To6(c.r), To6(c.g), To6(c.b));
}

void ReorderEntries(std::uint8_t* palette, std::uint8_t* pixels, std::size_t n, int first,
                    int count, const std::vector<int>& order) {
    // The entries are overwritten in place below, so the old colours must be read from a copy.
    std::vector<std::uint8_t> old(palette + 3 * first, palette + 3 * (first + count));
    std::vector<int> renumber(256);
    // Starts as the identity so that pixels outside the range keep their index.
    for (int i = 0; i < 256; ++i) renumber[i] = i;
    for (int k = 0; k < count; ++k) {
        // order holds offsets from first and must contain each of 0..count-1 once, or some pixels
        // would change colour. With first 16 and order 2, 0, 1, old entry 18 moves to 16, 16 to 17
        // and 17 to 18.
        for (int c = 0; c < 3; ++c) palette[3 * (first + k) + c] = old[3 * order[k] + c];
        renumber[first + order[k]] = first + k;
    }
    for (std::size_t i = 0; i < n; ++i) pixels[i] = static_cast<std::uint8_t>(renumber[pixels[i]]);
}

std::vector<int> OrderLike(const std::uint8_t* palette, const std::uint8_t* pixels, std::size_t n,
                           int first, int count, const std::uint8_t* other) {
    // Pixels per entry. An entry no pixel uses costs nothing in any place, so it fills whatever
    // place the others leave.
    std::vector<std::int64_t> uses(static_cast<std::size_t>(count), 0);
    for (std::size_t i = 0; i < n; ++i)
        if (pixels[i] >= first && pixels[i] < first + count)
            ++uses[static_cast<std::size_t>(pixels[i] - first)];
    // cost[e][p]: entry e shown at place p in the other colours.
    auto cost = [&](int e, int p) {
        const std::uint8_t* a = palette + 3 * (first + e);
        const std::uint8_t* b = other + 3 * (first + p);
        // An entry used by 5 pixels and one green step away from the other colour costs 5 * 4 =
        // 20.
        return uses[static_cast<std::size_t>(e)] * Distance(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    };
    // Hungarian method over rows = places, columns = entries (1-based, with
    // potentials u, v and the column's matched row).
    const std::size_t m = static_cast<std::size_t>(count);
    // A quarter of the maximum, so adding or subtracting potentials cannot overflow.
    constexpr std::int64_t Infinite = std::numeric_limits<std::int64_t>::max() / 4;
    std::vector<std::int64_t> u(m + 1, 0), v(m + 1, 0);
    std::vector<std::size_t> row_of(m + 1, 0), way(m + 1, 0);
    for (std::size_t r = 1; r <= m; ++r) {
        row_of[0] = r;
        std::size_t col = 0;
        std::vector<std::int64_t> least(m + 1, Infinite);
        std::vector<bool> used(m + 1, false);
        do {
            used[col] = true;
            const std::size_t row = row_of[col];
            std::int64_t delta = Infinite;
            std::size_t next = 0;
            for (std::size_t c = 1; c <= m; ++c) {
                if (used[c]) continue;
                // Cost after subtracting the potentials. least keeps the smallest seen for each
                // column, and way remembers the column it was reached from.
                const std::int64_t reduced =
                    cost(static_cast<int>(c - 1), static_cast<int>(row - 1)) - u[row] - v[c];
                if (reduced < least[c]) {
                    least[c] = reduced;
                    way[c] = col;
                }
                if (least[c] < delta) {
                    delta = least[c];
                    next = c;
                }
            }
            // Shifting the potentials by delta keeps matched pairs at reduced cost zero and brings
            // the next column to zero as well, so the search can step onto it.
            for (std::size_t c = 0; c <= m; ++c) {
                if (used[c]) {
                    u[row_of[c]] += delta;
                    v[c] -= delta;
                } else {
                    least[c] -= delta;
                }
            }
            col = next;
        } while (row_of[col] != 0);
        // A free column was reached. Walking back along way moves each row one column on, until
        // the new row leaves column 0.
        do {
            const std::size_t prev = way[col];
            row_of[col] = row_of[prev];
            col = prev;
        } while (col != 0);
    }
    std::vector<int> order(m);
    // Place to entry, both from 0: the form ReorderEntries expects.
    for (std::size_t c = 1; c <= m; ++c) order[row_of[c] - 1] = static_cast<int>(c - 1);
    return order;
}

void Quantise(const Image& image, int first, int count, std::uint8_t* palette,
              std::uint8_t* pixels, Dither dither) {
    // Histogram of the 6-bit colours.
    std::vector<int> hist(1 << 18, 0);
    for (const Colour& c : image.px) ++hist[(To6(c.r) << 12) | (To6(c.g) << 6) | To6(c.b)];
    std::vector<Bin> bins;
    for (int k = 0; k < (1 << 18); ++k)
        if (hist[k]) bins.push_back({k, hist[k]});

    // Median cut into at most `count` boxes.
    std::vector<Box> boxes(1);
    boxes[0].bins = bins;
    boxes[0].Measure();
    // Ends early when no box holds two colours, so an image with fewer distinct colours than count
    // gets fewer boxes.
    while (static_cast<int>(boxes.size()) < count) {
        int pick = -1;
        for (int i = 0; i < static_cast<int>(boxes.size()); ++i)
            if (boxes[i].priority >= 0 && (pick < 0 || boxes[i].priority > boxes[pick].priority))
                pick = i;
        if (pick < 0) break;
        Box& box = boxes[pick];
        const int axis = box.axis;
        // Comparing keys on a tie makes the order total, so the cut does not depend on how
        // std::sort treats equal elements.
        std::sort(box.bins.begin(), box.bins.end(), [axis](const Bin& a, const Bin& b) {
            const int ca = Channel(a.key, axis), cb = Channel(b.key, axis);
            return ca != cb ? ca < cb : a.key < b.key;
        });
        // Cuts where half the pixels are reached, but leaves at least one colour on each side:
        // counts 1, 1, 6 are cut before the 6 although only 2 of 8 pixels precede it.
        std::int64_t acc = 0;
        std::size_t cut = 1;
        for (std::size_t i = 0; i + 1 < box.bins.size(); ++i) {
            acc += box.bins[i].count;
            cut = i + 1;
            if (2 * acc >= box.count) break;
        }
        Box other;
        other.bins.assign(box.bins.begin() + static_cast<std::ptrdiff_t>(cut), box.bins.end());
        box.bins.resize(cut);
        // box refers into boxes, so it must be measured before push_back, which may move the
        // elements.
        box.Measure();
        other.Measure();
        boxes.push_back(std::move(other));
    }

    // Box means as starting centres (Q8 6-bit), then k-means passes.
    const int k = static_cast<int>(boxes.size());
    std::vector<std::int64_t> cr(k), cg(k), cb(k);
    for (int i = 0; i < k; ++i) {
        std::int64_t sr = 0, sg = 0, sb = 0, n = 0;
        for (const Bin& b : boxes[i].bins) {
            sr += std::int64_t{Channel(b.key, 0)} * b.count;
            sg += std::int64_t{Channel(b.key, 1)} * b.count;
            sb += std::int64_t{Channel(b.key, 2)} * b.count;
            n += b.count;
        }
        // The factor 256 keeps the fraction of the mean: 10.5 is stored as 2688.
        cr[i] = sr * 256 / n;
        cg[i] = sg * 256 / n;
        cb[i] = sb * 256 / n;
    }
    for (int pass = 0; pass < 6; ++pass) {
        std::vector<std::int64_t> sr(k, 0), sg(k, 0), sb(k, 0), n(k, 0);
        // Runs over distinct colours weighted by their count, which gives the same means as
        // visiting each pixel.
        for (const Bin& b : bins) {
            const std::int64_t r = Channel(b.key, 0) * 256, g = Channel(b.key, 1) * 256,
                               bl = Channel(b.key, 2) * 256;
            int best = 0;
            std::int64_t best_d = -1;
            for (int i = 0; i < k; ++i) {
                const std::int64_t d = Distance(r - cr[i], g - cg[i], bl - cb[i]);
                if (best_d < 0 || d < best_d) {
                    best_d = d;
                    best = i;
                }
            }
            sr[best] += r * b.count;
            sg[best] += g * b.count;
            sb[best] += bl * b.count;
            n[best] += b.count;
        }
        // A centre that attracted no colour stays where it is, which also avoids dividing by zero.
        for (int i = 0; i < k; ++i)
            if (n[i]) {
                cr[i] = sr[i] / n[i];
                cg[i] = sg[i] / n[i];
                cb[i] = sb[i] / n[i];
            }
    }

    // Write the entries darkest first (unused ones black at the start), so
    //    the first entry is the picture's darkest colour: readers that run
    //    past a picture meet zeroed memory and show entry 0. Then map.
    std::vector<int> order(k);
    for (int i = 0; i < k; ++i) order[i] = i;
    auto luma = [&](int i) { return 3 * cr[i] + 6 * cg[i] + cb[i]; };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return luma(a) < luma(b); });
    for (int i = 0; i < count; ++i) {
        std::uint8_t* e = palette + 3 * (first + i);
        // With count 16 and 10 centres, the first 6 entries are black and src runs from 0 to 9
        // over the rest.
        const int src = i - (count - k);
        if (src >= 0) {
            const int j = order[src];
            // Adding 128 rounds Q8 to the nearest step, so 2688 becomes 11.
            e[0] = static_cast<std::uint8_t>(Clamp(static_cast<int>((cr[j] + 128) >> 8), 0, 63));
            e[1] = static_cast<std::uint8_t>(Clamp(static_cast<int>((cg[j] + 128) >> 8), 0, 63));
            e[2] = static_cast<std::uint8_t>(Clamp(static_cast<int>((cb[j] + 128) >> 8), 0, 63));
        } else {
            e[0] = e[1] = e[2] = 0;
        }
    }
    // Has to follow the writing above, because the mapping compares against the rounded palette
    // bytes and not the centres.
    MapToPalette(image, palette, first, count, pixels, dither);
}

void MapToPalette(const Image& image, const std::uint8_t* palette, int first,
                  int count, std::uint8_t* pixels, Dither dither) {
    // Remembers the entry found for each 6-bit colour, with -1 for not yet searched, so NearestOf
    // runs once per distinct colour.
    std::vector<std::int16_t> cache(1 << 18, -1);
    auto nearest = [&](int r, int g, int b) -> int {
        // Dithering can push a channel out of range, which would spill into the neighbouring bits
        // of the cache key.
        r = Clamp(r, 0, 63);
        g = Clamp(g, 0, 63);
        b = Clamp(b, 0, 63);
        std::int16_t& slot = cache[(r << 12) | (g << 6) | b];
        if (slot < 0) slot = static_cast<std::int16_t>(NearestOf(palette, first, count, r, g, b));
        return slot;
    };
    static constexpr int Bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    const int w = image.width;
    const int h = image.height;
    // Error rows for diffusion, Q8 of a 6-bit step.
    std::vector<int> err_now(static_cast<std::size_t>(w + 2) * 3, 0);
    std::vector<int> err_next(static_cast<std::size_t>(w + 2) * 3, 0);
    for (int y = 0; y < h; ++y) {
        std::fill(err_next.begin(), err_next.end(), 0);
        for (int x = 0; x < w; ++x) {
            const Colour& c = image.At(x, y);
            // Wanted colour in Q8 of a 6-bit step.
            int want[3] = {Clamp(c.r, 0, 4095) * 63 * 256 / 4095,
                           Clamp(c.g, 0, 4095) * 63 * 256 / 4095,
                           Clamp(c.b, 0, 4095) * 63 * 256 / 4095};
            if (dither == Dither::Ordered) {
                // Offsets run from -120 to 120, just under half a step, so a colour exactly on a
                // 6-bit step is not dithered.
                const int off = Bayer[y & 3][x & 3] * 16 + 8 - 128;
                for (int& v : want) v += off;
            } else if (dither == Dither::Diffuse) {
                // Limits the carried error to two 6-bit steps, so colours the palette cannot reach
                // do not smear across the picture.
                for (int ch = 0; ch < 3; ++ch)
                    want[ch] += Clamp(err_now[static_cast<std::size_t>(x + 1) * 3 + ch], -512, 512);
            }
            const int idx = nearest((want[0] + 128) >> 8, (want[1] + 128) >> 8, (want[2] + 128) >> 8);
            pixels[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint8_t>(idx);
            if (dither == Dither::Diffuse) {
                for (int ch = 0; ch < 3; ++ch) {
                    // 7/8 of the error travels on, so flat areas stay calm.
                    const int e = (want[ch] - palette[3 * idx + ch] * 256) * 7 / 8;
                    // Floyd-Steinberg shares: an error of 160 sends 70 to the right, 30 below
                    // left, 50 below and 10 below right.
                    err_now[static_cast<std::size_t>(x + 2) * 3 + ch] += e * 7 / 16;
                    err_next[static_cast<std::size_t>(x) * 3 + ch] += e * 3 / 16;
                    err_next[static_cast<std::size_t>(x + 1) * 3 + ch] += e * 5 / 16;
                    err_next[static_cast<std::size_t>(x + 2) * 3 + ch] += e / 16;
                }
            }
        }
        // The errors gathered for the row below become current; the old row is cleared at the top
        // of the loop.
        std::swap(err_now, err_next);
    }
}

}  // namespace tools
