// The archive painter: the layout table the demo's readers share, the size
// and the unread stretches of the painted file, and the value rules each
// reading part depends on. The pixels themselves are art, judged by eye
// in the previews of scripts/previews.sh.
#include "tools/archive/archive_gen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/archive_layout.h"
#include "pc/mode13_palette.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint8_t MaxOf(const std::uint8_t* p, std::size_t n) { return *std::max_element(p, p + n); }

// ---------------------------------------------------------------------------
// Layout.

constexpr archive::Range AllRanges[] = {
    archive::ClosingPalette1, archive::ClosingPicture1, archive::RotozoomPicture,
    archive::StarfieldPalette, archive::StarfieldPicture, archive::ClosingPalette2,
    archive::ClosingPicture2, archive::RipplePalette, archive::RipplePicture,
    archive::OverlayStrip, archive::ObjectVertices, archive::ObjectFaces,
    archive::FontStrip, archive::ExitScreen,
};
constexpr archive::Range UnreadRanges[] = {{64768, 768}, {354560, 33280}};

TEST(ArchiveLayout, RangesAbutExceptTheTwoUnreadStretches) {
    std::vector<archive::Range> all(std::begin(AllRanges), std::end(AllRanges));
    all.insert(all.end(), std::begin(UnreadRanges), std::end(UnreadRanges));
    std::sort(all.begin(), all.end(), [](auto a, auto b) { return a.offset < b.offset; });
    std::uint32_t at = 0;
    for (const archive::Range& r : all) {
        EXPECT_EQ(r.offset, at) << "gap or overlap before offset " << r.offset;
        at = r.offset + r.length;
    }
    EXPECT_EQ(at, archive::TotalBytes);
}

TEST(ArchiveLayout, OffsetsAndLengthsOfEveryRange) {
    struct Case {
        archive::Range range;
        std::uint32_t offset, length;
    };
    const Case cases[] = {
        {archive::ClosingPalette1, 0, 768},       {archive::ClosingPicture1, 768, 64000},
        {archive::RotozoomPicture, 65536, 64000}, {archive::StarfieldPalette, 129536, 768},
        {archive::StarfieldPicture, 130304, 64000}, {archive::ClosingPalette2, 194304, 768},
        {archive::ClosingPicture2, 195072, 64000}, {archive::RipplePalette, 259072, 768},
        {archive::RipplePicture, 259840, 64000},  {archive::OverlayStrip, 323840, 30720},
        {archive::ObjectVertices, 387840, 600},   {archive::ObjectFaces, 388440, 960},
        {archive::FontStrip, 389400, 6400},       {archive::ExitScreen, 395800, 2880},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.range.offset, c.offset);
        EXPECT_EQ(c.range.length, c.length) << "at offset " << c.offset;
    }
    EXPECT_EQ(archive::TotalBytes, 398680u);
}

// ---------------------------------------------------------------------------
// The painted file.

const Bytes& Painted() {
    static const Bytes a = tools::PaintArchive();
    return a;
}

TEST(ArchiveFile, HasTheFullSizeAndZeroUnreadStretches) {
    const Bytes& a = Painted();
    ASSERT_EQ(a.size(), archive::TotalBytes);
    for (const archive::Range& r : UnreadRanges)
        EXPECT_EQ(MaxOf(a.data() + r.offset, r.length), 0) << "unread stretch at " << r.offset;
}

// The build step writes the same bytes the painter makes here, so the demo
// directory holds this generator's output (and painting is repeatable).
TEST(ArchiveFile, DemoDirectoryHoldsThePaintedBytes) {
    std::ifstream f(std::string(VELDRA_DEMO_DIR) + "/" + archive::FileName, std::ios::binary);
    ASSERT_TRUE(f) << "no archive in the demo directory";
    const Bytes disk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(disk == Painted());
}

TEST(ArchiveFile, PalettesHoldSixBitComponents) {
    const Bytes& a = Painted();
    for (const archive::Range& r : {archive::ClosingPalette1, archive::StarfieldPalette,
                                    archive::ClosingPalette2, archive::RipplePalette})
        EXPECT_LE(MaxOf(a.data() + r.offset, r.length), 63) << "palette at " << r.offset;
}

// ---------------------------------------------------------------------------
// Value rules of the reading parts.

// Brightness of a 6-bit palette entry on the 0..63 scale (weights 3:6:1).
int Luma(const std::uint8_t* palette, int i) {
    return (3 * palette[3 * i] + 6 * palette[3 * i + 1] + palette[3 * i + 2]) / 10;
}

