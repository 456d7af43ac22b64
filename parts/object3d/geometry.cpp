/*
 * Turns the object's vertices by table-driven fixed-point rotation, projects them to screen
 * positions and puts the faces in drawing order. LoadObject fills ModelVertices and Faces;
 * TransformObject writes turned copies to ViewVertices, where ProjectVertices adds screen
 * positions and SortFaces finds the z values it orders Faces by. Both therefore work on the latest
 * transform, and neither needs the other. BuildRotationTables must run before the first rotation.
 * Face numbers are checked once at loading, so later code indexes vertices with them directly.
 */
#include "parts/object3d/geometry.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "common/archive.h"
#include "pc/pc.h"

VertexRecord ModelVertices[archive::VertexSlots];
VertexRecord ViewVertices[archive::VertexSlots];
FaceRecord Faces[archive::FaceSlots];
int VertexCount;
int FaceCount;
// 256 entries make one full turn, so a Byte angle needs no range test and wraps from 255 to 0 as a
// turn does.
LongInt RotSinTable[256];
LongInt RotCosTable[256];

namespace {

constexpr double RotationScale = 65535.0;

// Projection constants: the model origin lands at (180, 120).
constexpr Integer OffsetX = 10;
constexpr Integer OffsetY = -10;
constexpr Integer OffsetZ = 0;
constexpr Integer ViewerDistance = 128;
constexpr LongInt CentreX = 160;
constexpr LongInt CentreY = 100;
constexpr int ScaleShift = 8;

constexpr int RangeCheckError = 201;
constexpr int DivisionByZero = 200;

// One axis step on the pair (a, b): a' = high(c a - s b), b' = high(s a + c b).
// Products and sums wrap in 32 bits; high() is the arithmetic upper half.
void TurnPair(Integer& a, Integer& b, LongInt s, LongInt c) {
    // The products are unsigned because signed overflow is undefined in C++. All four are taken
    // before a is overwritten, since b' needs the old a.
    const LongWord ca = LongWord(c) * LongWord(LongInt(a));
    const LongWord sb = LongWord(s) * LongWord(LongInt(b));
    const LongWord sa = LongWord(s) * LongWord(LongInt(a));
    const LongWord cb = LongWord(c) * LongWord(LongInt(b));
    a = Integer(LongInt(ca - sb) >> 16);
    b = Integer(LongInt(sa + cb) >> 16);
}

// The archive is data: faces may name only the vertices that are rotated.
void CheckFaces() {
    for (int f = 0; f < FaceCount; ++f) {
        for (Integer n : Faces[f].vertex) {
            if (n >= 1 && n <= VertexCount) continue;
            pc::RunError(RangeCheckError, "LoadObject",
                         std::string(archive::FileName) + ": face " + std::to_string(f + 1) +
                             " names vertex " + std::to_string(n) + ", outside 1.." +
                             std::to_string(VertexCount) + ".",
                         archive::FileName);
        }
    }
}

}  // namespace

void BuildRotationTables() {
    for (int i = 0; i < 256; ++i) {
        const double angle = i * std::numbers::pi / 128.0;
        RotSinTable[i] = LongInt(std::lround(std::sin(angle) * RotationScale));
        RotCosTable[i] = LongInt(std::lround(std::cos(angle) * RotationScale));
    }
}

void LoadObject() {
    // Bytes a short read leaves out stay zero, as on a fresh program start.
    std::memset(ModelVertices, 0, sizeof ModelVertices);
    std::memset(Faces, 0, sizeof Faces);
    archive::Read("LoadObject", archive::ObjectVertices.offset,
                  {{ModelVertices, archive::ObjectVertices.length},
                   {Faces, archive::ObjectFaces.length}},
                  archive::ShortRead::CarryOn);
    VertexCount = archive::UsedVertices;
    FaceCount = archive::UsedFaces;
    // Must follow the counts, which set its loop bound and upper limit. A used face left zero by a
    // short read also stops here, as 0 is below 1.
    CheckFaces();
}

void RotatePoint(VertexRecord src, VertexRecord& dst, Byte angle_x, Byte angle_y,
                 Byte angle_z) {
    Integer x = src.x, y = src.y, z = src.z;
    TurnPair(y, z, RotSinTable[angle_x], RotCosTable[angle_x]);
    // The pair is (z, x), not (x, z), which fixes the direction of the turn: (0, 0, 100) with
    // angle_y = 64 and the others 0 ends at (97, 0, 0).
    TurnPair(z, x, RotSinTable[angle_y], RotCosTable[angle_y]);
    TurnPair(x, y, RotSinTable[angle_z], RotCosTable[angle_z]);
    dst.x = x;
    dst.y = y;
    dst.z = z;
}

void TransformObject(Byte angle_x, Byte angle_y, Byte angle_z) {
    // Each view starts from the model, not from the last view, so rounding losses do not build up
    // over passes.
    for (int i = 0; i < VertexCount; ++i)
        RotatePoint(ModelVertices[i], ViewVertices[i], angle_x, angle_y, angle_z);
}

void ProjectVertex(VertexRecord& v, int number) {
    // The divisor is a 16-bit value taken as unsigned; the numerators are
    // 16-bit products, sign-extended for the 32-bit division.
    const Word d = Word(ViewerDistance - Integer(v.z + OffsetZ));
    // A z above 128 gets past this test: d is then at least 32897, larger than any numerator, so
    // both quotients are 0.
    if (d == 0)
        pc::RunError(DivisionByZero, "ProjectVertices",
                     std::string(archive::FileName) + ": vertex " + std::to_string(number) +
                         " turns to z = " + std::to_string(v.z) + ", into the viewer: a division by zero.",
                     archive::FileName);
    // With x = 20 and z = 28, nx is 7680 and d is 100, giving 76 + 160 = 236.
    const Integer nx = Integer(Integer(v.x + OffsetX) << ScaleShift);
    const Integer ny = Integer(Integer(v.y + OffsetY) << ScaleShift);
    v.screen_x = Integer(LongInt(nx) / LongInt(d) + CentreX);
    v.screen_y = Integer(CentreY - LongInt(ny) / LongInt(d));
}

void ProjectVertices() {
    for (int i = 0; i < VertexCount; ++i) ProjectVertex(ViewVertices[i], i + 1);
}

void ComputeFaceDepths() {
    for (int f = 0; f < FaceCount; ++f) {
        FaceRecord& face = Faces[f];
        // The sum wraps before the division: three z of 20000 give -5536 and a depth of -1845.
        const Integer sum = Integer(ViewVertices[face.vertex[0] - 1].z +
                                    ViewVertices[face.vertex[1] - 1].z +
                                    ViewVertices[face.vertex[2] - 1].z);
        face.depth = Integer(sum / 3);
    }
}

void SortFaces() {
    ComputeFaceDepths();
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int f = 0; f + 1 < FaceCount; ++f) {
            // The strict comparison also ends the loop: exchanging equal depths would keep the
            // flag set forever. Depths 3, 2, 1 take two exchanging sweeps and a third that finds
            // nothing.
            if (Faces[f + 1].depth < Faces[f].depth) {
                const FaceRecord t = Faces[f];
                Faces[f] = Faces[f + 1];
                Faces[f + 1] = t;
                exchanged = true;
            }
        }
    }
}
