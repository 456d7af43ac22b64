// The 3D object of the archive: 60 vertex records of 10 bytes (x, y, z,
// screen x, screen y: little-endian signed 16-bit), then 120 face records of
// 8 bytes (three 1-based vertex numbers and a depth). Vertices 1..58 and
// faces 1..112 form one closed surface; the other slots are zero.
#pragma once

#include <cstdint>

namespace tools {

// A band bent round an axis with a slit down one side. Directions are
// any whole-number vectors (the slit's is taken square to the axis);
// lengths are in 1/256 of the ring's radius scale (the painter scales the
// object to its reach, so only proportions count); angles in 1/4096 turn.
struct SplitRing {
    std::int32_t axis[3];
    std::int32_t slit[3];          // towards the middle of the slit
    std::int32_t slit_angle;       // how much of the turn the slit leaves open
    std::int32_t radius;           // of the band's middle
    std::int32_t half_height;      // along the axis
    std::int32_t half_thickness;   // of the sheet
    std::int32_t end_overhang;     // angle from the last section to its end vertex
};

// The archive's object.
extern const SplitRing Cuff;

void PaintRing(const SplitRing& ring, std::uint8_t* vertex_bytes /*600*/,
               std::uint8_t* face_bytes /*960*/);
void PaintObject(std::uint8_t* vertex_bytes /*600*/, std::uint8_t* face_bytes /*960*/);

}  // namespace tools
