// The 3D object: a blade twisted through a turn and a quarter about the y
// axis, like a ribbon wrung from both ends. Fourteen cross-sections of four
// vertices (a flat rhombus: two sharp edges, two faces meeting in a ridge)
// stand one above the other, each turned a little further, and a vertex
// above the first and below the last closes the ends: 58 vertices;
// fans of four at the ends and eight triangles between neighbouring
// sections make 112 faces, all wound counter-clockwise seen from outside.
//
// The part shades by nearness only (colour z + 120), so depth is all the
// contrast there is. A compact body shows only its near half, a narrow band
// of depths. The twisted blade shows, in every row of the screen, one
// stretch of blade from its near edge to its far one, and over its height
// every angle to the viewer: near and far parts are on screen in every
// frame. The part's spin turns it about all three axes, but the direction
// it is seen from stays within 31 degrees of the plane the blade turns in,
// so it is never seen end on.
//
// The projection puts the rotation centre at (180, 120) and magnifies a
// point at radius r up to 256 r / (128 - r); radius 37 would just touch the
// bottom row. Each rotation step floors its results, which can carry a point
// about 2 units farther out, so the vertices keep within 35 of the centre;
// that also keeps the projection's limits (z < 128, x + 10 and y - 10
// within -128..127).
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

constexpr int HalfHeight = 33;    // of the outermost sections' band
constexpr int EndCap = 35;        // the end vertices' distance from the centre
constexpr int HalfThickness = 4;  // the ridge's distance from the sharp edges' plane
// Squared radius of the ball the sections' sharp edges keep within.
constexpr int EdgeReach2 = 35 * 35;
constexpr int Twist = FullTurn * 5 / 4;  // from the top section to the bottom one

// Vertex numbers are 1-based: the top, the sections from the top down
// (section s, corner c), the bottom.
constexpr int Top = 1;
constexpr int Bottom = Vertices;
int SectionVertex(int section, int corner) { return 2 + section * Corners + (corner % Corners); }

// Height of section s: evenly spaced, symmetric about 0, rounded.
int SectionY(int s) {
    const int twice = HalfHeight * 2 * Sections - HalfHeight * 2 * (2 * s + 1);  // 2 * 14 * y
    return twice >= 0 ? (twice + Sections) / (2 * Sections)
                      : -((-twice + Sections) / (2 * Sections));
}

// Q16 to whole units toward zero, so a turned point never lands farther out.
int Whole(std::int64_t v) { return static_cast<int>(v / One); }

void PutVertex(std::uint8_t* vertex_bytes, int number, int x, int y, int z) {
    std::uint8_t* record = vertex_bytes + (number - 1) * 10;
    util::PutLe16(record + 0, static_cast<std::uint16_t>(x));
    util::PutLe16(record + 2, static_cast<std::uint16_t>(y));
    util::PutLe16(record + 4, static_cast<std::uint16_t>(z));
}

void PutFace(std::uint8_t* face_bytes, int& count, int a, int b, int c) {
    std::uint8_t* record = face_bytes + count * 8;
    util::PutLe16(record + 0, static_cast<std::uint16_t>(a));
    util::PutLe16(record + 2, static_cast<std::uint16_t>(b));
    util::PutLe16(record + 4, static_cast<std::uint16_t>(c));
    ++count;
}

}  // namespace

void PaintObject(std::uint8_t* vertex_bytes, std::uint8_t* face_bytes) {
    std::memset(vertex_bytes, 0, VertexSlots * 10);
    std::memset(face_bytes, 0, FaceSlots * 8);

    PutVertex(vertex_bytes, Top, 0, EndCap, 0);
    PutVertex(vertex_bytes, Bottom, 0, -EndCap, 0);
    for (int s = 0; s < Sections; ++s) {
        const int y = SectionY(s);
        // Half width: as wide as the ball allows at this height.
        const int half_width = static_cast<int>(
            ISqrt(static_cast<std::uint64_t>(EdgeReach2 - y * y - HalfThickness * HalfThickness)));
        const int angle = Twist * (2 * s + 1) / (2 * Sections);
        const int c = CosQ16(angle), sn = SinQ16(angle);
        // Corners in the section's own frame (along, across): a sharp edge,
        // the ridge, the other edge, the other ridge; turned about y.
        const int along[Corners] = {half_width, 0, -half_width, 0};
        const int across[Corners] = {0, -HalfThickness, 0, HalfThickness};
        for (int k = 0; k < Corners; ++k) {
            const std::int64_t u = along[k], w = across[k];
            PutVertex(vertex_bytes, SectionVertex(s, k), Whole(u * c + w * sn), y,
                      Whole(w * c - u * sn));
        }
    }

    int count = 0;
    for (int k = 0; k < Corners; ++k)
        PutFace(face_bytes, count, Top, SectionVertex(0, k), SectionVertex(0, k + 1));
    for (int s = 0; s + 1 < Sections; ++s) {
        for (int k = 0; k < Corners; ++k) {
            const int a = SectionVertex(s, k), b = SectionVertex(s, k + 1);
            const int c = SectionVertex(s + 1, k), d = SectionVertex(s + 1, k + 1);
            PutFace(face_bytes, count, a, c, d);
            PutFace(face_bytes, count, a, d, b);
        }
    }
    for (int k = 0; k < Corners; ++k)
        PutFace(face_bytes, count, Bottom, SectionVertex(Sections - 1, k + 1),
                SectionVertex(Sections - 1, k));
}

}  // namespace tools
