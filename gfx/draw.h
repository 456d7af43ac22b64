// Off-screen pictures, the shared tables and the drawing services.
// A picture handle is a pointer to 64000 bytes, pixel (x, y) at y * 320 + x;
// the visible screen in mode 0x13 is one of them (Screen()). No service clips
// except AddLine.
#pragma once

#include "pc/types.h"

using Pic = Byte*;

inline constexpr int ScreenWidth = 320;
inline constexpr int ScreenHeight = 200;
inline constexpr int PictureBytes = 64000;

// Video memory at segment 0xA000.
Pic Screen();

// The one shared off-screen picture, taken in turn by the menu, the starfield
// intro and the 3D part.
extern Pic ScreenBuffer;
void AllocScreenBuffer();  // 64000 bytes from the heap; error 203 when full
void FreeScreenBuffer();

// A 64000-byte picture from the heap (followed by zeroed padding).
Pic AllocPicture();
void FreePicture(Pic& pic);

// Tables filled once at start-up. SinTable and CosTable hold 100 sin(i / 18)
// and 100 cos(i / 18), rounded half away from zero; the defined range is
// 0..360, and the tables run on by the same formula for the parts that read
// past it (up to 424). LongCosTable is the same cosine for 0..1360, extended
// to 1365.
inline constexpr int TrigTableLast = 424;
inline constexpr int LongCosTableLast = 1365;
extern Word RowOffset[200];
extern Integer SinTable[TrigTableLast + 1];
extern Integer CosTable[TrigTableLast + 1];
extern Integer LongCosTable[LongCosTableLast + 1];

void SetUpTables();        // SinTable, CosTable, then RowOffset
void SetUpLongCosTable();  // LongCosTable (the demo only)

// Whole-degree tables that a part builds for itself: sin100[i] and
// cos100[i] = 100 sin and 100 cos of i degrees, i = 0..last, rounded half
// away from zero.
void FillDegreeTables(Integer* sin100, Integer* cos100, int last);

// The pixel services are inline: the parts call them once a pixel.
inline void PutPixel(Integer x, Integer y, Byte colour, Pic pic) { pic[RowOffset[y] + x] = colour; }
inline void AddPixel(Integer x, Integer y, Byte value, Pic pic) {  // mod 256
    Byte& p = pic[RowOffset[y] + x];
    p = Byte(p + value);
}
inline Byte GetPixel(Integer x, Integer y, Pic pic) { return pic[RowOffset[y] + x]; }
void CopyScreen(Pic src, Pic dst);
void ClearScreen(Pic pic, Byte colour);
// Pixels x1..x2 (either order) of row y.
void FillSpan(Integer x1, Integer x2, Integer y, Byte colour, Pic pic);
// FillSpan for rows y1..y2; nothing when y1 > y2.
void FillBox(Integer x1, Integer y1, Integer x2, Integer y2, Byte colour, Pic pic);
// Bresenham, both ends included; adds value (mod 256) to every point of the
// line that lies on the picture.
void AddLine(Integer x1, Integer y1, Integer x2, Integer y2, Byte value, Pic pic);
