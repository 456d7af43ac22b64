#include "parts/closing/closing.h"

#include <cmath>
#include <numbers>

#include "common/archive.h"
#include "gfx/draw.h"
#include "pc/pc.h"

namespace {

constexpr int DegreesLast = 360;
constexpr int SwayLast = 150;
constexpr int HoleThreshold = 760;
constexpr LongInt StartAngle = 310;  // degrees; the loop ends after 250

Integer Sin100[DegreesLast + 1];  // 100 sin(i degrees)
Integer Cos100[DegreesLast + 1];
Integer BlobSin[SwayLast + 1];
Integer SwaySin[SwayLast + 1];  // Amp sin(2 pi i / 150), rebuilt every frame
Integer SwayCos[SwayLast + 1];

Palette PicturePalette;
Palette FadeTarget;
Pic Picture = nullptr;      // the picture as loaded
Pic WorkPicture = nullptr;  // the frame being composed

void FillSwayTables(Integer amp) {
    for (int i = 0; i <= SwayLast; ++i) {
        const double angle = 2.0 * std::numbers::pi * i / 150.0;
        SwaySin[i] = Integer(std::lround(amp * std::sin(angle)));
        SwayCos[i] = Integer(std::lround(amp * std::cos(angle)));
    }
}

Byte Scaled(Byte component, Byte level) { return Byte(Word(component * level) >> 6); }

// Upper half := the lower half with its components turned round:
// (red, green, blue) := (blue, red, green) of the entry 128 below.
void RotateUpperHalf(Palette& pal) {
    for (int i = 128; i <= 255; ++i) {
        const int lower = 3 * (i - 128);
        pal[3 * i] = pal[lower + 2];
        pal[3 * i + 1] = pal[lower];
        pal[3 * i + 2] = pal[lower + 1];
    }
}

// The holes never change, so each column's rows inside them are found once,
// as runs first..last: BlobSin has one sign over rows 1..49, the other over
// 51..99 and the first again over 101..149, so a column has at most three.
struct HoleRun {
    Byte column, first, last;
};
HoleRun HoleRuns[3 * HoleWindowSize];
int HoleRunCount;

void FindHoleRuns() {
    HoleRunCount = 0;
    for (int x = 0; x < HoleWindowSize; ++x)
        for (int y = 0; y < HoleWindowSize; ++y) {
            if (!InHole(x, y)) continue;
            if (y > 0 && InHole(x, y - 1))
                HoleRuns[HoleRunCount - 1].last = Byte(y);
            else
                HoleRuns[HoleRunCount++] = {Byte(x), Byte(y), Byte(y)};
        }
}

// The holes of the window at (cx, cy) take the picture through the sway
// tables, one row above the displaced point, in the other palette half.
// Column by column, each column's runs from the top.
void DrawHoles(Integer cx, Integer cy) {
    for (int r = 0; r < HoleRunCount; ++r) {
        const int x = HoleRuns[r].column;
        for (int y = HoleRuns[r].first; y <= HoleRuns[r].last; ++y) {
            const Integer px = Integer(cx + x);
            const Integer py = Integer(cy + y);
            const LongInt sx = px + SwayCos[x];
            const LongInt sy = py + SwaySin[x];
            const Byte c = Picture[ScreenWidth * (sy - 1) + sx];
            PutPixel(px, py, Byte(c + 128), WorkPicture);
        }
    }
}

}  // namespace

void FadeLowerHalf(const Palette& pal, Byte level) {
    Palette out = pal;
    for (int k = 0; k < 384; ++k) out[k] = Scaled(pal[k], level);
    SetPalette(out);
}

void FadeUpperHalf(const Palette& pal, Byte level) {
    for (int i = 128; i <= 255; ++i) {
        SetColor(Byte(i), Scaled(pal[3 * i], level), Scaled(pal[3 * i + 1], level),
                 Scaled(pal[3 * i + 2], level));
    }
}

void FillBlobSin() {
    for (int i = 0; i <= SwayLast; ++i)
        BlobSin[i] = Integer(std::lround(100.0 * std::sin(2.0 * std::numbers::pi * i / 100.0)));
}

bool InHole(int x, int y) { return BlobSin[x] * BlobSin[y] > HoleThreshold; }

void RunClosingPicture() {
    // Start: the first picture in its own colours while the tables are built.
    SetGraphicsMode();
    LongInt a = 0;
    Picture = AllocPicture();
    WorkPicture = AllocPicture();
    ClearScreen(WorkPicture, 0);  // the first frame shown is black
    archive::Read("RunClosingPicture", archive::ClosingPalette1.offset,
                  {{PicturePalette.data(), archive::ClosingPalette1.length},
                   {Picture, archive::ClosingPicture1.length}},
                  archive::ShortRead::Fatal);
    const Pic screen = Screen();
    CopyScreen(Picture, screen);
    RotateUpperHalf(PicturePalette);
    SetPalette(PicturePalette);
    FillDegreeTables(Sin100, Cos100, DegreesLast);
    Integer amp = 0;
    ClearScreen(screen, 0);
    FillBlobSin();
    FindHoleRuns();
    a = StartAngle;

    // 152 frames, A = 310, 312, ..., 360, 0, 2, ..., 250.
    do {
        FillSwayTables(amp);
        FadeLowerHalf(PicturePalette, Byte(Sin100[a] / 5 + 30));  // 10..50, pulsing
        FadeUpperHalf(PicturePalette, Byte(63 - a / 6));
        CopyScreen(WorkPicture, screen);  // the frame composed in the previous pass
        CopyScreen(Picture, WorkPicture);
        const Integer cx = Integer(Sin100[a] / 2 + 60);  // 10..110
        const Integer cy = Integer(Cos100[a] / 8 + 35);  // 23..47
        DrawHoles(cx, cy);
        amp = Integer((Cos100[a] + 100) >> 3);  // 0..25, for the next frame
        a += 2;
        if (a > DegreesLast) a = 0;
    } while (a != 251 && a != 252);

    // Ending: the second picture under the last frame's colours, then three
    // fades: lower half to black and upper to white, lower half from white
    // to black, everything from white to black.
    Palette unused;  // the second picture's palette is read and never used
    archive::Read("RunClosingPicture", archive::ClosingPalette2.offset,
                  {{unused.data(), archive::ClosingPalette2.length},
                   {Picture, archive::ClosingPicture2.length}},
                  archive::ShortRead::Fatal);
    CopyScreen(Picture, screen);
    GetPalette(PicturePalette);
    for (int k = 0; k < 384; ++k) FadeTarget[k] = 0;
    for (int k = 384; k < 768; ++k) FadeTarget[k] = 63;
    for (int level = 64; level >= 0; --level) {
        pc::Delay(FadeStepDelayMs);
        CrossFadePalette(PicturePalette, FadeTarget, Word(level));
    }
    FadeTarget.fill(63);
    for (int level = 64; level >= 0; --level) {
        pc::Delay(FadeStepDelayMs);
        FadeLowerHalf(FadeTarget, Byte(level));
    }
    for (int level = 64; level >= 0; --level) {
        pc::Delay(FadeStepDelayMs);
        FadePalette(FadeTarget, Byte(level));
    }
    SetTextMode();
    FreePicture(Picture);
    FreePicture(WorkPicture);
}
