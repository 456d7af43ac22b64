// The VGA's sequencer and CRT controller, index/data pairs.
//
//   0x3C4/0x3C5  sequencer: 2 map mask, 4 memory mode (bit 3 chain-4)
//   0x3D4/0x3D5  CRTC: 9 max scan line, 0x0A/0x0B cursor shape, 0x13 offset,
//                0x14 underline location, 0x17 mode control
// The scan-out reads them (scanout.cpp, text_render.cpp); an index past the
// CRTC's registers reads 0 and ignores writes.
#include "pc/state.h"

namespace pc::detail {

Byte VgaIn(Word port) {
    const Vga& vga = machine.vga;
    switch (port) {
        case 0x3C5: return vga.seq[vga.seq_index & 7];
        case 0x3D5: return vga.crtc_index < sizeof vga.crtc ? vga.crtc[vga.crtc_index] : 0;
        default: return 0xFF;
    }
}

void VgaOut(Word port, Byte value) {
    Vga& vga = machine.vga;
    switch (port) {
        case 0x3C4: vga.seq_index = value; break;
        case 0x3C5: vga.seq[vga.seq_index & 7] = value; break;
        case 0x3D4: vga.crtc_index = value; break;
        case 0x3D5:
            if (vga.crtc_index < sizeof vga.crtc) vga.crtc[vga.crtc_index] = value;
            break;
        default: break;
    }
}

}  // namespace pc::detail
