// The text mode's font: the CP437 8x16 PSF1 font of Debian's console-data
// package (gzip-compressed), read once at the first power-on from
// VELDRA_TEXT_FONT in the environment or the path the build names. Without
// it the text screen shows no characters.
#include <zlib.h>

#include <cstdlib>

#include "pc/state.h"

namespace pc::detail {

void LoadTextFont() {
    const char* path = std::getenv("VELDRA_TEXT_FONT");
    if (!path || !*path) path = VELDRA_TEXT_FONT;
    gzFile f = gzopen(path, "rb");
    if (!f) return;
    // PSF1: magic 0x36 0x04, mode, glyph height; 256 glyphs follow.
    Byte header[4];
    std::vector<Byte> glyphs(256 * 16);
    const bool ok = gzread(f, header, 4) == 4 && header[0] == 0x36 && header[1] == 0x04 &&
                    header[3] == 16 && gzread(f, glyphs.data(), 256 * 16) == 256 * 16;
    gzclose(f);
    if (ok) machine.vga.font = std::move(glyphs);
}

}  // namespace pc::detail

namespace pc {

const Byte* TextFont() { return detail::machine.vga.font.data(); }

bool TextFontLoaded() { return !detail::machine.vga.font.empty(); }

}  // namespace pc
