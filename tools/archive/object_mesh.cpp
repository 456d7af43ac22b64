// The 3D object: a split ring, a band of thin sheet bent round into a short
// tube with a slit down one side, like a cuff.
//
// The part shades by nearness only (colour z + 120), so the contrast in a
// frame is the spread of the depths it shows. A closed, rounded body shows
// only its near side, a narrow band of depths (seen from the viewer's
// distance of 128, less than half of a ball is in sight). A band shows its
// near wall from outside and, through its open ends and its slit, its far
// wall from inside: the nearest and the farthest depths are on screen
// together at every angle of the part's spin. Seen end on it is a ring;
// side on, a near and a far wall; the slit keeps it from reading as a plain
// tube and lets the far wall show even side on.
//
// Fourteen cross-sections of four vertices stand around the ring, each a
// flat rhombus: the band's upper and lower edges and its outer and inner
// faces. A vertex on the band's middle line just past each end of it
// closes the ends: 58 vertices; fans of four at the ends and eight
// triangles between neighbouring sections make 112 faces, all wound
// counter-clockwise seen from outside.
//
// The proportions and the pose (the ring's axis and where its slit faces)
// were found by a search (tools/archive/object_search.cpp) that paints
// candidates with this very code and runs the part's own spin, projection
// and painter's algorithm over every frame, maximising the spread of the
// colours drawn in the worst frame. The part's spin sees the object from
// a set of directions that never includes its back (model -z), so the
// pose matters: the same ring turned at random shows far less.
//
// The projection puts the rotation centre at (180, 120) and magnifies a
// point at radius r up to 256 r / (128 - r); radius 37 would just touch the
// bottom row. Each rotation step floors its results, which can carry a point
// about 2 units farther out, so the vertices keep within 34.6 of the centre:
// at every one of the 256^3 angles (after the part's first turn by 0, 0, 0)
// every vertex then lands on screen. That also keeps the projection's
// limits (z < 128, x + 10 and y - 10 within -128..127).
#include "tools/archive/object_mesh.h"

#include <cstdint>
#include <cstring>

#include "tools/archive/fixed_math.h"
#include "util/bytes.h"

