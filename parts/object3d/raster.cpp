#include "parts/object3d/raster.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

struct Corner {
    Integer x, y, col;
};

// One edge of the scan: x in 16.16 fixed point (the column is the floor),
// c in 8.8 (the colour index is the upper byte).
struct Edge {
    LongInt x;
    LongInt dx;  // 16.16 per row
    Word c;
    Integer dc;  // 8.8 per row
};

// v * 65536, wrapping in 32 bits.
LongInt Fixed16(Integer v) { return LongInt(LongWord(Word(v)) << 16); }

// 16.16 change of x per row from corner a down to corner b (b.y > a.y).
LongInt SlopeX(const Corner& a, const Corner& b) {
    return Fixed16(Integer(b.x - a.x)) / (LongInt(b.y) - a.y);
}

// 8.8 change of colour per row, formed and divided in 16 bits.
Integer SlopeC(const Corner& a, const Corner& b) {
    const Integer rise = Integer((b.col - a.col) * 256);
    return Integer(int(rise) / int(Integer(b.y - a.y)));
}

// Reciprocals of the span widths a picture holds; wider spans (an edge far
// off the picture) divide plainly.
constexpr int TabledWidths = ScreenWidth;
constexpr std::array<FixedDivisor, TabledWidths> WidthDivisors = [] {
    std::array<FixedDivisor, TabledWidths> divisors{};
    for (int w = 1; w < TabledWidths; ++w) divisors[w] = MakeFixedDivisor(w);
    return divisors;
}();

// 8.8 colour step per column of a span w > 0 columns wide: the colour
// difference over w, truncating.
Integer SpanStep(Integer difference, Integer w) {
    if (w < TabledWidths) return Integer(Divide(difference, WidthDivisors[w]));
    return Integer(int(difference) / int(w));
}

void Advance(Edge& e) {
    e.x = LongInt(LongWord(e.x) + LongWord(e.dx));
    e.c = Word(e.c + e.dc);
}

// One row between the columns of the two edges, both ends included, cut to
// xmin..xmax. The caller has made sure the row meets the clip window. A
// plain loop: the compiler unrolls and vectorises it, so the per-pixel work
// stays one store and one 16-bit add.
void DrawSpan(const Edge& left, const Edge& right, int y, Integer xmin, Integer xmax,
              Pic target) {
    const Integer xl = Integer(left.x >> 16);
    const Integer xr = Integer(right.x >> 16);
    Integer w = Integer(xr - xl);
    if (w <= 0) return;
    const Integer step = SpanStep(Integer(right.c - left.c), w);
    Word a = left.c;
    Integer first = xl;
    if (xr > xmax) w = Integer(xmax - xl);
    if (xl < xmin) {
        const Integer skipped = Integer(xmin - xl);
        w = Integer(w - skipped);
        a = Word(LongWord(a) + LongWord(Word(skipped)) * LongWord(Word(step)));
        first = xmin;
    }
    Byte* p = target + y * ScreenWidth + first;
    for (int k = 0; k <= w; ++k) {
        p[k] = Byte(a >> 8);
        a = Word(a + step);
    }
}

}  // namespace

void DrawGouraudTriangle(Integer x1, Integer y1, Integer col1,
                         Integer x2, Integer y2, Integer col2,
                         Integer x3, Integer y3, Integer col3,
                         Integer xmin, Integer ymin, Integer xmax, Integer ymax,
                         Pic target) {
    // Top, middle, bottom by three conditional exchanges; ties keep the
    // argument order.
    Corner top{x1, y1, col1}, mid{x2, y2, col2}, bot{x3, y3, col3};
    if (top.y > mid.y) std::swap(top, mid);
    if (top.y > bot.y) std::swap(top, bot);
    if (mid.y > bot.y) std::swap(mid, bot);

    // Wholly outside the window, or all on one row.
    if (bot.y < ymin || top.y > ymax) return;
    if (std::max({top.x, mid.x, bot.x}) < xmin || std::min({top.x, mid.x, bot.x}) > xmax) return;
    if (bot.y == top.y) return;

    // The long edge, top to bottom.
    Edge long_edge{Fixed16(top.x), SlopeX(top, bot), Word(top.col * 256), SlopeC(top, bot)};

    // Which side the long edge runs on: its column at the middle row
    // (floored) against the middle corner; a tie puts it on the left.
    const LongInt at_mid = LongInt(LongWord(long_edge.x) +
                                   LongWord(long_edge.dx) * LongWord(LongInt(mid.y) - top.y));
    const bool long_on_left = (at_mid >> 16) <= mid.x;

    // The upper short edge, and the lower one kept aside.
    Edge short_edge{long_edge.x, 0, long_edge.c, 0};
    if (mid.y != top.y) {
        short_edge.dx = SlopeX(top, mid);
        short_edge.dc = SlopeC(top, mid);
    }
    LongInt dx23 = 0;
    Integer dc23 = 0;
    if (bot.y != mid.y) {
        dx23 = SlopeX(mid, bot);
        dc23 = SlopeC(mid, bot);
    }

    // Scan down to the bottom corner or the window's last row.
    Edge left = long_on_left ? long_edge : short_edge;
    Edge right = long_on_left ? short_edge : long_edge;
    const LongInt clip_left = Fixed16(xmin);
    const LongInt clip_right = Fixed16(xmax);
    const int last_row = std::min(bot.y, ymax);
    for (int y = top.y; y <= last_row; ++y) {
        if (y >= ymin && right.x >= clip_left && left.x <= clip_right)
            DrawSpan(left, right, y, xmin, xmax, target);
        Advance(left);
        Advance(right);
        if (y == mid.y) {
            // The short edge turns at the middle corner, already one row on.
            const Edge turned{LongInt(LongWord(Fixed16(mid.x)) + LongWord(dx23)), dx23,
                              Word(mid.col * 256 + dc23), dc23};
            if (long_on_left) {
                right = turned;
            } else {
                left = turned;
            }
        }
    }
}