// The wave band shows a pixel's shadow by adding 127, and before it starts
// the intro fills DAC 127..255 with the shadow copies (127 gets entry 0's),
// so the picture keeps to 0..126. The bright stars' cores are pure white.
TEST(StarfieldPicture, UsesIndices0To126WithAPureWhiteForStarCores) {
    std::array<std::uint8_t, 768> pal;
    Bytes pic(64000, 0xFF);
    tools::PaintStarfieldPicture(pal.data(), pic.data());
    EXPECT_LE(MaxOf(pic.data(), pic.size()), 126);
    int white = -1;
    for (int i = 0; i < 127; ++i)
        if (pal[3 * i] == 63 && pal[3 * i + 1] == 63 && pal[3 * i + 2] == 63) white = i;
    ASSERT_GE(white, 0);
    EXPECT_GT(std::count(pic.begin(), pic.end(), std::uint8_t(white)), 40);
}

// Entry 0 is the frame round the ripple's window, the colour the part
// flashes and fades in before the picture, and what the vertical ripple
// reads below the picture: it is black, and the picture's foot darkens into
// it. That ripple moves every pixel up or down in its own column, so the
// scene is built of things that run up and down: over the rows it reads
// (53..199) the columns differ far more than the rows. Both ripples read
// past the side edges into the neighbouring row, so the edges meet without
// a seam.
TEST(RipplePicture, RunsUpAndDownMeetsAtItsEdgesAndEndsInABlackEntry0) {
    std::array<std::uint8_t, 768> pal;
    Bytes pic(64000, 0xFF);
    tools::PaintRipplePicture(pal.data(), pic.data());
    EXPECT_EQ(pal[0] | pal[1] | pal[2], 0);
    for (int x = 0; x < 320; ++x) EXPECT_LE(Luma(pal.data(), pic[199 * 320 + x]), 4) << "column " << x;

    auto at = [&](int x, int y) { return double(Luma(pal.data(), pic[y * 320 + x])); };
    std::vector<double> columns(320, 0), rows;
    for (int y = 53; y < 200; ++y) {
        double sum = 0;
        for (int x = 0; x < 320; ++x) sum += at(x, y), columns[std::size_t(x)] += at(x, y) / 147;
        rows.push_back(sum / 320);
    }
    auto variance = [](const std::vector<double>& v) {
        double mean = 0, square = 0;
        for (double e : v) mean += e / double(v.size());
        for (double e : v) square += (e - mean) * (e - mean) / double(v.size());
        return square;
    };
    EXPECT_GT(variance(columns), 2 * variance(rows));

    double seam = 0, neighbours = 0;
    for (int y = 0; y < 200; ++y) {
        seam += std::fabs(at(319, y) - at(0, y)) / 200;
        for (int x = 0; x + 1 < 320; ++x) neighbours += std::fabs(at(x + 1, y) - at(x, y)) / (200 * 319);
    }
    EXPECT_LE(seam, neighbours);
}

// The holes add 128 to show the rotated upper half, so the first picture
// keeps to the lower half; the second writes its title in the upper half
// over the first picture's valley.
TEST(ClosingPictures, FirstUsesLowerHalfSecondAddsAnUpperHalfTitle) {
    std::array<std::uint8_t, 768> pal1, pal2;
    Bytes pic1(64000, 0xFF), pic2(64000, 0xFF);
    tools::PaintClosingPictures(pal1.data(), pic1.data(), pal2.data(), pic2.data());
    EXPECT_LE(MaxOf(pic1.data(), pic1.size()), 127);
    const auto upper = std::count_if(pic2.begin(), pic2.end(), [](std::uint8_t v) { return v >= 128; });
    EXPECT_GT(upper, 2000);   // the letters
    EXPECT_LT(upper, 20000);  // and not the scene
    EXPECT_TRUE(pal1 == pal2);
}

// The part clears the screen to entry 0 and shows it at full level for a
// frame before the first picture fades in: entry 0 is black, so that frame
// is black like those around it.
TEST(ClosingPictures, FirstPaletteKeepsEntry0Black) {
    std::array<std::uint8_t, 768> pal1, pal2;
    Bytes pic1(64000, 0xFF), pic2(64000, 0xFF);
    tools::PaintClosingPictures(pal1.data(), pic1.data(), pal2.data(), pic2.data());
    EXPECT_EQ(pal1[0] | pal1[1] | pal1[2], 0);
}