namespace tools {
namespace {

constexpr int Sections = 14;
constexpr int Corners = 4;
constexpr int VertexSlots = 60;
constexpr int FaceSlots = 120;
constexpr int Vertices = 2 + Sections * Corners;                   // 58
constexpr int Faces = 2 * Corners + 2 * Corners * (Sections - 1);  // 112
static_assert(Vertices == 58 && Faces == 112);

// Squared radius (whole units) no vertex may pass, and the radius the
// farthest vertex is scaled to, in tenths.
constexpr int Reach2 = 1197;
constexpr int ReachTenths = 346;

// Vertex numbers are 1-based: the first end, the sections in order round
// the ring (section s, corner c), the other end.
constexpr int FirstEnd = 1;
constexpr int LastEnd = Vertices;
int SectionVertex(int section, int corner) { return 2 + section * Corners + (corner % Corners); }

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

const SplitRing Cuff = {{-56, -1, -39}, {-32, 13, 62}, 319, 256, 189, 17, 53};

void PaintRing(const SplitRing& ring, std::uint8_t* vertex_bytes, std::uint8_t* face_bytes) {
    std::memset(vertex_bytes, 0, VertexSlots * 10);
    std::memset(face_bytes, 0, FaceSlots * 8);

    // The ring's frame (Q16): its axis, the middle of the slit, and the
    // direction a quarter turn on from the slit.
    const Vec axis = Unit({ring.axis[0], ring.axis[1], ring.axis[2]});
    Vec slit = Unit({ring.slit[0], ring.slit[1], ring.slit[2]});
    const std::int64_t along = DotQ16(slit, axis);
    slit = Unit({slit.x - (along * axis.x >> 16), slit.y - (along * axis.y >> 16), slit.z - (along * axis.z >> 16)});
    const Vec side = CrossQ16(axis, slit);

    // Point at angle a round the ring (from the slit's middle), at distance
    // r from the axis and height h along it, all Q16 but the angle.
    auto at = [&](int a, std::int64_t r, std::int64_t h) {
        const std::int64_t c = CosQ16(a), s = SinQ16(a);
        const std::int64_t u = r * c >> 16, w = r * s >> 16;
        return Vec{(u * slit.x + w * side.x + h * axis.x) >> 16, (u * slit.y + w * side.y + h * axis.y) >> 16,
                   (u * slit.z + w * side.z + h * axis.z) >> 16};
    };
    const std::int64_t radius = std::int64_t(ring.radius) << 8;  // Q8 to Q16
    const std::int64_t height = std::int64_t(ring.half_height) << 8;
    const std::int64_t thickness = std::int64_t(ring.half_thickness) << 8;
    // The band runs from half the slit round to the other side of it; the
    // sections stand at the middles of 14 equal steps, the ends a little
    // past the first and the last.
    const int open = ring.slit_angle;
    const int closed = FullTurn - open;
    Vec vertex[Vertices];
    vertex[FirstEnd - 1] = at(open / 2 - ring.end_overhang, radius, 0);
    vertex[LastEnd - 1] = at(FullTurn - open / 2 + ring.end_overhang, radius, 0);
    for (int s = 0; s < Sections; ++s) {
        const int a = open / 2 + closed * (2 * s + 1) / (2 * Sections);
        // Corners: the upper edge, the inner face, the lower edge, the outer face.
        vertex[SectionVertex(s, 0) - 1] = at(a, radius, height);
        vertex[SectionVertex(s, 1) - 1] = at(a, radius - thickness, 0);
        vertex[SectionVertex(s, 2) - 1] = at(a, radius, -height);
        vertex[SectionVertex(s, 3) - 1] = at(a, radius + thickness, 0);
    }

    // Scaled so the farthest vertex lies at the reach, in whole units.
    std::int64_t farthest = 1;  // Q8
    for (const Vec& p : vertex) {
        const std::int64_t x = p.x >> 8, y = p.y >> 8, z = p.z >> 8;
        const std::int64_t r = ISqrt(static_cast<std::uint64_t>(x * x + y * y + z * z));
        if (r > farthest) farthest = r;
    }
    for (int n = 0; n < Vertices; ++n) {
        const Vec& p = vertex[n];
        Vec w{RoundDiv((p.x >> 8) * ReachTenths, farthest * 10), RoundDiv((p.y >> 8) * ReachTenths, farthest * 10),
              RoundDiv((p.z >> 8) * ReachTenths, farthest * 10)};
        // Rounding may carry a vertex past the reach: pull it in.
        while (w.x * w.x + w.y * w.y + w.z * w.z > Reach2) {
            w.x -= (w.x > 0) - (w.x < 0);
            w.y -= (w.y > 0) - (w.y < 0);
            w.z -= (w.z > 0) - (w.z < 0);
        }
        PutVertex(vertex_bytes, n + 1, w);
    }

    int count = 0;
    for (int k = 0; k < Corners; ++k)
        PutFace(face_bytes, count, FirstEnd, SectionVertex(0, k), SectionVertex(0, k + 1));
    for (int s = 0; s + 1 < Sections; ++s) {
        for (int k = 0; k < Corners; ++k) {
            const int a = SectionVertex(s, k), b = SectionVertex(s, k + 1);
            const int c = SectionVertex(s + 1, k), d = SectionVertex(s + 1, k + 1);
            PutFace(face_bytes, count, a, c, d);
            PutFace(face_bytes, count, a, d, b);
        }
    }
    for (int k = 0; k < Corners; ++k)
        PutFace(face_bytes, count, LastEnd, SectionVertex(Sections - 1, k + 1), SectionVertex(Sections - 1, k));
}

void PaintObject(std::uint8_t* vertex_bytes, std::uint8_t* face_bytes) {
    PaintRing(Cuff, vertex_bytes, face_bytes);
}

}  // namespace tools
