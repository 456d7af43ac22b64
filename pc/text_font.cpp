// The text mode's font: the CP437 8x16 PSF1 font of Debian's console-data
// package (gzip-compressed or plain), read once, at the first power-on, from
// VELDRA_TEXT_FONT in the environment, else the copy the build puts in the
// data directory, else the path the build copied it from (on Windows, which
// has no such path, the copy beside the program). Without it the text
// screen shows no characters; TextFontProblem says why.
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pc/state.h"
#include "util/platform.h"

namespace pc::detail {

namespace {

// A font file is a few kilobytes; anything much larger is not one.
constexpr std::size_t MostFontFileBytes = 1 << 20;
constexpr std::size_t Psf1HeaderBytes = 4;
constexpr std::size_t GlyphBytes = 256 * 16;

bool tried = false;
std::string problem;
std::string font_directory;  // SetTextFontDirectory's; else the power-on's

// A whole gzip stream of at most `limit` bytes, its checksum and length
// checked at its end; false when it is not one, is cut short, is damaged
// or holds more.
bool Inflate(const Byte* data, std::size_t bytes, std::size_t limit, std::vector<Byte>& out) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
    out.assign(limit, 0);
    z.next_in = const_cast<Byte*>(data);
    z.avail_in = uInt(bytes);
    z.next_out = out.data();
    z.avail_out = uInt(limit);
    int result = Z_OK;
    while (result == Z_OK) result = inflate(&z, Z_NO_FLUSH);
    out.resize(limit - z.avail_out);
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

// The whole of a regular file of at most `limit` bytes; never blocks on a
// FIFO or a device.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::vector<Byte>& data,
                   std::string& why) {
    int error = 0;
    std::FILE* f = platform::OpenRegularFile(path, error);
    if (!f) {
        why = error ? std::strerror(error) : "not a regular file";
        return false;
    }
    struct stat st;
    bool ok = fstat(fileno(f), &st) == 0;
    if (!ok) why = std::strerror(errno);
    if (ok && std::uint64_t(st.st_size) > limit) ok = false, why = "too large to be a font";
    if (ok) {
        data.resize(std::size_t(st.st_size));
        data.resize(std::fread(data.data(), 1, data.size(), f));
        if (std::ferror(f)) ok = false, why = std::strerror(errno);
    }
    std::fclose(f);
    return ok;
}

}  // namespace

void LoadTextFont() {
    if (tried) return;
    tried = true;
    const std::string path = TextFontPath();
    std::vector<Byte> file, glyphs;
    std::string why;
    if (!ReadSmallFile(path, MostFontFileBytes, file, why) ||
        !DecodeTextFont(file.data(), file.size(), glyphs, why)) {
        problem = "no text-mode font (" + path + ": " + why +
                  "); text screens show no characters (VELDRA_TEXT_FONT names a PSF 8x16 font)";
        return;
    }
    machine.vga.font = std::move(glyphs);
}

}  // namespace pc::detail

namespace pc {

void SetTextFontDirectory(const std::string& directory) { detail::font_directory = directory; }

std::string TextFontPath() {
    const char* path = std::getenv("VELDRA_TEXT_FONT");
    if (path && *path) return path;
    const std::string& dir = detail::font_directory.empty() ? detail::machine.files.directory : detail::font_directory;
    struct stat st;
    const std::string copy = dir + "/" VELDRA_TEXT_FONT_NAME;
    if (!dir.empty() && stat(copy.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return copy;
#if defined(_WIN32)
    return platform::ProgramDirectory() + "/" VELDRA_TEXT_FONT_NAME;
#else
    return VELDRA_TEXT_FONT;
#endif
}

bool DecodeTextFont(const Byte* file, std::size_t bytes, std::vector<Byte>& glyphs, std::string& why) {
    using namespace detail;
    constexpr std::size_t Wanted = Psf1HeaderBytes + GlyphBytes;
    std::vector<Byte> plain;
    const bool gzip = bytes >= 2 && file[0] == 0x1F && file[1] == 0x8B;
    if (gzip) {
        if (!Inflate(file, bytes, MostFontFileBytes, plain)) {
            why = "a damaged gzip file";
            return false;
        }
    } else {
        plain.assign(file, file + std::min(bytes, Wanted));
    }
    // PSF1: magic 0x36 0x04, mode, glyph height; 256 (or 512) glyphs follow.
    if (plain.size() < Psf1HeaderBytes || plain[0] != 0x36 || plain[1] != 0x04 || plain[3] != 16) {
        why = "not a PSF1 font of 8x16 glyphs";
        return false;
    }
    if (plain.size() < Wanted) {
        why = "the font file ends early";
        return false;
    }
    glyphs.assign(plain.begin() + Psf1HeaderBytes, plain.begin() + Wanted);
    return true;
}

std::string TextFontProblem() {
    detail::LoadTextFont();
    return detail::problem;
}

const Byte* TextFont() { return detail::machine.vga.font.data(); }

bool TextFontLoaded() { return !detail::machine.vga.font.empty(); }

}  // namespace pc
