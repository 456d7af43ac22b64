/*
 * Copies the strip out of a picture into per-glyph cells and maps characters to the codes that
 * index them; RowOffset must be filled first, because GetPixel looks rows up in it.
 */
#include "gfx/font.h"

void CaptureFont(Pic pic, GlyphTable& table) {
    for (int k = 0; k < GlyphCount; ++k)
        for (int c = 0; c < GlyphWidth; ++c)
            for (int r = 0; r < GlyphHeight; ++r)
                table.cell[k][c][r] = GetPixel(Integer(8 * k + c), Integer(r), pic);
}

Byte GlyphCode(char ch) {
    if (ch >= 'A' && ch <= 'Z') return Byte(ch);
    if (ch >= '1' && ch <= '9') return Byte(91 + (ch - '1'));
    switch (ch) {
        case '0': return 100;
        case '!': return 101;
        case '?': return 102;
        case '.': return 103;
        case ' ': return 104;
        default: return 0;
    }
}
