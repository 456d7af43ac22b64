#include "tools/music/synth.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace music {
namespace {

using Int64 = std::int64_t;
using Wave = std::vector<LongInt>;  // Q15 audio (32768 = full scale) before normalising

constexpr int SineSize = 16384;           // table entries per circle
constexpr LongWord SineMask = SineSize - 1;
constexpr Int64 PiQ30 = 3373259426;       // pi in Q30
constexpr Int64 PiQ16 = 205887;           // pi in Q16
constexpr Int64 One16 = 65536;            // 1.0 in Q16
constexpr Int64 One30 = Int64(1) << 30;   // 1.0 in Q30

constexpr int DrumRate = 22050;
constexpr int RiserRate = 11025;

const std::array<Integer, SineSize>& SineTable() {
    static const std::array<Integer, SineSize> table = [] {
        std::array<Integer, SineSize> t{};
        // The quarter wave from the Taylor series in Q30, the rest by symmetry.
        for (int i = 0; i <= SineSize / 4; ++i) {
            const Int64 x = PiQ30 * i / (SineSize / 2);
            const Int64 x2 = (x * x) >> 30;
            Int64 term = x, sum = x;
            for (int k = 1; k <= 10; ++k) {
                term = -((term * x2) >> 30) / ((2 * k) * (2 * k + 1));
                sum += term;
            }
            const Integer v = Integer((sum * 32767 + (One30 >> 1)) >> 30);
            t[i] = v;
            t[SineSize / 2 - i] = v;
            if (i > 0) {
                t[SineSize / 2 + i] = Integer(-v);
                t[SineSize - i] = Integer(-v);
            }
        }
        return t;
    }();
    return table;
}

LongInt Sine(LongWord index) { return SineTable()[index & SineMask]; }

// White noise, uniform in -32768..32767 (xorshift32).
struct Noise {
    LongWord state;
    LongInt Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return LongInt(state >> 16) - 32768;
    }
};

// Q16 coefficient of a one-pole low-pass at `hz`: w / (1 + w), w = 2 pi f / rate.
LongInt LowpassCoef(Int64 hz, Int64 rate) {
    const Int64 w = 2 * PiQ16 * hz / rate;
    return LongInt(w * One16 / (One16 + w));
}

struct OnePole {
    Int64 y = 0;
    LongInt a = 0;  // Q16
    LongInt Step(LongInt x) {
        y += ((x - y) * a) >> 16;
        return LongInt(y);
    }
};

// e^(-t / tau) in Q30, one step per sample.
struct Decay {
    Int64 env = One30;
    Int64 tau;
    LongInt Q15() const { return LongInt(env >> 15); }
    void Step() { env -= env / tau; }
};

// ((span - u) / span)^power in Q16, 0 from `span` on: an envelope that lands
// exactly (and smoothly, for power >= 2) on its final value where a loop
// begins.
Int64 PowerFall(Int64 u, Int64 span, int power) {
    if (u >= span) return 0;
    const Int64 r = (span - u) * One16 / span;
    Int64 e = One16;
    for (int i = 0; i < power; ++i) e = (e * r) >> 16;
    return e;
}

// Phase step (full circle = 2^32) of `milliHz` at `rate`.
LongWord PhaseStep(Int64 milliHz, Int64 rate) {
    return LongWord((milliHz << 32) / (rate * 1000));
}

// A gentle saturation of Q15 audio: (3x - x^3) / 2 on [-1, 1].
LongInt SoftClip(LongInt x) {
    if (x > 32768) x = 32768;
    if (x < -32768) x = -32768;
    const Int64 x3 = Int64(x) * x / 32768 * x / 32768;
    return LongInt((3 * Int64(x) - x3) / 2);
}

// Q16 gain of harmonic h under a steep low-pass at harmonic hc (Q4):
// hc^4 / (hc^4 + h^4).
Int64 Lowpass4(int h, Int64 hcQ4) {
    const Int64 c4 = hcQ4 * hcQ4 * hcQ4 * hcQ4;
    const Int64 hq = Int64(h) * 16;
    const Int64 h4 = hq * hq * hq * hq;
    return (c4 << 16) / (c4 + h4);
}

// Linear fade to zero over the last `span` samples (no click at the end).
void FadeTail(Wave& w, size_t span) {
    const size_t n = w.size();
    for (size_t i = n - span; i < n; ++i)
        w[i] = LongInt(Int64(w[i]) * Int64(n - i) / Int64(span));
}

