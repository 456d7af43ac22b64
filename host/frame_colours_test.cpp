// The one conversion of the machine's frame to colours: every DAC level
// reaches the window, the page, a --shot picture and the video as the same
// 8-bit colour, and a text screen's dots as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_colours.h"
#include "host/host.h"
#include "host/scaler.h"
#include "host/video/picture.h"
#include "tests/harness.h"
#include "util/png.h"

namespace {

// 320 x 200, pixel (x, y) of colour (x + y) % 256, whose DAC entry holds
// every 6-bit level in each component (each in another order).
pc::Frame EveryLevel() {
    pc::Frame f;
    f.width = 320;
    f.height = 200;
    f.pixels.resize(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) f.pixels[std::size_t(y) * 320 + std::size_t(x)] = Byte(x + y);
    for (int i = 0; i < 256; ++i) {
        f.dac[i][0] = Byte(i & 63);
        f.dac[i][1] = Byte((i * 5) & 63);
        f.dac[i][2] = Byte(63 - (i & 63));
    }
    return f;
}

TEST(FrameColours, EachDacLevelWidensToEightBitsRepeatingItsTopBits) {
    const pc::Frame f = EveryLevel();
    util::Rgb colours[256];
    host::ShownColours(f, colours);
    int last = -1;
    for (int v = 0; v < 64; ++v) {
        const int shown = colours[v].r;  // entry v holds level v in red
        EXPECT_EQ(shown >> 2, v);        // the six bits, on top
        EXPECT_EQ(shown & 3, v >> 4);    // then their own top two
        EXPECT_GT(shown, last);
        last = shown;
    }
    EXPECT_EQ(colours[0].r, 0);
    EXPECT_EQ(colours[63].r, 255);
}

TEST(FrameColours, TheWindowThePageThePngAndTheVideoShowTheSameColours) {
    const pc::Frame f = EveryLevel();
    util::Rgb colours[256];
    host::ShownColours(f, colours);
    auto want = [&](int x, int y) {
        return colours[f.pixels[std::size_t(y) * 320 + std::size_t(x)]];
    };

    // The window: drawn at its own size.
    std::vector<std::uint32_t> window(64000);
    host::Scaler scaler;
    const host::PixelLayout bgr{0, 8, 16, 0};
    scaler.Draw(f, bgr, host::ScaleMode::Sharp, 320, 200, window.data(), 320);
    const std::vector<Byte> window_rgb = host::Unpack(bgr, window.data(), window.size());
    // The page: RGBA bytes.
    host::PixelConverter page;
    std::vector<std::uint32_t> rgba;
    page.Prepare(f, host::PixelLayout{0, 8, 16, 0xFF000000u});
    page.Picture(f, rgba);
    // The --shot picture.
    const std::string path = harness::TempDir() + "/shot.png";
    ASSERT_TRUE(host::WriteFramePng(f, path));
    int w = 0, h = 0;
    const std::vector<Byte> png = util::ReadPngRgb(path, w, h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    // The video's exact planes: G, B, R.
    std::vector<Byte> planes(3 * 64000);
    video::Converter converter(320, 200, video::PlaneFormat::Gbr444);
    converter.Convert(f,
                      video::Planes{{planes.data(), planes.data() + 64000, planes.data() + 128000},
                                    {320, 320, 320}});

    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const util::Rgb c = want(x, y);
            const std::size_t i = std::size_t(y) * 320 + std::size_t(x);
            const Byte* win = &window_rgb[3 * i];
            const Byte* shot = &png[3 * i];
            const std::uint32_t page_pixel = rgba[i];
            const bool same =
                win[0] == c.r && win[1] == c.g && win[2] == c.b &&     //
                shot[0] == c.r && shot[1] == c.g && shot[2] == c.b &&  //
                page_pixel ==
                    (0xFF000000u | std::uint32_t(c.b) << 16 | std::uint32_t(c.g) << 8 | c.r) &&
                planes[i] == c.g && planes[64000 + i] == c.b && planes[128000 + i] == c.r;
            wrong += !same;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(FrameColours, ATextScreensDotsKeepTheirColours) {
    const pc::Frame f = harness::PatternTextFrame();
    host::PixelConverter page;
    std::vector<std::uint32_t> rgba;
    page.Prepare(f, host::PixelLayout{0, 8, 16, 0xFF000000u});
    page.Picture(f, rgba);
    std::vector<Byte> scratch;
    int wrong = 0;
    for (int y = 0; y < 400; ++y) {
        const Byte* row = host::RgbRow(f, nullptr, y, scratch);
        for (int x = 0; x < 720; ++x) {
            const Byte* dot = &f.pixels[(std::size_t(y) * 720 + std::size_t(x)) * 3];
            const std::uint32_t p = rgba[std::size_t(y) * 720 + std::size_t(x)];
            wrong += row[3 * x] != dot[0] || row[3 * x + 1] != dot[1] || row[3 * x + 2] != dot[2] ||
                     p != (0xFF000000u | std::uint32_t(dot[2]) << 16 | std::uint32_t(dot[1]) << 8 |
                           dot[0]);
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
