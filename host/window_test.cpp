// The window host's rules that need no window: which picture a display
// refresh shows, how the picture is spread over the window, the window's
// size, and what the audio device's callbacks say about underruns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host/audio_clock.h"
#include "host/note.h"
#include "host/present.h"
#include "host/scaler.h"

namespace {

using host::Nanoseconds;

// ---- Presentation -------------------------------------------------------------

struct Shown {
    std::vector<std::uint64_t> frames;  // the frame numbers shown, in order
    std::vector<Nanoseconds> at;        // when each was shown
    int early = 0;                      // shown before its time
    int stale = 0;                      // shown while a newer one was due and there
};

// Ten seconds of a display at `hz` (refreshes 3 ms off the program's
// start), the program putting a picture at every retrace of its 70.086 Hz,
// each `offset` before (ahead of) or after (late, then `jitter` more every
// other frame) the time it is due at.
Shown Simulate(host::PresentRate rate, double hz, Nanoseconds offset, Nanoseconds jitter = 0) {
    constexpr Nanoseconds Second = 1'000'000'000, Frame = pc::FramePs / 1000;
    host::PresentSchedule schedule(rate, Nanoseconds(double(Second) / hz + 0.5), 3'000'000);
    host::FrameRing ring;
    Shown shown;
    std::uint64_t next = 0;  // the next picture the program puts
    auto put_time = [&](std::uint64_t k) {
        return Nanoseconds(k) * Frame - offset + (k % 2 ? jitter : 0);
    };
    pc::Frame picture, out;
    picture.width = picture.height = 1;
    for (Nanoseconds now = 0; now < 10 * Second;) {
        while (put_time(next) <= now) {
            picture.pixels.assign(8, 0);
            for (int i = 0; i < 8; ++i) picture.pixels[i] = Byte(next >> (8 * i));
            ring.Put(picture, pc::Picoseconds(next) * pc::FramePs);
            ++next;
        }
        const pc::Picoseconds due = ring.NextDue();
        now = schedule.NextWake(now, due == std::numeric_limits<pc::Picoseconds>::max() ? host::Never : Nanoseconds((due + 999) / 1000));
        while (put_time(next) <= now) {  // what came while it slept
            picture.pixels.assign(8, 0);
            for (int i = 0; i < 8; ++i) picture.pixels[i] = Byte(next >> (8 * i));
            ring.Put(picture, pc::Picoseconds(next) * pc::FramePs);
            ++next;
        }
        if (!schedule.Refresh(now) || !ring.TakeNewestDue(now * 1000, out)) continue;
        std::uint64_t k = 0;
        for (int i = 0; i < 8; ++i) k |= std::uint64_t(out.pixels[i]) << (8 * i);
        if (Nanoseconds(k) * Frame > now) ++shown.early;
        for (std::uint64_t j = k + 1; j < next; ++j)
            if (Nanoseconds(j) * Frame <= now) ++shown.stale;
        shown.frames.push_back(k);
        shown.at.push_back(now);
    }
    return shown;
}

struct DisplayCase {
    const char* name;
    host::PresentRate rate;
    double hz;
    Nanoseconds offset;  // the program runs this far ahead (negative: behind)
    Nanoseconds jitter;
    int pictures;        // in ten seconds, within one (0: as they come)
    bool every_frame;    // each of the program's frames is shown once
};

constexpr Nanoseconds Ms = 1'000'000;
const DisplayCase DisplayCases[] = {
    {"60 Hz, the program 35 ms ahead", host::PresentRate::Host, 60, 35 * Ms, 0, 600, false},
    {"60 Hz, the program 30 ms late", host::PresentRate::Host, 60, -30 * Ms, 0, 600, false},
    {"60 Hz, the program late and uneven", host::PresentRate::Host, 60, -30 * Ms, 9 * Ms, 0, false},
    {"70 Hz", host::PresentRate::Host, 70, 35 * Ms, 0, 700, false},
    {"144 Hz", host::PresentRate::Host, 144, 35 * Ms, 0, 701, true},
    {"DOS rate on a 60 Hz display", host::PresentRate::Dos, 60, 35 * Ms, 0, 701, true},
};

TEST(Presentation, EveryRefreshShowsTheNewestPictureAndNoneBeforeItsTime) {
    for (const DisplayCase& c : DisplayCases) {
        SCOPED_TRACE(c.name);
        const Shown shown = Simulate(c.rate, c.hz, c.offset, c.jitter);
        if (c.pictures) {
            EXPECT_NEAR(double(shown.frames.size()), c.pictures, 1.0);
        }
        EXPECT_EQ(shown.early, 0);
        EXPECT_EQ(shown.stale, 0);
        EXPECT_TRUE(std::is_sorted(shown.frames.begin(), shown.frames.end()));
        EXPECT_EQ(std::adjacent_find(shown.frames.begin(), shown.frames.end()), shown.frames.end());
        if (c.every_frame) {
            // No frame skipped: 0, 1, 2, ...
            for (std::size_t i = 0; i < shown.frames.size(); ++i) ASSERT_EQ(shown.frames[i], i);
        }
        if (c.rate == host::PresentRate::Dos) {
            // Each at the time it is due.
            for (std::size_t i = 0; i < shown.frames.size(); ++i)
                ASSERT_NEAR(double(shown.at[i]), double(shown.frames[i]) * pc::FramePs / 1000, 1.0);
        } else {
            // At most one picture a refresh.
            const Nanoseconds period = Nanoseconds(1e9 / c.hz + 0.5);
            for (std::size_t i = 1; i < shown.at.size(); ++i) ASSERT_GE(shown.at[i] - shown.at[i - 1], period - 1);
        }
    }
}

TEST(Presentation, APictureOvertakenBeforeItsRefreshIsDroppedNotShownLate) {
    host::FrameRing ring;
    pc::Frame a, out;
    a.width = a.height = 1;
    for (int k = 0; k < 5; ++k) {
        a.pixels = {Byte(k)};
        ring.Put(a, k * 100);
    }
    ASSERT_TRUE(ring.TakeNewestDue(250, out));
    EXPECT_EQ(out.pixels, std::vector<Byte>{2});
    EXPECT_EQ(ring.Dropped(), 2u);
    EXPECT_EQ(ring.NextDue(), 300);
    EXPECT_FALSE(ring.TakeNewestDue(250, out));
    ASSERT_TRUE(ring.TakeNewestDue(1000, out));
    EXPECT_EQ(out.pixels, std::vector<Byte>{4});
}

// ---- Scaling -------------------------------------------------------------------

// A checkerboard of black and white, `w` x `h`.
pc::Frame Checkerboard(pc::Frame::Kind kind, int w, int h) {
    pc::Frame f;
    f.kind = kind;
    f.width = w;
    f.height = h;
    const int bytes = kind == pc::Frame::Kind::Text ? 3 : 1;
    f.pixels.assign(std::size_t(w) * std::size_t(h) * std::size_t(bytes), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int b = 0; b < bytes; ++b)
                f.pixels[std::size_t((y * w + x) * bytes + b)] = Byte((x + y) % 2 ? (bytes == 3 ? 255 : 1) : 0);
    f.dac[1][0] = f.dac[1][1] = f.dac[1][2] = 63;
    return f;
}

bool SamePictureBytes(const pc::Frame& a, const pc::Frame& b) {
    return a.pixels == b.pixels && std::memcmp(a.dac, b.dac, sizeof a.dac) == 0;
}

struct Evenness {
    double least = 1e9, most = 0;  // window pixels a picture pixel covers
    int blended_in_a_row = 0;      // the most blended lines next to each other
};

// Along one line of the window (a row or a column): the share of the window
// each picture pixel got, from the white share of each window pixel. The
// line starts in picture pixel 0, black.
Evenness Measure(const std::vector<double>& white) {
    std::vector<double> share(1, 0.0);
    std::size_t pixel = 0;
    int run = 0;
    Evenness e;
    for (double v : white) {
        const bool pure = v < 0.002 || v > 0.998;
        const double mine = pixel % 2 ? v : 1 - v;  // the share of the current picture pixel
        if (pure) {
            run = 0;
            if (mine < 0.5) share.resize(++pixel + 1, 0.0);  // the colour of the next one
            share[pixel] += 1;
        } else {
            e.blended_in_a_row = std::max(e.blended_in_a_row, ++run);
            share[pixel] += mine;
            share.resize(pixel + 2, 0.0);
            share[pixel + 1] += 1 - mine;
            ++pixel;
        }
    }
    // The last picture pixel may be cut by the line's end.
    for (std::size_t i = 0; i + 1 < share.size(); ++i) {
        e.least = std::min(e.least, share[i]);
        e.most = std::max(e.most, share[i]);
    }
    return e;
}

struct ScaleCase {
    pc::Frame::Kind kind;
    int w, h;            // the picture
    int out_w, out_h;    // the window's picture
    host::ScaleMode mode;
    double spread_down, spread_across;  // the largest difference between two picture pixels' shares
};

const ScaleCase ScaleCases[] = {
    {pc::Frame::Kind::Graphics, 320, 200, 960, 720, host::ScaleMode::Sharp, 0.02, 0.02},
    {pc::Frame::Kind::Graphics, 320, 200, 1117, 838, host::ScaleMode::Sharp, 0.02, 0.02},
    {pc::Frame::Kind::Graphics, 320, 400, 1000, 750, host::ScaleMode::Sharp, 0.02, 0.02},
    {pc::Frame::Kind::Graphics, 320, 200, 480, 360, host::ScaleMode::Sharp, 0.02, 0.02},
    {pc::Frame::Kind::Graphics, 320, 200, 2400, 1800, host::ScaleMode::Sharp, 0.02, 0.02},
    {pc::Frame::Kind::Text, 720, 400, 1600, 1200, host::ScaleMode::Sharp, 0.02, 0.02},
    // What nearest neighbours do at 960 x 720: rows of 3 and of 4.
    {pc::Frame::Kind::Graphics, 320, 200, 960, 720, host::ScaleMode::Nearest, 1.0, 0.0},
};

TEST(Scaling, SharpScalingGivesEveryPicturePixelTheSameShareAndOneBlendedLineAtMost) {
    for (const ScaleCase& c : ScaleCases) {
        SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h) +
                     (c.mode == host::ScaleMode::Sharp ? " sharp" : " nearest"));
        const pc::Frame f = Checkerboard(c.kind, c.w, c.h);
        std::vector<std::uint32_t> out(std::size_t(c.out_w) * std::size_t(c.out_h));
        host::Scaler scaler;
        scaler.Draw(f, host::PixelLayout{16, 8, 0, 0xFF000000u}, c.mode, c.out_w, c.out_h, out.data(), c.out_w);
        EXPECT_EQ(out[0], 0xFF000000u);  // opaque black
        std::vector<double> column, row;
        for (int y = 0; y < c.out_h; ++y) column.push_back((out[std::size_t(y * c.out_w)] & 0xFF) / 255.0);
        for (int x = 0; x < c.out_w; ++x) row.push_back((out[std::size_t(x)] & 0xFF) / 255.0);
        for (const auto& [line, size, picture, spread] :
             {std::tuple{column, c.out_h, c.h, c.spread_down}, std::tuple{row, c.out_w, c.w, c.spread_across}}) {
            const Evenness e = Measure(line);
            const double each = double(size) / picture;
            EXPECT_NEAR(e.most - e.least, spread, 0.02);
            if (c.mode == host::ScaleMode::Sharp) {
                EXPECT_NEAR(e.least, each, 0.02);
                EXPECT_LE(e.blended_in_a_row, 1);
            } else {
                EXPECT_EQ(e.blended_in_a_row, 0);
            }
        }
    }
}

