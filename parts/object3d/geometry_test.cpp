#include "parts/object3d/geometry.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/pc.h"
#include "tests/harness.h"

namespace {

TEST(ObjectGeometry, RotationTablesAreScaledBy65535) {
    BuildRotationTables();
    EXPECT_EQ(RotSinTable[1], 1608);
    EXPECT_EQ(RotSinTable[32], 46340);
    EXPECT_EQ(RotSinTable[64], 65535);
    EXPECT_EQ(RotSinTable[128], 0);
    EXPECT_EQ(RotSinTable[192], -65535);
    EXPECT_EQ(RotCosTable[0], 65535);
    EXPECT_EQ(RotCosTable[64], 0);
    EXPECT_EQ(RotCosTable[128], -65535);
}

struct RotationCase {
    Integer x, y, z;
    Byte ax, ay, az;
    Integer want_x, want_y, want_z;
};

TEST(ObjectGeometry, RotatePointFloorsTheUpperSixteenBits) {
    BuildRotationTables();
    const RotationCase cases[] = {
        // Angle 0 takes 1 from a positive coordinate at each of its two
        // axis steps; zero and negative ones stay.
        {5, 1, -3, 0, 0, 0, 3, 0, -3},
        {0, 0, 0, 0, 0, 0, 0, 0, 0},
        {2, 2, 2, 0, 0, 0, 0, 0, 0},
        {-7, -8, -9, 0, 0, 0, -7, -8, -9},
        // x step to (0, 0, 99), then the zero-angle y step takes 1 from z.
        {0, 100, 0, 64, 0, 0, 0, 0, 98},
        // Half turns: -65535 * 30 / 65536 floors to -30; before the z turn
        // the zero-angle x step has lowered y to 29.
        {30, 0, 0, 0, 128, 0, -30, 0, 0},
        {0, 30, 0, 0, 0, 128, 0, -29, 0},
        // Large coordinates wrap in the 32-bit products instead of failing.
        {32767, -32768, 32767, 32, 32, 32, 2808, 29955, -23170},
    };
    for (const RotationCase& c : cases) {
        const VertexRecord src{c.x, c.y, c.z, 111, 222};
        VertexRecord dst{0, 0, 0, 333, 444};
        RotatePoint(src, dst, c.ax, c.ay, c.az);
        const std::string what = std::to_string(c.x) + "," + std::to_string(c.y) + "," +
                                 std::to_string(c.z) + " @ " + std::to_string(c.ax) + "," +
                                 std::to_string(c.ay) + "," + std::to_string(c.az);
        EXPECT_EQ(dst.x, c.want_x) << what;
        EXPECT_EQ(dst.y, c.want_y) << what;
        EXPECT_EQ(dst.z, c.want_z) << what;
        EXPECT_EQ(dst.screen_x, 333);  // screen fields untouched
        EXPECT_EQ(dst.screen_y, 444);
    }
}

TEST(ObjectGeometry, ProjectionCentresTheOriginAt180By120AndWrapsIn16Bits) {
    struct Case {
        Integer x, y, z, screen_x, screen_y;
    };
    const Case cases[] = {
        {0, 0, 0, 180, 120},
        {0, 0, 64, 200, 140},
        {117, 0, 0, 414, 120},
        {118, 0, 0, -96, 120},  // (118 + 10) * 256 wraps to -32768
        {-30, 40, -20, 126, 49},  // -20 * 256 / 148 truncates to -34
        {0, 0, 129, 160, 100},  // the divisor -1 is taken as 65535
    };
    for (const Case& c : cases) {
        VertexRecord v{c.x, c.y, c.z, 0, 0};
        ProjectVertex(v);
        EXPECT_EQ(v.screen_x, c.screen_x) << c.x << "," << c.y << "," << c.z;
        EXPECT_EQ(v.screen_y, c.screen_y) << c.x << "," << c.y << "," << c.z;
    }
}

TEST(ObjectGeometry, VertexAtZ128IsADivisionByZero) {
    const auto result = harness::Run([] {
        ViewVertices[0] = {0, 0, 5, 0, 0};
        ViewVertices[1] = {0, 0, 128, 0, 0};
        VertexCount = 2;
        ProjectVertices();
        pc::Halt(0);
    });
    EXPECT_EQ(result.exit_code, 200);
    EXPECT_EQ(result.text, "Runtime error 200 at ProjectVertices.\n"
                           "veldra.dat: vertex 2 turns to z = 128, into the viewer: a division by zero.\n");
}

TEST(ObjectGeometry, DepthsTruncateTowardZeroAndTheSortKeepsTiesInPlace) {
    // Face n names vertex n three times, so its depth is that vertex's z
    // (times 3, div 3); the last two are the sums 2 and -2.
    const Integer z[] = {5, 0, -3, 0, 7, -3};
    VertexCount = 8;
    FaceCount = 8;
    for (int i = 0; i < 6; ++i) ViewVertices[i].z = z[i];
    for (int i = 0; i < 6; ++i) Faces[i] = {{Integer(i + 1), Integer(i + 1), Integer(i + 1)}, 99};
    ViewVertices[6].z = 1;
    ViewVertices[7].z = -1;
    Faces[6] = {{7, 7, 2}, 99};  // 1 + 1 + 0 = 2: depth 0
    Faces[7] = {{8, 8, 4}, 99};  // -2: depth 0
    SortFaces();
    const int want_first_vertex[] = {3, 6, 2, 4, 7, 8, 1, 5};
    const Integer want_depth[] = {-3, -3, 0, 0, 0, 0, 5, 7};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Faces[i].vertex[0], want_first_vertex[i]) << "place " << i;
        EXPECT_EQ(Faces[i].depth, want_depth[i]) << "place " << i;
    }
}

}  // namespace
