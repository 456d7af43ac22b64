// The VGA's DAC: 256 entries of red, green and blue, six bits each.
//
//   0x3C7  read index     0x3C8  write index (either resets the step)
//   0x3C9  data: red, green, blue, then the index moves on (255 wraps to 0);
//          a write keeps only the low six bits of a component
#include <cstring>

#include "pc/state.h"

namespace pc::detail {

Byte DacIn() {
    Vga& vga = machine.vga;
    const Byte v = vga.dac[vga.dac_read_index][vga.dac_read_step];
    if (++vga.dac_read_step == 3) {
        vga.dac_read_step = 0;
        ++vga.dac_read_index;
    }
    return v;
}

void DacOut(Word port, Byte value) {
    Vga& vga = machine.vga;
    switch (port) {
        case 0x3C7:
            vga.dac_read_index = value;
            vga.dac_read_step = 0;
            break;
        case 0x3C8:
            vga.dac_write_index = value;
            vga.dac_write_step = 0;
            break;
        default:
            vga.dac[vga.dac_write_index][vga.dac_write_step] = Byte(value & 63);
            if (++vga.dac_write_step == 3) {
                vga.dac_write_step = 0;
                ++vga.dac_write_index;
            }
            break;
    }
}

namespace {

// The 768 components of a program buffer, which never overlaps the DAC
// (restrict): a loop of fixed length that masks many bytes at a time.
void StoreWholePalette(Byte* __restrict dac, const Byte* __restrict data) {
    for (std::size_t i = 0; i < 768; ++i) dac[i] = Byte(data[i] & 63);
}

}  // namespace

void WriteDacData(const Byte* data, std::size_t count) {
    Vga& vga = machine.vga;
    // The write position as one of the 768 components; it wraps after entry 255.
    constexpr std::size_t Components = sizeof vga.dac;
    Byte* dac = &vga.dac[0][0];
    std::size_t at = std::size_t(vga.dac_write_index) * 3 + vga.dac_write_step;
    if (at == 0 && count == Components) {
        // A whole palette from entry 0, as the parts send one every frame.
        // The position ends where it began.
        StoreWholePalette(dac, data);
        return;
    }
    while (count > 0) {
        const std::size_t run = std::min(count, Components - at);
        for (std::size_t i = 0; i < run; ++i) dac[at + i] = Byte(data[i] & 63);
        at = (at + run) % Components;
        data += run;
        count -= run;
    }
    vga.dac_write_index = Byte(at / 3);
    vga.dac_write_step = Byte(at % 3);
}

}  // namespace pc::detail

namespace pc {

void ReadDac(Byte out[256][3]) { std::memcpy(out, detail::machine.vga.dac, 256 * 3); }

}  // namespace pc