TEST(Scaling, AnUpdateWritesOnlyWhatChangedAndGivesTheFullPicture) {
    for (const auto& [w, h] : {std::pair{960, 720}, std::pair{1117, 838}, std::pair{480, 360}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        pc::Frame a = Checkerboard(pc::Frame::Kind::Graphics, 320, 200), b = a;
        for (int y = 50; y < 60; ++y)
            for (int x = 100; x < 130; ++x) b.pixels[std::size_t(y * 320 + x)] = Byte(2 + (x ^ y) % 3);
        b.dac[2][0] = b.dac[3][1] = b.dac[4][2] = 40;
        a.dac[2][0] = a.dac[3][1] = a.dac[4][2] = 40;
        std::vector<std::uint32_t> updated(std::size_t(w) * std::size_t(h)), full(updated.size());
        host::Scaler scaler, fresh;
        scaler.Draw(a, host::PixelLayout{}, host::ScaleMode::Sharp, w, h, updated.data(), w);
        const host::Rect changed = scaler.Update(b, host::PixelLayout{}, host::ScaleMode::Sharp, w, h, updated.data(), w);
        fresh.Draw(b, host::PixelLayout{}, host::ScaleMode::Sharp, w, h, full.data(), w);
        EXPECT_EQ(updated, full);
        // The 30 x 10 pixels changed, widened to whole 16-pixel spans across
        // (columns 96 to 144), and a blended line around them at most.
        EXPECT_LE(changed.w, 48 * w / 320 + 4);
        EXPECT_GE(changed.x, 96 * w / 320 - 2);
        EXPECT_LE(changed.h, 10 * h / 200 + 3);
        EXPECT_LE(changed.x, 100 * w / 320);
        EXPECT_LE(changed.y, 50 * h / 200);
        // Nothing changed: nothing written.
        EXPECT_EQ(scaler.Update(b, host::PixelLayout{}, host::ScaleMode::Sharp, w, h, updated.data(), w).w, 0);
        // Another colour table: the whole picture.
        b.dac[1][0] = 0;
        EXPECT_EQ(scaler.Update(b, host::PixelLayout{}, host::ScaleMode::Sharp, w, h, updated.data(), w),
                  (host::Rect{0, 0, w, h}));
    }
}

// Window pixel x of m over a picture n wide: the picture pixel it starts in
// and the share of the next one it covers (sharp scaling, m >= n).
std::pair<int, double> Coverage(int x, int n, int m) {
    const double from = double(x) * n / m, to = double(x + 1) * n / m;
    const int i = int(from);
    if (i + 1 >= n) return {i, 0.0};
    return {i, std::max(0.0, (to - (i + 1)) / (to - from))};
}

// Every way the scaler writes a picture (whole multiples across or not,
// graphics or text, a first drawing or updates of a few changed pixels)
// gives each window pixel its picture pixels weighted by what it covers,
// and writes nothing outside the picture's rectangle of a wider target.
TEST(Scaling, EveryWindowPixelIsItsPicturePixelsWeightedByCoverageAndNothingOutsideIsWritten) {
    const struct {
        pc::Frame::Kind kind;
        int w, h, out_w, out_h;
        bool lines = false;  // every target row starts a cache line, as a window's does
    } cases[] = {
        {pc::Frame::Kind::Graphics, 320, 200, 960, 720},   // 3 across, blended rows
        {pc::Frame::Kind::Graphics, 320, 200, 640, 480},   // 2 across
        {pc::Frame::Kind::Graphics, 320, 200, 1280, 960},  // 4 across
        {pc::Frame::Kind::Graphics, 320, 200, 320, 240},   // 1 across
        {pc::Frame::Kind::Graphics, 320, 200, 1067, 800},  // blended columns too
        {pc::Frame::Kind::Graphics, 320, 400, 1117, 838},
        {pc::Frame::Kind::Graphics, 320, 200, 1700, 1275},  // runs of 5 and 6
        {pc::Frame::Kind::Text, 720, 400, 1440, 1080},
        {pc::Frame::Kind::Text, 720, 400, 960, 720},
        {pc::Frame::Kind::Graphics, 320, 200, 960, 720, true},
        {pc::Frame::Kind::Graphics, 320, 200, 1067, 800, true},
    };
    std::uint32_t seed = 12345;
    auto random = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h) +
                     (c.kind == pc::Frame::Kind::Text ? " text" : "") + (c.lines ? " on cache lines" : ""));
        pc::Frame f = Checkerboard(c.kind, c.w, c.h);
        const int bytes = c.kind == pc::Frame::Kind::Text ? 3 : 1;
        for (Byte& b : f.pixels) b = Byte(random());
        for (auto& colour : f.dac)
            for (Byte& level : colour) level = Byte(random() % 64);
        const std::ptrdiff_t pitch = c.lines ? (c.out_w + 15) / 16 * 16 : c.out_w + 5;
        constexpr std::uint32_t Untouched = 0x12345678u;
        std::vector<std::uint32_t> target(std::size_t(pitch) * std::size_t(c.out_h + 2) + 16, Untouched);
        std::uint32_t* picture = target.data() + pitch + 2;
        if (c.lines) picture += (64 - reinterpret_cast<std::uintptr_t>(picture) % 64) % 64 / 4;
        host::Scaler scaler;
        const host::PixelLayout layout{16, 8, 0, 0xFF000000u};
        auto level = [&](int px, int py, int channel) {
            const Byte* p = &f.pixels[std::size_t((py * c.w + px) * bytes)];
            return bytes == 3 ? double(p[channel]) : double(pc::DacTo8Bit(f.dac[p[0]][channel]));
        };
        for (int pass = 0; pass < 3; ++pass) {
            if (pass == 0) {
                scaler.Draw(f, layout, host::ScaleMode::Sharp, c.out_w, c.out_h, picture, pitch);
            } else {
                // A few pixels change; the rest of the window is left as it is.
                for (int k = 0; k < 5; ++k) {
                    const int x = int(random() % std::uint32_t(c.w)), y = int(random() % std::uint32_t(c.h));
                    for (int b = 0; b < bytes; ++b) f.pixels[std::size_t((y * c.w + x) * bytes + b)] = Byte(random());
                }
                scaler.Update(f, layout, host::ScaleMode::Sharp, c.out_w, c.out_h, picture, pitch);
            }
            int wrong = 0;
            for (int y = 0; y < c.out_h; ++y) {
                const auto [py, fy] = Coverage(y, c.h, c.out_h);
                for (int x = 0; x < c.out_w; ++x) {
                    const auto [px, fx] = Coverage(x, c.w, c.out_w);
                    const std::uint32_t got = picture[y * pitch + x];
                    for (int channel = 0; channel < 3; ++channel) {
                        const int qx = std::min(px + 1, c.w - 1), qy = std::min(py + 1, c.h - 1);
                        const double want = (1 - fy) * ((1 - fx) * level(px, py, channel) + fx * level(qx, py, channel)) +
                                            fy * ((1 - fx) * level(px, qy, channel) + fx * level(qx, qy, channel));
                        const double have = double((got >> (16 - 8 * channel)) & 0xFF);
                        if (std::abs(have - want) > 2.5 && wrong++ < 3)
                            ADD_FAILURE() << "pass " << pass << " at " << x << "," << y << " channel " << channel
                                          << ": " << have << ", not " << want;
                    }
                    if ((got >> 24) != 0xFF && wrong++ < 3) ADD_FAILURE() << "not opaque at " << x << "," << y;
                }
            }
            EXPECT_EQ(wrong, 0) << "pass " << pass;
            std::size_t outside = 0;
            const std::ptrdiff_t start = picture - target.data();
            for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(target.size()); ++i) {
                const bool inside = i >= start && (i - start) / pitch < c.out_h && (i - start) % pitch < c.out_w;
                if (!inside && target[std::size_t(i)] != Untouched) ++outside;
            }
            EXPECT_EQ(outside, 0u) << "pass " << pass;
        }
    }
}

