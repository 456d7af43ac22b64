#include "sound/menu.h"

#include "common/archive.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "pc/pc.h"

namespace {

constexpr int FadeSteps = 65;  // frames of the fade-in and of the fade-out
constexpr int SmoothingPasses = 3;
constexpr int ItemCount = 7;
constexpr Byte FirstBarTop = 42;
constexpr Byte LastBarTop = 174;
constexpr Byte ItemPitch = 22;  // rows from one item to the next
constexpr int BarRows = 23;     // one more than the pitch: neighbours share a row
constexpr Integer BarLeft = 60;
constexpr Integer BarRight = 259;
constexpr Byte Lit = 128;  // added to a pixel under the bar: the halved palette
constexpr Byte BandValue = 16;
constexpr char EscKey = 27;
constexpr char EnterKey = 13;
constexpr char DownKey = '2';  // also the Down cursor key's scan code 'P'
constexpr char UpKey = '8';    // also the Up cursor key's scan code 'H'

// Item texts top to bottom; item i's text and bar start at row 42 + 22 i
// (i from 0), in the order of SoundDevice.
constexpr const char* ItemTexts[ItemCount] = {
    ". GRAVIS ULTRASOUND .",    ". SOUND BLASTER 16 .", ". PROAUDIO SPECTRUM 16 .",
    ". SOUND BLASTER PRO .", ". SOUND BLASTER 2 .",  ". SOUND BLASTER 1 .",
    ". NO SOUND .",
};

GlyphTable Glyphs;
Palette FadeInPalette;
Byte BarTop;
Byte PrevBarTop;

// Adds value (mod 256) to every pixel of the box x1..x2, y1..y2.
void AddBox(Integer x1, Integer y1, Integer x2, Integer y2, Byte value, Pic pic) {
    for (Integer y = y1; y <= y2; ++y)
        for (Integer x = x1; x <= x2; ++x) AddPixel(x, y, value, pic);
}

// Adds value (mod 256) to the pixels x1..x2 of row y that are below 128.
void HighlightSpan(Integer x1, Integer y, Integer x2, Byte value, Pic pic) {
    for (Integer x = x1; x <= x2; ++x)
        if (GetPixel(x, y, pic) < Lit) AddPixel(x, y, value, pic);
}

// Adds the glyph's non-zero values into ScreenBuffer at (x, y). The A's
// top-left value is left out.
void DrawGlyph(Byte code, Integer x, Integer y) {
    if (code < FirstGlyphCode || code >= FirstGlyphCode + GlyphCount) return;
    const auto& glyph = Glyphs.Glyph(code);
    for (int c = 0; c < GlyphWidth; ++c)
        for (int r = 0; r < GlyphHeight; ++r) {
            if (code == 'A' && c == 0 && r == 0) continue;
            const Byte v = glyph[c][r];
            if (v != 0) AddPixel(Integer(x + c), Integer(y + r), v, ScreenBuffer);
        }
}

void DrawCentred(const char* text, Integer y) {
    int n = 0;
    while (text[n] != 0) ++n;
    const Integer x0 = Integer((ScreenWidth - GlyphWidth * n) / 2);
    for (int i = 0; i < n; ++i) DrawGlyph(GlyphCode(text[i]), Integer(x0 + GlyphWidth * i), y);
}

void SetEntry(int i, Byte r, Byte g, Byte b) {
    WorkPalette[3 * i] = r;
    WorkPalette[3 * i + 1] = g;
    WorkPalette[3 * i + 2] = b;
}

// Light-to-dark blue-grey ramp 0..64 (0 and 65..100 are 64, which the DAC
// shows as 0), four blues at 112..115, and the upper half the lower halved:
// the colours under the bar.
void BuildPalette() {
    WorkPalette.fill(0);
    SetEntry(112, 24, 24, 53);
    SetEntry(113, 32, 32, 53);
    SetEntry(114, 40, 40, 53);
    SetEntry(115, 15, 15, 48);
    for (int i = 0; i <= 64; ++i) SetEntry(i, Byte(64 - i), Byte(64 - i), Byte(64 - i / 2));
    for (int i = 65; i <= 100; ++i) SetEntry(i, 64, 64, 64);
    for (int k = 128 * 3; k < 256 * 3; ++k) WorkPalette[k] = Byte(WorkPalette[k - 128 * 3] / 2);
}

// One in-place pass: each pixel becomes the mean of its four neighbours,
// less one; pixels already visited count with their new values, and
// neighbours outside the picture count as 0.
void Smooth(Pic pic) {
    for (int o = 0; o < PictureBytes; ++o) {
        const int up = o >= ScreenWidth ? pic[o - ScreenWidth] : 0;
        const int down = o + ScreenWidth < PictureBytes ? pic[o + ScreenWidth] : 0;
        const int left = o >= 1 ? pic[o - 1] : 0;
        const int right = o + 1 < PictureBytes ? pic[o + 1] : 0;
        Byte v = Byte((up + down + left + right) / 4);
        if (v > 0) --v;
        pic[o] = v;
    }
}

// One frame of the bar's slide: lights `row` and puts `unlit_row` back,
// unless `row` is lit already (the row two bar positions share).
void SlideRow(Integer row, Integer unlit_row) {
    WaitRetrace();
    Pic screen = Screen();
    if (GetPixel(BarLeft, row, screen) >= Lit) return;
    for (Integer x = BarLeft; x <= BarRight; ++x) {
        AddPixel(x, row, Lit, screen);
        AddPixel(x, unlit_row, Byte(-Lit), screen);
    }
}

}  // namespace

