/*
 * Builds the archive in one zero-filled buffer: each painter writes straight into its own range,
 * so bytes outside the painted ranges stay zero.
 */
#include "tools/archive/archive_gen.h"

#include "common/archive_layout.h"
#include "tools/archive/object_mesh.h"

namespace tools {

std::vector<std::uint8_t> PaintArchive() {
    std::vector<std::uint8_t> a(archive::TotalBytes, 0);
    // Gives a pointer without a length, so a painter must keep to its range's size. The pointers
    // stay valid because the vector is never resized here.
    auto at = [&a](const archive::Range& r) { return a.data() + r.offset; };
    PaintClosingPictures(at(archive::ClosingPalette1), at(archive::ClosingPicture1),
                         at(archive::ClosingPalette2), at(archive::ClosingPicture2));
    PaintRotozoomPicture(at(archive::RotozoomPicture));
    PaintStarfieldPicture(at(archive::StarfieldPalette), at(archive::StarfieldPicture));
    PaintRipplePicture(at(archive::RipplePalette), at(archive::RipplePicture));
    PaintOverlayStrip(at(archive::OverlayStrip));
    PaintObject(at(archive::ObjectVertices), at(archive::ObjectFaces));
    PaintStripFont(at(archive::FontStrip));
    PaintExitScreen(at(archive::ExitScreen));
    return a;
}

}  // namespace tools
