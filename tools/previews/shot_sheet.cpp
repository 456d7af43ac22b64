// shot_sheet [--down] OUTPUT INPUT...: lays PNGs side by side (or one under
// another with --down), 8 pixels apart on black, into one RGB PNG. Frames
// of the demo's --shot are first shown as a 4:3 screen shows them: 320 x 200
// and the coarse mode's 320 x 400 become 640 x 480, text mode's 720 x 400
// becomes 720 x 540; any other picture is placed as it is.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/png.h"

namespace {

constexpr int Gap = 8;

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// Nearest-pixel scaling of a demo frame to its 4:3 size.
Picture AsScreen(Picture in) {
    const bool frame = (in.width == 320 && (in.height == 200 || in.height == 400)) ||
                       (in.width == 720 && in.height == 400);
    if (!frame) return in;
    Picture out;
    out.width = in.width == 320 ? 640 : 720;
    out.height = out.width * 3 / 4;
    out.rgb.resize(std::size_t(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        const int sy = y * in.height / out.height;
        for (int x = 0; x < out.width; ++x) {
            const int sx = x * in.width / out.width;
            std::memcpy(&out.rgb[(std::size_t(y) * out.width + x) * 3],
                        &in.rgb[(std::size_t(sy) * in.width + sx) * 3], 3);
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool down = argc > 1 && std::strcmp(argv[1], "--down") == 0;
    if (down) ++first;
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: shot_sheet [--down] OUTPUT INPUT...\n");
        return 2;
    }
    std::vector<Picture> pictures;
    int width = 0, height = 0;
    for (int i = first + 1; i < argc; ++i) {
        Picture p;
        p.rgb = util::ReadPngRgb(argv[i], p.width, p.height);
        if (p.rgb.empty()) {
            std::fprintf(stderr, "shot_sheet: cannot read %s\n", argv[i]);
            return 1;
        }
        p = AsScreen(std::move(p));
        const int gap = pictures.empty() ? 0 : Gap;
        if (down) {
            width = std::max(width, p.width);
            height += gap + p.height;
        } else {
            width += gap + p.width;
            height = std::max(height, p.height);
        }
        pictures.push_back(std::move(p));
    }
    std::vector<std::uint8_t> sheet(std::size_t(width) * height * 3, 0);
    int at = 0;
    for (const Picture& p : pictures) {
        const int x0 = down ? 0 : at, y0 = down ? at : 0;
        for (int y = 0; y < p.height; ++y)
            std::memcpy(&sheet[(std::size_t(y0 + y) * width + x0) * 3],
                        &p.rgb[std::size_t(y) * p.width * 3], std::size_t(p.width) * 3);
        at += (down ? p.height : p.width) + Gap;
    }
    if (!util::WriteRgbPng(argv[first], width, height, sheet.data())) {
        std::fprintf(stderr, "shot_sheet: cannot write %s\n", argv[first]);
        return 1;
    }
    return 0;
}
