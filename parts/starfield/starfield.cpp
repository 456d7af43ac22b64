// The starfield intro. 301 stars fly towards the viewer inside a letterbox;
// the dots fade in and whiten, become a web of additive lines over a picture
// strip while the palette settles, the palette halves fade out and to white,
// and a full-screen picture fades in from white. The DAC's upper half is then
// made a dark copy of the lower half and the wave band takes over.
//
// Every stage is a fixed number of frames paced by WaitRetrace alone; the
// part reads no keys. The current palette moves every component by exactly 1
// a step, and components above 63 (the target formula gives up to 71) are
// sent as they are: the DAC shows them modulo 64.
#include "parts/starfield/starfield.h"

#include <algorithm>

#include "common/archive.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "parts/starfield/wave_band.h"
#include "pc/pc.h"

namespace {

constexpr int StarCount = 301;
constexpr int LineStars = 300;  // stars 0..299 may start a line

constexpr Word DotFrames = 193;
constexpr Word DotFadeInFrames = 64;  // raise-to-target while counter < 64
constexpr Word DotWhitenFrom = 128;   // raise-to-white from counter 128 on
constexpr Word WebFrames = 201;
constexpr Word LowHalfOutFrames = 101;
constexpr Word HighHalfWhiteFrames = 101;
constexpr Word WhiteoutSteps = 65;
constexpr Word PictureInSteps = 65;

constexpr Byte LineValue = 20;
constexpr Byte White = 63;
constexpr int ShadowFirst = 127;  // DAC 127..255 become the shadow of 0..128

struct Star {
    Integer x;  // -160..159
    Integer y;  // -100..99
    Byte z;     // 1..255, smaller is nearer
};

Star Stars[StarCount];
StarPoint Projected[StarCount];
Byte* Strip;      // OverlayStripBytes from the archive
Palette Current;  // what the star phases send to the DAC

enum class PaletteStep { RaiseToTarget, LowerToTarget, RaiseToWhite, LowerToBlack };

// One step of the current palette on colours first..last, each component
// moving by 1 towards its goal (WorkPalette, white 63 or black 0).
void StepPalette(PaletteStep step, int first, int last) {
    if (step == PaletteStep::LowerToBlack) {
        DarkenPalette(Current, first, last);
        return;
    }
    for (int k = 3 * first; k < 3 * (last + 1); ++k) {
        Byte& c = Current[k];
        switch (step) {
            case PaletteStep::RaiseToTarget: if (c < WorkPalette[k]) ++c; break;
            case PaletteStep::LowerToTarget: if (c > WorkPalette[k]) --c; break;
            case PaletteStep::RaiseToWhite: if (c < White) ++c; break;
            case PaletteStep::LowerToBlack: break;
        }
    }
}

// Projects every star at its present depth, moves them all one step nearer
// and clears the buffer for the frame.
void StarStep() {
    for (int i = 0; i < StarCount; ++i) Projected[i] = ProjectStar(Stars[i].x, Stars[i].y, Stars[i].z);
    for (Star& s : Stars) s.z = NextStarDepth(s.z);
    ClearScreen(ScreenBuffer, 0);
}

// Dots: brighter the nearer, by the depth after this frame's move (170..255).
void DrawDotFrame(Word counter) {
    StarStep();
    for (int i = 0; i < LineStars; ++i)
        if (StarVisible(i, Projected[i]))
            PutPixel(Projected[i].sx, Projected[i].sy, Byte(255 - Stars[i].z / 3), ScreenBuffer);
    WaitRetrace();
    CopyScreen(ScreenBuffer, Screen());
    if (counter < DotFadeInFrames) StepPalette(PaletteStep::RaiseToTarget, 0, 255);
    if (counter >= DotWhitenFrom) StepPalette(PaletteStep::RaiseToWhite, 0, 255);
    SetPaletteNow(Current);
}

// Web: a line from every visible star to the next one, then the strip, both
// adding. The palette sent is the one stepped in the frame before.
void DrawWebFrame(PaletteStep step, int first, int last) {
    StarStep();
    for (int i = 0; i < LineStars; ++i)
        if (StarVisible(i, Projected[i]))
            AddLine(Projected[i].sx, Projected[i].sy, Projected[i + 1].sx, Projected[i + 1].sy,
                    LineValue, ScreenBuffer);
    WaitRetrace();
    SetPaletteNow(Current);
    StepPalette(step, first, last);
    AddOverlayStrip(Strip, ScreenBuffer);
    CopyScreen(ScreenBuffer, Screen());
}

void FadeStep(PaletteStep step) {
    StepPalette(step, 0, 255);
    WaitRetrace();
    SetPaletteNow(Current);
}

}  // namespace

