// The video BIOS (INT 10h function 0) and the two memory windows.
//
// A mode set programs the sequencer and CRTC for mode 0x13 (320 x 200, 256
// colours, chained) or mode 3 (80 x 25 colour text), clears the memory of
// the mode and loads the mode's default DAC colours. Writes into the 0xA000
// window land in all four planes (the demo never writes with a partial map
// mask), so one byte array serves both the chained mode and the unchained
// layouts.
#include <cstring>

#include "pc/mode13_palette.h"
#include "pc/state.h"

namespace pc::detail {

namespace {

// The default 256-colour DAC (pc/mode13_palette.h).
void LoadMode13Palette(Byte dac[256][3]) {
    static constexpr Mode13Palette colours = DefaultMode13Palette();
    std::memcpy(dac, colours.data(), sizeof colours);
}

// Text mode: the 64 EGA colours in entries 0..63 (bits 0-2 strong B G R,
// bits 3-5 weak B G R), the rest black.
void LoadTextPalette(Byte dac[256][3]) {
    std::memset(dac, 0, 256 * 3);
    for (int i = 0; i < 64; ++i) {
        dac[i][0] = Byte(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
        dac[i][1] = Byte(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
        dac[i][2] = Byte((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
    }
}

}  // namespace

void VgaReset() {
    ResetBeam();
    Vga& vga = machine.vga;
    vga.video.assign(VideoBytes + PicturePadding, 0);
    vga.text.assign(TextBytes, 0);
    if (vga.font.empty()) LoadTextFont();
    SetVideoMode(0x03);
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

Byte* VideoMemory() { return machine.vga.video.data(); }

Byte* TextMemory() { return machine.vga.text.data(); }

void SetVideoMode(Byte mode) {
    InterruptPoint();
    Vga& vga = machine.vga;
    if (mode != 0x13 && mode != 0x03) return;
    vga.mode = mode;
    std::memset(vga.seq, 0, sizeof vga.seq);
    std::memset(vga.crtc, 0, sizeof vga.crtc);
    vga.seq[2] = 0x0F;
    vga.crtc[0x13] = 0x28;
    vga.crtc[0x17] = 0xA3;
    vga.dac_write_index = vga.dac_read_index = 0;
    vga.dac_write_step = vga.dac_read_step = 0;
    if (mode == 0x13) {
        vga.seq[4] = 0x0E;
        vga.crtc[0x09] = 0x41;
        vga.crtc[0x14] = 0x40;
        std::fill(vga.video.begin(), vga.video.end(), Byte(0));
        LoadMode13Palette(vga.dac);
        Trace("mode 0x13");
    } else {
        vga.seq[4] = 0x02;
        vga.crtc[0x09] = 0x4F;
        vga.crtc[0x0A] = 0x0D;
        vga.crtc[0x0B] = 0x0E;
        vga.crtc[0x14] = 0x1F;
        for (std::size_t i = 0; i < vga.text.size(); i += 2) {
            vga.text[i] = ' ';
            vga.text[i + 1] = 0x07;
        }
        LoadTextPalette(vga.dac);
        machine.cursor_x = machine.cursor_y = 0;
        Trace("mode 0x03");
    }
}

bool InTextMode() { return machine.vga.mode == 0x03; }

}  // namespace pc
