// The 3D object: a thick ring bent up and down like a saddle, open by a
// narrow gap, its two ends tapering to points.
//
// The part shades by nearness only (colour z + 120), so what a frame shows
// of the object's form is the spread of the depths it shows, and how bright
// its nearest parts come is how near they come. A rounded lump shows only
// its near side, a narrow band of depths; a flat ring seen face on shows one
// depth, and its near edge comes close only when it is seen edge on. The
// saddle's bend carries two stretches of the ring towards the viewer and two
// away from any side it is seen: the nearest and the farthest depths are
// on screen together, and some part of it comes near. Its cross-section is
// thick, so it reads as a solid body from every side, never as a sheet.
//
// Fourteen, eight or seven cross-sections of four, seven or eight corners
// stand along the coil, and a point just past each end closes it: 58
// vertices; fans at the ends and two triangles between each pair of
// neighbouring corners of neighbouring sections make 112 faces, all wound
// counter-clockwise seen from outside.
//
// The proportions, the size and the pose (the axis and where the gap faces)
// were found by a search (tools/archive/object_search.cpp) that paints
// candidates with this very code and runs the part's own spin, projection,
// painter's order and rasteriser over every frame, weighing the spread of
// the colours drawn in the worst frames, the share of the screen covered
// and how often the nearest faces reach the bright end of the ramp. The
// part's spin sees the object from a set of directions that never includes
// its back (model -z), so the pose matters.
//
// The size: the projection puts the rotation centre at (180, 120) and
// magnifies a point at depth z by 256 / (128 - z), so the object may leave
// the screen as it turns (the rasteriser clips). Its hard limits are the
// projection's: z below 128 and x + 10 and y - 10 within -128..127 at every
// angle. The reach keeps well inside them, and inside z = 71, the last
// depth whose colour (191) the ramp shows before its blue wraps round to a
// dull olive.
#include "tools/archive/object_mesh.h"

#include <cstdint>
#include <cstring>

#include "tools/archive/fixed_math.h"
#include "util/bytes.h"

