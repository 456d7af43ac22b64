#include "parts/credits/credits.h"

#include <array>
#include <string_view>

#include "common/archive.h"
#include "common/settings.h"
#include "gfx/display.h"
#include "gfx/draw.h"
#include "gfx/font.h"
#include "pc/pc.h"

namespace {

// ---- Data -------------------------------------------------------------------

constexpr int RingCount = 16;
constexpr int PointsPerRing = 32;
constexpr int ParticleCount = RingCount * PointsPerRing;  // 512
constexpr int RingSpacing = 16;                           // depth between rings

struct RingPoint {
    Integer x, y;
};

// A ring of radius 77..79 about (160, 100), in drawing order.
constexpr RingPoint RingPoints[PointsPerRing] = {
    {83, 101},  {84, 87},   {84, 115},  {88, 73},   {89, 129},  {94, 60},
    {95, 142},  {105, 46},  {107, 156}, {119, 34},  {121, 167}, {133, 27},
    {135, 174}, {146, 23},  {148, 177}, {160, 22},  {162, 178}, {174, 23},
    {176, 177}, {188, 27},  {190, 172}, {202, 34},  {204, 165}, {215, 44},
    {217, 154}, {227, 58},  {228, 140}, {234, 72},  {235, 126}, {238, 86},
    {238, 112}, {239, 100},
};

struct CreditLine {
    Integer x, y;
    const char* text;
};

// Line k (from 1) shows from the frame where Time first exceeds 100 k.
constexpr CreditLine CreditLines[8] = {
    {30, 70, "CODE "},    {30, 100, "TOLBRANE"}, {30, 130, "MOSSVEIN"},
    {110, 70, "MUSIC"},   {110, 100, "MOSSVEIN"}, {190, 70, "GRAPHICS"},
    {190, 100, "RUVIK"},  {190, 130, "MOSSVEIN"},
};
constexpr LongInt LineStepTime = 100;

constexpr Byte TextValue = 128;  // added to the noise under the ink
constexpr Byte Transparent = 254;  // the one glyph byte that is not ink
constexpr int NoiseLevels = 35;    // noise pixels 0..34

// Time grows by 2 a frame: the noise rhythm shifts in frame 500, the whitening
// starts in frame 501.
constexpr LongInt RhythmShiftTime = 1000;
constexpr Byte RhythmShiftToggle = 98;
constexpr LongInt WhiteningTime = 1000;
constexpr Integer WhiteEndFlag = 200;  // no particle passes the SY test then
constexpr Integer LoopEndFlag = 100;
constexpr Byte EscapeKey = 27;
constexpr Integer RingAngleLast = 339;

// Finale.
constexpr Word PatternFrames = 420;
constexpr Integer BandTop = 50, BandBottom = 148;  // rows of the XOR band
constexpr int BarRows = 100;                          // k = 0..100
constexpr int BarFramesEvery = 7;                     // a retrace every 7 rows
constexpr Byte DotColour = 254;

// ---- State --------------------------------------------------------------------

Pic Composed, NoiseA, NoiseB;     // frame being composed; the two noise pictures
Pic Noise[2];
GlyphTable Font;
// Each glyph's ink row by row, 0xFF where it has ink and 0 where it is
// transparent, made once from Font: a glyph row then adds to its 8 pixels
// at once.
Byte InkRows[GlyphCount][GlyphHeight][GlyphWidth];

TunnelParticle RingParticle[ParticleCount];
Integer BaseX[ParticleCount], BaseY[ParticleCount];
Integer SX[ParticleCount], SY[ParticleCount];

std::array<char, 11> TypedKeys;  // the last 11 keys, oldest first
Byte LastKey;
Byte LineValue[8];
LongInt Time;
Byte Toggle;
LongInt NoiseIndex;
Integer RingAngle;
Integer Cx, Cy;
Integer EndFlag;
Palette FinalePalette;

// ---- Drawing ----------------------------------------------------------------

// Adds value to every ink pixel of the text's glyphs in Composed; 254 is transparent.
// Rows y .. y + 19 lie on the picture.
void DrawText(Integer x, Integer y, std::string_view text, Byte value) {
    if (value == 0) return;  // adding 0 leaves every pixel as it was
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Byte code = GlyphCode(text[i]);
        if (code == 0) continue;  // no glyph: the cell stays as it is
        const auto& ink = InkRows[code - FirstGlyphCode];
        for (int r = 0; r < GlyphHeight; ++r) {
            Byte* p = Composed + RowOffset[y + r] + Integer(x + 8 * int(i));  // the row's left end
            for (int c = 0; c < GlyphWidth; ++c) p[c] = Byte(p[c] + (ink[r][c] & value));
        }
    }
}

