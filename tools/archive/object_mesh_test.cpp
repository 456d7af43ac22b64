#include "tools/archive/object_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "gfx/draw.h"
#include "parts/object3d/geometry.h"
#include "parts/object3d/object3d.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "tests/harness.h"
#include "tools/archive/vec_math.h"

namespace {

constexpr int Vertices = 58;
constexpr int Faces3 = 112;
// The object's reach: no vertex farther from the centre. The rotation's
// rounding adds up to 2, so the nearest depth stays at 71: shading value
// 191, the last before the ramp's blue wraps round.
constexpr double MaxRadius = 69.0;

struct Mesh {
    std::array<std::uint8_t, 600> vertex_bytes{};
    std::array<std::uint8_t, 960> face_bytes{};

    int Field(const std::uint8_t* at) const { return std::int16_t(at[0] | (at[1] << 8)); }
    // n is 1-based; field 0..4 = x, y, z, screen x, screen y.
    int V(int n, int field) const { return Field(&vertex_bytes[(n - 1) * 10 + 2 * field]); }
    // f is 1-based; field 0..2 = vertex numbers, 3 = depth.
    int F(int f, int field) const { return Field(&face_bytes[(f - 1) * 8 + 2 * field]); }
};

Mesh Paint() {
    Mesh m;
    m.vertex_bytes.fill(0xAA);  // PaintObject must write every byte
    m.face_bytes.fill(0xAA);
    tools::PaintObject(m.vertex_bytes.data(), m.face_bytes.data());
    return m;
}

using tools::Vec;
using tools::Sub;
using tools::Cross;
using tools::Dot;
Vec Position(const Mesh& m, int n) { return {double(m.V(n, 0)), double(m.V(n, 1)), double(m.V(n, 2))}; }

TEST(ObjectMesh, UsesExactlyTheFirst58VerticesAnd112FacesAndZeroesTheRest) {
    const Mesh m = Paint();
    std::set<int> used;
    for (int f = 1; f <= Faces3; ++f) {
        for (int k = 0; k < 3; ++k) {
            const int n = m.F(f, k);
            ASSERT_GE(n, 1) << "face " << f;
            ASSERT_LE(n, Vertices) << "face " << f;
            used.insert(n);
        }
        EXPECT_EQ(m.F(f, 3), 0) << "depth of face " << f;
    }
    EXPECT_EQ(used.size(), std::size_t(Vertices));
    for (int n = 1; n <= Vertices; ++n) {
        EXPECT_EQ(m.V(n, 3), 0);
        EXPECT_EQ(m.V(n, 4), 0);
    }
    for (std::size_t i = Vertices * 10; i < m.vertex_bytes.size(); ++i) EXPECT_EQ(m.vertex_bytes[i], 0) << i;
    for (std::size_t i = Faces3 * 8; i < m.face_bytes.size(); ++i) EXPECT_EQ(m.face_bytes[i], 0) << i;
}

TEST(ObjectMesh, IsOneClosedConsistentlyWoundSurfaceOfGenusZero) {
    const Mesh m = Paint();
    // Each directed edge once, and its reverse once: every edge lies in
    // exactly two faces that run along it in opposite directions.
    std::map<std::pair<int, int>, int> directed;
    for (int f = 1; f <= Faces3; ++f)
        for (int k = 0; k < 3; ++k) ++directed[{m.F(f, k), m.F(f, (k + 1) % 3)}];
    for (const auto& [edge, count] : directed) {
        EXPECT_EQ(count, 1) << edge.first << "->" << edge.second;
        EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "->" << edge.second;
    }
    const int edges = int(directed.size()) / 2;
    EXPECT_EQ(Vertices - edges + Faces3, 2);  // Euler characteristic of a sphere

    // One piece: every vertex reachable along edges from vertex 1.
    std::set<int> reached{1};
    std::vector<int> todo{1};
    while (!todo.empty()) {
        const int v = todo.back();
        todo.pop_back();
        for (const auto& [edge, count] : directed)
            if (edge.first == v && reached.insert(edge.second).second) todo.push_back(edge.second);
    }
    EXPECT_EQ(reached.size(), std::size_t(Vertices));

    // Wound counter-clockwise seen from outside: the enclosed volume is positive.
    double volume = 0;
    for (int f = 1; f <= Faces3; ++f)
        volume += Dot(Position(m, m.F(f, 0)), Cross(Position(m, m.F(f, 1)), Position(m, m.F(f, 2)))) / 6;
    EXPECT_GT(volume, 1000.0);
}

TEST(ObjectMesh, HasNoDegenerateTriangles) {
    const Mesh m = Paint();
    for (int f = 1; f <= Faces3; ++f) {
        const Vec a = Position(m, m.F(f, 0)), b = Position(m, m.F(f, 1)), c = Position(m, m.F(f, 2));
        const Vec n = Cross(Sub(b, a), Sub(c, a));
        EXPECT_GT(std::sqrt(Dot(n, n)) / 2, 4.0) << "area of face " << f;
    }
}

// A solid body, not a sheet: for its surface it encloses the volume of a
// round tube some 15 units across (a sheet encloses almost none: the thin
// band this object once was came to 0.9).
TEST(ObjectMesh, EnclosesTheVolumeOfAThickBody) {
    const Mesh m = Paint();
    double volume = 0, area = 0;
    for (int f = 1; f <= Faces3; ++f) {
        const Vec a = Position(m, m.F(f, 0)), b = Position(m, m.F(f, 1)), c = Position(m, m.F(f, 2));
        volume += Dot(a, Cross(b, c)) / 6;
        const Vec n = Cross(Sub(b, a), Sub(c, a));
        area += std::sqrt(Dot(n, n)) / 2;
    }
    // A round tube of radius r has volume / area = r / 2.
    EXPECT_GE(volume / area, 3.5) << volume << " / " << area;
}

// The part may turn the object so that parts of it leave the screen (the
// rasteriser clips), but never past the projection's own limits: z below
// 128, and x + 10 and y - 10 within -128..127 so its 16-bit products do
// not wrap. Through the part's own rotation and projection, on a grid of
// angles covering every turn the keys can reach.
TEST(ObjectMesh, StaysInsideTheProjectionLimitsAtEveryAngle) {
    const Mesh m = Paint();
    double largest = 0;
    for (int n = 1; n <= Vertices; ++n) {
        const Vec p = Position(m, n);
        largest = std::max(largest, std::sqrt(Dot(p, p)));
    }
    EXPECT_LE(largest, MaxRadius);
    EXPECT_GE(largest, 60.0);

    BuildRotationTables();
    int nearest = -1000, farthest = 1000;
    for (int ax = 0; ax < 256; ax += 4) {
        for (int ay = 0; ay < 256; ay += 4) {
            for (int az = 0; az < 256; az += 4) {
                for (int n = 1; n <= Vertices; ++n) {
                    VertexRecord src{Integer(m.V(n, 0)), Integer(m.V(n, 1)), Integer(m.V(n, 2)), 0, 0};
                    VertexRecord v{};
                    RotatePoint(src, v, Byte(ax), Byte(ay), Byte(az));
                    ASSERT_LT(v.z, 128);
                    ASSERT_TRUE(v.x + 10 >= -128 && v.x + 10 <= 127);
                    ASSERT_TRUE(v.y - 10 >= -128 && v.y - 10 <= 127);
                    nearest = std::max<int>(nearest, ShadingValue(v));
                    farthest = std::min<int>(farthest, ShadingValue(v));
                }
            }
        }
    }
    // Depth contrast: the shading value sweeps most of the ramp's blue
    // stretch, and never past its end.
    EXPECT_LE(farthest, 60);
    EXPECT_GE(nearest, 185);
    EXPECT_LE(nearest, 191);
}

// What the part shows of the object in the built archive, frame by frame:
// the share of the screen covered, the brightest colour index drawn (the
// nearest depth) and the spread of the drawn indices (5th to 95th
// percentile: the depth seen). The object is the hero of its part: at its
// largest it covers 30 to 45 % of the screen and a median frame at least
// 22 %; its nearest faces reach the bright end of the ramp (170 or more)
// in at least half the frames; and every frame shows a depth of at least
// 50.
TEST(ObjectMesh, ShowsALargeDeepBrightObjectInEveryFrameOfThePart) {
    int frames = 0, least_spread = 255, bright = 0;
    std::vector<int> covered;
    harness::RunOptions options;
    options.on_retrace = [&](std::uint64_t) {
        pc::Frame frame;
        pc::ScanOut(frame);
        int count[256] = {};
        int pixels = 0, brightest = 0;
        for (Byte c : frame.pixels)
            if (c != 0) ++count[c], ++pixels, brightest = std::max<int>(brightest, c);
        if (pixels == 0) return;  // the first pass shows the cleared buffer
        int p5 = -1, p95 = -1, seen = 0;
        for (int c = 1; c < 256; ++c) {
            seen += count[c];
            if (p5 < 0 && 20 * seen >= pixels) p5 = c;
            if (p95 < 0 && 20 * seen >= 19 * pixels) p95 = c;
        }
        ++frames;
        least_spread = std::min(least_spread, p95 - p5);
        bright += brightest >= 170;
        covered.push_back(pixels);
    };
    const auto result = harness::Run(
        [] {
            SetUpTables();
            RunObjectPart();
            pc::Halt(0);
        },
        options);
    ASSERT_EQ(result.exit_code, 0) << result.text;
    EXPECT_GT(frames, 780);
    EXPECT_GE(least_spread, 50);
    EXPECT_GE(2 * bright, frames);
    std::sort(covered.begin(), covered.end());
    EXPECT_GE(covered.back(), int(PictureBytes) * 30 / 100);
    EXPECT_LE(covered.back(), int(PictureBytes) * 45 / 100);
    EXPECT_GE(covered[covered.size() / 2], int(PictureBytes) * 22 / 100);
}

}  // namespace
