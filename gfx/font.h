// The 40-glyph strip font: 8 x 20 glyphs side by side in the first 20 rows of
// a picture (A..Z, 1..9, 0, !, ?, ., space), captured into a glyph table.
// Each user has its own drawing rule on top of this.
#pragma once

#include "gfx/draw.h"

inline constexpr int GlyphCount = 40;
inline constexpr int GlyphWidth = 8;
inline constexpr int GlyphHeight = 20;
inline constexpr Byte FirstGlyphCode = 65;

// Indexed by code 65..104; each glyph column by column, 20 rows a column.
struct GlyphTable {
    Byte cell[GlyphCount][GlyphWidth][GlyphHeight];
    const Byte (&Glyph(Byte code) const)[GlyphWidth][GlyphHeight] {
        return cell[code - FirstGlyphCode];
    }
};

// Copies the strip as it lies at rows 0..19 of pic into table.
void CaptureFont(Pic pic, GlyphTable& table);

// A..Z -> 65..90, 1..9 -> 91..99, 0 -> 100, ! 101, ? 102, . 103, space 104;
// 0 for any other character (drawn as nothing).
Byte GlyphCode(char ch);