// The plain sums every fast path must give, byte for byte: each window
// pixel its column taps' mix of two picture pixels (a byte at a time, in
// 256ths, rounding down) on each of its two rows, then its row tap's mix of
// those two.
std::vector<std::uint32_t> PlainScaling(const pc::Frame& f, const host::PixelLayout& layout, host::ScaleMode mode,
                                        int out_w, int out_h) {
    host::PixelConverter converter;
    converter.Prepare(f, layout);
    std::vector<std::uint32_t> px;
    converter.Picture(f, px);
    const bool sharp = mode == host::ScaleMode::Sharp;
    const std::vector<host::Tap> across = host::AxisTaps(f.width, out_w, sharp), down = host::AxisTaps(f.height, out_h, sharp);
    auto mix = [](std::uint32_t a, std::uint32_t b, std::uint32_t share) {
        if (share == 0) return a;  // (256 a) >> 8
        std::uint32_t v = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const std::uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
            v |= ((ca * (256 - share) + cb * share) >> 8) << shift;
        }
        return v;
    };
    const std::size_t w = std::size_t(out_w);
    std::vector<std::uint32_t> rows(std::size_t(f.height) * w), out(w * std::size_t(out_h));
    for (int y = 0; y < f.height; ++y) {
        const std::uint32_t* p = px.data() + std::size_t(y) * std::size_t(f.width);
        for (std::size_t x = 0; x < w; ++x) {
            const host::Tap t = across[x];
            rows[std::size_t(y) * w + x] = mix(p[t.index], p[std::min(t.index + 1, f.width - 1)], t.blend);
        }
    }
    for (int y = 0; y < out_h; ++y) {
        const host::Tap t = down[std::size_t(y)];
        const std::uint32_t* a = rows.data() + std::size_t(t.index) * w;
        const std::uint32_t* b = rows.data() + std::size_t(std::min(t.index + 1, f.height - 1)) * w;
        for (std::size_t x = 0; x < w; ++x) out[std::size_t(y) * w + x] = mix(a[x], b[x], t.blend);
    }
    return out;
}