// Unsigned 8-bit PCM with the peak at +-127.
std::vector<Byte> ToPcm8(const Wave& w) {
    Int64 peak = 1;
    for (LongInt x : w) peak = std::max<Int64>(peak, std::abs(Int64(x)));
    std::vector<Byte> out(w.size());
    for (size_t i = 0; i < w.size(); ++i) {
        const Int64 v = Int64(w[i]) * 127;
        const Int64 q = v >= 0 ? (v + peak / 2) / peak : -((-v + peak / 2) / peak);
        out[i] = Byte(128 + q);
    }
    return out;
}

Sample OneShot(const char* name, const Wave& w, Word rate, Byte volume) {
    Sample s;
    s.name = name;
    s.data = ToPcm8(w);
    s.c4Rate = rate;
    s.volume = volume;
    return s;
}

Sample Looped(const char* name, const Wave& w, LongWord loopBegin, Word rate, Byte volume) {
    Sample s = OneShot(name, w, rate, volume);
    s.loop = true;
    s.loopBegin = loopBegin;
    return s;
}

Sample MakeKick() {
    constexpr int Length = 6615;  // 0.30 s
    Wave w(Length);
    LongWord phase = 0;
    Decay pitch{One30, 662}, amp{One30, 1900}, click{One30, 50};
    Noise noise{0x2545F491u};
    OnePole clickTone{0, LowpassCoef(3000, DrumRate)};
    for (int t = 0; t < Length; ++t) {
        const Int64 milliHz = 52000 + ((128000 * pitch.env) >> 30);
        phase += PhaseStep(milliHz, DrumRate);
        const LongInt body = Sine(phase >> 18) * amp.Q15() >> 15;
        const LongInt tick = clickTone.Step(noise.Next()) * click.Q15() >> 15;
        w[t] = SoftClip(body * 3 / 2 + tick / 3);
        pitch.Step();
        amp.Step();
        click.Step();
    }
    FadeTail(w, 800);
    return OneShot("kick", w, DrumRate, 64);
}

Sample MakeSnare() {
    constexpr int Length = 5513;  // 0.25 s
    Wave w(Length);
    LongWord p1 = 0, p2 = 0;
    Decay tone{One30, 880}, bend{One30, 300}, hiss{One30, 1650};
    Noise noise{0x9E3779B9u};
    OnePole low{0, LowpassCoef(800, DrumRate)}, top{0, LowpassCoef(9000, DrumRate)};
    for (int t = 0; t < Length; ++t) {
        p1 += PhaseStep(180000 + ((30000 * bend.env) >> 30), DrumRate);
        p2 += PhaseStep(330000, DrumRate);
        const LongInt n = noise.Next();
        const LongInt band = top.Step(n - low.Step(n));
        const LongInt body = (Sine(p1 >> 18) * 6 / 10 + Sine(p2 >> 18) * 3 / 10) * tone.Q15() >> 15;
        const LongInt rattle = LongInt(Int64(band) * hiss.Q15() >> 15);
        w[t] = SoftClip(body + rattle * 11 / 10);
        tone.Step();
        bend.Step();
        hiss.Step();
    }
    FadeTail(w, 600);
    return OneShot("snare", w, DrumRate, 64);
}

// Six detuned square oscillators (a metallic cluster) plus noise, twice
// high-passed at `cutoff`, under an exponential decay of `tau` samples.
Wave Metal(int length, Int64 tau, Int64 cutoff, Int64 pitchPercent, int noisePercent,
           LongWord seed) {
    const Int64 baseMilliHz[6] = {205300, 304400, 369600, 522700, 540000, 800000};
    LongWord phase[6] = {}, step[6];
    for (int i = 0; i < 6; ++i) step[i] = PhaseStep(baseMilliHz[i] * pitchPercent / 100, DrumRate);
    Noise noise{seed};
    OnePole hp1{0, LowpassCoef(cutoff, DrumRate)}, hp2{0, LowpassCoef(cutoff, DrumRate)};
    Decay env{One30, tau};
    Wave w(length);
    for (int t = 0; t < length; ++t) {
        LongInt metal = 0;
        for (int i = 0; i < 6; ++i) {
            phase[i] += step[i];
            metal += (phase[i] < 0x80000000u ? 5461 : -5461);
        }
        LongInt x = (metal * (100 - noisePercent) + noise.Next() * noisePercent) / 100;
        x -= hp1.Step(x);
        x -= hp2.Step(x);
        const LongInt attack = t < 8 ? (t + 1) * 4096 : 32768;
        w[t] = LongInt((Int64(x) * env.Q15() >> 15) * attack >> 15);
        env.Step();
    }
    return w;
}