SoundDevice SoundMenu() {
    // Screen, buffer, and the font strip at the top of the buffer.
    SetGraphicsMode();
    AllocScreenBuffer();
    archive::Read("SoundMenu", archive::FontStrip.offset,
                  {{ScreenBuffer, archive::FontStrip.length}}, archive::ShortRead::Fatal);

    // Palette, glyphs, then noise over the strip.
    BuildPalette();
    CaptureFont(ScreenBuffer, Glyphs);
    pc::Randomize();
    for (Integer x = 0; x < ScreenWidth; ++x)
        for (Integer y = 0; y < ScreenHeight; ++y) PutPixel(x, y, Byte(pc::Random(64)), ScreenBuffer);

    // Soft noise, black frame lines, two bands, the item texts.
    for (int pass = 0; pass < SmoothingPasses; ++pass) Smooth(ScreenBuffer);
    for (Integer y : {Integer(199), Integer(198), Integer(0), Integer(1)}) FillSpan(0, 319, y, 0, ScreenBuffer);
    AddBox(0, 20, 319, 40, BandValue, ScreenBuffer);
    AddBox(20, 2, 40, 197, BandValue, ScreenBuffer);
    for (int i = 0; i < ItemCount; ++i)
        DrawCentred(ItemTexts[i], Integer(FirstBarTop + ItemPitch * i));

    // Onto the black screen, with the first item's bar.
    for (int i = 1; i <= 255; ++i) SetColor(Byte(i), 0, 0, 0);
    CopyScreen(ScreenBuffer, Screen());
    BarTop = FirstBarTop;
    PrevBarTop = FirstBarTop;
    for (Integer y = FirstBarTop; y < FirstBarTop + BarRows; ++y)
        HighlightSpan(BarLeft, y, BarRight, Lit, Screen());

    // Fade in one step a frame; a key shows the whole palette at once.
    FadeInPalette.fill(0);
    int counter = 0;
    do {
        for (int k = 3; k < 768; ++k)
            if (FadeInPalette[k] < WorkPalette[k]) ++FadeInPalette[k];
        WaitRetrace();
        for (int i = 0; i <= 255; ++i)
            SetColor(Byte(i), FadeInPalette[3 * i], FadeInPalette[3 * i + 1], FadeInPalette[3 * i + 2]);
        if (pc::KeyPressed()) {
            SetPaletteNow(WorkPalette);
            counter = 100;
        }
        ++counter;
    } while (counter < FadeSteps);

    // Keys typed so far only ended the fade-in.
    while (pc::KeyPressed()) pc::ReadKey();

    // Selection: the bar slides one row a frame, 23 frames a move.
    char key = 0;
    do {
        bool moved = false;
        if (pc::KeyPressed()) {
            key = pc::ReadKey();
            if (key == 'P') key = DownKey;
            if (key == 'H') key = UpKey;
            if (key == UpKey && BarTop > FirstBarTop) {
                PrevBarTop = BarTop;
                BarTop = Byte(BarTop - ItemPitch);
                moved = true;
            } else if (key == DownKey && BarTop < LastBarTop) {
                PrevBarTop = BarTop;
                BarTop = Byte(BarTop + ItemPitch);
                moved = true;
            }
        }
        if (moved && key == DownKey)
            for (Integer row = BarTop; row < BarTop + BarRows; ++row)
                SlideRow(row, Integer(row - BarRows));
        if (moved && key == UpKey)
            for (Integer row = PrevBarTop; row >= BarTop; --row)
                SlideRow(row, Integer(row + BarRows));
    } while (key != EscKey && key != EnterKey);

    // Esc leaves the program.
    if (key == EscKey) {
        SetTextMode();
        pc::Halt(1);
    }

    // Enter: fade what is shown to black and hand back the choice.
    FreeScreenBuffer();
    const auto chosen = SoundDevice((BarTop - FirstBarTop) / ItemPitch + 1);
    for (int i = 0; i <= 255; ++i)
        GetColor(Byte(i), WorkPalette[3 * i], WorkPalette[3 * i + 1], WorkPalette[3 * i + 2]);
    for (int step = 0; step < FadeSteps; ++step) {
        DarkenPalette(WorkPalette);
        SetPalette(WorkPalette);
    }
    return chosen;
}