// Over a table of sizes and a run of pictures as the parts make them (all
// new, a few scattered dots, a block, colours changed in the table, nothing,
// every colour faded, dots put back), both a whole drawing and an update of
// the last one give exactly the plain sums, write nothing outside the
// picture, and say a rectangle that holds every window pixel that changed.
TEST(Scaling, EveryPathGivesExactlyThePlainSumsAndSaysWhereItWrote) {
    const struct {
        pc::Frame::Kind kind;
        int w, h, out_w, out_h;
        host::ScaleMode mode;
    } cases[] = {
        {pc::Frame::Kind::Graphics, 320, 200, 960, 720, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 200, 1067, 800, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 200, 1440, 1080, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 200, 1117, 838, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 200, 640, 480, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 200, 1280, 960, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 200, 320, 240, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 200, 480, 360, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 200, 1700, 1275, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 200, 200, 150, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 400, 1440, 1080, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Graphics, 320, 200, 1067, 800, host::ScaleMode::Nearest},
        {pc::Frame::Kind::Graphics, 320, 200, 1280, 800, host::ScaleMode::Integer},
        {pc::Frame::Kind::Text, 720, 400, 1440, 1080, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Text, 720, 400, 1067, 800, host::ScaleMode::Sharp},
        {pc::Frame::Kind::Text, 720, 400, 640, 480, host::ScaleMode::Sharp},
    };
    std::uint32_t seed = 777;
    auto random = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (const auto& c : cases) {
        for (const bool lines : {false, true}) {
            SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h) +
                         (c.kind == pc::Frame::Kind::Text ? " text" : "") + " mode " + std::to_string(int(c.mode)) +
                         (lines ? " on cache lines" : ""));
            pc::Frame f = Checkerboard(c.kind, c.w, c.h);
            const int bytes = c.kind == pc::Frame::Kind::Text ? 3 : 1;
            for (Byte& b : f.pixels) b = Byte(random());
            for (auto& colour : f.dac)
                for (Byte& level : colour) level = Byte(random() % 64);
            const std::ptrdiff_t pitch = lines ? (c.out_w + 15) / 16 * 16 + 16 : c.out_w + 5;
            constexpr std::uint32_t Untouched = 0x12345678u;
            std::vector<std::uint32_t> target(std::size_t(pitch) * std::size_t(c.out_h + 2) + 32, Untouched);
            std::uint32_t* picture = target.data() + pitch + 3;
            if (lines) picture += (64 - reinterpret_cast<std::uintptr_t>(picture) % 64) % 64 / 4;
            const host::PixelLayout layout{0, 8, 16, 0xFF000000u};
            host::Scaler scaler;
            std::vector<std::uint32_t> before;
            std::vector<Byte> first;
            for (int step = 0; step < 8; ++step) {
                auto put = [&](int x, int y) {
                    for (int b = 0; b < bytes; ++b) f.pixels[std::size_t((y * c.w + x) * bytes + b)] = Byte(random());
                };
                if (step == 0) first = f.pixels;
                if (step == 1 || step == 7) {  // dots here and there
                    for (int k = 0; k < 60; ++k) put(int(random() % std::uint32_t(c.w)), int(random() % std::uint32_t(c.h)));
                } else if (step == 2) {  // a block
                    for (int y = c.h / 3; y < c.h / 3 + 17; ++y)
                        for (int x = c.w / 5 + 3; x < c.w / 5 + 50; ++x) put(x, y);
                } else if (step == 3) {  // a few colours
                    for (int k = 0; k < 5; ++k) f.dac[random() % 256][random() % 3] = Byte(random() % 64);
                } else if (step == 5) {  // every colour
                    for (auto& colour : f.dac)
                        for (Byte& level : colour) level = Byte(level / 2);
                } else if (step == 6) {  // the dots and the block as they were
                    f.pixels = first;
                }
                const std::vector<std::uint32_t> want = PlainScaling(f, layout, c.mode, c.out_w, c.out_h);
                host::Rect said{0, 0, c.out_w, c.out_h};
                if (step == 0)
                    scaler.Draw(f, layout, c.mode, c.out_w, c.out_h, picture, pitch);
                else
                    said = scaler.Update(f, layout, c.mode, c.out_w, c.out_h, picture, pitch);
                int wrong = 0, unsaid = 0;
                for (int y = 0; y < c.out_h; ++y) {
                    const std::size_t row = std::size_t(y) * std::size_t(c.out_w), row_bytes = std::size_t(c.out_w) * 4;
                    if (std::memcmp(picture + y * pitch, want.data() + row, row_bytes) == 0 &&
                        (before.empty() || (y >= said.y && y < said.y + said.h) ||
                         std::memcmp(before.data() + row, want.data() + row, row_bytes) == 0))
                        continue;
                    for (int x = 0; x < c.out_w; ++x) {
                        const std::size_t i = std::size_t(y) * std::size_t(c.out_w) + std::size_t(x);
                        const std::uint32_t got = picture[y * pitch + x];
                        if (got != want[i] && wrong++ < 3)
                            ADD_FAILURE() << "step " << step << " at " << x << "," << y << ": " << std::hex << got
                                          << ", not " << want[i];
                        const bool inside = x >= said.x && x < said.x + said.w && y >= said.y && y < said.y + said.h;
                        if (!before.empty() && before[i] != want[i] && !inside && unsaid++ < 3)
                            ADD_FAILURE() << "step " << step << ": " << x << "," << y << " changed outside the rectangle said";
                    }
                }
                EXPECT_EQ(wrong, 0) << "step " << step;
                EXPECT_EQ(unsaid, 0) << "step " << step;
                std::ptrdiff_t outside = 0;
                const std::uint32_t* end = target.data() + target.size();
                for (const std::uint32_t* p = target.data(); p < picture; ++p) outside += *p != Untouched;
                for (int y = 0; y < c.out_h; ++y)
                    for (const std::uint32_t* p = picture + y * pitch + c.out_w;
                         p < (y + 1 == c.out_h ? end : picture + (y + 1) * pitch); ++p)
                        outside += *p != Untouched;
                EXPECT_EQ(outside, 0) << "step " << step;
                before = want;
            }
        }
    }
}