Sample MakeClosedHat() {
    Wave w = Metal(1544, 310, 7000, 100, 50, 0x1B873593u);
    FadeTail(w, 200);
    return OneShot("closed hat", w, DrumRate, 64);
}

Sample MakeOpenHat() {
    Wave w = Metal(9923, 2650, 7000, 100, 50, 0x85EBCA6Bu);
    FadeTail(w, 2500);
    return OneShot("open hat", w, DrumRate, 64);
}

// The crash has a channel of its own, so it rings for its whole 2.2 s.
Sample MakeCrash() {
    Wave w = Metal(48510, 17600, 4500, 145, 70, 0xC2B2AE35u);
    FadeTail(w, 12000);
    return OneShot("crash", w, DrumRate, 64);
}

// Bass: 128-sample cycles (C4 rate 33452, so C-4 is 261.3 Hz). A saw/square
// blend with a little sub sine; a steep low-pass falls from harmonic 24.5 to
// 6 over the 48 attack cycles, then the last cycle loops.
Sample MakeBass() {
    constexpr int N = 128, AttackCycles = 48, Harmonics = 48;
    constexpr int U = N * AttackCycles;
    Wave w(U + N);
    for (int u = 0; u < U + N; ++u) {
        const Int64 e = PowerFall(u, U, 3);
        const Int64 hcQ4 = 96 + ((296 * e) >> 16);
        const Int64 ampQ16 = 51118 + ((14418 * e) >> 16);
        const LongWord j = LongWord(u % N);
        Int64 acc = 0;
        for (int h = 1; h <= Harmonics; ++h) {
            Int64 base = ((h & 1) ? One16 : 36045) / h;
            if (h == 1) base += 9830;
            const Int64 a = (base * Lowpass4(h, hcQ4)) >> 16;
            acc += a * Sine(j * LongWord(h) * (SineSize / N));
        }
        w[u] = LongInt(((acc >> 16) * ampQ16) >> 16);
    }
    return Looped("bass", w, U, 33452, 64);
}

// Lead: 32-sample cycles at C4 rate 8363. A band-limited pulse whose width
// swings 18..46 % once over the 128-cycle loop, with a little saw mixed in.
Sample MakeLead() {
    constexpr int N = 32, Cycles = 128, Harmonics = 15;
    Wave w(N * Cycles);
    for (int u = 0; u < N * Cycles; ++u) {
        const Int64 widthQ14 = 5243 + ((2294 * Sine(LongWord(u) * (SineSize / (N * Cycles)))) >> 15);
        const LongWord j = LongWord(u % N);
        Int64 acc = 0;
        for (int h = 1; h <= Harmonics; ++h) {
            const Int64 pulse = Sine(LongWord(h * widthQ14 / 2)) * 2 / h;   // Q16 / h
            const Int64 saw = 14418 / h;
            const Int64 roll = 81 * One16 / (81 + h * h);
            const Int64 a = ((pulse + saw) * roll) >> 16;
            acc += a * Sine(j * LongWord(h) * (SineSize / N));
        }
        w[u] = LongInt(acc >> 16);
    }
    return Looped("lead", w, 0, 8363, 64);
}

// Saw lead: 32-sample cycles at C4 rate 8363, two band-limited saws 128 and
// 129 cycles to the 4096-sample loop (13.5 cents apart, a slow chorus), so
// it is brighter and wider than the pulse.
Sample MakeSawLead() {
    constexpr int N = 32, Cycles = 128, Harmonics = 15;
    constexpr int L = N * Cycles;
    Wave w(L);
    for (int u = 0; u < L; ++u) {
        Int64 acc = 0;
        for (int h = 1; h <= Harmonics; ++h) {
            const Int64 roll = 144 * One16 / (144 + h * h);
            const Int64 a = (One16 / h * roll) >> 16;
            for (LongWord cycles : {LongWord(Cycles), LongWord(Cycles + 1)})
                acc += a * Sine(LongWord(u) * cycles * LongWord(h) * (SineSize / L) + LongWord(h) * 1031u);
        }
        w[u] = LongInt(acc >> 17);
    }
    return Looped("saw lead", w, 0, 8363, 64);
}

