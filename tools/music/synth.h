// The song's instruments, synthesized from code in integer arithmetic so that
// every build on every machine makes the same bytes.
//
// Tonal samples are whole cycles of a periodic wave whose loop runs to the
// end of the sample; their cycle length and C4 rate put note C-4 at 261.3 Hz
// (C4 rate / cycle length), so note names mean concert pitch. Drums and
// noises are one-shots at 22050 Hz (the riser at 11025 Hz).
#pragma once

#include <vector>

#include "tools/music/gdm.h"

namespace music {

// 1-based sample numbers, in file order.
enum Instrument : Byte {
    InKick = 1,      // sine sweep 180 -> 52 Hz; pitched up it is the tom
    InSnare,         // tone body plus band-passed noise
    InClosedHat,     // metallic squares plus noise, high-passed, 70 ms
    InOpenHat,       // the same, 450 ms
    InCrash,         // 2.2 s noise cymbal
    InBass,          // saw/square blend, filter pluck decaying into the loop
    InLead,          // band-limited pulse, 128-cycle pulse-width loop
    InPadMinor,      // detuned minor chord (root, fifth, octave, tenth, twelfth)
    InPadMajor,      // the same, major
    InPluck,         // bright decaying square for arpeggios
    InBell,          // FM bell, decaying into a quiet loop
    InRiser,         // noise swell with a rising filter, 1.8 s
    InSawLead,       // two detuned band-limited saws
    InSquareLead,    // hollow square behind an octave-up blip
    InFlute,         // round tone with a breathy attack
    InstrumentCount = InFlute
};

std::vector<Sample> MakeInstruments();

// 32767 * sin(2 pi * index / 16384), index taken modulo 16384. Exposed for
// the tests of its accuracy.
int SineQ15(LongWord index);

}  // namespace music
