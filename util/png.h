// PNG output for frame captures, previews and screenshots. Each picture is
// written under a temporary name beside the asked one and takes that name
// only when complete (util/files.h), so a name never holds half a picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace util {

struct Rgb {
    std::uint8_t r, g, b;
};

// An 8-bit indexed image: pixels are colour indices into a 256-entry PLTE.
// pixel_aspect_x:pixel_aspect_y goes into a pHYs chunk (5:6 for 320x200 on a
// 4:3 screen), or is left out when both are 0.
bool WriteIndexedPng(const std::string& path, int width, int height,
                     const std::uint8_t* pixels, const Rgb palette[256],
                     unsigned pixel_aspect_x = 0, unsigned pixel_aspect_y = 0);

// A 24-bit RGB image, rows top to bottom, 3 bytes per pixel.
bool WriteRgbPng(const std::string& path, int width, int height,
                 const std::uint8_t* rgb);

// A 32-bit RGBA image (alpha not premultiplied), 4 bytes per pixel.
bool WriteRgbaPng(const std::string& path, int width, int height,
                  const std::uint8_t* rgba);

// Reads any PNG as 8-bit RGB (for tests and previews). Empty on failure.
std::vector<std::uint8_t> ReadPngRgb(const std::string& path, int& width,
                                     int& height);

// The libpng and zlib versions this program runs with.
std::string PngLibraryVersion();
std::string ZlibLibraryVersion();

}  // namespace util
