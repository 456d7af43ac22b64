// Display mode, retrace and palette services, and the shared WorkPalette.
// Direct hardware access through the PC model; nothing here checks its
// arguments or keeps state apart from WorkPalette.
#pragma once

#include <array>

#include "pc/types.h"

// 256 DAC entries of (red, green, blue); components are meant as 0..63 and
// the display shows each one modulo 64.
using Palette = std::array<Byte, 768>;

// The shared palette the parts fill and fade. All zero at program start.
extern Palette WorkPalette;

void SetGraphicsMode();  // INT 10h mode 0x13: 320 x 200, 256 colours
void SetTextMode();      // INT 10h mode 3: 80 x 25 colour text

// Returns at the end of the next vertical retrace (called during one: at its
// end). The parts' frame clock: one call per displayed frame.
void WaitRetrace();

// Returns at the start of the next blanking interval (bit 0 of the input
// status register goes from 0 to 1): a short wait, at most a scan line
// inside the picture.
void WaitBlanking();

void GetPalette(Palette& p);           // whole DAC into p, interrupts held off
void SetPalette(const Palette& p);     // WaitRetrace, then the whole DAC
void SetPaletteNow(const Palette& p);  // the whole DAC at once
void SetColor(Byte index, Byte r, Byte g, Byte b);
void GetColor(Byte index, Byte& r, Byte& g, Byte& b);

// Every component above 0 of entries first..last one step lower: one frame
// of a fade to black.
void DarkenPalette(Palette& p, int first = 0, int last = 255);

// p scaled by level / 64 (unsigned 16-bit product, low byte), via SetPalette.
void FadePalette(const Palette& p, Byte level);
// b + (a - b) * step / 64, truncating toward zero, via SetPalette.
void CrossFadePalette(const Palette& a, const Palette& b, Word step);
// WorkPalette scaled by level / 64 with a signed 16-bit product, so 65535
// (-1) gives black; WaitRetrace, then SetPaletteNow.
void FadeWorkPalette(Word level);
