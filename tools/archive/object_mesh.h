// The 3D object of the archive: 60 vertex records of 10 bytes (x, y, z,
// screen x, screen y: little-endian signed 16-bit), then 120 face records of
// 8 bytes (three 1-based vertex numbers and a depth). Vertices 1..58 and
// faces 1..112 form one closed surface; the other slots are zero.
#pragma once

#include <cstdint>

namespace tools {

void PaintObject(std::uint8_t* vertex_bytes /*600*/, std::uint8_t* face_bytes /*960*/);

}  // namespace tools