namespace tools {
namespace {

constexpr int VertexSlots = 60;
constexpr int FaceSlots = 120;
constexpr int Vertices = 58;
constexpr int RingVertices = Vertices - 2;  // the sections' corners
constexpr int Faces = 112;
static_assert(2 * RingVertices == Faces);  // 2 corners x sections, whatever the corners

// Vertex numbers are 1-based: the first end, the sections in order along
// the coil (section s, corner c), the other end.
constexpr int FirstEnd = 1;
constexpr int LastEnd = Vertices;

struct Vec {
    std::int64_t x, y, z;
};

// a / b rounded half away from zero (b > 0).
std::int64_t RoundDiv(std::int64_t a, std::int64_t b) {
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

// v scaled to length One (Q16); v is in small whole numbers.
Vec Unit(Vec v) {
    const std::int64_t length = ISqrt(static_cast<std::uint64_t>(v.x * v.x + v.y * v.y + v.z * v.z));
    return {RoundDiv(v.x * One, length), RoundDiv(v.y * One, length), RoundDiv(v.z * One, length)};
}

std::int64_t DotQ16(Vec a, Vec b) { return (a.x * b.x + a.y * b.y + a.z * b.z) >> 16; }

Vec CrossQ16(Vec a, Vec b) {
    return {(a.y * b.z - a.z * b.y) >> 16, (a.z * b.x - a.x * b.z) >> 16, (a.x * b.y - a.y * b.x) >> 16};
}

// a * p + b * q + c * r, the factors Q16 lengths, the directions Q16 units.
Vec Combine(std::int64_t a, Vec p, std::int64_t b, Vec q, std::int64_t c, Vec r) {
    return {(a * p.x + b * q.x + c * r.x) >> 16, (a * p.y + b * q.y + c * r.y) >> 16,
            (a * p.z + b * q.z + c * r.z) >> 16};
}

void PutVertex(std::uint8_t* vertex_bytes, int number, const Vec& p) {
    std::uint8_t* record = vertex_bytes + (number - 1) * 10;
    util::PutLe16(record + 0, static_cast<std::uint16_t>(p.x));
    util::PutLe16(record + 2, static_cast<std::uint16_t>(p.y));
    util::PutLe16(record + 4, static_cast<std::uint16_t>(p.z));
}

void PutFace(std::uint8_t* face_bytes, int& count, int a, int b, int c) {
    std::uint8_t* record = face_bytes + count * 8;
    util::PutLe16(record + 0, static_cast<std::uint16_t>(a));
    util::PutLe16(record + 2, static_cast<std::uint16_t>(b));
    util::PutLe16(record + 4, static_cast<std::uint16_t>(c));
    ++count;
}

}  // namespace

const Coil Hero = {{-47, -2, -69}, {-17, 48, 37}, 200, 52, 180, 0, 96, 76, 150, 90, 4, 690};

void PaintCoil(const Coil& coil, std::uint8_t* vertex_bytes, std::uint8_t* face_bytes) {
    std::memset(vertex_bytes, 0, VertexSlots * 10);
    std::memset(face_bytes, 0, FaceSlots * 8);
    const int corners = coil.corners;
    const int sections = RingVertices / corners;
    auto section_vertex = [corners](int section, int corner) { return 2 + section * corners + (corner % corners); };

    // The coil's frame (Q16): its axis, the middle of the gap, and the
    // direction a quarter turn on from the gap.
    const Vec axis = Unit({coil.axis[0], coil.axis[1], coil.axis[2]});
    Vec gap = Unit({coil.gap[0], coil.gap[1], coil.gap[2]});
    const std::int64_t along = DotQ16(gap, axis);
    gap = Unit({gap.x - (along * axis.x >> 16), gap.y - (along * axis.y >> 16), gap.z - (along * axis.z >> 16)});
    const Vec side = CrossQ16(axis, gap);

    // The coil runs from half the gap round to the other side of it; the
    // sections stand at the middles of equal steps, the ends a little past
    // the first and the last. A point at angle a (from the gap's middle)
    // rises in proportion to a from -rise / 2 to rise / 2 over the run.
    const int open = coil.gap_angle;
    const int closed = FullTurn - open;
    const std::int64_t radius = std::int64_t{256} << 8;  // Q16
    auto centre = [&](int a, Vec& out, Vec& radial) {
        const std::int64_t c = CosQ16(a), s = SinQ16(a);
        radial = Combine(c, gap, s, side, 0, axis);
        const std::int64_t h = (std::int64_t{coil.rise} << 8) * (a - FullTurn / 2) / closed +
                               ((std::int64_t{coil.bend} << 8) * CosQ16(2 * (a - coil.bend_phase)) >> 16);
        out = Combine(radius * c >> 16, gap, radius * s >> 16, side, h, axis);
    };
    Vec vertex[Vertices];
    Vec radial;
    centre(open / 2 - coil.end_overhang, vertex[FirstEnd - 1], radial);
    centre(FullTurn - open / 2 + coil.end_overhang, vertex[LastEnd - 1], radial);
    for (int s = 0; s < sections; ++s) {
        const int a = open / 2 + closed * (2 * s + 1) / (2 * sections);
        Vec middle;
        centre(a, middle, radial);
        // The cross-section's size: end_scale at the ends, full in the
        // middle, along a parabola (t from -1 to 1, Q16).
        const std::int64_t t = std::int64_t{2 * s + 1 - sections} * One / sections;
        const std::int64_t full = One - (t * t >> 16);
        const std::int64_t scale = (std::int64_t{coil.end_scale} << 8) + ((One - (std::int64_t{coil.end_scale} << 8)) * full >> 16);
        const std::int64_t across = (std::int64_t{coil.half_thickness} << 8) * scale >> 16;
        const std::int64_t up = (std::int64_t{coil.half_height} << 8) * scale >> 16;
        // Corners round the cross-section from its upper edge towards the
        // axis, then down and out again.
        for (int k = 0; k < corners; ++k) {
            const int phi = FullTurn / 4 + FullTurn * k / corners;
            const Vec offset = Combine(across * CosQ16(phi) >> 16, radial, up * SinQ16(phi) >> 16, axis, 0, axis);
            vertex[section_vertex(s, k) - 1] = {middle.x + offset.x, middle.y + offset.y, middle.z + offset.z};
        }
    }

    // Scaled so the farthest vertex lies at the reach, in whole units.
    std::int64_t farthest = 1;  // Q8
    for (const Vec& p : vertex) {
        const std::int64_t x = p.x >> 8, y = p.y >> 8, z = p.z >> 8;
        const std::int64_t r = ISqrt(static_cast<std::uint64_t>(x * x + y * y + z * z));
        if (r > farthest) farthest = r;
    }
    const std::int64_t reach2 = std::int64_t{coil.reach_tenths} * coil.reach_tenths / 100;
    for (int n = 0; n < Vertices; ++n) {
        const Vec& p = vertex[n];
        Vec w{RoundDiv((p.x >> 8) * coil.reach_tenths, farthest * 10),
              RoundDiv((p.y >> 8) * coil.reach_tenths, farthest * 10),
              RoundDiv((p.z >> 8) * coil.reach_tenths, farthest * 10)};
        // Rounding may carry a vertex past the reach: pull it in.
        while (w.x * w.x + w.y * w.y + w.z * w.z > reach2) {
            w.x -= (w.x > 0) - (w.x < 0);
            w.y -= (w.y > 0) - (w.y < 0);
            w.z -= (w.z > 0) - (w.z < 0);
        }
        PutVertex(vertex_bytes, n + 1, w);
    }

    int count = 0;
    for (int k = 0; k < corners; ++k)
        PutFace(face_bytes, count, FirstEnd, section_vertex(0, k), section_vertex(0, k + 1));
    for (int s = 0; s + 1 < sections; ++s) {
        for (int k = 0; k < corners; ++k) {
            const int a = section_vertex(s, k), b = section_vertex(s, k + 1);
            const int c = section_vertex(s + 1, k), d = section_vertex(s + 1, k + 1);
            PutFace(face_bytes, count, a, c, d);
            PutFace(face_bytes, count, a, d, b);
        }
    }
    for (int k = 0; k < corners; ++k)
        PutFace(face_bytes, count, LastEnd, section_vertex(sections - 1, k + 1), section_vertex(sections - 1, k));
}

void PaintObject(std::uint8_t* vertex_bytes, std::uint8_t* face_bytes) {
    PaintCoil(Hero, vertex_bytes, face_bytes);
}

}  // namespace tools
