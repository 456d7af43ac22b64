// The ranges of "veldra.dat": one table shared by every reader in the
// programs and by the generator that writes the file. The archive has no
// header and no directory; each reader knows its offset and length.
#pragma once

#include <cstdint>

namespace archive {

inline constexpr const char* FileName = "veldra.dat";

struct Range {
    std::uint32_t offset;
    std::uint32_t length;
};

inline constexpr std::uint32_t PaletteBytes = 768;
inline constexpr std::uint32_t PictureBytes = 64000;

// Closing picture, first: palette then picture.
inline constexpr Range ClosingPalette1{0, PaletteBytes};
inline constexpr Range ClosingPicture1{768, PictureBytes};
// 64768..65535 is never read.
inline constexpr Range RotozoomPicture{65536, PictureBytes};
inline constexpr Range StarfieldPalette{129536, PaletteBytes};
inline constexpr Range StarfieldPicture{130304, PictureBytes};
// Closing picture, second: its palette is read and never used.
inline constexpr Range ClosingPalette2{194304, PaletteBytes};
inline constexpr Range ClosingPicture2{195072, PictureBytes};
inline constexpr Range RipplePalette{259072, PaletteBytes};
inline constexpr Range RipplePicture{259840, PictureBytes};
// 96 rows of 320 pixels added into the star web.
inline constexpr Range OverlayStrip{323840, 30720};
// 354560..387839 is never read.
// 60 vertex records of 10 bytes, then 120 face records of 8 bytes.
inline constexpr Range ObjectVertices{387840, 600};
inline constexpr Range ObjectFaces{388440, 960};
// 40 glyphs of 8 x 20, side by side in the first 20 rows of a picture.
inline constexpr Range FontStrip{389400, 6400};
// 18 rows x 80 cells x (character, attribute).
inline constexpr Range ExitScreen{395800, 2880};

inline constexpr std::uint32_t TotalBytes = 398680;

inline constexpr int VertexRecordBytes = 10;
inline constexpr int FaceRecordBytes = 8;
inline constexpr int VertexSlots = 60;
inline constexpr int FaceSlots = 120;
inline constexpr int UsedVertices = 58;
inline constexpr int UsedFaces = 112;

inline constexpr int ExitScreenRows = 18;

}  // namespace archive