// Square lead: a hollow band-limited square (odd harmonics, softened so it
// does not ring), entered through four cycles an octave up: a chip-like blip
// for staccato riffs.
Sample MakeSquareLead() {
    constexpr int N = 32, BlipCycles = 4, Harmonics = 15;
    constexpr int U = N * BlipCycles;
    Wave w(U + N);
    for (int u = 0; u < U + N; ++u) {
        const bool blip = u < U;
        const LongWord j = LongWord(u % N);
        Int64 acc = 0;
        for (int h = 1; h <= Harmonics; h += 2) {
            const int k = blip ? 2 * h : h;  // harmonic of the 32-sample cycle
            if (k > Harmonics) break;
            const Int64 soft = 100 * One16 / (100 + h * h * 3);
            acc += ((One16 / h * soft) >> 16) * Sine(j * LongWord(k) * (SineSize / N));
        }
        w[u] = LongInt((acc >> 16) * (blip ? 3 : 4) / 4);
    }
    return Looped("square lead", w, U, 8363, 64);
}

// Flute: a round tone (fundamental, a little second and third harmonic)
// whose first 48 cycles carry a breath of band-passed noise and a soft
// rise; the last cycle loops.
Sample MakeFlute() {
    constexpr int N = 32, AttackCycles = 48;
    constexpr int U = N * AttackCycles;
    Wave w(U + N);
    Noise noise{0x3C6EF372u};
    OnePole low{0, LowpassCoef(900, 8363)}, high{0, LowpassCoef(3000, 8363)};
    for (int u = 0; u < U + N; ++u) {
        const LongWord j = LongWord(u % N);
        const LongInt tone = LongInt((Int64(Sine(j * (SineSize / N))) * 26 +
                                      Int64(Sine(j * 2 * (SineSize / N) + 1200)) * 6 +
                                      Int64(Sine(j * 3 * (SineSize / N) + 3100)) * 3) / 32);
        const Int64 breath = PowerFall(u, U, 2);                // 1 -> 0 over the attack
        const Int64 rise = One16 - ((breath * breath) >> 16) * 3 / 4;  // 0.25 -> 1
        const LongInt n = noise.Next();
        const LongInt band = high.Step(n) - low.Step(n);
        const Int64 x = (Int64(tone) * rise >> 16) + ((Int64(band) * breath >> 16) * 2 / 5);
        w[u] = LongInt(x);
    }
    return Looped("flute", w, U, 8363, 64);
}

// Pad: a whole chord in one 16384-sample loop at C4 rate 16726, so a chord
// whose root is C-4 sits at 261.3 Hz. Every voice is a pair of soft saws one
// cycle per loop apart (a slow chorus); each harmonic has its own fixed phase
// so the chord has no sharp peaks. A 2048-sample swell leads into the loop.
Sample MakePad(const char* name, int third, LongWord seed) {
    constexpr int L = 16384, A = 2048, RootCycles = 256, TopHarmonicCycles = 5000;
    // Q16 multiples of 2^(s/12) for s = 0..11.
    constexpr Int64 Semitone[12] = {65536, 69433, 73562, 77936, 82570, 87480,
                                    92682, 98193, 104032, 110218, 116772, 123715};
    struct Voice { int semitones; Int64 weightQ16; };
    const Voice voices[6] = {{-12, 29491}, {0, 65536}, {7, 49152},
                             {12, 39322}, {12 + third, 36045}, {19, 22938}};
    struct Partial { LongWord cyclesTimesH; LongWord offset; Int64 amp; };
    std::vector<Partial> partials;
    Noise rng{seed};
    for (const Voice& v : voices) {
        const int octave = (v.semitones + 12) / 12 - 1;
        const int s = (v.semitones + 12) % 12;
        const Int64 scaled = RootCycles * Semitone[s];
        const Int64 c = octave >= 0 ? ((scaled << octave) + (One16 >> 1)) >> 16
                                    : (scaled + One16) >> 17;
        for (Int64 cycles : {c, c + 1}) {
            for (Int64 h = 1; cycles * h <= TopHarmonicCycles; ++h) {
                const Int64 roll = 36 * One16 / (36 + h * h);
                const Int64 amp = (((v.weightQ16 / 2) * roll) >> 16) / h;
                partials.push_back({LongWord(cycles * h), LongWord(rng.Next()) & SineMask, amp});
            }
        }
    }
    Wave w(A + L);
    for (int u = 0; u < A + L; ++u) {
        Int64 acc = 0;
        for (const Partial& p : partials) acc += p.amp * Sine(p.cyclesTimesH * LongWord(u) + p.offset);
        Int64 env = One16;
        if (u < A) {
            const Int64 r = Int64(u) * One16 / A;
            env = (r * r) >> 16;
        }
        w[u] = LongInt(((acc >> 16) * env) >> 16);
    }
    return Looped(name, w, A, 16726, 64);
}