// The divisions by the depth go through ByteDivisors: 301 stars a frame.
StarPoint ProjectStar(Integer x, Integer y, Byte z) {
    return {Integer(Divide(Integer(x * 128), ByteDivisors[z]) + 160),
            Integer(Divide(Integer(y * 128), ByteDivisors[z]) + 100)};
}

Byte NextStarDepth(Byte z) {
    const Byte next = Byte(z - 1);
    return next <= 1 ? Byte(255) : next;
}

bool StarVisible(int index, StarPoint p) {
    return index >= 0 && index < LineStars && p.sx >= 1 && p.sx <= 319 && p.sy >= 31 && p.sy <= 169;
}

void BuildStarfieldPalette(Palette& p) {
    for (int i = 0; i < 128; ++i) {
        const Byte rg = Byte(std::min((i / 4) * i / 64, 63));
        const Byte b = Byte(std::min((i / 3) * i / 64, 63));
        p[3 * i] = rg, p[3 * i + 1] = rg, p[3 * i + 2] = b;
    }
    // Ascending, so entry 255 is built from entry 128 of this same loop.
    for (int i = 128; i < 256; ++i) {
        const int from = 3 * (i - 127);
        p[3 * i] = Byte(p[from] + 5);
        p[3 * i + 1] = Byte(p[from + 1] + 5);
        p[3 * i + 2] = Byte(p[from + 2] + 8);
    }
}

// The strip and the picture are separate blocks (restrict): the compiler may
// add many bytes at a time.
void AddOverlayStrip(const Byte* __restrict strip, Byte* __restrict pic) {
    for (int k = 0; k < OverlayStripBytes; ++k) {
        Byte& p = pic[OverlayStripOffset + k];
        p = Byte(p + strip[k]);
    }
}

void RunStarfieldIntro() {
    // The strip; a short read keeps what arrived.
    Strip = pc::GetMem(OverlayStripBytes);
    archive::Read("RunStarfieldIntro", archive::OverlayStrip.offset,
                  {{Strip, archive::OverlayStrip.length}}, archive::ShortRead::CarryOn);

    // Display and buffer.
    SetGraphicsMode();
    AllocScreenBuffer();

    // Target colours, shown at once.
    BuildStarfieldPalette(WorkPalette);
    SetPaletteNow(WorkPalette);

    // Three draws per star, in this order.
    for (Star& s : Stars) {
        s.x = Integer(pc::Random(320) - 160);
        s.y = Integer(pc::Random(200) - 100);
        s.z = Byte(pc::Random(255) + 1);
    }

    // The star phases start from black.
    Current.fill(0);

    for (Word counter = 0; counter < DotFrames; ++counter) DrawDotFrame(counter);

    // White at once; the next web frame sends the current palette again.
    WaitRetrace();
    for (int i = 0; i < 256; ++i) SetColor(Byte(i), White, White, White);

    for (Word counter = 0; counter < WebFrames; ++counter)
        DrawWebFrame(PaletteStep::LowerToTarget, 0, 255);
    for (Word counter = 0; counter < LowHalfOutFrames; ++counter)
        DrawWebFrame(PaletteStep::LowerToBlack, 0, 127);
    for (Word counter = 0; counter < HighHalfWhiteFrames; ++counter)
        DrawWebFrame(PaletteStep::RaiseToWhite, 128, 255);

    // Whiteout over the last web frame.
    for (Word step = 0; step < WhiteoutSteps; ++step) FadeStep(PaletteStep::RaiseToWhite);

    // The picture goes straight into video memory while the DAC is white; a
    // short read leaves the rest of WorkPalette and the screen as they were.
    archive::Read("RunStarfieldIntro", archive::StarfieldPalette.offset,
                  {{WorkPalette.data(), archive::StarfieldPalette.length},
                   {Screen(), archive::StarfieldPicture.length}},
                  archive::ShortRead::CarryOn);
    Current.fill(White);
    for (Word step = 0; step < PictureInSteps; ++step) FadeStep(PaletteStep::LowerToTarget);

    // Shadow half: colour c + 127 shows colour c at half brightness with red
    // and green exchanged. WorkPalette keeps the loaded colours.
    for (int i = ShadowFirst; i < 256; ++i) {
        const int from = 3 * (i - ShadowFirst);
        SetColor(Byte(i), Byte(WorkPalette[from + 1] / 2), Byte(WorkPalette[from] / 2),
                 Byte(WorkPalette[from + 2] / 2));
    }

    pc::FreeMem(Strip);
    Strip = nullptr;
    RunWaveBand();
    FreeScreenBuffer();
}
