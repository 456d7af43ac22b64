// The painter of "veldra.dat": every picture, palette, the font strip and
// the exit screen, made by code. The ranges come from common/archive_layout.h,
// the table the demo's readers share. Deterministic: integer maths only.
#pragma once

#include <cstdint>
#include <vector>

namespace tools {

// The complete archive, archive::TotalBytes bytes; the unread stretches zero.
std::vector<std::uint8_t> PaintArchive();

// The painters, one per range. Palettes are 768 bytes of 6-bit components,
// pictures 64000 colour indices (320 x 200).
// Space scene for the intro's whiteout and wave band: indices 0..126 (the
// intro turns DAC entry 127 into a shadow colour).
void PaintStarfieldPicture(std::uint8_t* palette, std::uint8_t* picture);
// 96 x 320 title band added into the star web over the intro's palette.
void PaintOverlayStrip(std::uint8_t* strip);
// Intensities 0..255 for the rotozoomer's grey-blue ramp.
void PaintRotozoomPicture(std::uint8_t* picture);
// Full-colour picture for the ripple.
void PaintRipplePicture(std::uint8_t* palette, std::uint8_t* picture);
// The closing part's two pictures: the first in indices 0..127 with its
// palette, the second painted against the first palette (upper half the
// colour-rotated copy the part builds). palette2 is never read; it gets a
// copy of palette1.
void PaintClosingPictures(std::uint8_t* palette1, std::uint8_t* picture1,
                          std::uint8_t* palette2, std::uint8_t* picture2);
// 40 glyphs of 8 x 20 side by side, 320 x 20 bytes; 254 is the cell
// background.
void PaintStripFont(std::uint8_t* strip);
// 18 rows x 80 cells of (CP437 character, attribute).
void PaintExitScreen(std::uint8_t* cells);

}  // namespace tools
