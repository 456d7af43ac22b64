// shot_figures [--background N] FRAME.png...: the figures of what the demo
// drew in indexed --shot pictures, frame by frame and over all of them. A
// pixel of index N (default 0) is background; of the others it counts the
// share of the screen they cover, the brightest (highest) index and the 5th
// and 95th percentiles of their indices and the spread between. Frames that
// show nothing but background are left out of the summary. The 3D object
// part colours each pixel by nearness, so there the indices are depths and
// the spread is the depth a frame shows (scripts/measure-object.sh).
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int Bright = 170;

// Reads the whole PNG into png's own rows; false on any error of the file.
bool ReadRows(png_structp png, png_infop info, std::FILE* f) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_PACKING, nullptr);
    return true;
}

// The colour indices of an 8-bit palette PNG, row by row; empty if the file
// is not one.
std::vector<std::uint8_t> ReadIndices(const std::string& path, int& width, int& height) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<std::uint8_t> out;
    if (info != nullptr && ReadRows(png, info, f) && png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
        png_get_bit_depth(png, info) == 8) {
        width = int(png_get_image_width(png, info));
        height = int(png_get_image_height(png, info));
        png_bytepp rows = png_get_rows(png, info);
        out.resize(std::size_t(width) * std::size_t(height));
        for (int y = 0; y < height; ++y)
            std::memcpy(&out[std::size_t(y) * std::size_t(width)], rows[y], std::size_t(width));
    }
    png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
    std::fclose(f);
    return out;
}

struct Figures {
    std::string name;
    double cover = 0;  // share of the screen, per cent
    int brightest = 0, p5 = 0, p95 = 0;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1, background = 0;
    if (argc > 2 && std::strcmp(argv[1], "--background") == 0) background = std::atoi(argv[2]), first = 3;
    if (first >= argc) {
        std::fprintf(stderr, "usage: shot_figures [--background N] FRAME.png...\n");
        return 2;
    }
    std::vector<Figures> shown;
    std::printf("frame cover%% brightest p5 p95 spread\n");
    for (int i = first; i < argc; ++i) {
        int width = 0, height = 0;
        const std::vector<std::uint8_t> pixels = ReadIndices(argv[i], width, height);
        if (pixels.empty()) {
            std::fprintf(stderr, "shot_figures: %s is not an 8-bit indexed PNG\n", argv[i]);
            return 1;
        }
        int count[256] = {};
        int drawn = 0;
        for (std::uint8_t c : pixels)
            if (c != background) ++count[c], ++drawn;
        if (drawn == 0) continue;
        Figures f;
        f.name = argv[i];
        f.cover = 100.0 * drawn / double(pixels.size());
        int seen = 0;
        f.p5 = f.p95 = -1;
        for (int c = 0; c < 256; ++c) {
            if (count[c] == 0) continue;
            seen += count[c];
            f.brightest = c;
            if (f.p5 < 0 && 20 * seen >= drawn) f.p5 = c;
            if (f.p95 < 0 && 20 * seen >= 19 * drawn) f.p95 = c;
        }
        std::printf("%s %.1f %d %d %d %d\n", f.name.c_str(), f.cover, f.brightest, f.p5, f.p95, f.p95 - f.p5);
        shown.push_back(f);
    }
    if (shown.empty()) {
        std::printf("no frame shows anything but background\n");
        return 0;
    }
    std::vector<double> cover, brightest, spread;
    int bright = 0;
    for (const Figures& f : shown) {
        cover.push_back(f.cover);
        brightest.push_back(f.brightest);
        spread.push_back(f.p95 - f.p5);
        bright += f.brightest >= Bright;
    }
    std::printf("frames %zu\n", shown.size());
    std::printf("coverage %% min %.1f median %.1f max %.1f\n", *std::min_element(cover.begin(), cover.end()),
                Median(cover), *std::max_element(cover.begin(), cover.end()));
    std::printf("brightest index min %.0f median %.0f max %.0f; >= %d in %.1f %% of the frames\n",
                *std::min_element(brightest.begin(), brightest.end()), Median(brightest),
                *std::max_element(brightest.begin(), brightest.end()), Bright, 100.0 * bright / double(shown.size()));
    std::printf("spread (p95 - p5) min %.0f median %.0f max %.0f\n", *std::min_element(spread.begin(), spread.end()),
                Median(spread), *std::max_element(spread.begin(), spread.end()));
    return 0;
}
