// The 3D object: a star of fourteen spikes grown out of a latitude-longitude
// ball. The ball has a vertex at each pole and seven rings of eight between
// them (58 vertices); each pole has a fan of eight triangles and each of the
// six bands between rings sixteen (112 triangles), all wound counter-clockwise
// seen from outside.
//
// The spikes sit at the poles and on rings 1, 3 and 5 (latitudes 45, 0 and
// -45 degrees) at every other longitude, staggered from ring to ring, so no
// two spikes share an edge: each stands on a base of six body vertices
// (eight at the poles). The part shades by nearness only, so the spikes are
// what gives the shape its depth: tips at radius 34 over a body of radius 15
// swing the shading value z + 120 over about 86..154.
//
// The projection puts the rotation centre at (180, 120) and magnifies a
// point at radius r up to 256 r / (128 - r); radius 37 would just touch the
// bottom row, so 34 stays on screen at every angle with a margin, and far
// inside the projection's limits (z < 128, x + 10 and y - 10 within
// -128..127).
#include "tools/archive/object_mesh.h"

#include <cstdint>
#include <cstring>

#include "tools/archive/fixed_math.h"

namespace tools {
namespace {

constexpr int Rings = 7;
constexpr int Longitudes = 8;
constexpr int VertexSlots = 60;
constexpr int FaceSlots = 120;
constexpr int Vertices = 2 + Rings * Longitudes;                 // 58
constexpr int Faces = 2 * Longitudes + 2 * Longitudes * (Rings - 1);  // 112
static_assert(Vertices == 58 && Faces == 112);

constexpr int BodyRadius = 15;
constexpr int TipRadius = 34;

// Vertex numbers are 1-based: the north pole, the rings from north to
// south (ring r, longitude l), the south pole.
constexpr int NorthPole = 1;
constexpr int SouthPole = Vertices;
int RingVertex(int ring, int lon) { return 2 + ring * Longitudes + (lon % Longitudes); }

// Ring r lies at latitude 90 - 22.5 (r + 1) degrees; angles in 1/4096 turn.
int RingLatitude(int ring) { return FullTurn / 4 - (ring + 1) * FullTurn / 16; }
int LongitudeAngle(int lon) { return lon * FullTurn / Longitudes; }

bool IsSpike(int ring, int lon) {
    return (ring == 1 || ring == 5) ? lon % 2 == 0 : ring == 3 && lon % 2 == 1;
}

// (a * b * radius) / 2^32 for Q16 a and b, rounded to the nearest integer.
int Scale2(int a, int b, int radius) {
    const std::int64_t v = std::int64_t(a) * b * radius;
    return int((v + (std::int64_t(1) << 31)) >> 32);
}
int Scale1(int a, int radius) {
    const std::int64_t v = std::int64_t(a) * radius;
    return int((v + (1 << 15)) >> 16);
}

void Put16(std::uint8_t* at, int value) {
    at[0] = std::uint8_t(value & 0xFF);
    at[1] = std::uint8_t((value >> 8) & 0xFF);
}

// x right, y up (the pole axis), z towards the viewer.
void PutVertex(std::uint8_t* vertex_bytes, int number, int x, int y, int z) {
    std::uint8_t* record = vertex_bytes + (number - 1) * 10;
    Put16(record + 0, x);
    Put16(record + 2, y);
    Put16(record + 4, z);
}

void PutFace(std::uint8_t* face_bytes, int& count, int a, int b, int c) {
    std::uint8_t* record = face_bytes + count * 8;
    Put16(record + 0, a);
    Put16(record + 2, b);
    Put16(record + 4, c);
    ++count;
}

}  // namespace

void PaintObject(std::uint8_t* vertex_bytes, std::uint8_t* face_bytes) {
    std::memset(vertex_bytes, 0, VertexSlots * 10);
    std::memset(face_bytes, 0, FaceSlots * 8);

    // The poles are spikes.
    PutVertex(vertex_bytes, NorthPole, 0, TipRadius, 0);
    PutVertex(vertex_bytes, SouthPole, 0, -TipRadius, 0);
    for (int ring = 0; ring < Rings; ++ring) {
        const int lat = RingLatitude(ring);
        for (int lon = 0; lon < Longitudes; ++lon) {
            const int r = IsSpike(ring, lon) ? TipRadius : BodyRadius;
            const int a = LongitudeAngle(lon);
            // Longitude runs from +x towards -z, so that the rings wind
            // counter-clockwise seen from the north pole.
            PutVertex(vertex_bytes, RingVertex(ring, lon),
                      Scale2(CosQ16(lat), CosQ16(a), r), Scale1(SinQ16(lat), r),
                      -Scale2(CosQ16(lat), SinQ16(a), r));
        }
    }

    int count = 0;
    for (int lon = 0; lon < Longitudes; ++lon)
        PutFace(face_bytes, count, NorthPole, RingVertex(0, lon), RingVertex(0, lon + 1));
    for (int ring = 0; ring + 1 < Rings; ++ring) {
        for (int lon = 0; lon < Longitudes; ++lon) {
            const int a = RingVertex(ring, lon), b = RingVertex(ring, lon + 1);
            const int c = RingVertex(ring + 1, lon), d = RingVertex(ring + 1, lon + 1);
            PutFace(face_bytes, count, a, c, d);
            PutFace(face_bytes, count, a, d, b);
        }
    }
    for (int lon = 0; lon < Longitudes; ++lon)
        PutFace(face_bytes, count, SouthPole, RingVertex(Rings - 1, lon + 1),
                RingVertex(Rings - 1, lon));
}

}  // namespace tools
