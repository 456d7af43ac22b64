/*
 * Turns a Module into the complete bytes of a GDM file, or throws std::invalid_argument at the
 * first rule it breaks. WriteGdm checks the module-wide limits, then has EncodePattern turn each
 * pattern into a block, passing its effects through CheckEffect. The block sizes fix the file
 * offsets, so encoding has to come before layout. After that one zero-filled buffer is written at
 * absolute positions with Put16, Put32 and PutText, which expect the space to exist already. No
 * state is kept between calls.
 */
#include "tools/music/gdm.h"

#include <stdexcept>

namespace music {
namespace {

constexpr int HeaderBytes = 157;
constexpr int SampleHeaderBytes = 62;
constexpr int MinFileBytes = 256;   // libxmp refuses shorter files
// Marks the pan map entries past the channels in use. A 0 there would read as a valid pan
// position.
constexpr Byte UnusedChannel = 255;

[[noreturn]] void Refuse(const std::string& what) {
    throw std::invalid_argument("GDM writer: " + what);
}

// Low byte first, as the whole format is little-endian. The buffer must already reach past at + 1,
// because nothing here grows it.
void Put16(std::vector<Byte>& out, size_t at, Word v) {
    out[at] = Byte(v & 0xFF);
    out[at + 1] = Byte(v >> 8);
}

void Put32(std::vector<Byte>& out, size_t at, LongWord v) {
    for (int i = 0; i < 4; ++i) out[at + i] = Byte((v >> (8 * i)) & 0xFF);
}

// Shorter text relies on the zeros already in the buffer as padding, so a field must not be
// written twice.
void PutText(std::vector<Byte>& out, size_t at, const std::string& text,
             size_t field, const char* what) {
    if (text.size() > field) Refuse(std::string(what) + " longer than its field");
    for (size_t i = 0; i < text.size(); ++i) out[at + i] = Byte(text[i]);
}

// Zero belongs to neither group, so a slide by nothing is refused. 0x30 is high only, 0x03 is low
// only, and 0x33 is neither.
bool HighNibbleOnly(Byte p) { return (p & 0x0F) == 0 && p != 0; }
bool LowNibbleOnly(Byte p) { return (p & 0xF0) == 0 && p != 0; }

// The effects both players agree on, with parameters that never lean on
// effect memory (whose rules differ between them).
void CheckEffect(const Effect& e, const std::string& where) {
    const Byte p = e.param;
    const Byte x = Byte(p >> 4), y = Byte(p & 0x0F);
    bool ok = true;
    switch (e.command) {
    // Under S3M rules 0 recalls an earlier parameter, and values from 0xE0 up mean fine or
    // extra-fine slides, so only the plain slides between them pass.
    case FxPortaUp:
    case FxPortaDown: ok = p >= 0x01 && p <= 0xDF; break;
    case FxTonePorta: ok = p != 0; break;
    case FxVibrato:
    case FxFineVibrato: ok = x != 0 && y != 0; break;
    case FxVolumeSlide:
        // Four shapes pass: 0x30 and 0x03 are plain slides up and down, 0x3F and 0xF3 the fine
        // ones. Mixed values such as 0x33 fail, and so do 0x0F, 0xF0 and 0xFF, where F leaves the
        // direction or kind ambiguous.
        ok = (HighNibbleOnly(p) && x != 0xF) || (LowNibbleOnly(p) && y != 0xF) ||
             (y == 0xF && x >= 1 && x <= 0xE) || (x == 0xF && y >= 1 && y <= 0xE);
        break;
    case FxJumpToOrder: ok = true; break;
    case FxSetVolume: ok = p <= 64; break;
    // Rows up to 9 read the same whether a player takes the byte as binary or as binary-coded
    // decimal.
    case FxPatternBreak: ok = p <= 9; break;
    case FxExtended:
        // The high nibble picks the sub-effect and the low nibble is its argument. 0x3, 0x4 and
        // 0x7 accept an argument of 0; the other listed ones need a non-zero one, and an unlisted
        // sub-effect fails.
        switch (x) {
        case 0x1: case 0x2: case 0x8: case 0x9: case 0xA: ok = y != 0; break;
        case 0xB: ok = y != 0 && y != 0xF; break;
        case 0xC: case 0xD: ok = y != 0; break;
        case 0x3: case 0x4: case 0x7: ok = true; break;
        default: ok = false; break;
        }
        break;
    case FxSetSpeed: ok = p != 0; break;
    case FxArpeggio: ok = p != 0; break;
    case FxRetrigger: ok = y != 0; break;
    case FxGlobalVolume: ok = p <= 64; break;
    case FxSetBpm: ok = p >= 0x20; break;
    default: ok = false; break;
    }
    if (!ok) Refuse("effect " + std::to_string(e.command) + " with parameter " +
                    std::to_string(p) + " is not portable at " + where);
}

// One pattern as its length-prefixed byte block.
std::vector<Byte> EncodePattern(const Pattern& pattern, size_t channels,
                                size_t samples, int index) {
    // Room for the length, which is known only once all rows are encoded.
    std::vector<Byte> bytes(2, 0);
    for (int r = 0; r < RowsPerPattern; ++r) {
        // Runs over all 32 channels, not just those in use, so that a stray cell is refused
        // instead of silently dropped.
        for (size_t ch = 0; ch < MaxChannels; ++ch) {
            const Cell& c = pattern.rows[r][ch];
            // Empty cells take no bytes, so a pattern with no cells is 66 bytes: the length and 64
            // row ends.
            if (c.IsEmpty()) continue;
            const std::string where = "pattern " + std::to_string(index) + " row " +
                                      std::to_string(r) + " channel " + std::to_string(ch);
            if (ch >= channels) Refuse("cell on a channel outside the pan map at " + where);
            // Bit 7 must be clear and the low nibble 1..12. C in octave 4 is 0x41 and passes; 0x40
            // and 0x4D do not.
            if (c.note != 0 && ((c.note & 0x80) || (c.note & 0x0F) == 0 || (c.note & 0x0F) > 12))
                Refuse("bad note byte at " + where);
            if (c.sample > samples) Refuse("sample number beyond the samples at " + where);

            // Packs the effects to the front, so one held only in the second slot is still written
            // as effect channel 0.
            std::vector<Effect> fx;
            for (const Effect& e : c.fx)
                if (e.command != FxNone) fx.push_back(e);
            for (const Effect& e : fx) CheckEffect(e, where);
            // The comparison is true when both effects are set volume and also when neither is,
            // which are the two cases to refuse.
            if (fx.size() == 2 && (fx[0].command == FxSetVolume) == (fx[1].command == FxSetVolume))
                Refuse("two effects without exactly one set volume at " + where);

            // The channel fills bits 0-4, 0x20 announces note and sample, 0x40 effects. Channel 5
            // with a note and an effect gives 0x65. A non-empty cell sets at least one flag, so
            // this byte is never 0, which would end the row.
            Byte channelByte = Byte(ch);
            if (c.note != 0 || c.sample != 0) channelByte |= 0x20;
            if (!fx.empty()) channelByte |= 0x40;
            bytes.push_back(channelByte);
            // Note and sample travel as a pair, so one of them may be written as 0.
            if (channelByte & 0x20) {
                bytes.push_back(c.note);
                bytes.push_back(c.sample);
            }
            // Commands stay within bits 0-4. Tone portamento followed by set volume gives command
            // bytes 0x23 and 0x4C.
            for (size_t i = 0; i < fx.size(); ++i) {
                // Effect channel i in bits 6-7, "another follows" in bit 5.
                Byte b = Byte(fx[i].command | (i << 6));
                if (i + 1 < fx.size()) b |= 0x20;
                bytes.push_back(b);
                bytes.push_back(fx[i].param);
            }
        }
        bytes.push_back(0);  // end of row
    }
    if (bytes.size() > 0xFFFF) Refuse("pattern " + std::to_string(index) + " too long");
    Put16(bytes, 0, Word(bytes.size()));  // the length counts its own two bytes
    return bytes;
}

}  // namespace

std::vector<Byte> WriteGdm(const Module& m) {
    // The module-wide rules.
    if (m.pan.empty() || m.pan.size() > MaxChannels) Refuse("needs 1..32 channels");
    for (Byte p : m.pan)
        if (p > 15) Refuse("channel pan outside 0..15");
    if (m.masterVolume > 64) Refuse("master volume above 64");
    if (m.speed == 0 || m.bpm < 32) Refuse("speed 0 or BPM below 32");
    // The header stores order, pattern and sample counts less one in a single byte, hence the
    // ceiling of 256. Samples stop at 255 because cells number them from 1 in a byte.
    if (m.orders.empty() || m.orders.size() > 256) Refuse("needs 1..256 orders");
    if (m.patterns.empty() || m.patterns.size() > 256) Refuse("needs 1..256 patterns");
    if (m.samples.empty() || m.samples.size() > 255) Refuse("needs 1..255 samples");
    for (Byte o : m.orders)
        if (o >= m.patterns.size()) Refuse("order names a missing pattern");

    // Patterns first: their sizes place the sample data.
    std::vector<std::vector<Byte>> patternBytes;
    size_t patternTotal = 0;
    for (size_t i = 0; i < m.patterns.size(); ++i) {
        patternBytes.push_back(EncodePattern(m.patterns[i], m.pan.size(), m.samples.size(), int(i)));
        patternTotal += patternBytes.back().size();
    }

    // Layout: header, orders, sample headers, patterns, sample data.
    const size_t orderAt = HeaderBytes;
    // With 10 orders and 2 samples the orders start at 157, the sample headers at 167 and the
    // patterns at 291.
    const size_t sampleHeaderAt = orderAt + m.orders.size();
    const size_t patternAt = sampleHeaderAt + SampleHeaderBytes * m.samples.size();
    const size_t sampleDataAt = patternAt + patternTotal;
    size_t end = sampleDataAt;
    for (const Sample& s : m.samples) end += s.data.size();
    // The zero fill also supplies the header fields that are never written, the text padding and
    // the filler of a short file.
    std::vector<Byte> out(end < MinFileBytes ? MinFileBytes : end, 0);

    // The header.
    const Byte magic1[4] = {'G', 'D', 'M', 0xFE};
    const Byte eof[3] = {0x0D, 0x0A, 0x1A};
    const Byte magic2[4] = {'G', 'M', 'F', 'S'};
    for (int i = 0; i < 4; ++i) out[i] = magic1[i];
    PutText(out, 4, m.title, 32, "title");
    PutText(out, 36, m.musician, 32, "musician");
    for (int i = 0; i < 3; ++i) out[68 + i] = eof[i];
    for (int i = 0; i < 4; ++i) out[71 + i] = magic2[i];
    out[75] = 1;  // format version 1.0
    out[76] = 0;
    Put16(out, 77, 0);  // tracker ID 0
    out[79] = m.trackerMajor;
    out[80] = m.trackerMinor;
    for (size_t ch = 0; ch < MaxChannels; ++ch)
        out[81 + ch] = ch < m.pan.size() ? m.pan[ch] : UnusedChannel;
    out[113] = m.masterVolume;
    out[114] = m.speed;
    out[115] = m.bpm;
    Put16(out, 116, 3);  // source format: S3M (its playback rules)
    Put32(out, 118, LongWord(orderAt));
    out[122] = Byte(m.orders.size() - 1);
    Put32(out, 123, LongWord(patternAt));
    out[127] = Byte(m.patterns.size() - 1);
    Put32(out, 128, LongWord(sampleHeaderAt));
    Put32(out, 132, LongWord(sampleDataAt));
    out[136] = Byte(m.samples.size() - 1);
    // 137..156: no message, scrolly script or text graphic.

    // Orders, sample headers, patterns, sample data.
    for (size_t i = 0; i < m.orders.size(); ++i) out[orderAt + i] = m.orders[i];
    // The sample headers carry lengths but no offsets, so the data must follow in the same order
    // as the headers.
    size_t dataAt = sampleDataAt;
    for (size_t i = 0; i < m.samples.size(); ++i) {
        const Sample& s = m.samples[i];
        const size_t at = sampleHeaderAt + SampleHeaderBytes * i;
        if (s.c4Rate == 0) Refuse("sample with C4 rate 0");
        if (s.volume > 64) Refuse("sample volume above 64");
        // This also refuses an empty sample with a loop, since even a begin of 0 is not below its
        // size.
        if (s.loop && s.loopBegin >= s.data.size()) Refuse("loop begins outside its sample");
        PutText(out, at, s.name, 32, "sample name");
        PutText(out, at + 32, s.fileName, 12, "sample file name");
        Put32(out, at + 45, LongWord(s.data.size()));
        Put32(out, at + 49, s.loop ? s.loopBegin : 0);
        // The loop reaches the end: both players then loop the same frames.
        Put32(out, at + 53, s.loop ? LongWord(s.data.size() + 1) : 0);
        out[at + 57] = s.loop ? 0x05 : 0x04;  // use default volume (+ loop)
        Put16(out, at + 58, s.c4Rate);
        out[at + 60] = s.volume;
        out[at + 61] = 0xFF;  // no default pan
        for (size_t k = 0; k < s.data.size(); ++k) out[dataAt + k] = s.data[k];
        dataAt += s.data.size();
    }
    size_t at = patternAt;
    for (const std::vector<Byte>& p : patternBytes) {
        for (size_t k = 0; k < p.size(); ++k) out[at + k] = p[k];
        at += p.size();
    }
    return out;
}

}  // namespace music
