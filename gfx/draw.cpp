#include "gfx/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "pc/pc.h"

Pic ScreenBuffer = nullptr;
Word RowOffset[200];
Integer SinTable[TrigTableLast + 1];
Integer CosTable[TrigTableLast + 1];
Integer LongCosTable[LongCosTableLast + 1];

Pic Screen() { return pc::VideoMemory(); }

Pic AllocPicture() { return pc::GetMem(PictureBytes); }

void FreePicture(Pic& pic) {
    pc::FreeMem(pic);
    pic = nullptr;
}

void AllocScreenBuffer() { ScreenBuffer = AllocPicture(); }

void FreeScreenBuffer() { FreePicture(ScreenBuffer); }

void SetUpTables() {
    for (int i = 0; i <= TrigTableLast; ++i) {
        SinTable[i] = Integer(std::lround(100.0 * std::sin(i / 18.0)));
        CosTable[i] = Integer(std::lround(100.0 * std::cos(i / 18.0)));
    }
    for (int y = 0; y < 200; ++y) RowOffset[y] = Word(y * 320);
}

void SetUpLongCosTable() {
    for (int i = 0; i <= LongCosTableLast; ++i)
        LongCosTable[i] = Integer(std::lround(100.0 * std::cos(i / 18.0)));
}

void FillDegreeTables(Integer* sin100, Integer* cos100, int last) {
    for (int i = 0; i <= last; ++i) {
        const double radians = i * std::numbers::pi / 180.0;
        sin100[i] = Integer(std::lround(100.0 * std::sin(radians)));
        cos100[i] = Integer(std::lround(100.0 * std::cos(radians)));
    }
}

void CopyScreen(Pic src, Pic dst) { std::memcpy(dst, src, PictureBytes); }

void ClearScreen(Pic pic, Byte colour) { std::memset(pic, colour, PictureBytes); }

void FillSpan(Integer x1, Integer x2, Integer y, Byte colour, Pic pic) {
    if (x1 >= x2) std::swap(x1, x2);
    std::memset(pic + y * 320 + x1, colour, std::size_t(x2 - x1 + 1));
}

void FillBox(Integer x1, Integer y1, Integer x2, Integer y2, Byte colour, Pic pic) {
    for (int y = y1; y <= y2; ++y) FillSpan(x1, x2, Integer(y), colour, pic);
}

namespace {

// How many points from the start of a line stay within `room` steps of it
// along the minor axis: after step i the minor coordinate has moved
// k = (2 minor i + major) div (2 major) times (what the error term counts),
// and k <= room while i < (2 major room + major) / (2 minor).
LongInt PointsWithinMinorRoom(LongInt major, LongInt minor, LongInt room) {
    if (minor == 0) return major + 1;
    return (2 * major * room + major + 2 * minor - 1) / (2 * minor);
}

}  // namespace

void AddLine(Integer x1, Integer y1, Integer x2, Integer y2, Byte value, Pic pic) {
    const LongInt dx = std::abs(LongInt(x2) - x1);
    const LongInt dy = std::abs(LongInt(y2) - y1);
    const LongInt sx = x1 > x2 ? -1 : 1;
    const LongInt sy = y1 > y2 ? -1 : 1;
    const bool x_major = dx >= dy;
    const LongInt major = x_major ? dx : dy, minor = x_major ? dy : dx;
    // The step taken while d < 0, and the one taken otherwise.
    LongInt count = major + 1, d = 2 * minor - major;
    LongInt less_x, less_y, less_d = 2 * minor, more_d = 2 * (minor - major);
    if (x_major) {
        less_x = sx, less_y = 0;
    } else {
        less_x = 0, less_y = sy;
    }
    auto on_picture = [](LongInt x, LongInt y) { return x >= 0 && x <= 319 && y >= 0 && y <= 199; };
    if (on_picture(x1, y1)) {
        // x and y each move one way only, so the points on the picture form
        // one run from the start, and none of them needs a test: the run
        // ends where the major or the minor coordinate reaches the edge.
        const LongInt room_x = sx > 0 ? ScreenWidth - 1 - x1 : x1;
        const LongInt room_y = sy > 0 ? ScreenHeight - 1 - y1 : y1;
        const LongInt room_major = x_major ? room_x : room_y;
        const LongInt room_minor = x_major ? room_y : room_x;
        count = std::min({count, room_major + 1, PointsWithinMinorRoom(major, minor, room_minor)});
        const LongInt less_step = less_y * ScreenWidth + less_x;
        const LongInt more_step = sy * ScreenWidth + sx;
        LongInt at = LongInt(y1) * ScreenWidth + x1;
        for (LongInt i = 0; i < count; ++i) {
            pic[at] = Byte(pic[at] + value);
            if (d < 0) {
                at += less_step, d += less_d;
            } else {
                at += more_step, d += more_d;
            }
        }
        return;
    }
    // From a start off the picture the run of points on it may come later:
    // every point is tested, and the line is done when it leaves the picture.
    LongInt x = x1, y = y1;
    bool entered = false;
    for (LongInt i = 0; i < count; ++i) {
        if (on_picture(x, y)) {
            Byte& p = pic[y * 320 + x];
            p = Byte(p + value);
            entered = true;
        } else if (entered) {
            break;
        }
        if (d < 0) {
            x += less_x, y += less_y, d += less_d;
        } else {
            x += sx, y += sy, d += more_d;
        }
    }
}
