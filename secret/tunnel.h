// The morphing point tunnel: a 32-point outline repeated at staggered depths
// as 1000 points flying towards the viewer, drawn four times mirrored about
// the screen's centre lines. All of a frame is computed and drawn inside the
// timer tick, straight into video memory (mode 0x13), 40 ticks a second.
// All arithmetic is 16-bit and wraps; `/` truncates toward zero.
#pragma once

#include "pc/types.h"

inline constexpr int OutlinePoints = 32;
inline constexpr int TunnelRecords = 1000;
inline constexpr int MorphPhaseCount = 21;  // phases 0..20, then 0 again

struct ShapePoint {
    Integer x, y;
};

struct TunnelPoint {
    Integer x, y;  // centre-relative outline position
    Byte depth;    // 1..255 after every tick; the point's colour
};

// Outline point n (1..32) at index n - 1. HomeShape: the letter V in screen
// coordinates, fixed after set-up. MorphShape: this tick's outline; screen
// coordinates until the first phase change, centre-relative afterwards; a
// phase that sets only one coordinate leaves the other as it was.
extern ShapePoint HomeShape[OutlinePoints];
extern ShapePoint MorphShape[OutlinePoints];

// Record r (1..1000) at index r - 1, holding outline point ((r - 1) mod 32) + 1.
extern TunnelPoint Tunnel[TunnelRecords];
// Screen position of each record in the current tick (not clipped).
extern ShapePoint TunnelProjection[TunnelRecords];

// +2 a tick; 2..338 in the opening, then the odd values 117..339 of a phase.
extern Integer Sweep;
// -1 in the opening (the home outline), then 0..20.
extern ShortInt MorphPhase;
// The grey of palette entry 0 (0..63) and whether a flash runs (0 or 1).
extern Integer FlashLevel;
extern Integer FlashCount;

// Plots the home outline, loads palette program 1, lays the records out at
// depths 1, 17, ..., 241 and resets the phase state. Needs the shared tables
// and mode 0x13.
void SetUpTunnel();

// The INT 8 handler: one frame of the effect, ended by AcknowledgeTick.
void TunnelTick();
