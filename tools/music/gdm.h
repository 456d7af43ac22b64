// A writer for GDM ("General DigiMusic") modules, restricted to the subset
// that libopenmpt and libxmp load and play alike:
//   - 8-bit unsigned mono samples, default volume always used, no sample pan;
//     a looped sample loops from loopBegin to its very end (stored end =
//     length + 1),
//   - 64-row patterns; a cell carries a note and/or up to two effects, and if
//     two, one of them is set volume (0x0C),
//   - the used channels are 0..N-1 of the pan map, every other entry 255,
//   - source-format word 3 (S3M playback rules), format version 1.0.
// WriteGdm refuses a module outside that subset, so a composer fault shows up
// at build time instead of as a song the two players disagree about.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "pc/types.h"

namespace music {

constexpr int RowsPerPattern = 64;
constexpr int MaxChannels = 32;

// Effect numbers of the GDM effect column that the composer uses.
enum : Byte {
    FxNone = 0x00,
    FxPortaUp = 0x01,
    FxPortaDown = 0x02,
    FxTonePorta = 0x03,
    FxVibrato = 0x04,       // x speed, y depth
    FxVolumeSlide = 0x0A,   // x0 up, 0y down, per tick after the first
    FxJumpToOrder = 0x0B,
    FxSetVolume = 0x0C,     // 0..64
    FxPatternBreak = 0x0D,  // row 0..9 of the next pattern
    FxExtended = 0x0E,      // sub-effect in the high nibble
    FxSetSpeed = 0x0F,      // ticks per row
    FxArpeggio = 0x10,      // x, y semitones
    FxRetrigger = 0x12,     // x volume code, y interval in ticks
    FxGlobalVolume = 0x13,  // 0..64
    FxFineVibrato = 0x14,   // x speed, y depth / 4
    FxSetBpm = 0x1F,        // 32..255
};

struct Effect {
    Byte command = FxNone;
    Byte param = 0;
};

// One channel of one row. note: (octave << 4) | (semitone + 1), 0 = none;
// sample: 1-based sample number, 0 = keep the channel's sample. A cell with
// no note, no sample and no effect is not written.
struct Cell {
    Byte note = 0;
    Byte sample = 0;
    std::array<Effect, 2> fx{};

    bool IsEmpty() const {
        return note == 0 && sample == 0 && fx[0].command == FxNone &&
               fx[1].command == FxNone;
    }
};

using Row = std::array<Cell, MaxChannels>;

struct Pattern {
    std::array<Row, RowsPerPattern> rows{};
};

struct Sample {
    std::string name;          // up to 31 characters
    std::string fileName;      // DOS 8.3 name, may be empty
    std::vector<Byte> data;    // unsigned 8-bit PCM, 0x80 = silence
    bool loop = false;
    LongWord loopBegin = 0;    // the loop runs from here to the end
    Word c4Rate = 8363;        // Hz at which note C-4 plays the data
    Byte volume = 64;          // default volume 0..64
};

struct Module {
    std::string title;         // up to 31 characters
    std::string musician;      // up to 31 characters
    std::vector<Byte> pan;     // one entry 0..15 per used channel 0..N-1
    Byte masterVolume = 64;
    Byte speed = 6;            // ticks per row
    Byte bpm = 125;            // one tick = 2.5 / bpm seconds
    Byte trackerMajor = 1;
    Byte trackerMinor = 0;
    std::vector<Byte> orders;  // pattern numbers
    std::vector<Pattern> patterns;
    std::vector<Sample> samples;
};

// The note byte of octave 0..7 and semitone 0..11 (C = 0).
constexpr Byte NoteByte(int octave, int semitone) {
    return Byte((octave << 4) | (semitone + 1));
}

// The whole file. Throws std::invalid_argument naming the first rule the
// module breaks.
std::vector<Byte> WriteGdm(const Module& module);

}  // namespace music
