// Text mode 3 as the CRT shows it: 80 x 25 cells of 9 x 16 dots (720 x 400)
// in the text font, the 16 attribute colours through the attribute
// controller's palette and the DAC, blinking (bit 7 of the attribute, 32
// frames on, 32 off) and the cursor (CRTC 0x0A/0x0B, 16 frames on, 16 off).
#include "pc/state.h"

namespace pc::detail {

namespace {

// The attribute controller's palette registers after a mode 3 set.
constexpr Byte TextAttributePalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                           0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

}  // namespace

void ScanOutText(Frame& frame) {
    const Vga& vga = machine.vga;
    frame.kind = Frame::Kind::Text;
    frame.width = 720;
    frame.height = 400;
    frame.pixels.assign(std::size_t(720) * 400 * 3, 0);
    const std::uint64_t f = machine.clock.frame;
    const bool blink_on = (f / 32) % 2 == 0;
    const bool cursor_on = (f / 16) % 2 == 0;
    const int cursor = machine.cursor_y * 80 + machine.cursor_x;
    const int cursor_top = vga.crtc[0x0A] & 0x1F, cursor_bottom = vga.crtc[0x0B] & 0x1F;
    const bool cursor_hidden = vga.crtc[0x0A] & 0x20;
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            const int cell = row * 80 + col;
            const Byte ch = vga.text[std::size_t(2 * cell)];
            const Byte attr = vga.text[std::size_t(2 * cell + 1)];
            const Byte* fg = vga.dac[TextAttributePalette[attr & 15]];
            const Byte* bg = vga.dac[TextAttributePalette[(attr >> 4) & 7]];
            const bool hide_fg = (attr & 0x80) && !blink_on;
            for (int line = 0; line < 16; ++line) {
                Byte bits = vga.font.empty() ? 0 : vga.font[std::size_t(ch * 16 + line)];
                if (hide_fg) bits = 0;
                // Line-drawing characters carry their 8th dot into the 9th.
                const bool ninth = (ch >= 0xC0 && ch <= 0xDF) && (bits & 1);
                const bool cursor_line = !cursor_hidden && cursor_on && cell == cursor &&
                                         line >= cursor_top && line <= cursor_bottom;
                Byte* out = &frame.pixels[((std::size_t(row) * 16 + std::size_t(line)) * 720 +
                                           std::size_t(col) * 9) * 3];
                for (int x = 0; x < 9; ++x) {
                    const bool on = cursor_line || (x < 8 ? (bits & (0x80 >> x)) : ninth);
                    const Byte* c = on ? fg : bg;
                    out[3 * x] = DacTo8Bit(c[0] & 63);
                    out[3 * x + 1] = DacTo8Bit(c[1] & 63);
                    out[3 * x + 2] = DacTo8Bit(c[2] & 63);
                }
            }
        }
}

}  // namespace pc::detail

namespace pc {

const Byte* TextScreen() { return detail::machine.vga.text.data(); }

}  // namespace pc
