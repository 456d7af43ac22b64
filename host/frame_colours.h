// The machine's frame as a screen shows it: the one conversion of its
// pixels to colours, which the window, the page, the screenshots, the
// --shot pictures and the video all use.
//
// A graphics frame (mode 0x13's 320 x 200, the cell mode's 320 x 400) holds
// colour indices; its colours are the DAC's 6-bit components widened to the
// 8 bits a screen shows (pc::DacTo8Bit). A text frame (720 x 400) holds each
// dot's 8-bit RGB already. On the 4:3 screen a pixel of 320 x 200 is 5 wide
// to 6 tall, one of the cell mode's 400 lines 5 to 3.
//
// Header only: the scaler (compiled for speed), the video's converter and
// the hosts each inline it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pc/machine.h"
#include "util/png.h"

namespace host {

// Whether two scanned-out frames show the same picture (a text frame's DAC
// is not part of it).
inline bool SamePicture(const pc::Frame& a, const pc::Frame& b) {
    return a.kind == b.kind && a.width == b.width && a.height == b.height && a.pixels == b.pixels &&
           (a.kind == pc::Frame::Kind::Text || std::memcmp(a.dac, b.dac, sizeof a.dac) == 0);
}

// The 256 colours of a graphics frame, 8 bits a component.
inline void ShownColours(const pc::Frame& frame, util::Rgb out[256]) {
    for (int i = 0; i < 256; ++i)
        out[i] = {pc::DacTo8Bit(frame.dac[i][0]), pc::DacTo8Bit(frame.dac[i][1]),
                  pc::DacTo8Bit(frame.dac[i][2])};
}

// Row `row` of a frame as 8-bit RGB triples: a text row as the frame holds
// it, a graphics row through `colours` (ShownColours) into `scratch`.
inline const Byte* RgbRow(const pc::Frame& frame, const util::Rgb colours[256], int row,
                          std::vector<Byte>& scratch) {
    const std::size_t w = std::size_t(frame.width);
    if (frame.kind == pc::Frame::Kind::Text) return frame.pixels.data() + std::size_t(row) * w * 3;
    scratch.resize(w * 3);
    const Byte* index = frame.pixels.data() + std::size_t(row) * w;
    for (std::size_t x = 0; x < w; ++x) {
        const util::Rgb& c = colours[index[x]];
        scratch[3 * x] = c.r;
        scratch[3 * x + 1] = c.g;
        scratch[3 * x + 2] = c.b;
    }
    return scratch.data();
}

// The shape of a graphics frame's pixels on the 4:3 screen, across to down.
struct PixelAspect {
    unsigned across, down;
};
inline PixelAspect GraphicsPixelAspect(const pc::Frame& frame) {
    // 320 pixels across 4 units of width, 200 (or 400 scan lines) down 3.
    return {5, frame.height == 200 ? 6u : 3u};
}

// Where the 8-bit red, green and blue of a 32-bit pixel go; `fill`: bits set
// in every pixel (an opaque alpha).
struct PixelLayout {
    int red_shift = 16, green_shift = 8, blue_shift = 0;
    std::uint32_t fill = 0;
    bool operator==(const PixelLayout&) const = default;
};

constexpr std::uint32_t Pack(const PixelLayout& l, Byte r, Byte g, Byte b) {
    return (std::uint32_t(r) << l.red_shift) | (std::uint32_t(g) << l.green_shift) |
           (std::uint32_t(b) << l.blue_shift) | l.fill;
}

// 32-bit pixels of a layout as 8-bit RGB triples (a drawing read back).
inline std::vector<Byte> Unpack(const PixelLayout& l, const std::uint32_t* pixels,
                                std::size_t count) {
    std::vector<Byte> rgb(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
        rgb[3 * i] = Byte(pixels[i] >> l.red_shift);
        rgb[3 * i + 1] = Byte(pixels[i] >> l.green_shift);
        rgb[3 * i + 2] = Byte(pixels[i] >> l.blue_shift);
    }
    return rgb;
}

// A frame's pixels in a 32-bit layout, each converted once: a graphics
// frame's through a table of its 256 colours in that layout.
class PixelConverter {
public:
    // For `frame` (its colours) in `layout`; `curve` (256 levels, or
    // nullptr) maps each component's level to the one drawn.
    void Prepare(const pc::Frame& frame, const PixelLayout& layout, const Byte* curve = nullptr) {
        layout_ = layout;
        curve_ = curve;
        if (frame.kind != pc::Frame::Kind::Graphics) return;
        util::Rgb colours[256];
        ShownColours(frame, colours);
        for (int i = 0; i < 256; ++i) {
            const util::Rgb c = colours[i];
            table_[i] = curve ? Pack(layout, curve[c.r], curve[c.g], curve[c.b])
                              : Pack(layout, c.r, c.g, c.b);
        }
    }

    // Pixels [from, to) of row `row` into out[from, to).
    void Row(const pc::Frame& frame, int row, int from, int to, std::uint32_t* out) const {
        const std::size_t n = std::size_t(frame.width);
        if (frame.kind == pc::Frame::Kind::Graphics) {
            const Byte* p = frame.pixels.data() + std::size_t(row) * n;
            for (std::size_t i = std::size_t(from); i < std::size_t(to); ++i) out[i] = table_[p[i]];
        } else {
            const Byte* p = frame.pixels.data() + std::size_t(row) * n * 3;
            const PixelLayout l = layout_;
            if (const Byte* c = curve_)
                for (std::size_t i = std::size_t(from); i < std::size_t(to); ++i)
                    out[i] = Pack(l, c[p[3 * i]], c[p[3 * i + 1]], c[p[3 * i + 2]]);
            else
                for (std::size_t i = std::size_t(from); i < std::size_t(to); ++i)
                    out[i] = Pack(l, p[3 * i], p[3 * i + 1], p[3 * i + 2]);
        }
    }

    // The whole frame, row after row.
    void Picture(const pc::Frame& frame, std::vector<std::uint32_t>& out) const {
        out.resize(std::size_t(frame.width) * std::size_t(frame.height));
        for (int y = 0; y < frame.height; ++y)
            Row(frame, y, 0, frame.width, out.data() + std::size_t(y) * std::size_t(frame.width));
    }

private:
    PixelLayout layout_;
    const Byte* curve_ = nullptr;
    std::uint32_t table_[256] = {};
};

}  // namespace host
