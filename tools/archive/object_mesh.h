// The 3D object of the archive: 60 vertex records of 10 bytes (x, y, z,
// screen x, screen y: little-endian signed 16-bit), then 120 face records of
// 8 bytes (three 1-based vertex numbers and a depth). Vertices 1..58 and
// faces 1..112 form one closed surface; the other slots are zero.
#pragma once

#include <cstdint>

namespace tools {

// A thick tube bent round an axis, open by a gap, rising along the axis as
// it turns (a coil when the rise is large) and bending up and down twice a
// turn (a saddle), fattest in the middle of its run and tapering to a point
// at each end. Directions are any whole-number
// vectors (the gap's is taken square to the axis); lengths are in 1/256 of
// the bend's radius (only proportions count: the painter scales the object
// to its reach); angles in 1/4096 turn.
struct Coil {
    std::int32_t axis[3];
    std::int32_t gap[3];           // towards the middle of the gap
    std::int32_t gap_angle;        // how much of the turn the gap leaves open
    std::int32_t rise;             // along the axis from one end to the other
    std::int32_t bend;             // along the axis and back, twice a turn: a saddle
    std::int32_t bend_phase;       // where round the turn the saddle is highest
    std::int32_t half_height;      // of the cross-section, along the axis
    std::int32_t half_thickness;   // of the cross-section, across the bend
    std::int32_t end_scale;        // the cross-section at the ends, 1/256 of the middle's
    std::int32_t end_overhang;     // angle from the last section to its end point
    std::int32_t corners;          // of the cross-section: 4, 7 or 8 (56 / corners sections)
    std::int32_t reach_tenths;     // distance of the farthest vertex from the centre, 1/10 unit
};

// The archive's object.
extern const Coil Hero;

void PaintCoil(const Coil& coil, std::uint8_t* vertex_bytes /*600*/,
               std::uint8_t* face_bytes /*960*/);
void PaintObject(std::uint8_t* vertex_bytes /*600*/, std::uint8_t* face_bytes /*960*/);

}  // namespace tools