void FindInkRows() {
    for (int g = 0; g < GlyphCount; ++g)
        for (int r = 0; r < GlyphHeight; ++r)
            for (int c = 0; c < GlyphWidth; ++c)
                InkRows[g][r][c] = Font.cell[g][c][r] == Transparent ? 0 : 0xFF;
}

// Adds value to (x, y) and its four neighbours; the caller keeps x in 1..319
// and y in 1..198.
void PlotPlus(Integer x, Integer y, Byte value, Pic pic) {
    AddPixel(x, y, value, pic);
    AddPixel(Integer(x - 1), y, value, pic);
    AddPixel(Integer(x + 1), y, value, pic);
    AddPixel(x, Integer(y - 1), value, pic);
    AddPixel(x, Integer(y + 1), value, pic);
}

// Raises every component below 63 by one; false when none was.
bool WhitenWorkPalette() {
    bool changed = false;
    for (Byte& c : WorkPalette)
        if (c < 63) {
            ++c;
            changed = true;
        }
    return changed;
}

// Lowers every component of FinalePalette above its WorkPalette component by one.
bool LowerQTowardWorkPalette() {
    bool changed = false;
    for (int k = 0; k < 768; ++k)
        if (FinalePalette[k] > WorkPalette[k]) {
            --FinalePalette[k];
            changed = true;
        }
    return changed;
}

// ---- Stages -------------------------------------------------------------------

void SetUp() {
    // Pictures, line values, random seed, mode, black DAC.
    Composed = AllocPicture();
    NoiseA = AllocPicture();
    NoiseB = AllocPicture();
    Noise[0] = NoiseA;
    Noise[1] = NoiseB;
    for (Byte& v : LineValue) v = 0;
    pc::Randomize();
    SetGraphicsMode();
    for (int i = 0; i < 256; ++i) SetColor(Byte(i), 0, 0, 0);

    // The font strip goes straight to the screen, unseen under the black
    // DAC. A short archive leaves colour 0 behind, which draws as ink.
    archive::Read("RunCredits", archive::FontStrip.offset,
                  {{Screen(), archive::FontStrip.length}}, archive::ShortRead::CarryOn);
    CaptureFont(Screen(), Font);
    FindInkRows();
    ClearScreen(Screen(), 0);

    // Ring k starts at depth 16 k + 1.
    for (int k = 0; k < RingCount; ++k)
        for (int i = 0; i < PointsPerRing; ++i) {
            const int n = PointsPerRing * k + i;
            RingParticle[n] = {Integer(RingPoints[i].x - 160), Integer(RingPoints[i].y - 100),
                               Byte(RingSpacing * k + 1)};
            BaseX[n] = RingParticle[n].X;
            BaseY[n] = RingParticle[n].Y;
        }

    Cx = 160;
    Cy = 100;
    EndFlag = 0;
    LastKey = 'A';
    RingAngle = 0;

    // Two noise pictures, column by column, alternating between them.
    ClearScreen(NoiseA, 0);
    ClearScreen(NoiseB, 0);
    for (int x = 0; x < 320; ++x)
        for (int y = 0; y < 200; ++y) {
            PutPixel(Integer(x), Integer(y), Byte(pc::Random(NoiseLevels)), NoiseA);
            PutPixel(Integer(x), Integer(y), Byte(pc::Random(NoiseLevels)), NoiseB);
        }

    // The olive ramp (i/4, i/4, i/8) with a green 255; kept in WorkPalette.
    for (int i = 1; i <= 255; ++i) SetColor(Byte(i), Byte(i >> 2), Byte(i >> 2), Byte(i >> 3));
    SetColor(255, 0, 35, 5);
    for (int i = 0; i < 256; ++i)
        GetColor(Byte(i), WorkPalette[3 * i], WorkPalette[3 * i + 1], WorkPalette[3 * i + 2]);

    Toggle = 1;
    NoiseIndex = 0;
    Time = 0;
    TypedKeys.fill(' ');
}

