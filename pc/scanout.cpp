// Scan-out: the picture as the CRT shows it, read through the mode, the
// sequencer and CRTC state and the DAC. Mode 0x13 (chained) shows 320 x 200,
// each row on two scan lines; the unchained byte mode shows rows of
// `offset * 2` addresses, each address 4 pixels wide, `max scan line + 1`
// lines tall, on 400 lines; text mode goes to text_render.cpp.
#include <cstring>

#include "pc/state.h"

namespace pc {

using namespace detail;

void ScanOut(Frame& frame) {
    const Vga& vga = machine.vga;
    if (vga.mode == 0x03) {
        ScanOutText(frame);
        return;
    }
    frame.kind = Frame::Kind::Graphics;
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c) frame.dac[i][c] = Byte(vga.dac[i][c] & 63);
    frame.width = 320;
    if (vga.seq[4] & 0x08) {
        frame.height = 200;
        frame.pixels.assign(vga.video.begin(), vga.video.begin() + 64000);
        return;
    }
    frame.height = 400;
    frame.pixels.resize(std::size_t(320) * 400);
    const int row_lines = (vga.crtc[0x09] & 0x1F) + 1;
    const int stride = vga.crtc[0x13] * 2;
    // The first line of a memory row spreads each of its 80 addresses over
    // 4 pixels; the row's other lines repeat it.
    for (int y = 0; y < 400; ++y) {
        Byte* out = &frame.pixels[std::size_t(y) * 320];
        if (y % row_lines != 0) {
            std::memcpy(out, out - 320, 320);
            continue;
        }
        const std::size_t row_address = std::size_t(y / row_lines) * std::size_t(stride);
        for (int a = 0; a < 80; ++a) {
            const Byte cell = vga.video[(row_address + std::size_t(a)) & 0xFFFF];
            std::memset(out + 4 * a, cell, 4);
        }
    }
}

}  // namespace pc
