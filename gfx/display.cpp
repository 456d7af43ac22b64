/*
 * Drives the VGA's palette and timing through its ports. A DAC transfer sets a start index once
 * and then moves red, green and blue bytes in that order while the hardware advances the index, so
 * other DAC access must not come in between. The fades scale into a local copy, leave their source
 * unchanged and load the copy after a retrace; DarkenPalette changes its argument and loads
 * nothing.
 */
#include "gfx/display.h"

#include "pc/pc.h"

Palette WorkPalette;

namespace {

constexpr Word StatusPort = 0x3DA;
constexpr Word DacReadIndex = 0x3C7;
constexpr Word DacWriteIndex = 0x3C8;
constexpr Word DacData = 0x3C9;
constexpr Byte RetraceBit = 0x08;
constexpr Byte BlankingBit = 0x01;

}  // namespace

void SetGraphicsMode() { pc::SetVideoMode(0x13); }

void SetTextMode() { pc::SetVideoMode(0x03); }

void WaitRetrace() {
    pc::PollPort(StatusPort, RetraceBit, RetraceBit);  // until the retrace starts
    pc::PollPort(StatusPort, RetraceBit, 0);           // until it ends
}

void WaitBlanking() {
    pc::PollPort(StatusPort, BlankingBit, 0);            // until a line's picture
    pc::PollPort(StatusPort, BlankingBit, BlankingBit);  // until its blanking
}

void GetPalette(Palette& p) {
    pc::DisableInterrupts();
    pc::OutPort(DacReadIndex, 0);
    for (Byte& c : p) c = pc::InPort(DacData);
    pc::EnableInterrupts();
}

void SetPaletteNow(const Palette& p) {
    pc::OutPort(DacWriteIndex, 0);
    pc::OutPortBytes(DacData, p.data(), p.size());
}

void SetPalette(const Palette& p) {
    WaitRetrace();
    SetPaletteNow(p);
}

void SetColor(Byte index, Byte r, Byte g, Byte b) {
    pc::OutPort(DacWriteIndex, index);
    pc::OutPort(DacData, r);
    pc::OutPort(DacData, g);
    pc::OutPort(DacData, b);
}

void GetColor(Byte index, Byte& r, Byte& g, Byte& b) {
    pc::OutPort(DacReadIndex, index);
    r = pc::InPort(DacData);
    g = pc::InPort(DacData);
    b = pc::InPort(DacData);
}

void DarkenPalette(Palette& p, int first, int last) {
    for (int k = 3 * first; k < 3 * (last + 1); ++k)
        if (p[std::size_t(k)] > 0) --p[std::size_t(k)];
}

void FadePalette(const Palette& p, Byte level) {
    Palette out;
    for (int k = 0; k < 768; ++k) out[k] = Byte(Word(p[k] * level) >> 6);
    SetPalette(out);
}

void CrossFadePalette(const Palette& a, const Palette& b, Word step) {
    Palette out;
    for (int k = 0; k < 768; ++k) {
        const Integer diff = Integer(a[k] - b[k]);
        // The difference is signed, so fading up works too: a = 10, b = 40, step 32 gives -960 /
        // 64 = -15, hence 25.
        out[k] = Byte(b[k] + Integer(diff * step) / 64);
    }
    SetPalette(out);
}

void FadeWorkPalette(Word level) {
    Palette out;
    // Division, not a shift: with level 65535 a component of 63 becomes -63, which divides to 0
    // but would shift to -1, stored as 255.
    for (int k = 0; k < 768; ++k) out[k] = Byte(Integer(WorkPalette[k] * level) / 64);
    WaitRetrace();
    SetPaletteNow(out);
}