// Takes at most one key a frame into TypedKeys (an extended key arrives as 0,
// then its scan code in the next frame).
void TakeKey() {
    if (!pc::KeyPressed()) return;
    LastKey = Byte(pc::UpCase(pc::ReadKey()));
    for (std::size_t i = 0; i + 1 < TypedKeys.size(); ++i) TypedKeys[i] = TypedKeys[i + 1];
    TypedKeys.back() = char(LastKey);
}

void RunTunnel() {
    const std::string hint = CreditsHint();
    do {
        if (NoiseIndex > 1) NoiseIndex = 0;
        TakeKey();
        Toggle = Byte(Toggle + 1);
        Time += 2;
        if (++RingAngle > RingAngleLast) RingAngle = 0;
        TunnelCentre(RingAngle, Cx, Cy);

        // A noise picture, the heading, perhaps the hint.
        WaitRetrace();
        CopyScreen(Noise[NoiseIndex], Composed);
        DrawText(10, 10, "CREDITS...", TextValue);
        if (std::string_view(TypedKeys.data(), TypedKeys.size()) == CreditsCode)
            DrawText(160, 10, hint, TextValue);

        if (Time == RhythmShiftTime) Toggle = RhythmShiftToggle;
        if (Time > WhiteningTime) {
            const bool changed = WhitenWorkPalette();
            SetPaletteNow(WorkPalette);
            if (!changed) EndFlag = WhiteEndFlag;
        }

        // Project, move on, then plot with the new depth (far glows
        // brighter).
        for (int n = 0; n < ParticleCount; ++n) {
            SX[n] = ProjectX(RingParticle[n], Cx);
            SY[n] = ProjectY(RingParticle[n], RingAngle, Cy);
            AdvanceParticle(RingParticle[n], BaseX[n], BaseY[n], RingAngle);
        }
        for (int n = 0; n < ParticleCount; ++n)
            if (SX[n] >= 1 && SX[n] <= 319 && SY[n] > EndFlag && SY[n] < 199 - EndFlag)
                PlotPlus(SX[n], SY[n], Byte(RingParticle[n].Z >> 1), Composed);

        // The credit lines, each once its time has come.
        for (int k = 1; k <= 8; ++k)
            if (Time > LineStepTime * k) LineValue[k - 1] = TextValue;
        for (int k = 0; k < 8; ++k)
            DrawText(CreditLines[k].x, CreditLines[k].y, CreditLines[k].text, LineValue[k]);

        WaitBlanking();
        CopyScreen(Composed, Screen());
        ClearScreen(Composed, 0);
        if (Toggle % 2 == 0) ++NoiseIndex;
    } while (LastKey != EscapeKey && EndFlag < LoopEndFlag);
}

