// The 3D object's tables, its fixed-point rotation, the perspective
// projection and the painter's order of its faces.
//
// Coordinates: x to the right, y up (the projection flips it for the
// screen), z towards the viewer; a larger z is nearer and brighter.
#pragma once

#include "common/archive_layout.h"
#include "pc/types.h"

// Vertex record, 10 bytes, little-endian: the same in the archive and here.
struct VertexRecord {
    Integer x, y, z;
    Integer screen_x, screen_y;  // written by the projection, ignored when loaded
};

// Face record, 8 bytes: three 1-based vertex numbers and the depth (the
// mean view z of the three, recomputed every pass).
struct FaceRecord {
    Integer vertex[3];
    Integer depth;
};

static_assert(sizeof(VertexRecord) == archive::VertexRecordBytes);
static_assert(sizeof(FaceRecord) == archive::FaceRecordBytes);

// Vertex n and face n live at index n - 1. All 60 / 120 slots are loaded;
// only the first VertexCount / FaceCount are used.
extern VertexRecord ModelVertices[archive::VertexSlots];
extern VertexRecord ViewVertices[archive::VertexSlots];
// The order changes every pass (the sort works in place) and carries over
// to the next pass.
extern FaceRecord Faces[archive::FaceSlots];
extern int VertexCount;  // 58 once loaded
extern int FaceCount;    // 112 once loaded

// sin and cos of i * pi / 128 scaled by 65535 (not 65536), rounded.
extern LongInt RotSinTable[256];
extern LongInt RotCosTable[256];

// Colour index of a view vertex: its z + 120 (depth cueing).
inline constexpr Integer ShadeOffset = 120;
inline Integer ShadingValue(const VertexRecord& v) { return Integer(v.z + ShadeOffset); }

// Fills RotSinTable and RotCosTable. Once before the first rotation.
void BuildRotationTables();

// Reads the 60 vertex and 120 face records from the archive (a short read
// carries on with zeros), sets the counts to 58 and 112. A face naming a
// vertex outside 1..58 ends the program with run-time error 201.
void LoadObject();

// Writes x, y, z of dst: src turned about x, then y, then z by angles of
// 256 steps a turn. Each step keeps the upper 16 bits (the floor) of its
// 32-bit sums, so angle 0 lowers a positive coordinate by 1.
void RotatePoint(VertexRecord src, VertexRecord& dst, Byte angle_x, Byte angle_y, Byte angle_z);

// ViewVertices[i] = ModelVertices[i] rotated, for vertices 1..VertexCount.
void TransformObject(Byte angle_x, Byte angle_y, Byte angle_z);

// Screen position of one view vertex: origin at (180, 120), viewer at
// distance 128. The products are formed in 16 bits, so the object must keep
// x + 10 and y - 10 within -128..127 and z below 128; z = 128 ends the
// program with run-time error 200 (division by zero), whose detail line
// names vertex `number`.
void ProjectVertex(VertexRecord& v, int number = 0);
void ProjectVertices();  // vertices 1..VertexCount

// Depth of faces 1..FaceCount: (z1 + z2 + z3) div 3 in 16 bits.
void ComputeFaceDepths();

// ComputeFaceDepths, then a bubble sort of faces 1..FaceCount by ascending
// depth (farthest first) that starts from the current order and never
// exchanges equal depths.
void SortFaces();
