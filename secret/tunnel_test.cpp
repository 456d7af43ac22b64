// The tunnel on the headless machine, its ticks entered the way the timer
// enters them: the worked values of the set-up, the first tick and the first
// phase change, and a whole cycle of 21 phases against a reference written
// here in plain int arithmetic with explicit 16-bit wraps (outline, fan-out,
// projection, ageing, the picture in video memory, the DAC).
#include "secret/tunnel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "gfx/display.h"
#include "gfx/draw.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "secret/timer.h"
#include "tests/harness.h"

namespace {

constexpr int FirstChangeTick = 170;
constexpr int PhaseTicks = 112;
constexpr int CycleTicks = 21 * PhaseTicks;

// ---- Driver ---------------------------------------------------------------

// Sets the tunnel up and runs `ticks` ticks, calling `after_tick` after the
// set-up (tick 0) and after every tick.
void RunTicks(int ticks, const std::function<void(int)>& after_tick) {
    const auto result = harness::Run([&] {
        SetUpTables();
        SetGraphicsMode();
        SetUpTunnel();
        ChainStep = 0;  // every tick acknowledged to the interrupt controller
        ChainAccumulator = 0;
        if (after_tick) after_tick(0);
        for (int k = 1; k <= ticks; ++k) {
            pc::CallInterruptHandler(TunnelTick);
            if (after_tick) after_tick(k);
        }
    });
    EXPECT_EQ(result.exit_code, 0);
}

Byte ScreenAt(int x, int y) { return pc::VideoMemory()[y * 320 + x]; }

const TunnelPoint& Record(int r) { return Tunnel[r - 1]; }
const ShapePoint& Projected(int r) { return TunnelProjection[r - 1]; }

// ---- Reference --------------------------------------------------------------

int W(long v) { return int(std::int16_t(std::uint16_t(v & 0xFFFF))); }
int S(int i) { return int(std::lround(100.0 * std::sin(i / 18.0))); }
int C(int i) { return int(std::lround(100.0 * std::cos(i / 18.0))); }
// (a * b) div d with the product kept to 16 bits.
int M(int a, int b, int d) { return W(W(long(a) * b) / d); }

struct P {
    int x, y;
};

// The phase and Sweep of tick k (k >= 1).
int PhaseOf(int k) { return k < FirstChangeTick ? -1 : (k - FirstChangeTick) / PhaseTicks % 21; }
int TickInPhase(int k) { return (k - FirstChangeTick) % PhaseTicks; }
int SweepOf(int k) { return k < FirstChangeTick ? 2 * k : 117 + 2 * TickInPhase(k); }

// Outline point n (1..32) in phase `phase`; prev is the point of the last tick.
P Morph(int phase, int n, int t, int HX, int HY, int dn, P prev) {
    const int hx = HX - 160, hy = HY - 100;
    P p = prev;
    switch (phase) {
        case 0: p = {M(hx, C(t), 100), M(hy, S(t), 100)}; break;
        case 1: p = {M(HX - 10, C(t), 100), M(hy, S(t), 100)}; break;
        case 2: p = {M(hx, C(t), 100), M(hy + t, S(t), 100)}; break;
        case 3: p = {M(hx, C(t), 100), M(hy + S(dn), S(t), 100)}; break;
        case 4: p.y = M(hy, S(t), 100); break;
        case 5: p = {hx, hy}; break;
        case 6: p = {S(t + n) / 2 + hx, hy}; break;
        case 7: p = {M(HY - 160, S(t), 100), HX - 100}; break;
        case 8: p = {S(t + n) / 2 + hx, C(t + n) + hy}; break;
        case 9: p = {S(t + n) / 2 + hx, hy + C(t)}; break;
        case 10: p = {S(t + n) / 2 + hx, M(hy, C(t), 100)}; break;
        case 11: p = {S(t + n) / 2 + hx, M(hy, C(t / 2 + n), 100)}; break;
        case 12: p = {M(hx, S(n), 2), M(hy, C(t / 2 + n), 100)}; break;
        case 13: p = {M(hx, S(n), 100), M(hy, C(t / 2 + n), 100)}; break;
        case 14: p = {M(hx, S(n), 100) + C(t), M(hy, C(t / 2 + n), 100)}; break;
        case 15: p = {M(hx, S(n), 100) + C(t), M(hy, C(t / 2 + n), 100) + S(t)}; break;
        case 16: p = {M(hx, S(n), 100) + C(t), M(hy, C(t / 2 + n), 100) + C(t)}; break;
        case 17: p = {M(M(hx, S(n), 100), C(t), 60) + S(n), M(M(hy, C(n), 100), S(t), 50)}; break;
        case 18: p = {M(hx, S(n), 100) + C(t), M(hy, C(t / 2 + n), 100) + C(t + 20)}; break;
        case 19: p = {M(M(M(hx, S(n), 100), C(n), 100), S(t), 100) + C(n), M(hy, C(t / 2 + n), 100)}; break;
        case 20: p = {hx, M(hy, C(t / 2), 100)}; break;
        default: break;
    }
    return {W(p.x), W(p.y)};
}

// The palette in force in a phase: that of the last phase up to it with a program.
int ProgramInForce(int phase) {
    static const int programs[21] = {1, 2, 3, 0, 0, 0, 0, 1, 0, 0, 0, 0, 4, 5, 0, 0, 0, 0, 0, 0, 0};
    int program = 1;
    for (int p = 0; p <= phase; ++p)
        if (programs[p]) program = programs[p];
    return program;
}

void ProgramColour(int program, int i, int rgb[3]) {
    const int q = 63 - i / 4;
    const int table[5][3] = {{q, q, 63 - i / 6}, {q, q, 0}, {3, q, 0}, {q, 0, 0}, {13, 63 - i / 32, i / 6}};
    for (int c = 0; c < 3; ++c) rgb[c] = table[program - 1][c];
}

int FlashOf(int k) {
    if (k < FirstChangeTick) return 0;
    const int j = TickInPhase(k);
    return j <= 20 ? 60 - 3 * j : 0;
}

// ---- Tests ----------------------------------------------------------------------

TEST(Tunnel, SetUpPlotsTheHomeOutlineAndLaysTheRecordsOut) {
    std::vector<Byte> screen;
    Byte dac[256][3];
    RunTicks(0, [&](int) {
        screen.assign(pc::VideoMemory(), pc::VideoMemory() + 64000);
        pc::ReadDac(dac);
    });
    // The letter V: (104, 54)..(164, 114) and (228, 54)..(168, 114), in colour 1.
    int lit = 0;
    for (Byte b : screen) lit += b != 0;
    EXPECT_EQ(lit, 32);
    for (int n = 1; n <= 16; ++n) {
        EXPECT_EQ(screen[(50 + 4 * n) * 320 + 100 + 4 * n], 1);
        EXPECT_EQ(screen[(4 * (n + 16) - 14) * 320 + 296 - 4 * (n + 16)], 1);
    }
    EXPECT_EQ(HomeShape[0].x, 104);
    EXPECT_EQ(HomeShape[31].x, 168);
    EXPECT_EQ(HomeShape[31].y, 114);
    // Depths 1, 17, ..., 241 by groups of 32, twice; the last 8 records at 241.
    const struct {
        int r, x, y, depth;
    } records[] = {{1, -56, -46, 1},   {32, 8, 14, 1},     {33, -56, -46, 17}, {481, -56, -46, 241},
                   {512, 8, 14, 241}, {513, -56, -46, 1},  {993, -56, -46, 241}, {1000, -28, -18, 241}};
    for (const auto& c : records) {
        SCOPED_TRACE(c.r);
        EXPECT_EQ(Record(c.r).x, c.x);
        EXPECT_EQ(Record(c.r).y, c.y);
        EXPECT_EQ(Record(c.r).depth, c.depth);
    }
    // Palette program 1: white to dark blue.
    EXPECT_EQ(dac[1][0], 63);
    EXPECT_EQ(dac[1][2], 63);
    EXPECT_EQ(dac[255][0], 0);
    EXPECT_EQ(dac[255][2], 21);
    EXPECT_EQ(Sweep, 0);
    EXPECT_EQ(MorphPhase, -1);
    EXPECT_EQ(FlashLevel, 0);
    EXPECT_EQ(FlashCount, 0);
}

TEST(Tunnel, FirstTickDrawsRecord481FourTimesAndSendsRecord1Away) {
    RunTicks(1, nullptr);
    EXPECT_EQ(Projected(481).x, 131);
    EXPECT_EQ(Projected(481).y, 88);
    EXPECT_EQ(Record(481).depth, 240);
    for (auto [x, y] : {std::pair{131, 88}, {189, 88}, {189, 112}, {131, 112}})
        EXPECT_EQ(ScreenAt(x, y), 240);
    EXPECT_EQ(Projected(1).x, -7008);
    EXPECT_EQ(Projected(1).y, -2844);
    EXPECT_EQ(Record(1).depth, 255);
    // The home outline is gone: no record has colour 1 after the first ageing.
    int ones = 0;
    for (int i = 0; i < 64000; ++i) ones += pc::VideoMemory()[i] == 1;
    EXPECT_EQ(ones, 0);
    EXPECT_EQ(Sweep, 2);
    EXPECT_EQ(MorphPhase, -1);
}

TEST(Tunnel, Tick170StartsPhase0WithTheFlashAndProgram1) {
    Byte dac[256][3];
    RunTicks(FirstChangeTick, [&](int k) {
        if (k == FirstChangeTick - 1) {
            EXPECT_EQ(MorphPhase, -1);
            EXPECT_EQ(Sweep, 338);
            // Make the re-sent program visible.
            SetColor(200, 1, 2, 3);
        }
    });
    pc::ReadDac(dac);
    EXPECT_EQ(MorphPhase, 0);
    EXPECT_EQ(Sweep, 117);
    EXPECT_EQ(SinTable[117], 22);
    EXPECT_EQ(CosTable[117], 98);
    // (-56 * 98) div 100 and (-46 * 22) div 100, toward zero.
    EXPECT_EQ(MorphShape[0].x, -54);
    EXPECT_EQ(MorphShape[0].y, -10);
    for (int r = 1; r <= TunnelRecords; r += OutlinePoints) {
        EXPECT_EQ(Record(r).x, -214) << r;
        EXPECT_EQ(Record(r).y, -110) << r;
    }
    EXPECT_EQ(FlashLevel, 60);
    EXPECT_EQ(FlashCount, 1);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(dac[0][c], 60);
    EXPECT_EQ(dac[200][0], 63 - 50);
    EXPECT_EQ(dac[200][2], 63 - 33);
}

// (Phase 3's last tick has t = 339 and CosTable[339] = 100, so the X it
// leaves is hx itself; what phase 4 must not do is go on moving it.)
TEST(Tunnel, Phase4KeepsTheXOfPhase3) {
    std::vector<ShapePoint> last_of_phase3;
    const int first_of_phase4 = FirstChangeTick + 4 * PhaseTicks;
    RunTicks(first_of_phase4, [&](int k) {
        if (k == first_of_phase4 - 1) last_of_phase3.assign(MorphShape, MorphShape + OutlinePoints);
    });
    ASSERT_EQ(MorphPhase, 4);
    for (int n = 0; n < OutlinePoints; ++n) EXPECT_EQ(MorphShape[n].x, last_of_phase3[n].x) << n;
    EXPECT_EQ(CosTable[339], 100);
}

TEST(Tunnel, Phase12WrapsTheProjectionAndStillDrawsWhatLands) {
    const int tick = FirstChangeTick + 12 * PhaseTicks + 40;
    std::vector<Byte> depth_before(TunnelRecords);
    RunTicks(tick, [&](int k) {
        if (k == tick - 1)
            for (int r = 0; r < TunnelRecords; ++r) depth_before[r] = Tunnel[r].depth;
    });
    ASSERT_EQ(MorphPhase, 12);
    int wrapped = 0, drawn = 0;
    for (int r = 0; r < TunnelRecords; ++r) {
        const long x128 = long(Tunnel[r].x) * 128;
        if (x128 != W(x128)) ++wrapped;
        const int d = depth_before[r];
        EXPECT_EQ(TunnelProjection[r].x, W(W(x128) / d + 160)) << r;
        const int x = TunnelProjection[r].x, y = TunnelProjection[r].y;
        if (x >= 1 && x <= 319 && y >= 2 && y <= 198) {
            ++drawn;
            EXPECT_NE(ScreenAt(x, y), 0) << r;
        }
    }
    EXPECT_GT(wrapped, TunnelRecords / 2);
    EXPECT_GT(drawn, 100);
}

// A whole cycle and the first change after it, every tick: state, picture and DAC.
TEST(Tunnel, AWholeCycleMatchesTheReference) {
    const int ticks = FirstChangeTick + CycleTicks;  // ends on the return to phase 0
    std::vector<P> outline(OutlinePoints);
    std::vector<int> depth(TunnelRecords);
    std::vector<Byte> expected(64000);
    int bad_ticks = 0;
    RunTicks(ticks, [&](int k) {
        if (k == 0) {
            for (int n = 0; n < OutlinePoints; ++n) outline[n] = {MorphShape[n].x, MorphShape[n].y};
            for (int r = 0; r < TunnelRecords; ++r) depth[r] = Tunnel[r].depth;
            return;
        }
        const int phase = PhaseOf(k), t = SweepOf(k);
        bool ok = MorphPhase == phase && Sweep == t && FlashLevel == FlashOf(k);
        // The outline, from the last tick's outline and the depths at the tick's start.
        if (phase >= 0)
            for (int n = 1; n <= OutlinePoints; ++n)
                outline[n - 1] = Morph(phase, n, t, HomeShape[n - 1].x, HomeShape[n - 1].y, depth[n - 1],
                                       outline[n - 1]);
        for (int n = 0; n < OutlinePoints; ++n)
            ok = ok && MorphShape[n].x == outline[n].x && MorphShape[n].y == outline[n].y;
        // Fan-out, projection, ageing, then the four mirrored passes.
        std::fill(expected.begin(), expected.end(), 0);
        std::vector<P> proj(TunnelRecords);
        for (int r = 0; r < TunnelRecords; ++r) {
            const P o = outline[r % OutlinePoints];
            const int x = W(o.x - 160), y = W(o.y - 100);
            ok = ok && Tunnel[r].x == x && Tunnel[r].y == y;
            proj[r] = {W(W(long(x) * 128) / depth[r] + 160), W(W(long(y) * 64) / depth[r] + 100)};
            depth[r] = depth[r] == 1 ? 255 : depth[r] - 1;
            ok = ok && Tunnel[r].depth == depth[r] && TunnelProjection[r].x == proj[r].x &&
                 TunnelProjection[r].y == proj[r].y;
        }
        for (int pass = 0; pass < 4; ++pass)
            for (int r = 0; r < TunnelRecords; ++r) {
                const int x = W(pass == 1 || pass == 2 ? 320 - proj[r].x : proj[r].x);
                const int y = W(pass >= 2 ? 200 - proj[r].y : proj[r].y);
                if (std::uint16_t(x) >= 1 && std::uint16_t(x) <= 319 && std::uint16_t(y) >= 2 &&
                    std::uint16_t(y) <= 198)
                    expected[std::size_t(y) * 320 + std::size_t(x)] = Byte(depth[r]);
            }
        ok = ok && std::memcmp(expected.data(), pc::VideoMemory(), 64000) == 0;
        // The DAC: the palette program in force and the flash grey.
        Byte dac[256][3];
        pc::ReadDac(dac);
        const int program = phase < 0 ? 1 : ProgramInForce(phase);
        for (int i = 1; i < 256; ++i) {
            int rgb[3];
            ProgramColour(program, i, rgb);
            for (int c = 0; c < 3; ++c) ok = ok && dac[i][c] == rgb[c];
        }
        for (int c = 0; c < 3; ++c) ok = ok && dac[0][c] == FlashOf(k);
        if (!ok && ++bad_ticks <= 5) ADD_FAILURE() << "tick " << k << " (phase " << phase << ") differs";
    });
    EXPECT_EQ(bad_ticks, 0);
    EXPECT_EQ(MorphPhase, 0);  // 20 -> 0
}

TEST(Tunnel, TheEdgesOfTheScreenNeverReceiveAPoint) {
    int hits = 0;
    RunTicks(FirstChangeTick + CycleTicks, [&](int k) {
        if (k == 0) return;
        for (int x = 0; x < 320; ++x)
            for (int y : {0, 1, 199}) hits += ScreenAt(x, y) != 0;
        for (int y = 0; y < 200; ++y) hits += ScreenAt(0, y) != 0;
    });
    EXPECT_EQ(hits, 0);
}

}  // namespace
