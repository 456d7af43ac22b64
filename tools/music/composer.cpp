#include "tools/music/composer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "tools/music/synth.h"

namespace music {
namespace {

// The song, A minor, 16 rows to the bar, written to the demo's own
// timeline: it ends as the demo stops the music (about 103 s; it loops
// after that only in the hidden part).
//   starfield        0.0 s  4 bars at 113 BPM over Am Em F Dm: a pad swells,
//                           bells twinkle, bass, hats and kick gather
//   whiteout         8.5 s  1 bar on E at 126: riser, snare roll, pickup
//                           over a held bass (the drums hold back)
//   wave band       10.4 s  8 bars: the main theme on the pulse lead with
//                           the whole band; its last bar breaks down
//   3D object       25.6 s  6 bars at 127: a higher variation on the saw
//                           lead; the band stops at its last half bar
//   gradient        36.9 s  8 bars at 124: half-time, the flute, arpeggios
//                           in front crossing the stereo field; its last
//                           bar drops to a riser as the picture whitens
//   rotozoomer      52.3 s  8 bars at speed 5: four on the floor, a riff on
//                           the square lead; it stops dead as the picture
//                           fades to black
//   ripple          64.9 s  half a bar at 122: a swell out of the black
//                           screen, and a breath before the flash
//   ripple flash    65.9 s  3 bars at 116: the white flash hits, then the
//                           breakdown: pads, falling bells, the flute
//   ripple waves    72.1 s  4.5 bars at 121: the second flash hits; the
//                           groove gathers, the last bar a roll and a riser
//   credits         81.0 s  4 bars at 120 over F G Em Am: the theme's own
//                           variation on the saw lead, half-time; a riser
//                           and toms as the picture whitens
//   credits finale  89.0 s  4.5 bars at 138 over Dm G C F E: the climax on
//                           the white, the saw lead with the pulse below
//   switch-off      96.9 s  the white hits on A minor; the band powers down
//                           with the picture, a bell for the last dot
//   closing picture 98.0 s  the cadence F G E at 115, stopping for a breath
//   closing flash  101.2 s  A minor hits with the white, at 97
//   last chord     102.1 s  A major hits with the last white and fades out
//                           with the picture before the music stops
// Every cut the parts make is marked: a riser or a break before it, a
// fuller band after it; every white flash of the pictures falls on a hit
// after a breath of silence. The lead's echo is a channel three rows
// behind at half its level, on the other side.

// ---------------------------------------------------------------------------
// The plan: one section per part of the demo (and per white flash). Rows
// are sixteenth notes (16 to the bar); a section's row count and tempo put
// its first row near the moment its part begins, and the last bar of the
// section before takes up what rounding the tempo left (FitTempo).

struct SectionPlan {
    const char* name;
    double target;   // seconds after the music starts (frame - music start frame) / 70.0863
    int rows;
    Byte speed;      // ticks per row
    Byte bpm;        // one tick = 2.5 / bpm s
};

enum SectionIndex {
    SStarfield, SWhiteout, SWaveBand, SObject, SGradient, SRotozoom, SRipple, SRippleFlash,
    SRippleWaves, SCredits, SFinale, SSwitchOff, SClosing, SClosingFlash, SLastChord, SectionCount
};

constexpr SectionPlan Plan[SectionCount] = {
    {"starfield", 0.0, 64, 6, 113},
    {"whiteout", 8.5, 16, 6, 126},
    {"wave band", 10.4, 128, 6, 127},
    {"3D object", 25.568, 96, 6, 127},          // frame 1926 of the run, 134 the music start
    {"gradient", 36.883, 128, 6, 124},          // frame 2719
    {"rotozoomer", 52.320, 128, 5, 127},        // frame 3801, the fade-in
    {"ripple", 64.908, 8, 6, 122},              // frame 4683
    {"ripple flash", 65.890, 48, 6, 116},       // frame 4752, the white flash
    {"ripple waves", 72.111, 72, 6, 121},       // frame 5188, the flash before the waves change
    {"credits", 81.042, 64, 6, 120},            // frame 5814
    {"credits finale", 89.033, 72, 6, 138},     // frame 6374, the whitening white
    {"switch-off", 96.881, 8, 6, 103},          // frame 6924, the pattern white
    {"closing picture", 98.037, 24, 6, 115},    // frame 7005
    {"closing flash", 101.175, 6, 6, 97},       // frame 7225, the lower half white
    {"last chord", 102.103, 24, 3, 125},        // frame 7290, the whole picture white
};

// The music stops with the closing picture, 103.0 s after it started
// (frame 7353): by then the last chord has faded out.
constexpr int BarRows = 16;
constexpr int EchoDelayRows = 3;           // a dotted eighth
constexpr int EchoPercent = 50;

// The global volume (64 = full) that puts the whole song near -17 LUFS on
// the GUS and leaves the cards that mix without volume ramps (their
// transients peak higher) a little headroom.
constexpr Byte SongVolume = 58;

// Stereo placement, 0 left .. 15 right: kick, snare and bass in the centre,
// the hats and the crash a little apart, every melodic line answered from
// the other side (lead and its echo, arpeggio and counter, the two pads).
constexpr Byte ChannelPan[ChannelCount] = {8, 8, 11, 4, 8, 4, 12, 2, 13, 2, 13, 9};

// The mix: every volume a line asks for on a channel is scaled by this, in
// percent (and capped at 64). Set by listening through the level statistics
// of each channel alone (gen_music --preview) and the measures of the
// demo's own render (scripts/measure-music.sh).
constexpr int MixPercent[ChannelCount] = {92, 118, 140, 140, 56, 118, 110, 150, 150, 125, 125, 100};

// ---------------------------------------------------------------------------
// The timeline: every row of the song for every channel, plus the
// song-wide commands (speed, BPM, global volume, break, jump) that are put
// into free effect slots at the end.

struct Line {
    std::array<Cell, ChannelCount> cells{};
    std::vector<Effect> control;
};

std::vector<Line> Timeline;
int SectionStart[SectionCount + 1];
std::vector<Sample> Instruments;

int RowOf(int section, int bar, int row = 0) { return SectionStart[section] + bar * BarRows + row; }

// Ticks per row where `row` plays.
int SpeedAt(int row) {
    int i = 0;
    while (i + 1 < SectionCount && SectionStart[i + 1] <= row) ++i;
    return Plan[i].speed;
}

Cell& At(int ch, int row) { return Timeline.at(size_t(row)).cells[size_t(ch)]; }

bool IsVolume(const Effect& e) { return e.command == FxSetVolume; }

// Adds an effect to a cell: at most one effect besides set volume.
void AddFx(Cell& c, Byte command, Byte param) {
    const Effect e{command, param};
    for (Effect& f : c.fx) {
        if (f.command == FxNone) continue;
        if (IsVolume(f) && IsVolume(e)) { f = e; return; }
        if (!IsVolume(f) && !IsVolume(e))
            throw std::logic_error("composer: two commands in one cell");
    }
    for (Effect& f : c.fx)
        if (f.command == FxNone) { f = e; return; }
    throw std::logic_error("composer: cell full");
}

void Fx(int ch, int row, Byte command, Byte param) { AddFx(At(ch, row), command, param); }

bool HasCommand(const Cell& c) {
    for (const Effect& f : c.fx)
        if (f.command != FxNone && !IsVolume(f)) return true;
    return false;
}

Byte Mixed(int ch, int volume) { return Byte(std::min(64, volume * MixPercent[ch] / 100)); }

// Note numbers: 12 * octave + semitone, C-4 = 48 (261.3 Hz with our samples).
void Note(int ch, int row, int note, Byte sample, int volume = -1) {
    if (note < 0 || note > 95) throw std::logic_error("composer: note out of range");
    Cell& c = At(ch, row);
    c.note = NoteByte(note / 12, note % 12);
    c.sample = sample;
    if (volume >= 0) AddFx(c, FxSetVolume, Mixed(ch, volume));
}

void Volume(int ch, int row, int volume) { Fx(ch, row, FxSetVolume, Mixed(ch, volume)); }

int ParseNote(const std::string& name) {
    static const int Letter[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        throw std::logic_error("composer: bad note " + name);
    int semitone = Letter[name[0] - 'A'];
    size_t i = 1;
    if (name[i] == '#') { ++semitone; ++i; }
    else if (name[i] == 'b') { --semitone; ++i; }
    const int octave = std::stoi(name.substr(i));
    return octave * 12 + semitone;
}

// ---------------------------------------------------------------------------
// Harmony.

struct Chord {
    int root;      // pitch class, C = 0
    bool minor;
    bool operator==(const Chord& o) const { return root == o.root && minor == o.minor; }
};

std::vector<Chord> Chords(const char* text) {
    std::vector<Chord> out;
    std::istringstream in(text);
    std::string name;
    while (in >> name) {
        const int pc = ParseNote(name.substr(0, name[1] == '#' || name[1] == 'b' ? 2 : 1) + "0") % 12;
        out.push_back({(pc + 12) % 12, name.back() == 'm'});
    }
    return out;
}

// Chord tone k: root, third, fifth, octave, tenth, twelfth, two octaves, ...
int ChordTone(const Chord& c, int base, int k) {
    static const int Minor[8] = {0, 3, 7, 12, 15, 19, 24, 27};
    static const int Major[8] = {0, 4, 7, 12, 16, 19, 24, 28};
    return base + (c.minor ? Minor[k] : Major[k]);
}

int PadRoot(const Chord& c) { return c.root >= 5 ? 36 + c.root : 48 + c.root; }   // F-3 .. E-4
int BassRoot(const Chord& c) { return c.root >= 4 ? 12 + c.root : 24 + c.root; }  // E-1 .. D#2
int ArpRoot(const Chord& c) { return 48 + c.root; }                               // C-4 .. B-4
Byte ArpeggioParam(const Chord& c) { return c.minor ? 0x37 : 0x47; }

// The chords of a section but its last, whose bar plays a pattern of its
// own (a stop, a fill).
std::vector<Chord> AllButLast(const std::vector<Chord>& chords) { return {chords.begin(), chords.end() - 1}; }

// ---------------------------------------------------------------------------
// Writers for each kind of line. Patterns are strings with one character
// per row; '.' holds whatever sounds, '-' silences the channel.

// Drums: kick 'K' / soft 'k'; snare 'S', ghost 's', roll 'R' / 'r' (two hits
// a row), toms 'T' 'M' 'L'; hats closed 'h', accent 'H', soft 'x', open 'o';
// crash 'c' (on its own channel, so the hats go on under it). `level`
// scales every hit, in percent.
void Drums(int row, const char* kick, const char* snare, const char* hats, int level = 100) {
    auto v = [&](int volume) { return volume * level / 100; };
    for (int i = 0; kick[i]; ++i) {
        if (kick[i] == 'K') Note(ChKick, row + i, 48, InKick, v(64));
        if (kick[i] == 'k') Note(ChKick, row + i, 48, InKick, v(40));
    }
    for (int i = 0; snare[i]; ++i) {
        const int r = row + i;
        switch (snare[i]) {
        case 'S': Note(ChSnare, r, 48, InSnare, v(54)); break;
        case 's': Note(ChSnare, r, 48, InSnare, v(22)); break;
        case 'R': Note(ChSnare, r, 48, InSnare, v(50)); Fx(ChSnare, r, FxRetrigger, 0x03); break;
        case 'r': Note(ChSnare, r, 48, InSnare, v(30)); Fx(ChSnare, r, FxRetrigger, 0x03); break;
        case 'T': Note(ChSnare, r, 67, InKick, v(52)); break;
        case 'M': Note(ChSnare, r, 62, InKick, v(54)); break;
        case 'L': Note(ChSnare, r, 57, InKick, v(56)); break;
        default: break;
        }
    }
    for (int i = 0; hats[i]; ++i) {
        const int r = row + i;
        switch (hats[i]) {
        case 'h': Note(ChHats, r, 48, InClosedHat, v(34)); break;
        case 'H': Note(ChHats, r, 48, InClosedHat, v(48)); break;
        case 'x': Note(ChHats, r, 48, InClosedHat, v(20)); break;
        case 'o': Note(ChHats, r, 48, InOpenHat, v(30)); break;
        case 'c': Note(ChCrash, r, 48, InCrash, v(60)); break;
        default: break;
        }
    }
}

// The snare building up over a bar: hits at the marked rows, louder and
// louder from `from` to `to`; the last `rolls` hits are doubled.
void SnareBuild(int row, const char* pattern, int from, int to, int rolls) {
    std::vector<int> hits;
    for (int i = 0; pattern[i]; ++i)
        if (pattern[i] != '.') hits.push_back(i);
    for (size_t k = 0; k < hits.size(); ++k) {
        const int r = row + hits[k];
        const int volume = from + (to - from) * int(k) / int(hits.size() > 1 ? hits.size() - 1 : 1);
        Note(ChSnare, r, 48, InSnare, volume);
        if (int(hits.size() - k) <= rolls) Fx(ChSnare, r, FxRetrigger, 0x03);
    }
}

// The noise riser on the effects channel, starting at `row`. `note` sets
// its length: the sample lasts 1.8 s at C-4 (48), half that an octave up,
// so the note is chosen for the riser to end on the cut.
void Riser(int row, int note, int volume) { Note(ChFx, row, note, InRiser, volume); }

// Bass over one chord: 'R' root, 'r' soft root, 'O' octave, 'F' fifth,
// 'f' fifth below.
void Bass(int row, const Chord& c, const char* pattern, int volume) {
    const int root = BassRoot(c);
    for (int i = 0; pattern[i]; ++i) {
        const int r = row + i;
        switch (pattern[i]) {
        case 'R': Note(ChBass, r, root, InBass, volume); break;
        case 'r': Note(ChBass, r, root, InBass, volume * 2 / 3); break;
        case 'O': Note(ChBass, r, root + 12, InBass, volume * 7 / 8); break;
        case 'F': Note(ChBass, r, root + 7, InBass, volume * 7 / 8); break;
        case 'f': Note(ChBass, r, root - 5, InBass, volume); break;
        case '-': Volume(ChBass, r, 0); break;
        default: break;
        }
    }
}

// One bass pattern per bar over a chord sequence.
void BassLine(int row, const std::vector<Chord>& chords, const char* pattern, int volume) {
    for (size_t b = 0; b < chords.size(); ++b) Bass(row + int(b) * BarRows, chords[b], pattern, volume);
}

// Pads. Two channels take turns: a new chord starts on the channel that is
// free, and the chord that sounded fades out under its swell, so the level
// holds through every change (a pad retriggered on its own channel would
// fall silent for the swell).
struct PadVoice {
    int channel = ChPadB;
    int level = 0;          // the volume written, 0 = silent
    Chord chord{-1, false};
};
PadVoice SoundingPad;
constexpr int PadFadeRows = 8;

// Fades channel `ch` out from `level` over `rows` rows from `row` with a
// volume slide that takes all of them, then silences what is left; a note
// written there already ends the fade.
void FadeOut(int ch, int row, int level, int rows) {
    const int ticks = rows * (SpeedAt(row) - 1);
    const int step = std::clamp(level / ticks, 1, 15);
    for (int i = 0; i <= rows && row + i < int(Timeline.size()); ++i) {
        Cell& c = At(ch, row + i);
        if (c.note) return;
        if (i == rows) AddFx(c, FxSetVolume, 0);
        else AddFx(c, FxVolumeSlide, Byte(step));
    }
}

// The pad channel a chord plays on; a chord already sounding goes on.
int PadChord(int row, const Chord& c, int volume) {
    if (SoundingPad.level > 0 && SoundingPad.chord == c) return SoundingPad.channel;
    const int ch = SoundingPad.channel == ChPadA ? ChPadB : ChPadA;
    Note(ch, row, PadRoot(c), c.minor ? InPadMinor : InPadMajor, volume);
    if (SoundingPad.level > 0) FadeOut(SoundingPad.channel, row, SoundingPad.level, PadFadeRows);
    SoundingPad = {ch, Mixed(ch, volume), c};
    return ch;
}

// A chord that swells from `volume`: a volume slide up on every `every`th
// of its first `rows` rows.
void PadSwell(int row, const Chord& c, int volume, int rows, int every) {
    const int ch = PadChord(row, c, volume);
    for (int i = every; i < rows; i += every) {
        Fx(ch, row + i, FxVolumeSlide, 0x10);
        SoundingPad.level = std::min(64, SoundingPad.level + SpeedAt(row) - 1);
    }
}

// Fades the sounding pad out over `rows` rows from `row`: the band's stop.
void PadStop(int row, int rows) {
    FadeOut(SoundingPad.channel, row, SoundingPad.level, rows);
    SoundingPad.level = 0;
}

// One chord per `span` rows.
void Pads(int row, const std::vector<Chord>& chords, int volume, int span = BarRows) {
    for (size_t b = 0; b < chords.size(); ++b) PadChord(row + int(b) * span, chords[b], volume);
}

// Arpeggios over one chord: digits are chord tones above `base` (0 root,
// 1 third, 2 fifth, 3 octave, ...); 'A' is the whole chord by the arpeggio
// effect, held on the following '.' rows. With `pingPong` every other note
// plays on the counter channel, on the other side of the stereo field.
void Arp(int row, const Chord& c, const char* pattern, Byte sample, int volume, int base,
         bool pingPong = false) {
    bool chord = false;
    int ch = ChArp, notes = 0;
    for (int i = 0; pattern[i]; ++i) {
        const int r = row + i;
        const char p = pattern[i];
        const bool note = (p >= '0' && p <= '7') || p == 'A';
        if (note) ch = pingPong && notes++ % 2 ? ChCounter : ChArp;
        if (p >= '0' && p <= '7') {
            Note(ch, r, ChordTone(c, base, p - '0'), sample, volume);
            chord = false;
        } else if (p == 'A') {
            Note(ch, r, base, sample, volume);
            Fx(ch, r, FxArpeggio, ArpeggioParam(c));
            chord = true;
        } else if (p == '-') {
            Volume(ch, r, 0);
            chord = false;
        } else if (p == '.' && chord) {
            Fx(ch, r, FxArpeggio, ArpeggioParam(c));
        }
    }
}

void ArpLine(int row, const std::vector<Chord>& chords, const char* pattern, Byte sample,
             int volume, int octaveShift = 0, bool pingPong = false) {
    for (size_t b = 0; b < chords.size(); ++b)
        Arp(row + int(b) * BarRows, chords[b], pattern, sample, volume,
            ArpRoot(chords[b]) + 12 * octaveShift, pingPong);
}

// A melodic voice: the sample, its level and its ornaments.
struct Voice {
    Byte sample;
    int volume;
    int vibratoSpeed;   // 1..15: 64 / speed ticks per vibrato cycle
    int vibratoCents;   // swing each way on held notes, 0 = none
    int vibratoDelay;   // rows before the vibrato starts
    Byte slide;         // tone-portamento speed of '>' notes
    Byte cutTick;       // 0 = legato, else cut each note at this tick
};

// Amiga period of a note on a sample of C4 rate 8363 (every melodic
// sample but the bass and the pads): 3546895 / playback rate. Vibrato
// depths are in period units, so a high note needs a smaller depth than a
// low one for the same swing.
int PeriodOf(int note) {
    constexpr std::int64_t Semitone[12] = {65536, 69433, 73562, 77936, 82570, 87480,
                                           92682, 98193, 104032, 110218, 116772, 123715};
    const int n = note - 48 + 48 * 12;  // kept positive for the division
    std::int64_t rateQ16 = 8363 * Semitone[n % 12];
    const int octave = n / 12 - 48;
    rateQ16 = octave >= 0 ? rateQ16 << octave : rateQ16 >> -octave;
    return int((std::int64_t(3546895) << 16) / rateQ16);
}

// The fine-vibrato parameter that swings `v.vibratoCents` each way: fine
// vibrato moves the period by about depth / 2 units, and one cent is
// period / 1731 units.
Byte FineVibrato(int note, const Voice& v) {
    if (v.vibratoCents == 0) return 0;
    const int depth = std::clamp((2 * PeriodOf(note) * v.vibratoCents + 865) / 1731, 1, 15);
    return Byte(v.vibratoSpeed << 4 | depth);
}

// A melody: "E5:6 A5:2 -:2 >G5:4 E5:8~ ...": note and rows; '-' a rest;
// '>' slides from the previous note; '~' fades the note out over its rows
// (the end of a phrase before a cut); '|' is a bar line for the reader.
int Melody(int ch, int row, const char* text, const Voice& v) {
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        if (token == "|") continue;
        const size_t colon = token.find(':');
        if (colon == std::string::npos) throw std::logic_error("composer: bad token " + token);
        const int rows = std::stoi(token.substr(colon + 1));
        std::string name = token.substr(0, colon);
        if (name == "-") {
            Volume(ch, row, 0);
            row += rows;
            continue;
        }
        const bool slide = name[0] == '>';
        if (slide) name = name.substr(1);
        const bool fade = token.back() == '~';
        Note(ch, row, ParseNote(name), v.sample, v.volume);
        if (fade) {
            FadeOut(ch, row + 1, Mixed(ch, v.volume), rows - 1);
        } else if (slide) {
            for (int i = 0; i < rows; ++i) Fx(ch, row + i, FxTonePorta, v.slide);
        } else if (v.cutTick) {
            Fx(ch, row, FxExtended, Byte(0xC0 | v.cutTick));
        } else {
            const Byte vibrato = FineVibrato(ParseNote(name), v);
            if (vibrato)
                for (int i = v.vibratoDelay; i < rows; ++i) Fx(ch, row + i, FxFineVibrato, vibrato);
        }
        row += rows;
    }
    return row;
}

// The echo: channel `to` repeats channel `from` EchoDelayRows later at
// `percent` of its level over rows [begin, end), copying only sources from
// `begin` on; rows already written on `to` keep their own content.
void Echo(int from, int to, int begin, int end, int percent) {
    // The source channel's volume after each row (notes take their sample's
    // default unless the cell sets one).
    std::vector<int> level(Timeline.size(), 0);
    int current = 0;
    for (size_t r = 0; r < Timeline.size(); ++r) {
        const Cell& c = Timeline[r].cells[size_t(from)];
        if (c.sample) current = Instruments[c.sample - 1].volume;
        for (const Effect& f : c.fx)
            if (IsVolume(f)) current = f.param;
        level[r] = current;
    }
    for (int r = begin; r < end; ++r) {
        const int src = r - EchoDelayRows;
        Cell& dst = At(to, r);
        if (!dst.IsEmpty()) continue;
        if (src < begin) continue;
        const Cell& s = At(from, src);
        if (s.IsEmpty()) continue;
        dst.note = s.note;
        dst.sample = s.sample;
        bool volumeSet = false;
        for (const Effect& f : s.fx) {
            if (f.command == FxNone) continue;
            if (IsVolume(f)) {
                AddFx(dst, FxSetVolume, Byte(f.param * percent / 100));
                volumeSet = true;
            } else {
                AddFx(dst, f.command, f.param);
            }
        }
        if (s.sample && !volumeSet) AddFx(dst, FxSetVolume, Byte(level[size_t(src)] * percent / 100));
    }
}

// Silences every channel but the crash (which rings as long as it will)
// and `keep` from `row` on: the breath before a hit.
void Breath(int row, std::initializer_list<int> keep = {}) {
    for (int ch = 0; ch < ChannelCount; ++ch) {
        if (ch == ChCrash || std::find(keep.begin(), keep.end(), ch) != keep.end()) continue;
        Cell& c = At(ch, row);
        if (c.note) throw std::logic_error("composer: a note in a breath at row " + std::to_string(row));
        AddFx(c, FxSetVolume, 0);
        if (ch == SoundingPad.channel) SoundingPad.level = 0;
    }
}

void Control(int row, Byte command, Byte param) {
    Timeline.at(size_t(row)).control.push_back({command, param});
}

// ---------------------------------------------------------------------------
// The sections.

const Voice Lead{InLead, 40, 6, 32, 2, 0x02, 0};             // the theme's voice
const Voice SawLead{InSawLead, 44, 6, 24, 3, 0x03, 0};       // bright, for the climaxes
const Voice Flute{InFlute, 34, 5, 36, 3, 0x02, 0};           // soft, for the calm parts
const Voice SquareRiff{InSquareLead, 36, 6, 0, 2, 0x04, 3};  // staccato
const Voice Harmony{InLead, 24, 6, 32, 2, 0x03, 0};          // the pulse under the saw

// The main theme, eight bars over Am F C G Am F G E.
#define THEME_OPENING                                 \
    "E5:6 A5:2 G5:2 E5:4 D5:2 | C5:8 D5:2 E5:2 F5:2 E5:2 | " \
    "G5:6 E5:2 C5:4 E5:2 G5:2 | B5:4 A5:2 G5:2 "
const char* const ThemeFirstHalf = THEME_OPENING "D5:8";
#undef THEME_OPENING
const char* const ThemeSecondHalf =
    "E5:6 A5:2 G5:2 E5:4 D5:2 | C5:6 A4:2 C5:2 F5:4 E5:2 | "
    "D5:6 B4:2 G4:2 B4:2 D5:2 F5:2 | E5:10~ D5:2 C5:2 B4:2";

// Stars: a pad swells out of silence, bells twinkle and echo across the
// stereo field, then bass, hats and a soft kick gather.
void ComposeStarfield() {
    const int s = SectionStart[SStarfield];
    const auto chords = Chords("Am Em F Dm");
    // Coming round from the end of the song (only the hidden part plays it
    // on), everything has stopped; the drums and lines stay silent.
    for (int ch : {ChKick, ChSnare, ChHats, ChCrash, ChBass, ChLead, ChFx}) Volume(ch, s, 0);
    SoundingPad = {};
    PadSwell(s, chords[0], 12, 8, 1);
    Pads(s + BarRows, {chords.begin() + 1, chords.end()}, 36);
    const char* const twinkle[4] = {"........5.....3.", "3.....5...4.....",
                                    "5..3..4..2..3..5", "3.4.5.4.3.4.5.6."};
    for (int b = 0; b < 4; ++b) Arp(RowOf(SStarfield, b), chords[b], twinkle[b], InBell, 30, ArpRoot(chords[b]));
    Riser(RowOf(SStarfield, 2), 41, 34);  // F-3: 2.4 s of rising wind as the stars speed up
    Bass(RowOf(SStarfield, 2), chords[2], "R...............", 40);
    Bass(RowOf(SStarfield, 3), chords[3], "R.r.R.r.R.r.R.O.", 44);
    Drums(RowOf(SStarfield, 2), "", "", "x.x.x.x.x.x.x.x.");
    Drums(RowOf(SStarfield, 3), "k...k...k...k...", "............s.s.", "hxhxhxhxhxhxhxhx", 90);
}

// The whiteout: a one-bar build on E. The drums hold back to a few kicks
// and a snare that grows into a roll; a riser ends on the cut; the lead
// plays its pickup into the theme.
void ComposeWhiteout() {
    const int s = SectionStart[SWhiteout];
    const auto chords = Chords("E");
    Riser(s, 47, 40);  // B-3: 1.9 s, the bar
    SnareBuild(s, "S...S...S.S.SSSS", 8, 30, 2);
    Drums(s, "k.......k.......", "", "x.x.x.x.xxxxhhhh");
    Bass(s, chords[0], "R...............", 40);
    PadSwell(s, chords[0], 14, BarRows, 2);
    Arp(s, chords[0], "0123123423453456", InPluck, 20, ArpRoot(chords[0]), true);
    Melody(ChLead, s, "-:8 B4:4 D5:2 D#5:2", Lead);
}

// The wave band: the main theme with the whole band. Its last bar breaks
// down to a held bass, the open hat and a snare build under a riser.
void ComposeWaveBand() {
    const int s = SectionStart[SWaveBand];
    const auto chords = Chords("Am F C G Am F G E");
    for (int b = 0; b < 7; ++b) {
        const int r = RowOf(SWaveBand, b);
        const char* hats = b == 0 || b == 4 ? "c.h.h.h.h.h.h.o." : "h.h.h.h.h.h.h.o.";
        if (b == 3) Drums(r, "K.......K.K...K.", "....S.......S..s", hats);
        else Drums(r, "K.......K.K.....", "....S.......S...", hats);
    }
    const int last = RowOf(SWaveBand, 7);
    Drums(last, "K...............", "", "h.h.h.h.o.......");
    SnareBuild(last + 8, "s.s.s.SS", 10, 30, 2);
    Riser(last, 47, 38);
    BassLine(s, AllButLast(chords), "R.O.R.O.R.O.R.O.", 54);
    Bass(last, chords[7], "R.......-.......", 46);
    Pads(s, AllButLast(chords), 36);
    PadChord(last, chords[7], 24);
    ArpLine(s, AllButLast(chords), "A.-.A.-.A.-.A.A-", InPluck, 28, 0, true);
    Arp(last, chords[7], "A.-.A.-.", InPluck, 24, ArpRoot(chords[7]), true);
    Melody(ChLead, s, ThemeFirstHalf, Lead);
    Melody(ChLead, RowOf(SWaveBand, 4), ThemeSecondHalf, Lead);
}

// The 3D object: a higher variation on the saw lead with slides over a
// syncopated groove, louder than the theme. At the half of its last bar the
// band stops dead: a riser and the lead's last note lead into the gradient.
void ComposeObject() {
    const int s = SectionStart[SObject];
    const auto chords = Chords("F G Em Am F G");
    for (int b = 0; b < 5; ++b) {
        const int r = RowOf(SObject, b);
        const char* hats = b == 0 ? "cxhxhxhxhxhxhxhx" : "Hxhxhxhxhxhxhxho";
        Drums(r, "K.....K.K.....K.", "....S..s....S...", hats, 106);
    }
    const int last = RowOf(SObject, 5);
    Drums(last, "K.......", "....S...", "hxhxhxhx", 85);
    Riser(last + 8, 59, 40);  // B-4: 0.95 s, half a bar
    BassLine(s, AllButLast(chords), "R..O..R.R..O..RO", 54);
    Bass(last, chords[5], "R..O..R.-.......", 54);
    Pads(s, chords, 34);
    ArpLine(s, AllButLast(chords), "0123212301232123", InPluck, 22, 0, true);
    Arp(last, chords[5], "01232123-.......", InPluck, 22, ArpRoot(chords[5]), true);
    for (int ch : {ChKick, ChSnare, ChHats, ChArp, ChCounter}) Volume(ch, last + 8, 0);
    PadStop(last + 8, 8);
    Melody(ChLead, s,
           "A5:4 >C6:4 A5:2 G5:2 F5:4 | G5:4 >B5:4 G5:2 F5:2 D5:4 | "
           "E5:6 G5:2 B5:4 A5:2 G5:2 | A5:10 G5:2 E5:4 | "
           "F5:4 A5:4 C6:4 A5:4",
           SawLead);
    Voice stepBack = SawLead;  // under the stop the lead steps back too
    stepBack.volume = 30;
    Melody(ChLead, last, "B5:6 A5:2 D6:8~", stepBack);
}

// The gradient: half-time drums, the arpeggio in front crossing from side
// to side, a slower second theme on the flute. As the picture whitens, in
// the second half of the last bar, the band drops out under the riser and
// a soft snare build, so the rotozoomer's entry lands.
void ComposeGradient() {
    const int s = SectionStart[SGradient];
    const auto chords = Chords("C G Am F C G F E");
    for (int b = 0; b < 8; ++b) {
        const int r = RowOf(SGradient, b);
        const char* hats = b == 0 || b == 4 ? "c.h.h.h.h.h.h.h." : "h.h.h.h.h.h.h.o.";
        if (b == 7) Drums(r, "K.......", "", "h.h.h.o.");
        else if (b == 0) Drums(r, "K.....K...K.....", "........S.......", hats);
        else Drums(r, "K.........K.....", "........S.......", hats);
    }
    const int last = RowOf(SGradient, 7);
    Riser(last, 47, 42);  // B-3: 1.9 s, into the rotozoomer
    SnareBuild(last + 8, "s.s.s.s.ssssssss", 6, 20, 2);
    BassLine(s, AllButLast(chords), "R.......O...R.O.", 52);
    Bass(last, chords[7], "R.......-.......", 48);
    Pads(s, chords, 38);
    PadStop(last + 8, 6);
    ArpLine(s, AllButLast(chords), "0123432101234321", InPluck, 28, 0, true);
    Arp(last, chords[7], "01234321-.......", InPluck, 28, ArpRoot(chords[7]), true);
    Melody(ChLead, s,
           "E5:8 D5:4 C5:4 | D5:8 B4:4 G4:4 | C5:8 B4:4 A4:4 | A4:8 C5:4 F5:4 | "
           "E5:8 G5:4 E5:4 | D5:8 B4:4 D5:4 | C5:8 A4:4 C5:4 | B4:8 G#4:8~",
           Flute);
}

// The rotozoomer: speed 5, four on the floor, a staccato riff on the
// square lead. As the picture fades to black, one beat into the last bar,
// the band stops on a stab and only its echo rings on.
void ComposeRotozoom() {
    const int s = SectionStart[SRotozoom];
    const auto chords = Chords("Am G F G Am G F E");
    for (int b = 0; b < 7; ++b) {
        const int r = RowOf(SRotozoom, b);
        const char* hats = b == 0 || b == 4 ? "c.o.h.o.h.o.h.oh" : "h.o.h.o.h.o.h.oh";
        if (b == 6) Drums(r, "K...K...K...K...", "....S...T.T.M.LL", hats);
        else if (b == 3) Drums(r, "K...K...K...K.K.", "....S.......S.ss", hats);
        else Drums(r, "K...K...K...K...", "....S.......S...", hats);
    }
    const int last = RowOf(SRotozoom, 7);
    Drums(last, "K...K...", "S...S...", "h.o.o...");
    BassLine(s, AllButLast(chords), "R.ROR.ROR.ROR.RO", 46);
    Bass(last, chords[7], "R.RORO-.", 46);
    Pads(s, chords, 26);
    PadStop(last + 5, 4);
    ArpLine(s, AllButLast(chords), "A.......A...A...", InPluck, 22, 1, true);
    Arp(last, chords[7], "A...A.-.", InPluck, 22, ArpRoot(chords[7]) + 12, true);
    for (int ch : {ChKick, ChSnare, ChHats}) Volume(ch, last + 7, 0);
    Breath(last + 12);  // the riff's echo has rung; the pluck's quiet loop stops
    const char* const riff =
        "A5:2 A5:2 G5:2 A5:2 -:2 C6:2 B5:2 A5:2 | G5:2 G5:2 F5:2 G5:2 -:2 B5:2 A5:2 G5:2 | "
        "F5:2 F5:2 E5:2 F5:2 -:2 A5:2 G5:2 F5:2 | G5:4 D5:4 G5:4 B5:4";
    Melody(ChLead, s, riff, SquareRiff);
    Melody(ChLead, RowOf(SRotozoom, 4),
           "A5:2 A5:2 G5:2 A5:2 -:2 C6:2 B5:2 A5:2 | G5:2 G5:2 F5:2 G5:2 -:2 B5:2 A5:2 G5:2 | "
           "F5:2 F5:2 E5:2 F5:2 -:2 A5:2 G5:2 F5:2 | E5:2 G#5:2 B5:2 E6:2 -:8",
           SquareRiff);
}

// The ripple's first half bar: the screen fades in out of black; a low tom,
// a riser and a snare roll swell, and stop for a breath before the flash.
void ComposeRipple() {
    const int s = SectionStart[SRipple];
    Drums(s, "", "L.......", "");
    Riser(s, 64, 64);  // E-5: 0.7 s
    SnareBuild(s + 1, "SSSSS", 20, 48, 5);
    Breath(s + 6);
}

// The white flash: a hit on D minor with the crash, then the breakdown.
// Pads and a soft bass hold, bells fall like drops from either side, the
// flute sings; a soft kick comes in. The last row is a breath.
void ComposeRippleFlash() {
    const int s = SectionStart[SRippleFlash];
    const auto chords = Chords("Dm Am F");
    Drums(s, "K", "S", "c");
    Pads(s, chords, 38);
    Bass(RowOf(SRippleFlash, 0), chords[0], "R...............", 50);
    for (int b = 1; b < 3; ++b) Bass(RowOf(SRippleFlash, b), chords[size_t(b)], "R.......R.......", 42);
    const char* const drops[3] = {"5.......3.......", "4.......2...3...", "5.......3...4..."};
    for (int b = 0; b < 3; ++b)
        Arp(RowOf(SRippleFlash, b), chords[size_t(b)], drops[b], InBell, 28, ArpRoot(chords[size_t(b)]), true);
    Drums(RowOf(SRippleFlash, 1), "k.......k.......", "", "x...x...x...x...");
    Drums(RowOf(SRippleFlash, 2), "k.......k.......", "", "x.x.x.x.x.x.x...");
    Melody(ChLead, s, "F5:8 E5:4 D5:4 | E5:12 C5:4 | A4:8 C5:4 F5:3 -:1", Flute);
    PadStop(RowOf(SRippleFlash, 2, 12), 3);
    Breath(RowOf(SRippleFlash, 2, 15));
}

// The second flash: a hit on C with the crash, as the waves change; then
// the groove gathers again. Its last bar leaves kick and bass out for a
// snare roll under a riser while the picture fades to black.
void ComposeRippleWaves() {
    const int s = SectionStart[SRippleWaves];
    const auto chords = Chords("C Dm Am Bb E");
    Drums(s, "K", "S", "c");
    Pads(s, {chords.begin(), chords.begin() + 1}, 40);
    Pads(s + 8, {chords.begin() + 1, chords.end() - 1}, 38);
    PadChord(s + 8 + 3 * BarRows, chords[4], 26);  // making room for the roll
    Bass(s, chords[0], "R.......", 50);
    for (int b = 0; b < 3; ++b) Bass(s + 8 + b * BarRows, chords[size_t(b + 1)], "R.......R.....O.", 46);
    Bass(s + 8 + 3 * BarRows, chords[4], "R...............", 40);
    const char* const drops[4] = {"5...3...", "5...3...4.......", "4...2...3...5...", "5...3...2...1..."};
    Arp(s, chords[0], drops[0], InBell, 28, ArpRoot(chords[0]), true);
    for (int b = 0; b < 3; ++b)
        Arp(s + 8 + b * BarRows, chords[size_t(b + 1)], drops[b + 1], InBell, 28, ArpRoot(chords[size_t(b + 1)]), true);
    const int last = s + 8 + 3 * BarRows;
    Riser(last, 46, 40);  // A#-3: 2.0 s, the bar
    Drums(s + 8, "k.......k.......", "", "x.x.x.x.x.x.x.x.");
    Drums(s + 8 + BarRows, "k.......k.......", "", "x.x.x.x.h.h.h.h.");
    Drums(s + 8 + 2 * BarRows, "k...k...k...k...", "", "h.h.h.h.h.h.h.h.");
    SnareBuild(s + 8 + 2 * BarRows, "s.s.s.s.s.s.s.s.", 14, 30, 0);
    Drums(last, "", "", "x.x.x.xxhhhhhhhh");
    SnareBuild(last, "S.S.S.S.SSSSSSSS", 10, 30, 4);
    Melody(ChLead, s,
           "G5:8 | F5:8 A5:4 F5:4 | E5:8 C5:4 A4:4 | D5:8 F5:4 Bb5:4 | G#5:12~ -:4", Flute);
}

// The credits: the theme's own variation. Over a new harmony (F G Em Am)
// the saw lead sings the theme's rhythm a sixth higher, over a half-time
// groove, a bass in dotted steps and rising bells. At the half of the last
// bar, as the picture whitens, the band stops for a riser and a tom fill,
// and a breath before the finale's first beat.
void ComposeCredits() {
    const int s = SectionStart[SCredits];
    const auto chords = Chords("F G Em Am");
    for (int b = 0; b < 3; ++b) {
        const char* hats = b == 0 ? "cxhxHxhxhxhxHxhx" : "hxhxHxhxhxhxHxho";
        Drums(RowOf(SCredits, b), "K.........K.....", "...s....S..s..s.", hats, 105);
    }
    const int last = RowOf(SCredits, 3);
    Drums(last, "K.......", "...s....", "hxhxHxhx");
    Drums(last + 8, "", "TTMML...", "");
    Riser(last + 8, 62, 40);  // D-5: 0.8 s, to the finale
    BassLine(s, AllButLast(chords), "R..R..O...R..F..", 50);
    Bass(last, chords[3], "R..R..O.-.......", 50);
    Pads(s, chords, 34);
    PadStop(last + 8, 4);
    ArpLine(s, AllButLast(chords), "0.2.1.3.2.4.3.5.", InBell, 24, 0, true);
    Arp(last, chords[3], "0.2.1.3.-.......", InBell, 24, ArpRoot(chords[3]), true);
    Melody(ChLead, s,
           "C6:6 F6:2 E6:2 C6:4 A5:2 | B5:8 C6:2 D6:2 E6:2 D6:2 | "
           "E6:6 B5:2 >G5:4 B5:2 E6:2 | C6:4 B5:2 A5:6~ -:4",
           SawLead);
    Breath(last + 13);
}

// The credits finale: the climax, the loudest and fullest part, from the
// moment the picture is white. Driving drums with sixteenth hats, the bass
// in octaves, the saw lead at the top of its range with the pulse a third
// or sixth below on the other side, arpeggios, and a half bar of fill on
// the dominant that ends in a breath.
void ComposeFinale() {
    const int s = SectionStart[SFinale];
    const auto chords = Chords("Dm G C F E");
    for (int b = 0; b < 4; ++b) {
        const char* hats = b == 0 || b == 2 ? "cxhxHxhxhxhxHxho" : "hxhxHxhxhxhxHxho";
        Drums(RowOf(SFinale, b), "K...K...K...K.K.", "....S..s....S..s", hats, 110);
    }
    const int fill = RowOf(SFinale, 4);
    Drums(fill, "K...K.", "", "HHHHHH", 110);
    SnareBuild(fill, "SSSSSS", 40, 64, 2);
    BassLine(s, AllButLast(chords), "R.ROR.ROR.ROR.RO", 56);
    Bass(fill, chords[4], "R.RORO", 56);
    Pads(s, chords, 38);
    ArpLine(s, AllButLast(chords), "0123456543213456", InPluck, 22);
    Arp(fill, chords[4], "012345", InPluck, 22, ArpRoot(chords[4]));
    Melody(ChLead, s,
           "A5:6 D6:2 F6:4 E6:2 D6:2 | D6:6 B5:2 G5:4 B5:2 D6:2 | "
           "E6:6 G6:2 E6:4 D6:2 C6:2 | C6:4 A5:2 C6:2 F6:8 | E6:4 D6:2",
           SawLead);
    Melody(ChCounter, s,
           "F5:6 A5:2 D6:4 C6:2 A5:2 | B5:6 G5:2 D5:4 G5:2 B5:2 | "
           "C6:6 E6:2 C6:4 B5:2 G5:2 | A5:4 F5:2 A5:2 C6:8 | G#5:4 B5:2",
           Harmony);
    Breath(fill + 6);
}

// Sets channel `ch`'s volume from `from` down to 0 over `rows` rows from
// `row` in set-volume steps, which leave the effect slot to a slide of the
// pitch (a volume slide could not share it).
void StepDown(int ch, int row, int from, int rows) {
    for (int i = 1; i <= rows; ++i) Volume(ch, row + i, from * (rows - i) / rows);
}

// The pattern's white: a hit on A minor with the crash. Then the band
// powers down with the picture: the lead, its harmony and the bass slide
// down and fade, the pads die away, and a high bell is the last dot.
void ComposeSwitchOff() {
    const int s = SectionStart[SSwitchOff];
    const auto chords = Chords("Am");
    Drums(s, "K", "S", "c", 110);
    Bass(s, chords[0], "R", 56);
    Pads(s, chords, 40);
    PadStop(s + 1, 5);
    Note(ChLead, s, ParseNote("A5"), InSawLead, 44);
    Note(ChCounter, s, ParseNote("E5"), InLead, 24);
    for (int i = 1; i < 7; ++i)
        for (int ch : {ChLead, ChCounter, ChBass}) Fx(ch, s + i, FxPortaDown, 0x18);
    StepDown(ChLead, s, 44, 6);
    StepDown(ChCounter, s, 24, 6);
    StepDown(ChBass, s, 56, 6);
    Note(ChArp, s + 1, ParseNote("A6"), InBell, 30);
    StepDown(ChArp, s + 1, 30, 6);
}

// The closing picture: the cadence F G E with the whole band but the
// crash, as the picture pulses; when the second picture comes the drums
// give way to a snare build and everything stops for a breath. Then A
// minor hits with the crash as the lower half turns white, its pad dying
// away, and after another breath the last chord, A major, hits with the
// last white and fades out with it: the global volume reaches 0 before
// the music stops.
void ComposeClosing() {
    const int s = SectionStart[SClosing];
    const auto cadence = Chords("F G E");
    Drums(s, "K...K...K...K...", "....S.......S...", "h.h.h.h.h.h.h.h.");
    Drums(s + 16, "", "", "h.h.h...");
    SnareBuild(s + 16, "SSSSSS", 24, 54, 2);
    for (int h = 0; h < 3; ++h) {
        Bass(s + 8 * h, cadence[size_t(h)], h < 2 ? "R.O.R.O." : "R.O.R.", 50);
        Arp(s + 8 * h, cadence[size_t(h)], h < 2 ? "A.-.A.A-" : "A.-.A.", InPluck, 24, ArpRoot(cadence[size_t(h)]), true);
    }
    Pads(s, cadence, 36, 8);
    Melody(ChLead, s, "C6:4 A5:4 | D6:4 B5:4 | G#5:6", Lead);
    Breath(s + 22);

    const int f = SectionStart[SClosingFlash];
    const auto minor = Chords("Am");
    Drums(f, "K", "S", "c", 110);
    Bass(f, minor[0], "R...", 54);
    Pads(f, minor, 40);
    PadStop(f + 2, 3);
    Arp(f, minor[0], "A...", InPluck, 28, ArpRoot(minor[0]), true);
    Melody(ChLead, f, "A5:5", Lead);
    Breath(f + 5);

    // The last chord has no pad: the lead, its third above on the other
    // side and the bells make it major.
    const int e = SectionStart[SLastChord];
    const auto major = Chords("A");
    Drums(e, "K", "S", "o", 110);
    Bass(e, major[0], "R", 54);
    Melody(ChLead, e, "A5:24", Lead);
    Melody(ChCounter, e, "C#6:24", Harmony);
    Arp(e, major[0], "0.1.2.3.4.5.", InBell, 30, ArpRoot(major[0]));
    // The global volume down to 0 over the first 0.8 s, in percent.
    constexpr int Fade[] = {90, 79, 69, 59, 48, 40, 31, 22, 16, 10, 5, 2, 0};
    for (size_t i = 0; i < std::size(Fade); ++i) Control(e + 1 + int(i), FxGlobalVolume, Byte(SongVolume * Fade[i] / 100));
    // Then every line is stopped, so nothing sounds again when the song
    // comes round at full volume.
    Breath(e + 2 + int(std::size(Fade)));
}

// ---------------------------------------------------------------------------
// From the timeline to the module.

// A tick of `bpm` in seconds: 2.5 / bpm, or, played at `rate` frames a
// second, in the whole frames the player makes of it (it drops the
// fraction, so the song runs a little fast).
double TickSeconds(int bpm, int rate) {
    return rate ? std::floor(2.5 * rate / bpm) / rate : 2.5 / bpm;
}

// When each row starts, from the speed and BPM commands, and the end.
std::vector<double> RowTimes(int rate = 0) {
    std::vector<double> start(Timeline.size() + 1, 0);
    double t = 0;
    int speed = Plan[0].speed, bpm = Plan[0].bpm;
    for (size_t r = 0; r < Timeline.size(); ++r) {
        for (const Effect& e : Timeline[r].control) {
            if (e.command == FxSetSpeed) speed = e.param;
            if (e.command == FxSetBpm) bpm = e.param;
        }
        start[r] = t;
        t += speed * TickSeconds(bpm, rate);
    }
    start[Timeline.size()] = t;
    return start;
}

// Sets the BPM from `row` on (replacing one set there).
void SetBpmAt(int row, int bpm) {
    for (Effect& e : Timeline[size_t(row)].control)
        if (e.command == FxSetBpm) {
            e.param = Byte(bpm);
            return;
        }
    Control(row, FxSetBpm, Byte(bpm));
}

// Each section's tempo rounds to a whole BPM; its last bar (all of a
// shorter section) takes another so that the next section starts on its
// part's frame, to a few milliseconds, as the Gravis UltraSound plays the
// song (44.1 kHz with its twelve voices). A change of more than a few BPM
// means the plan's tempo is wrong.
void FitTempo() {
    constexpr int GusRate = 44100;
    constexpr int MostChange = 6;
    for (int i = 0; i + 1 < SectionCount; ++i) {
        const int from = std::max(SectionStart[i], SectionStart[i + 1] - BarRows);
        const int rows = SectionStart[i + 1] - from;
        for (int r = from + 1; r < SectionStart[i + 1]; ++r)
            for (const Effect& e : Timeline[size_t(r)].control)
                if (e.command == FxSetBpm) throw std::logic_error("composer: a tempo change in a fitted bar");
        const double left = Plan[i + 1].target - RowTimes(GusRate)[size_t(from)];
        int best = Plan[i].bpm;
        auto miss = [&](int bpm) { return std::abs(rows * Plan[i].speed * TickSeconds(bpm, GusRate) - left); };
        for (int bpm = Plan[i].bpm - MostChange; bpm <= Plan[i].bpm + MostChange; ++bpm)
            if (miss(bpm) < miss(best)) best = bpm;
        if (miss(best) > 0.02)
            throw std::logic_error(std::string("composer: the plan's tempo misses ") + Plan[i + 1].name);
        SetBpmAt(from, best);
    }
}

// Puts the song-wide commands of a row into free effect slots.
void PlaceControls(int row) {
    Line& line = Timeline[size_t(row)];
    for (const Effect& e : line.control) {
        bool placed = false;
        for (int k = 0; k < ChannelCount && !placed; ++k) {
            const int ch = ChannelCount - 1 - k;  // free channels are usually on the right
            Cell& c = line.cells[size_t(ch)];
            if (HasCommand(c)) continue;
            AddFx(c, e.command, e.param);
            placed = true;
        }
        if (!placed) throw std::logic_error("composer: no free effect slot in row " + std::to_string(row));
    }
}

bool SameCell(const Cell& a, const Cell& b) {
    return a.note == b.note && a.sample == b.sample &&
           a.fx[0].command == b.fx[0].command && a.fx[0].param == b.fx[0].param &&
           a.fx[1].command == b.fx[1].command && a.fx[1].param == b.fx[1].param;
}

bool SamePattern(const Pattern& a, const Pattern& b) {
    for (int r = 0; r < RowsPerPattern; ++r)
        for (int ch = 0; ch < MaxChannels; ++ch)
            if (!SameCell(a.rows[r][ch], b.rows[r][ch])) return false;
    return true;
}

}  // namespace

Song ComposeVeldra() {
    // The timeline and the section boundaries.
    int rows = 0;
    for (int i = 0; i < SectionCount; ++i) {
        SectionStart[i] = rows;
        rows += Plan[i].rows;
    }
    SectionStart[SectionCount] = rows;
    Timeline.assign(size_t(rows), Line{});
    Instruments = MakeInstruments();
    SoundingPad = {};

    // Every section sets its own speed and BPM, so the loop back to the
    //    start and any jump into the song play at the right tempo.
    for (int i = 0; i < SectionCount; ++i) {
        Control(SectionStart[i], FxSetSpeed, Plan[i].speed);
        Control(SectionStart[i], FxSetBpm, Plan[i].bpm);
    }
    Control(0, FxGlobalVolume, SongVolume);

    // The music.
    ComposeStarfield();
    ComposeWhiteout();
    ComposeWaveBand();
    ComposeObject();
    ComposeGradient();
    ComposeRotozoom();
    ComposeRipple();
    ComposeRippleFlash();
    ComposeRippleWaves();
    ComposeCredits();
    ComposeFinale();
    ComposeSwitchOff();
    ComposeClosing();
    Echo(ChArp, ChEcho, SectionStart[SStarfield], SectionStart[SWhiteout], EchoPercent);
    Echo(ChLead, ChEcho, SectionStart[SWaveBand], SectionStart[SectionCount], EchoPercent);
    FitTempo();

    // Sections cut into 64-row patterns; a shorter last pattern ends with
    //    a break, and the song's last row jumps back to the first order.
    Song song;
    std::vector<std::pair<int, int>> chunks;  // first row, row count
    for (int i = 0; i < SectionCount; ++i) {
        for (int r = SectionStart[i]; r < SectionStart[i + 1]; r += RowsPerPattern) {
            const int n = std::min(RowsPerPattern, SectionStart[i + 1] - r);
            chunks.push_back({r, n});
            const bool songEnd = r + n == rows;
            if (songEnd) Control(r + n - 1, FxJumpToOrder, 0);
            else if (n < RowsPerPattern) Control(r + n - 1, FxPatternBreak, 0);
        }
    }
    for (int r = 0; r < rows; ++r) PlaceControls(r);

    Module& m = song.module;
    m.title = "Veldra - Lights over Water";
    m.musician = "Veldra's own composer";
    m.pan.assign(std::begin(ChannelPan), std::end(ChannelPan));
    m.speed = Plan[0].speed;
    m.bpm = Plan[0].bpm;
    m.samples = Instruments;
    std::vector<int> orderOfRow(size_t(rows), 0);
    for (const auto& [first, n] : chunks) {
        Pattern p;
        for (int r = 0; r < n; ++r)
            for (int ch = 0; ch < ChannelCount; ++ch)
                p.rows[size_t(r)][size_t(ch)] = Timeline[size_t(first + r)].cells[size_t(ch)];
        size_t index = 0;
        while (index < m.patterns.size() && !SamePattern(m.patterns[index], p)) ++index;
        if (index == m.patterns.size()) m.patterns.push_back(p);
        for (int r = 0; r < n; ++r) orderOfRow[size_t(first + r)] = int(m.orders.size());
        m.orders.push_back(Byte(index));
    }

    // Where each section starts, in orders and in seconds.
    song.rowSeconds = RowTimes();
    song.seconds = song.rowSeconds.back();
    const std::vector<double>& startTime = song.rowSeconds;
    for (int i = 0; i < SectionCount; ++i)
        song.sections.push_back({Plan[i].name, Plan[i].target, orderOfRow[size_t(SectionStart[i])],
                                 Plan[i].rows, startTime[size_t(SectionStart[i])]});
    return song;
}

}  // namespace music
