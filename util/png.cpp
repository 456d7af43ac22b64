/*
 * Encodes 8-bit indexed, RGB and RGBA pixels as PNG files through libpng, and decodes a PNG back
 * to RGB bytes. The three public writers differ only in colour type, bytes per pixel and palette;
 * they share one path, in which WritePng handles the temporary file and errno while WritePngTo
 * makes the libpng calls. Reading uses libpng's simplified API, which reports errors by return
 * value instead of through the jump in PngError.
 */
#include "util/png.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>

#include "util/files.h"

namespace util {
namespace {

// libpng's complaints end the write quietly; the caller reports the failure.
void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Left empty because libpng's default handler prints warnings to stderr.
void PngWarning(png_structp, png_const_charp) {}

// Writes the image into the open file `f`; false on any error.
bool WritePngTo(std::FILE* f, int width, int height, int colour_type, const std::uint8_t* data,
                int bytes_per_pixel, const Rgb* palette, unsigned aspect_x, unsigned aspect_y) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // A libpng error in any call below jumps back here, and setjmp then returns nonzero. Both
    // pointers are set before this point and stay unchanged until destroyed, so the cleanup can
    // rely on them.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        // Keep locals in this function free of destructors: a jump out of libpng would skip them.
        png_color plte[256];
        for (int i = 0; i < 256; ++i) plte[i] = {palette[i].r, palette[i].g, palette[i].b};
        png_set_PLTE(png, info, plte, 256);
    }
    if (aspect_x && aspect_y)
        png_set_pHYs(png, info, aspect_x, aspect_y, PNG_RESOLUTION_UNKNOWN);
    png_write_info(png, info);
    // Rows are packed without padding. Widening y first keeps the product out of int range limits:
    // row 2 of a 320-pixel RGB image starts at byte 2 * 320 * 3 = 1920.
    for (int y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(data + std::size_t(y) * width * bytes_per_pixel));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Flushing here makes a full disk show up before the file is committed under its name.
    return std::fflush(f) == 0 && !std::ferror(f);
}

// The picture is written under a temporary name and takes its own when
// complete: no half picture ever stands under the name, even when the
// program is killed while it writes.
bool WritePng(const std::string& path, int width, int height, int colour_type,
              const std::uint8_t* data, int bytes_per_pixel,
              const Rgb* palette, unsigned aspect_x, unsigned aspect_y) {
    FileBeside file;
    std::FILE* f = file.Open(path);
    if (!f) return false;
    // Cleared so that a stale value isn't reported as the cause of this failure.
    errno = 0;
    if (WritePngTo(f, width, height, colour_type, data, bytes_per_pixel, palette, aspect_x, aspect_y))
        return file.Commit();
    // Saved first, since the cleanup in Discard may change errno. A libpng error that sets no
    // errno becomes EIO.
    const int error = errno;
    file.Discard();
    errno = error ? error : EIO;
    return false;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, int width, int height,
                     const std::uint8_t* pixels, const Rgb palette[256],
                     unsigned pixel_aspect_x, unsigned pixel_aspect_y) {
    return WritePng(path, width, height, PNG_COLOR_TYPE_PALETTE, pixels, 1,
                    palette, pixel_aspect_x, pixel_aspect_y);
}

bool WriteRgbPng(const std::string& path, int width, int height,
                 const std::uint8_t* rgb) {
    return WritePng(path, width, height, PNG_COLOR_TYPE_RGB, rgb, 3, nullptr, 0, 0);
}

bool WriteRgbaPng(const std::string& path, int width, int height,
                  const std::uint8_t* rgba) {
    return WritePng(path, width, height, PNG_COLOR_TYPE_RGB_ALPHA, rgba, 4, nullptr, 0, 0);
}

// width and height are assigned only on success; a failed read leaves them as they were.
std::vector<std::uint8_t> ReadPngRgb(const std::string& path, int& width,
                                     int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    // Must be set before PNG_IMAGE_SIZE, which depends on it: 320x200 in this format needs 192000
    // bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = int(image.width);
    height = int(image.height);
    return out;
}

std::string PngLibraryVersion() { return png_get_libpng_ver(nullptr); }

std::string ZlibLibraryVersion() { return zlibVersion(); }

}  // namespace util