// Pluck: 32-sample cycles at C4 rate 8363; a square/saw blend whose
// brightness and level fall over 64 cycles to a quiet looped cycle.
Sample MakePluck() {
    constexpr int N = 32, AttackCycles = 64, Harmonics = 15;
    constexpr int U = N * AttackCycles;
    Wave w(U + N);
    for (int u = 0; u < U + N; ++u) {
        const Int64 e = PowerFall(u, U, 4);
        const Int64 hcQ4 = 40 + ((224 * e) >> 16);
        const Int64 ampQ16 = 14418 + ((51118 * e) >> 16);
        const LongWord j = LongWord(u % N);
        Int64 acc = 0;
        for (int h = 1; h <= Harmonics; ++h) {
            const Int64 base = ((h & 1) ? One16 : 29491) / h;
            const Int64 a = (base * Lowpass4(h, hcQ4)) >> 16;
            acc += a * Sine(j * LongWord(h) * (SineSize / N));
        }
        w[u] = LongInt(((acc >> 16) * ampQ16) >> 16);
    }
    return Looped("pluck", w, U, 8363, 64);
}

// Bell: two-operator FM (modulator at three times the carrier) whose index
// and level fall over 320 cycles into a soft looped cycle.
Sample MakeBell() {
    constexpr int N = 32, AttackCycles = 320;
    constexpr int U = N * AttackCycles;
    constexpr Int64 RadiansToIndex = 2608;  // 16384 / (2 pi)
    Wave w(U + N);
    for (int u = 0; u < U + N; ++u) {
        const Int64 e = PowerFall(u, U, 3);
        const Int64 indexQ16 = 16384 + ((170394 * e) >> 16);   // 0.25 .. 2.85 rad
        const Int64 ampQ16 = 7864 + ((57672 * e) >> 16);       // 0.12 .. 1
        const LongWord j = LongWord(u % N);
        const Int64 mod = Sine(j * 3 * (SineSize / N));
        const Int64 offset = (indexQ16 * mod * RadiansToIndex) >> 31;
        const LongInt carrier = Sine(LongWord(Int64(j * (SineSize / N)) + offset));
        const LongInt shimmer = LongInt((Sine(j * 2 * (SineSize / N)) * e) >> 18);
        w[u] = LongInt(((carrier + shimmer) * ampQ16) >> 16);
    }
    return Looped("bell", w, U, 8363, 64);
}

// Riser: noise through two low-passes whose cutoff climbs 200 -> 6000 Hz
// while the level swells, 1.8 s at 11025 Hz.
Sample MakeRiser() {
    constexpr int Length = 19845;
    Wave w(Length);
    Noise noise{0x68E31DA4u};
    OnePole lp1, lp2, rumble{0, LowpassCoef(150, RiserRate)};
    for (int u = 0; u < Length; ++u) {
        const Int64 p = Int64(u) * One16 / Length;
        const Int64 p2 = (p * p) >> 16;
        const LongInt a = LowpassCoef(200 + ((5800 * p2) >> 16), RiserRate);
        lp1.a = a;
        lp2.a = a;
        LongInt x = lp2.Step(lp1.Step(noise.Next()));
        x -= rumble.Step(x);
        w[u] = LongInt((Int64(x) * p2) >> 16);
    }
    FadeTail(w, 300);
    return OneShot("riser", w, RiserRate, 64);
}

}  // namespace

int SineQ15(LongWord index) { return Sine(index); }

std::vector<Sample> MakeInstruments() {
    std::vector<Sample> s;
    s.push_back(MakeKick());
    s.push_back(MakeSnare());
    s.push_back(MakeClosedHat());
    s.push_back(MakeOpenHat());
    s.push_back(MakeCrash());
    s.push_back(MakeBass());
    s.push_back(MakeLead());
    s.push_back(MakePad("pad minor", 3, 0x27D4EB2Fu));
    s.push_back(MakePad("pad major", 4, 0x165667B1u));
    s.push_back(MakePluck());
    s.push_back(MakeBell());
    s.push_back(MakeRiser());
    s.push_back(MakeSawLead());
    s.push_back(MakeSquareLead());
    s.push_back(MakeFlute());
    return s;
}

}  // namespace music
