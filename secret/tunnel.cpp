#include "secret/tunnel.h"

#include <cstring>

#include "gfx/display.h"
#include "gfx/draw.h"
#include "pc/pc.h"
#include "secret/timer.h"

ShapePoint HomeShape[OutlinePoints];
ShapePoint MorphShape[OutlinePoints];
TunnelPoint Tunnel[TunnelRecords];
ShapePoint TunnelProjection[TunnelRecords];
Integer Sweep;
ShortInt MorphPhase;
Integer FlashLevel;
Integer FlashCount;

namespace {

constexpr Integer CentreX = 160;
constexpr Integer CentreY = 100;
constexpr Integer SweepStep = 2;
constexpr Integer SweepLast = 339;     // above it the phase changes
constexpr Integer SweepRestart = 117;  // Sweep on the tick of a change
constexpr Integer FlashStart = 63;
constexpr Integer FlashDecay = 3;
constexpr int DepthStep = 16;          // between two groups of 32 records
constexpr Byte OutlineColour = 1;
// Projection scales: X by 128 (a 7-bit shift that drops the high bits), Y by 64.
constexpr Integer ScaleX = 128;
constexpr Integer ScaleY = 64;
// Plotted only inside these bounds, compared as unsigned 16-bit values.
constexpr Word PlotLeft = 1, PlotRight = 319, PlotTop = 2, PlotBottom = 198;
constexpr std::size_t ClearBytes = 16383 * 4;  // 32-bit stores from offset 0

constexpr Word SequencerPort = 0x3C4;
constexpr Word AllPlanesMapMask = 0x0F02;  // index 2 (map mask) = 0x0F

// Palette program per phase (0 = the palette stays).
constexpr int PhasePrograms[MorphPhaseCount] = {1, 2, 3, 0, 0, 0, 0, 1, 0, 0, 0,
                                                0, 4, 5, 0, 0, 0, 0, 0, 0, 0};

// (a * b) div d: the product wraps to 16 bits before the division.
Integer MulDiv(Integer a, Integer b, Integer d) { return Integer(Integer(a * b) / d); }

Integer Add(Integer a, Integer b) { return Integer(a + b); }

// Point n (1..32) of this tick's outline by the formula of MorphPhase; t is
// Sweep. Every table index stays within 0..371.
void MorphPoint(int n, Integer t) {
    ShapePoint& p = MorphShape[n - 1];
    const Integer home_x = HomeShape[n - 1].x;
    const Integer home_y = HomeShape[n - 1].y;
    const Integer rel_x = Integer(home_x - CentreX);
    const Integer rel_y = Integer(home_y - CentreY);
    const Integer* sine = SinTable;
    const Integer* cosine = CosTable;
    // Shared shapes of several phases.
    const Integer drift_x = Add(Integer(sine[t + n] / 2), rel_x);
    const Integer wave_y = MulDiv(rel_y, cosine[t / 2 + n], 100);
    const Integer scaled_x = Add(MulDiv(rel_x, sine[n], 100), cosine[t]);
    switch (MorphPhase) {
        case 0: p.x = MulDiv(rel_x, cosine[t], 100); p.y = MulDiv(rel_y, sine[t], 100); break;
        case 1: p.x = MulDiv(Integer(home_x - 10), cosine[t], 100); p.y = MulDiv(rel_y, sine[t], 100); break;
        case 2: p.x = MulDiv(rel_x, cosine[t], 100); p.y = MulDiv(Add(rel_y, t), sine[t], 100); break;
        case 3: {
            const Byte depth = Tunnel[n - 1].depth;
            p.x = MulDiv(rel_x, cosine[t], 100);
            p.y = MulDiv(Add(rel_y, sine[depth]), sine[t], 100);
            break;
        }
        case 4: p.y = MulDiv(rel_y, sine[t], 100); break;  // X as phase 3 left it
        case 5: p.x = rel_x; p.y = rel_y; break;
        case 6: p.x = drift_x; p.y = rel_y; break;
        case 7: p.x = MulDiv(Integer(home_y - 160), sine[t], 100); p.y = Integer(home_x - 100); break;  // a quarter turn
        case 8: p.x = drift_x; p.y = Add(cosine[t + n], rel_y); break;
        case 9: p.x = drift_x; p.y = Add(rel_y, cosine[t]); break;
        case 10: p.x = drift_x; p.y = MulDiv(rel_y, cosine[t], 100); break;
        case 11: p.x = drift_x; p.y = wave_y; break;
        // X reaches about 3400 here; the projection's 16-bit product scatters it.
        case 12: p.x = MulDiv(rel_x, sine[n], 2); p.y = wave_y; break;
        case 13: p.x = MulDiv(rel_x, sine[n], 100); p.y = wave_y; break;
        case 14: p.x = scaled_x; p.y = wave_y; break;
        case 15: p.x = scaled_x; p.y = Add(wave_y, sine[t]); break;
        case 16: p.x = scaled_x; p.y = Add(wave_y, cosine[t]); break;
        case 17:
            p.x = Add(MulDiv(MulDiv(rel_x, sine[n], 100), cosine[t], 60), sine[n]);
            p.y = MulDiv(MulDiv(rel_y, cosine[n], 100), sine[t], 50);
            break;
        case 18: p.x = scaled_x; p.y = Add(wave_y, cosine[t + 20]); break;
        case 19:
            p.x = Add(MulDiv(MulDiv(MulDiv(rel_x, sine[n], 100), cosine[n], 100), sine[t], 100), cosine[n]);
            p.y = wave_y;
            break;
        case 20: p.x = rel_x; p.y = MulDiv(rel_y, cosine[t / 2], 100); break;
        default: break;  // the opening: the home outline stays
    }
}

// The colours of palette program `program` (1..5) for DAC entry i (1..255).
void PaletteProgramColour(int program, Byte i, Byte& r, Byte& g, Byte& b) {
    const Byte quarter = Byte(63 - i / 4);
    switch (program) {
        case 1: r = quarter; g = quarter; b = Byte(63 - i / 6); break;  // white to dark blue
        case 2: r = quarter; g = quarter; b = 0; break;                 // yellow to black
        case 3: r = 3; g = quarter; b = 0; break;                       // green to near black
        case 4: r = quarter; g = 0; b = 0; break;                       // red to black
        default: r = 13; g = Byte(63 - i / 32); b = Byte(i / 6); break; // 5: bright green to aqua
    }
}

// The program a phase sends while its flash runs, 0 for none.
int PhasePaletteProgram(int phase) {
    return phase >= 0 && phase < MorphPhaseCount ? PhasePrograms[phase] : 0;
}

void SendPaletteProgram(int program) {
    for (int i = 1; i <= 255; ++i) {
        Byte r, g, b;
        PaletteProgramColour(program, Byte(i), r, g, b);
        SetColor(Byte(i), r, g, b);
    }
}

void Plot(Byte* screen, Integer x, Integer y, Byte colour) {
    const Word ux = Word(x), uy = Word(y);  // negative values fail the bounds
    if (ux >= PlotLeft && ux <= PlotRight && uy >= PlotTop && uy <= PlotBottom)
        screen[RowOffset[uy] + ux] = colour;
}

}  // namespace

