// Paints the program's icon from the starfield picture of the archive: a
// square of it as the display shows it (pixels 1.2 times taller than wide),
// averaged down in linear light, with rounded corners. The scalable icon is
// the same square as a grid of SvgCells x SvgCells coloured blocks, sharp at
// any size, as the demo's own pixels are.
//
//   gen_icon ARCHIVE OUTDIR     writes OUTDIR/veldra-N.png for N = 16, 32,
//                               48, 64, 128, 256, OUTDIR/veldra.svg and
//                               OUTDIR/veldra.ico (Windows' icon: the PNGs)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "common/archive_layout.h"
#include "tools/archive/palettes.h"
#include "util/png.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The square: 240 pixels across from column 40, all 200 rows (240 x 240 on
// the display), the moon and the ringed planet.
constexpr int CropLeft = 40;
constexpr int CropWidth = 240;
constexpr int CropHeight = 200;
constexpr int Sizes[] = {16, 32, 48, 64, 128, 256};
constexpr int SvgCells = 48;

double ToLinear(std::uint8_t v) { return std::pow(v / 255.0, 2.2); }
std::uint8_t ToLevel(double linear) {
    return std::uint8_t(std::lround(std::pow(linear, 1 / 2.2) * 255.0));
}

// Length of [a0, a1) within [b0, b1).
double Overlap(double a0, double a1, double b0, double b1) {
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// How much of output pixel (x, y) lies inside the square with corners
// rounded to radius r, by 4 x 4 samples.
double Coverage(int x, int y, int size, double r) {
    int inside = 0;
    for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
            const double px = x + (sx + 0.5) / 4, py = y + (sy + 0.5) / 4;
            const double cx = std::clamp(px, r, size - r), cy = std::clamp(py, r, size - r);
            if ((px - cx) * (px - cx) + (py - cy) * (py - cy) <= r * r) ++inside;
        }
    return inside / 16.0;
}

Bytes PaintIcon(const Bytes& archive, int size) {
    const std::uint8_t* palette = archive.data() + archive::StarfieldPalette.offset;
    const std::uint8_t* picture = archive.data() + archive::StarfieldPicture.offset;
    const double step_x = double(CropWidth) / size, step_y = double(CropHeight) / size;
    Bytes rgba(std::size_t(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double x0 = CropLeft + x * step_x, x1 = x0 + step_x;
            const double y0 = y * step_y, y1 = y0 + step_y;
            const int last_x = std::min(int(std::ceil(x1)), CropLeft + CropWidth);
            const int last_y = std::min(int(std::ceil(y1)), CropHeight);
            double sum[3] = {0, 0, 0}, weight = 0;
            for (int sy = int(y0); sy < last_y; ++sy)
                for (int sx = int(x0); sx < last_x; ++sx) {
                    const double w = Overlap(x0, x1, sx, sx + 1) * Overlap(y0, y1, sy, sy + 1);
                    const std::uint8_t* rgb = palette + 3 * picture[sy * 320 + sx];
                    for (int c = 0; c < 3; ++c) sum[c] += w * ToLinear(tools::DacTo8(rgb[c]));
                    weight += w;
                }
            std::uint8_t* out = &rgba[(std::size_t(y) * size + x) * 4];
            for (int c = 0; c < 3; ++c) out[c] = ToLevel(sum[c] / weight);
            out[3] = std::uint8_t(std::lround(255 * Coverage(x, y, size, size / 8.0)));
        }
    return rgba;
}

// The blocks of the scalable icon, one run of equal colour in a row to a
// rectangle, clipped to the rounded square.
std::string ScalableIcon(const Bytes& archive) {
    const Bytes rgba = PaintIcon(archive, SvgCells);
    const std::string n = std::to_string(SvgCells);
    std::string svg =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 " +
        n + " " + n + "\">\n<clipPath id=\"corners\"><rect width=\"" + n + "\" height=\"" + n +
        "\" rx=\"" + std::to_string(SvgCells / 8) + "\"/></clipPath>\n" +
        "<g clip-path=\"url(#corners)\" shape-rendering=\"crispEdges\">\n";
    auto colour = [&](int x, int y) {
        const std::uint8_t* p = &rgba[(std::size_t(y) * SvgCells + x) * 4];
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", p[0], p[1], p[2]);
        return std::string(hex);
    };
    for (int y = 0; y < SvgCells; ++y)
        for (int x = 0; x < SvgCells;) {
            const std::string fill = colour(x, y);
            int end = x + 1;
            while (end < SvgCells && colour(end, y) == fill) ++end;
            svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
                   "\" width=\"" + std::to_string(end - x) + "\" height=\"1\" fill=\"" + fill +
                   "\"/>\n";
            x = end;
        }
    return svg + "</g>\n</svg>\n";
}

void PutLe(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

// An .ico file of PNG images (as Windows reads them since Vista): a header,
// one directory entry per image (a width and height of 0 mean 256), then
// the PNG files' bytes. Windows shows 16 to 48 pixels in title bars, the
// task bar and lists, 256 in large views.
Bytes IcoOfPngs(const std::vector<std::pair<int, Bytes>>& pngs) {
    Bytes ico;
    PutLe(ico, 0, 2);  // reserved
    PutLe(ico, 1, 2);  // an icon
    PutLe(ico, std::uint32_t(pngs.size()), 2);
    std::uint32_t offset = std::uint32_t(6 + 16 * pngs.size());
    for (const auto& [size, png] : pngs) {
        ico.push_back(std::uint8_t(size == 256 ? 0 : size));
        ico.push_back(std::uint8_t(size == 256 ? 0 : size));
        PutLe(ico, 0, 2);   // no palette, reserved
        PutLe(ico, 1, 2);   // planes
        PutLe(ico, 32, 2);  // bits per pixel
        PutLe(ico, std::uint32_t(png.size()), 4);
        PutLe(ico, offset, 4);
        offset += std::uint32_t(png.size());
    }
    for (const auto& entry : pngs) ico.insert(ico.end(), entry.second.begin(), entry.second.end());
    return ico;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: gen_icon ARCHIVE OUTDIR\n";
        return 64;
    }
    const Bytes archive = ReadFile(argv[1]);
    if (archive.size() < archive::TotalBytes) {
        std::cerr << "gen_icon: " << argv[1] << " is not a whole archive\n";
        return 1;
    }
    std::vector<std::pair<int, Bytes>> pngs;
    for (int size : Sizes) {
        const std::string path = std::string(argv[2]) + "/veldra-" + std::to_string(size) + ".png";
        if (!util::WriteRgbaPng(path, size, size, PaintIcon(archive, size).data())) {
            std::cerr << "gen_icon: cannot write " << path << "\n";
            return 1;
        }
        pngs.emplace_back(size, ReadFile(path));
    }
    const std::string path = std::string(argv[2]) + "/veldra.svg";
    std::ofstream svg(path);
    svg << ScalableIcon(archive);
    svg.close();
    if (!svg) {
        std::cerr << "gen_icon: cannot write " << path << "\n";
        return 1;
    }
    const std::string ico_path = std::string(argv[2]) + "/veldra.ico";
    const Bytes ico = IcoOfPngs(pngs);
    std::ofstream out(ico_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ico.data()), std::streamsize(ico.size()));
    if (!out.flush()) {
        std::cerr << "gen_icon: cannot write " << ico_path << "\n";
        return 1;
    }
    return 0;
}
