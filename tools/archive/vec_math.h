// Vectors in floating point, for the tools that measure a mesh (the search
// for the 3D object and its tests); the generator itself stays in integers
// so its bytes are the same on every compiler.
#pragma once

namespace tools {

struct Vec {
    double x, y, z;
};
inline Vec Sub(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace tools