void RunFinale() {
    // The band on white, under a white DAC; black above and below it.
    ClearScreen(Screen(), 255);
    for (int i = 0; i < 256; ++i) {
        WorkPalette[3 * i] = Byte(i / 5);
        WorkPalette[3 * i + 1] = Byte(i / 6);
        WorkPalette[3 * i + 2] = Byte(i >> 2);
    }
    Word f = 1;
    FinalePalette.fill(63);
    DrawXorPattern(1);
    FillBox(0, 0, 319, BandTop - 1, 0, Screen());
    FillBox(0, BandBottom + 1, 319, 199, 0, Screen());

    // Fade in from white (64 passes, the last changes nothing).
    bool changed;
    do {
        changed = LowerQTowardWorkPalette();
        WaitRetrace();
        SetPaletteNow(FinalePalette);
    } while (changed);

    // The zoom.
    do {
        WaitRetrace();
        DrawXorPattern(f);
        ++f;
    } while (f <= PatternFrames);

    // Fade to white while it zooms on (f = 421..484).
    do {
        WaitRetrace();
        changed = WhitenWorkPalette();
        SetPaletteNow(WorkPalette);
        DrawXorPattern(f);
        ++f;
    } while (changed);

    // On an all-white screen, black bars close in from top and bottom.
    ClearScreen(Screen(), 255);
    SetColor(0, 0, 0, 0);
    for (int k = 0; k <= BarRows; ++k) {
        if (k % BarFramesEvery == 0) WaitRetrace();
        FillSpan(0, 319, Integer(k), 0, Screen());
        if (200 - k <= 199)  // row 200 lies below the screen
            FillSpan(0, 319, Integer(200 - k), 0, Screen());
    }

    // The dot in the centre fades out.
    ClearScreen(Screen(), 0);
    PutPixel(160, 99, DotColour, Screen());
    PutPixel(161, 99, DotColour, Screen());
    PutPixel(160, 100, DotColour, Screen());
    PutPixel(161, 100, DotColour, Screen());
    for (int v = 63; v >= 0; --v) {
        WaitRetrace();
        SetColor(DotColour, Byte(v), Byte(v), Byte(v));
    }

    ClearScreen(Screen(), 0);
}

}  // namespace

// ---- Helpers --------------------------------------------------------------------

void TunnelCentre(Integer ringAngle, Integer& cx, Integer& cy) {
    cx = Integer(SinTable[ringAngle] / 3 + 160);
    cy = Integer(CosTable[ringAngle] / 3 + 100);
}

// The divisions by the depth go through ByteDivisors: 512 particles a frame.
Integer ProjectX(const TunnelParticle& p, Integer cx) {
    return Integer(Divide(Integer(128 * p.X), ByteDivisors[p.Z]) + cx);
}

Integer ProjectY(const TunnelParticle& p, Integer ringAngle, Integer cy) {
    const Integer scaled = Integer(Divide(Integer(64 * p.Y), ByteDivisors[p.Z]));
    // Index up to 169 + 255 = 424, the table's extended end.
    const Integer swayed = Integer(scaled * SinTable[(ringAngle >> 1) + p.Z]);  // wraps
    return Integer(swayed / 110 + cy);
}

void AdvanceParticle(TunnelParticle& p, Integer bx, Integer by, Integer ringAngle) {
    if (p.Z > 2) {
        // Index up to 31 + 339 = 370.
        const Integer w = Integer(FloorDiv(SinTable[(p.Z >> 3) + ringAngle], 4));
        p.X = Integer(bx + w);
        p.Y = Integer(by + w);
    } else {
        p.X = 100;
        p.Y = 100;
    }
    p.Z = Byte(p.Z - 2);
    if (p.Z == 0) p.Z = 255;
}

std::string CreditsHint() {
    std::string hint = "TRY VELDRA ";
    for (char c : AccessWord) hint += pc::UpCase(c);
    return hint + "!";
}

void DrawXorPattern(Word f) {
    Pic screen = Screen();
    // Colour (floor(v f / 32) xor floor(u f / 32)) mod 256 in pixel pairs;
    // the column's term is the same on every row.
    Byte column_term[160];
    for (Integer k = 0; k < 160; ++k) {
        const LongInt u = k - 79;
        column_term[k] = Byte(FloorDiv(u * f, 32) & 255);
    }
    for (Integer r = BandTop; r <= BandBottom; ++r) {
        const LongInt v = r - 99;
        const Byte row_term = Byte(FloorDiv(v * f, 32) & 255);
        Byte* row = screen + RowOffset[r];
        for (int k = 0; k < 160; ++k) {
            const Byte c = Byte(row_term ^ column_term[k]);
            row[2 * k] = c;
            row[2 * k + 1] = c;
        }
    }
}

void RunCredits() {
    SetUp();
    RunTunnel();
    RunFinale();
    FreePicture(Composed);
    FreePicture(NoiseA);
    FreePicture(NoiseB);
}
