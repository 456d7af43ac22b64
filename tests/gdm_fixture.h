// Small GDM modules for the sound tests: one looped 32-byte triangle, one
// 64-row pattern with C-4 on channel 0 in its first row, `channels` channels
// marked in the pan table (the rest 255). Padded to 256 bytes.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pc/types.h"

namespace gdm_fixture {

inline void Put32(std::vector<Byte>& d, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = Byte(v >> (8 * i));
}

inline std::vector<Byte> Module(int channels) {
    constexpr std::size_t Orders = 157, SampleHeader = 158, Pattern = 220;
    std::vector<Byte> pattern;
    if (channels > 0) pattern = {0x20, 0x41, 0x01};  // channel 0: C-4, sample 1
    pattern.insert(pattern.end(), 64, 0x00);         // 64 row ends
    const std::size_t pattern_bytes = pattern.size() + 2;
    const std::size_t sample_data = Pattern + pattern_bytes;

    std::vector<Byte> d(sample_data + 32, 0);
    const Byte id[] = {'G', 'D', 'M', 0xFE};
    std::copy(std::begin(id), std::end(id), d.begin());
    const Byte tail[] = {0x0D, 0x0A, 0x1A, 'G', 'M', 'F', 'S', 1, 0};
    std::copy(std::begin(tail), std::end(tail), d.begin() + 68);
    for (int c = 0; c < 32; ++c) d[81 + c] = c < channels ? Byte(c % 2 ? 12 : 3) : 255;
    d[113] = 64;   // master volume
    d[114] = 6;    // speed
    d[115] = 125;  // BPM
    d[116] = 3;    // S3M rules
    Put32(d, 118, Orders);
    Put32(d, 123, Pattern);
    Put32(d, 128, SampleHeader);
    Put32(d, 132, std::uint32_t(sample_data));
    // Sample header: 32 bytes, loop 0..33 (end + 1), loop + default volume.
    Put32(d, SampleHeader + 45, 32);
    Put32(d, SampleHeader + 53, 33);
    d[SampleHeader + 57] = 0x05;
    d[SampleHeader + 58] = 0xAB;  // C4 rate 8363
    d[SampleHeader + 59] = 0x20;
    d[SampleHeader + 60] = 64;
    d[SampleHeader + 61] = 255;
    d[Pattern] = Byte(pattern_bytes);
    std::copy(pattern.begin(), pattern.end(), d.begin() + Pattern + 2);
    for (int i = 0; i < 32; ++i) {
        const int tri = i < 8 ? i : i < 24 ? 16 - i : i - 32;  // -8..8
        d[sample_data + i] = Byte(0x80 + 12 * tri);
    }
    if (d.size() < 256) d.resize(256, 0);
    return d;
}

inline void Write(const std::string& path, const std::vector<Byte>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace gdm_fixture