TEST(Scaling, ThePictureKeepsItsShapeCentredOrKeepsToWholeMultiples) {
    pc::Frame graphics, coarse, text;
    graphics.width = 320, graphics.height = 200;
    coarse.width = 320, coarse.height = 400;
    text.kind = pc::Frame::Kind::Text, text.width = 720, text.height = 400;
    using host::Aspect;
    using host::Rect;
    using host::ScaleMode;
    const struct {
        const pc::Frame* frame;
        int out_w, out_h;
        ScaleMode mode;
        Aspect aspect;
        Rect rect;
    } cases[] = {
        {&graphics, 960, 720, ScaleMode::Sharp, Aspect::Standard, {0, 0, 960, 720}},
        {&text, 960, 720, ScaleMode::Sharp, Aspect::Standard, {0, 0, 960, 720}},
        {&graphics, 1000, 600, ScaleMode::Sharp, Aspect::Standard, {100, 0, 800, 600}},
        {&graphics, 800, 800, ScaleMode::Nearest, Aspect::Standard, {0, 100, 800, 600}},
        {&graphics, 1000, 600, ScaleMode::Sharp, Aspect::Square, {20, 0, 960, 600}},
        {&coarse, 1000, 600, ScaleMode::Sharp, Aspect::Square, {20, 0, 960, 600}},
        {&text, 1000, 600, ScaleMode::Sharp, Aspect::Square, {0, 22, 1000, 556}},
        // Whole multiples: 4 x 5 for 320 x 200 comes nearest 4:3 in 1280 x 1024.
        {&graphics, 1280, 1024, ScaleMode::Integer, Aspect::Standard, {0, 12, 1280, 1000}},
        {&graphics, 1000, 700, ScaleMode::Integer, Aspect::Square, {20, 50, 960, 600}},
        {&coarse, 1000, 700, ScaleMode::Integer, Aspect::Square, {180, 150, 640, 400}},
    };
    for (const auto& c : cases) {
        const Rect r = host::PictureRect(*c.frame, c.out_w, c.out_h, c.mode, c.aspect);
        EXPECT_EQ(r, c.rect) << c.frame->width << "x" << c.frame->height << " in " << c.out_w << "x" << c.out_h
                             << ": " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}

TEST(Scaling, TheWindowOpensAsLargeAsFitsInWholeMultiplesOf200Lines) {
    const struct {
        int usable_w, usable_h;
        host::Aspect aspect;
        int w, h;
    } cases[] = {
        {1920, 1050, host::Aspect::Standard, 1067, 800},  // a desktop with a panel
        {1280, 690, host::Aspect::Standard, 736, 552},    // 960 x 720 would not fit, 400 lines are small
        {1366, 738, host::Aspect::Standard, 800, 600},
        {1920, 1170, host::Aspect::Standard, 1248, 936},  // 800 lines would be small: 80 %
        {3840, 2160, host::Aspect::Standard, 2400, 1800},  // HiDPI without scaling
        {1920, 1080, host::Aspect::Square, 1280, 800},
        {800, 300, host::Aspect::Standard, 320, 240},
        {300, 200, host::Aspect::Standard, 213, 160},  // smaller than 200 lines: what fits
    };
    for (const auto& c : cases) {
        const host::Size size = host::StartWindowSize(c.usable_w, c.usable_h, c.aspect);
        EXPECT_EQ(size.w, c.w) << c.usable_w << "x" << c.usable_h;
        EXPECT_EQ(size.h, c.h) << c.usable_w << "x" << c.usable_h;
    }
}

// ---- The GPU path ---------------------------------------------------------------

// What a renderer's linear filtering gives at a place u (0 to 1) across a
// texture of n texels: the two texels either side of u n - 0.5 mixed by
// the distance, weights in 256ths as GPUs keep them.
std::pair<int, double> LinearFilter(double u, int n) {
    const double at = u * n - 0.5;
    const int i = int(std::floor(at));
    return {i, std::round((at - i) * 256) / 256};
}

// The GPU path samples the picture between texel centres, one quad a window
// column and one a window row: the mix linear filtering gives there is the
// surface path's coverage, at every size, so both paths show the same.
TEST(GpuPath, LinearFilteringAtTheTapsPlacesGivesTheCoverageWeights) {
    for (const auto& [n, m] : {std::pair{320, 1234}, std::pair{200, 777}, std::pair{320, 1067}, std::pair{200, 800},
                               std::pair{720, 1600}, std::pair{400, 1080}, std::pair{320, 1440}}) {
        SCOPED_TRACE(std::to_string(n) + " to " + std::to_string(m));
        const std::vector<host::Tap> taps = host::AxisTaps(n, m, true);
        double worst = 0;
        for (int x = 0; x < m; ++x) {
            const auto [i, f] = LinearFilter(host::TapPlace(taps[std::size_t(x)], n), n);
            const auto [ci, cf] = Coverage(x, n, m);
            // The same mix of the same two pixels (a whole next one is the
            // next pixel alone).
            const double want = ci + cf, got = i + f;
            worst = std::max(worst, std::abs(want - got));
        }
        EXPECT_LE(worst, 1.0 / 256 + 1e-9);
        // And the CRT look's soft taps land on what they say.
        for (const host::Tap& tap : host::CrtColumnTaps(n, m)) {
            const auto [i, f] = LinearFilter(host::TapPlace(tap, n), n);
            EXPECT_NEAR(i + f, tap.index + tap.blend / 256.0, 1e-6);
        }
    }
}

// ---- The CRT look -----------------------------------------------------------------

TEST(CrtLook, NeedsThreeWindowLinesAPictureLineAndIsSharpBelow) {
    pc::Frame graphics, text;
    graphics.width = 320, graphics.height = 200;
    text.kind = pc::Frame::Kind::Text, text.width = 720, text.height = 400;
    using host::Aspect;
    using host::Look;
    using host::Rect;
    using host::ScaleMode;
    EXPECT_EQ(host::LookFor(Look::Crt, 599), Look::Sharp);
    EXPECT_EQ(host::LookFor(Look::Crt, 600), Look::Crt);
    EXPECT_EQ(host::LookFor(Look::Sharp, 1200), Look::Sharp);
    const struct {
        const pc::Frame* frame;
        int out_w, out_h;
        Rect rect;
    } cases[] = {
        {&graphics, 1067, 800, {0, 0, 1067, 800}},     // 4 lines a picture line
        {&graphics, 1920, 1080, {293, 40, 1333, 1000}},  // 5.4: 5, centred
        {&text, 1920, 1080, {293, 40, 1333, 1000}},
        {&graphics, 960, 720, {80, 60, 800, 600}},     // 3.6: 3
        {&graphics, 800, 600, {0, 0, 800, 600}},
        {&graphics, 792, 594, {0, 0, 792, 594}},       // under 3: sharp, as large as fits
        {&graphics, 640, 480, {0, 0, 640, 480}},
    };
    for (const auto& c : cases) {
        const Rect r = host::LookRect(*c.frame, c.out_w, c.out_h, ScaleMode::Sharp, Aspect::Standard, Look::Crt);
        EXPECT_EQ(r, c.rect) << c.out_w << "x" << c.out_h << ": " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}

// Every picture line gets the same lines and gaps; the gaps are dark for a
// dark colour and fill with light for a bright one, never past the line.
TEST(CrtLook, EveryPictureLineShowsTheSameScanLinesWithDarkGapsBetween) {
    for (int lines = 3; lines <= 8; ++lines) {
        SCOPED_TRACE(std::to_string(lines) + " window lines a picture line");
        int bright = 0, dark = 0;
        for (int t = 0; t < lines; ++t) {
            const host::CrtLine l = host::CrtLineOf(t, lines);
            EXPECT_LE(l.a, 256u);
            EXPECT_LE(l.b, 256u);
            bright += l.a == 256;
            dark += l.a < 160;
        }
        EXPECT_GE(bright, lines >= 4 ? 2 : 1);
        EXPECT_GE(dark, 1);
    }
    // Drawn: grey and white rows of 200 at 1067 x 800 (4 window lines a
    // picture line).
    pc::Frame f;
    f.width = 320, f.height = 200;
    f.pixels.assign(320 * 200, 1);
    for (int y = 100; y < 200; ++y)
        for (int x = 0; x < 320; ++x) f.pixels[std::size_t(y * 320 + x)] = 2;
    f.dac[1][0] = f.dac[1][1] = f.dac[1][2] = 24;
    f.dac[2][0] = f.dac[2][1] = f.dac[2][2] = 63;
    const int w = 1067, h = 800;
    std::vector<std::uint32_t> out(std::size_t(w) * h);
    host::Scaler scaler;
    scaler.Draw(f, host::PixelLayout{}, host::ScaleMode::Sharp, w, h, out.data(), w, host::Look::Crt);
    auto level = [&](int x, int y) { return int(out[std::size_t(y * w + x)] >> 8 & 0xFF); };  // green
    for (int y = 4; y < h; ++y) {
        if (y >= 400 && y < 404) continue;  // where grey gives way to white
        ASSERT_EQ(level(500, y), level(500, y - 4)) << "line " << y;
    }
    const double grey_gap = double(level(500, 40)) / level(500, 41);
    const double white_gap = double(level(500, 440)) / level(500, 441);
    EXPECT_LT(grey_gap, 0.5);
    EXPECT_GT(white_gap, grey_gap + 0.1);  // the glow
    // The mask: the three primaries take turns across.
    const std::uint32_t a = out[std::size_t(41 * w + 501)], b = out[std::size_t(41 * w + 502)];
    EXPECT_NE(a, b);
    // An update after a change gives what a whole drawing does.
    pc::Frame g = f;
    for (int x = 100; x < 140; ++x) g.pixels[std::size_t(50 * 320 + x)] = 2;
    host::Scaler fresh;
    std::vector<std::uint32_t> whole(out.size());
    scaler.Update(g, host::PixelLayout{}, host::ScaleMode::Sharp, w, h, out.data(), w, host::Look::Crt);
    fresh.Draw(g, host::PixelLayout{}, host::ScaleMode::Sharp, w, h, whole.data(), w, host::Look::Crt);
    EXPECT_EQ(out, whole);
}

// ---- The note ---------------------------------------------------------------------

TEST(Note, SaysTheStateAndForTwoSecondsWhatJustHappenedOverThePictureOnly) {
    host::Note note;
    EXPECT_TRUE(note.Lines(0).empty());
    note.SetPaused(true);
    note.SetMuted(true);
    note.Tell("volume 70 %", 1'000'000'000);
    EXPECT_EQ(note.Lines(1'500'000'000), (std::vector<std::string>{"paused", "muted", "volume 70 %"}));
    EXPECT_EQ(note.Lines(3'000'000'000), (std::vector<std::string>{"paused", "muted"}));
    note.SetPaused(false);
    note.Tell("screenshot veldra-003.png", 4'000'000'000);
    EXPECT_EQ(note.Lines(5'999'000'000), (std::vector<std::string>{"muted", "screenshot veldra-003.png"}));

    // Drawn over what the scaler drew into the window: only its box
    // changes, and neither the frame nor a drawing of it (what the
    // screenshots and the video are made of) holds it.
    pc::Frame f = Checkerboard(pc::Frame::Kind::Graphics, 320, 200);
    const pc::Frame before = f;
    const int w = 960, h = 720;
    std::vector<std::uint32_t> window(std::size_t(w) * h), shot(window.size());
    host::Scaler scaler, screenshot;
    scaler.Draw(f, host::PixelLayout{}, host::ScaleMode::Sharp, w, h, window.data(), w);
    const std::vector<std::uint32_t> picture = window;
    const std::vector<std::string> lines = note.Lines(5'000'000'000);
    const host::Rect r = host::NoteRect(lines, host::NoteScale(h), {0, 0, w, h});
    std::vector<Byte> font(256 * 16, 0xFF);
    host::DrawNote(lines, host::NoteScale(h), r, font.data(), host::PixelLayout{}, window.data(), w, w, h);
    int inside = 0, outside = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool in = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
            const bool differs = window[std::size_t(y * w + x)] != picture[std::size_t(y * w + x)];
            (in ? inside : outside) += differs;
        }
    EXPECT_GT(inside, r.w * r.h / 3);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(r.w, int(std::string("screenshot veldra-003.png").size()) * 8 + 8);
    EXPECT_TRUE(SamePictureBytes(f, before));
    screenshot.Draw(f, host::PixelLayout{}, host::ScaleMode::Sharp, w, h, shot.data(), w);
    EXPECT_EQ(shot, picture);
}

// ---- Underruns -------------------------------------------------------------------

TEST(AudioClock, CountsCallbacksThatFoundTooLittleOrCameTooLate) {
    constexpr int Rate = 44100, Period = 1024;
    const Nanoseconds period_ns = Nanoseconds(Period) * 1'000'000'000 / Rate;  // 23.2 ms
    host::AudioClock clock(Rate, Period);
    Nanoseconds now = 0, lost = 0;
    // A device that fills its buffer, then calls once a period, a little
    // unevenly: no underrun.
    for (int i = 0; i < 2; ++i) lost += clock.Callback(now, Period, Period);
    for (int i = 0; i < 200; ++i) lost += clock.Callback(now += period_ns + (i % 2 ? 3 : -3) * Ms, Period, Period);
    EXPECT_EQ(clock.Underruns(), 0);
    EXPECT_EQ(lost, 0);
    // A starved source: half of what was asked for.
    lost = clock.Callback(now += period_ns, Period, Period / 2);
    EXPECT_EQ(clock.Underruns(), 1);
    EXPECT_NEAR(double(lost), period_ns / 2.0, 1e5);
    // A callback 100 ms late: the device ran dry.
    lost = clock.Callback(now += 100 * Ms, Period, Period);
    EXPECT_EQ(clock.Underruns(), 2);
    EXPECT_GT(lost, 100 * Ms - 2 * period_ns - Ms);
    EXPECT_LT(lost, 100 * Ms);
    // After a pause the device starts anew: the pause is no gap.
    clock.Restart();
    lost = clock.Callback(now += 5'000 * Ms, Period, Period);
    lost += clock.Callback(now += period_ns, Period, Period);
    EXPECT_EQ(clock.Underruns(), 2);
    EXPECT_EQ(lost, 0);
    // A device that plays 1 % slower than the wall clock, without gaps: the
    // music falls behind by as much, and that is no underrun.
    clock.Restart();
    lost = clock.Callback(now += Ms, Period, Period);
    for (int i = 0; i < 1000; ++i) lost += clock.Callback(now += period_ns * 101 / 100, Period, Period);
    EXPECT_EQ(clock.Underruns(), 2);
    EXPECT_NEAR(double(lost), 10.0 * period_ns - period_ns, double(period_ns));
    // One that plays 1 % faster, for an hour: it is never taken for late,
    // and when it slows down, its lag counts from where it was.
    clock.Restart();
    lost = 0;
    for (int i = 0; i < 155'000; ++i) lost += clock.Callback(now += period_ns * 99 / 100, Period, Period);
    EXPECT_EQ(lost, 0);
    lost = clock.Callback(now += period_ns * 10, Period, Period);
    EXPECT_EQ(clock.Underruns(), 3);
    EXPECT_NEAR(double(lost), 5.0 * period_ns, double(period_ns));
}

}  // namespace