void SetUpTunnel() {
    // The home outline, a letter V: (104, 54)..(164, 114) and (228, 54)..(168, 114).
    for (int n = 1; n <= OutlinePoints; ++n)
        MorphShape[n - 1] = n <= 16 ? ShapePoint{Integer(100 + 4 * n), Integer(50 + 4 * n)}
                                    : ShapePoint{Integer(296 - 4 * n), Integer(4 * n - 14)};
    // Shown until the first tick clears the screen.
    for (const ShapePoint& p : MorphShape) PutPixel(p.x, p.y, OutlineColour, Screen());
    std::memcpy(HomeShape, MorphShape, sizeof HomeShape);
    SendPaletteProgram(1);
    // Groups of 32 records at depths 1, 17, ..., 241, twice; the last group
    // holds only points 1..8.
    for (int r = 0; r < TunnelRecords; ++r) {
        const ShapePoint& p = MorphShape[r % OutlinePoints];
        const int group = r / OutlinePoints;
        Tunnel[r] = {Integer(p.x - CentreX), Integer(p.y - CentreY), Byte(DepthStep * group + 1)};
    }
    Sweep = 0;
    MorphPhase = -1;
    FlashCount = 0;
    FlashLevel = 0;
}

void TunnelTick() {
    // Sweep and phase.
    Sweep = Integer(Sweep + SweepStep);
    if (Sweep > SweepLast) {
        Sweep = SweepRestart;
        MorphPhase = ShortInt(MorphPhase + 1);
        if (MorphPhase > MorphPhaseCount - 1) MorphPhase = 0;
        FlashCount = Integer(FlashCount + 1);
        FlashLevel = FlashStart;
    }

    // Flash decay.
    if (FlashCount > 0) FlashLevel = Integer(FlashLevel - FlashDecay);
    if (FlashLevel < 0) {
        FlashLevel = 0;
        FlashCount = 0;
    }

    // Palette program, re-sent on every tick of the flash.
    if (FlashCount > 0 && PhasePaletteProgram(MorphPhase) != 0)
        SendPaletteProgram(PhasePaletteProgram(MorphPhase));

    // Outline.
    if (MorphPhase >= 0)
        for (int n = 1; n <= OutlinePoints; ++n) MorphPoint(n, Sweep);

    // Fan-out, centre-relative even where the formula already was.
    for (int r = 0; r < TunnelRecords; ++r) {
        const ShapePoint& p = MorphShape[r % OutlinePoints];
        Tunnel[r].x = Integer(p.x - CentreX);
        Tunnel[r].y = Integer(p.y - CentreY);
    }

    // Projection and ageing; Depth is 1..255 here, never 0.
    for (int r = 0; r < TunnelRecords; ++r) {
        TunnelPoint& point = Tunnel[r];
        const Integer d = point.depth;
        TunnelProjection[r].x = Integer(Integer(point.x * ScaleX) / d + CentreX);
        TunnelProjection[r].y = Integer(Integer(point.y * ScaleY) / d + CentreY);
        point.depth = point.depth == 1 ? Byte(255) : Byte(point.depth - 1);
    }

    // Background flash.
    SetColor(0, Byte(FlashLevel), Byte(FlashLevel), Byte(FlashLevel));

    // Beam wait, all four planes, clear.
    WaitBlanking();  // a short wait, not a retrace wait
    pc::OutPortWord(SequencerPort, AllPlanesMapMask);
    Byte* const screen = Screen();
    std::memset(screen, 0, ClearBytes);

    // Four mirrored passes; later writes overwrite earlier ones.
    for (int r = 0; r < TunnelRecords; ++r)
        Plot(screen, TunnelProjection[r].x, TunnelProjection[r].y, Tunnel[r].depth);
    for (int r = 0; r < TunnelRecords; ++r)
        Plot(screen, Integer(320 - TunnelProjection[r].x), TunnelProjection[r].y, Tunnel[r].depth);
    for (int r = 0; r < TunnelRecords; ++r)
        Plot(screen, Integer(320 - TunnelProjection[r].x), Integer(200 - TunnelProjection[r].y),
             Tunnel[r].depth);
    for (int r = 0; r < TunnelRecords; ++r)
        Plot(screen, TunnelProjection[r].x, Integer(200 - TunnelProjection[r].y), Tunnel[r].depth);

    AcknowledgeTick();
}