// The part shows the first picture for one frame in the colours a mode set
// loads, before its palette arrives: numbered for those colours, the frame
// stays close to the picture (numbered darkest first, as painted, it is off
// by 47 steps a pixel).
TEST(ClosingPictures, FirstLooksLikeItselfInTheModeSetColours) {
    std::array<std::uint8_t, 768> pal1, pal2;
    Bytes pic1(64000, 0), pic2(64000, 0);
    tools::PaintClosingPictures(pal1.data(), pic1.data(), pal2.data(), pic2.data());
    constexpr pc::Mode13Palette bios = pc::DefaultMode13Palette();
    double distance = 0;
    for (std::uint8_t c : pic1) {
        const double dr = pal1[3 * c] - bios[c][0], dg = pal1[3 * c + 1] - bios[c][1],
                     db = pal1[3 * c + 2] - bios[c][2];
        distance += std::sqrt(dr * dr + dg * dg + db * db);
    }
    EXPECT_LT(distance / 64000, 20.0);  // in 6-bit steps
}

// Rows added into the star web: a line of 20 on top, twice, must stay below
// 232, where the intro palette's blue passes 63. The band fades to nothing
// at its top and bottom rows, so it has no hard edge in the star field.
TEST(OverlayStrip, LeavesRoomForTwoLinesAndFadesAtItsEdges) {
    Bytes strip(30720, 0xFF);
    tools::PaintOverlayStrip(strip.data());
    EXPECT_LE(MaxOf(strip.data(), strip.size()) + 2 * 20, 231);
    EXPECT_EQ(MaxOf(strip.data(), 320), 0);
    EXPECT_EQ(MaxOf(strip.data() + 95 * 320, 320), 0);
    // The title stands in the upper half: it outlasts the lower half's fade.
    EXPECT_GT(std::count_if(strip.begin(), strip.end(), [](std::uint8_t v) { return v >= 128; }), 3000);
}

// ---------------------------------------------------------------------------
// The strip font.

struct Font {
    Bytes strip = Bytes(6400, 0);
    Font() { tools::PaintStripFont(strip.data()); }
    std::uint8_t At(int glyph, int col, int row) const { return strip[row * 320 + 8 * glyph + col]; }
};

TEST(StripFont, CellBackgroundIs254AndInkStaysInColumns1To7Rows2To17) {
    const Font f;
    for (int g = 0; g < 40; ++g)
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 8; ++c) {
                const bool ink_area = c >= 1 && r >= 2 && r <= 17;
                if (!ink_area) {
                    EXPECT_EQ(f.At(g, c, r), 254) << "glyph " << g << " col " << c << " row " << r;
                }
            }
    // The space glyph is blank for both drawing rules' purposes.
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 8; ++c) EXPECT_EQ(f.At(39, c, r), 254);
}

TEST(StripFont, EveryGlyphButSpaceHasInk) {
    const Font f;
    for (int g = 0; g < 39; ++g) {
        int ink = 0;
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 8; ++c) ink += f.At(g, c, r) != 254;
        EXPECT_GE(ink, 9) << "glyph " << g;  // the full stop is 3 x 3
    }
}

// The menu adds ink onto noise of about 10..42 under its texts; every ink
// value must land in 65..100 (shown black, light grey under the bar) and
// none may be 0, which the menu would skip.
TEST(StripFont, MenuInkLandsIn65To100) {
    const Font f;
    for (std::uint8_t v : f.strip) {
        if (v == 254) continue;
        EXPECT_GE(10 + v, 65);
        EXPECT_LE(42 + v, 100);
    }
}

// ---------------------------------------------------------------------------
// The exit screen.

struct ExitScreen {
    Bytes cells = Bytes(2880, 0xAA);
    ExitScreen() { tools::PaintExitScreen(cells.data()); }
    std::string Row(int r) const {
        std::string s;
        for (int c = 0; c < 80; ++c) s += static_cast<char>(cells[(r * 80 + c) * 2]);
        return s;
    }
};

TEST(ExitScreen, FillsEighteenRowsOfEightyCells) {
    EXPECT_EQ(archive::ExitScreen.length, archive::ExitScreenRows * 80u * 2u);
    const ExitScreen e;
    for (std::size_t i = 0; i < e.cells.size(); i += 2) {
        EXPECT_NE(e.cells[i], 0) << "cell " << i / 2 << " has no character";
        EXPECT_EQ(e.cells[i + 1] & 0x80, 0) << "cell " << i / 2 << " blinks";
    }
}

TEST(ExitScreen, NamesTheMakersAndLeavesTheLastRowForThePrompt) {
    const ExitScreen e;
    std::string all;
    for (int r = 0; r < 18; ++r) all += e.Row(r);
    for (const char* name : {"TOLBRANE", "MOSSVEIN", "RUVIK"})
        EXPECT_NE(all.find(name), std::string::npos) << name;
    EXPECT_EQ(e.Row(17), std::string(80, ' '));
    for (int c = 0; c < 80; ++c) EXPECT_EQ(e.cells[(17 * 80 + c) * 2 + 1], 0x07);
}

}  // namespace
