// Preview pictures of the archive, each as its part shows it: the palettes
// and the index arithmetic of the parts are replayed here, so a look at the
// PNGs tells whether a picture works in its effect. The previews are for
// people only; nothing here goes into the archive, so plain floating point
// is fine.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/archive_layout.h"
#include "tools/archive/archive_gen.h"
#include "tools/archive/palettes.h"
#include "util/png.h"

namespace tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns the packed archive into PNGs a person can look at. WritePreviews runs the Preview
// functions in turn; they find their data by the offset of an archive range, build 8-bit index
// frames in memory and send them through a 768-byte palette to an RGB canvas, which is saved. The
// exit screen skips the palette step and draws with ready 8-bit colours. The effects are replayed
// with integer tables rounded here to whole numbers, and index sums are cut to 8 bits, so both
// shape the result. The functions share no state, and the archive is only read.
long RoundHalfAway(double v) { return std::lround(v); }

// An RGB canvas for composed previews.
struct RgbCanvas {
    // px holds w * h pixels row by row from the top, three bytes R, G, B each with no padding, and
    // starts black.
    int w, h;
    Bytes px;
    RgbCanvas(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width) * height * 3, 0) {}
    // Points off the canvas are dropped, so callers may draw across an edge.
    void Put(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
    // Draws an indexed picture scaled to (dw, dh) at (dx, dy), nearest pixel.
    void Blit(const std::uint8_t* pix, int sw, int sh, const Dac& pal, int dx, int dy, int dw, int dh) {
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x) {
                // The integer division keeps the source position below sw and sh. At 200 to 480
                // rows the copies are uneven: source rows 0 to 4 fill 3, 2, 3, 2 and 2 output
                // rows, then the pattern repeats.
                const int v = pix[static_cast<std::size_t>(y * sh / dh) * sw + x * sw / dw];
                Put(dx + x, dy + y, DacTo8(pal[3 * v]), DacTo8(pal[3 * v + 1]), DacTo8(pal[3 * v + 2]));
            }
    }
    // The result is false when the PNG could not be written; the callers fold it into their own
    // result.
    bool Save(const std::string& path) const { return util::WriteRgbPng(path, w, h, px.data()); }
};

// A 320 x 200 picture as a 4:3 screen shows it: 640 x 480.
bool SaveScreen(const std::string& path, const std::uint8_t* pix, const Dac& pal) {
    // Columns grow by 2 and rows by 2.4, which gives the tall pixels this mode has on a 4:3
    // screen.
    RgbCanvas c(640, 480);
    c.Blit(pix, 320, 200, pal, 0, 0, 640, 480);
    return c.Save(path);
}

// Returns a copy, so a preview can rebuild or dim entries without touching the archive. The
// archive must hold 768 bytes from r.offset; neither the range's length nor the archive's size is
// looked at.
Dac ReadDac(const Bytes& a, const archive::Range& r) {
    Dac d{};
    std::memcpy(d.data(), a.data() + r.offset, 768);
    return d;
}

// The pointer looks into the archive's own storage: it is good only while that vector lives and is
// not resized, and the caller has to know how many bytes follow.
const std::uint8_t* At(const Bytes& a, const archive::Range& r) { return a.data() + r.offset; }

// Bresenham line that adds value to every on-picture point.
void AddLine(Bytes& pic, int x1, int y1, int x2, int y2, int value) {
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    // dy is kept negative, so err = dx + dy balances both axes in one number and all slopes and
    // directions share the loop below.
    int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        // The test is made per point and not on the end points, so a line that starts or ends far
        // outside still draws its visible stretch in the right place.
        if (x1 >= 0 && x1 < 320 && y1 >= 0 && y1 < 200) {
            std::uint8_t& p = pic[static_cast<std::size_t>(y1) * 320 + x1];
            // Adding instead of setting makes crossing lines brighter: two lines of value 20 meet
            // at 40. The sum wraps at 256.
            p = static_cast<std::uint8_t>(p + value);
        }
        // The test comes after the plot, so both end points are drawn and a line of zero length
        // adds its value once.
        if (x1 == x2 && y1 == y2) break;
        // Both tests need the error from before either step, hence the copy. From (0,0) to (4,2)
        // err starts at 2 and the points are (0,0), (1,1), (2,1), (3,2), (4,2).
        const int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x1 += sx; }
        if (e2 <= dx) { err += dx; y1 += sy; }
    }
}

// ---------------------------------------------------------------------------

bool PreviewStarfield(const Bytes& a, const std::string& dir) {
    const Dac pal = ReadDac(a, archive::StarfieldPalette);
    const std::uint8_t* pic = At(a, archive::StarfieldPicture);
    bool ok = SaveScreen(dir + "/starfield-picture.png", pic, pal);
    // The wave band: DAC 127..255 = half-bright, red/green-exchanged copies of
    // 0..128; pixels inside the band show colour + 127.
    Dac shadow = pal;
    // The sources are read from pal and not from shadow, because the last two, entries 127 and
    // 128, are themselves replaced in shadow during this loop.
    for (int i = 127; i < 256; ++i) {
        const std::uint8_t r = pal[3 * (i - 127)], g = pal[3 * (i - 127) + 1], b = pal[3 * (i - 127) + 2];
        shadow[3 * i] = g / 2;
        shadow[3 * i + 1] = r / 2;
        shadow[3 * i + 2] = b / 2;
    }
    // A cosine table in hundredths whose index counts eighteenths of a radian. With phase 520 and
    // i up to 400 the largest index used below is 653.
    std::vector<int> lc(1366);
    for (int k = 0; k <= 1365; ++k) lc[k] = static_cast<int>(RoundHalfAway(100.0 * std::cos(k / 18.0)));
    Bytes frame(pic, pic + 64000);
    const int phase = 520;
    std::vector<int> x1(401), x2(401);
    for (int i = 1; i <= 400; ++i) {
        const int t = i / 2;
        const int aa = phase + i / 3, b = (phase + t) / 2 + i / 3 + 40, c = phase + 40 + i / 6;
        // The two edges stay within 85..235 and 60..260, so the fill below needs no clipping
        // against the picture's sides.
        x1[i] = lc[aa] / 2 + 160 + lc[b] / 4;
        x2[i] = lc[c] / 2 + 160 + lc[b] / 2;
    }
    for (int y = 0; y < 200; ++y) {
        int lo = 1000, hi = -1000;
        // Two curve steps fall on one picture row. Row 199 asks for 400 and 401, and the second is
        // skipped because the tables end at 400.
        for (int i : {2 * y + 2, 2 * y + 3}) {
            if (i > 400) continue;
            lo = std::min({lo, x1[i], x2[i]});
            hi = std::max({hi, x1[i], x2[i]});
        }
        // The row is filled once from the leftmost to the rightmost edge, so a pixel is raised a
        // single time. Colour 40 becomes 167, and shadow entry 167 is entry 40 at half brightness
        // with red and green exchanged.
        for (int x = lo; x <= hi; ++x) frame[y * 320 + x] = static_cast<std::uint8_t>(frame[y * 320 + x] + 127);
    }
    ok &= SaveScreen(dir + "/starfield-waveband.png", frame.data(), shadow);
    return ok;
}

bool PreviewOverlay(const Bytes& a, const std::string& dir) {
    const Dac pal = StarfieldFormulaPalette();
    const std::uint8_t* strip = At(a, archive::OverlayStrip);
    // A star web as the intro draws it, some frames into the flight.
    std::mt19937 rng(7);
    // x and y are offsets from the middle of the screen and z is the distance, kept within 1..255.
    struct Star { int x, y, z; };
    // The web joins star i to star i + 1, so 300 lines need 301 stars. The fixed seed above gives
    // the same web on each run.
    std::vector<Star> stars(301);
    for (Star& s : stars) {
        s.x = static_cast<int>(rng() % 320) - 160;
        s.y = static_cast<int>(rng() % 200) - 100;
        s.z = static_cast<int>(rng() % 255) + 1;
    }
    Bytes frame(64000, 0);
    // Only the last of the 260 rounds is seen, since the frame is cleared each time; the earlier
    // ones just move the stars forward.
    for (int f = 0; f < 260; ++f) {
        std::vector<int> sx(301), sy(301);
        for (int i = 0; i < 301; ++i) {
            // Perspective with a factor of 128: x = 50 at z = 64 lands on column 260, and the same
            // star at z = 32 on column 360, off the screen.
            sx[i] = static_cast<std::int16_t>(stars[i].x * 128 / stars[i].z + 160);
            sy[i] = static_cast<std::int16_t>(stars[i].y * 128 / stars[i].z + 100);
            // The depth is used before it is lowered, and a star at 1 or below goes back to 255,
            // so the division above never meets zero.
            if (--stars[i].z <= 1) stars[i].z = 255;
        }
        std::fill(frame.begin(), frame.end(), 0);
        // Only the starting star has to be inside the window. The other end may lie anywhere, and
        // AddLine clips it.
        for (int i = 0; i < 300; ++i)
            if (sx[i] >= 1 && sx[i] <= 319 && sy[i] >= 31 && sy[i] <= 169)
                AddLine(frame, sx[i], sy[i], sx[i + 1], sy[i + 1], 20);
    }
    // The strip covers rows 50 to 145, 96 rows of 320. It is added to the web modulo 256, so lines
    // stay visible through it as shifted indices.
    for (int k = 0; k < 30720; ++k) frame[16000 + k] = static_cast<std::uint8_t>(frame[16000 + k] + strip[k]);
    bool ok = SaveScreen(dir + "/overlay-web.png", frame.data(), pal);
    // Third phase: the lower half of the palette has gone black.
    Dac low_out = pal;
    // 384 bytes are entries 0 to 127; what remains visible are the pixels whose summed index is
    // 128 or more.
    for (int i = 0; i < 128 * 3; ++i) low_out[i] = 0;
    ok &= SaveScreen(dir + "/overlay-lowhalf-out.png", frame.data(), low_out);
    // The strip again on index 0, to judge it without the web.
    Bytes bare(64000, 0);
    std::memcpy(bare.data() + 16000, strip, 30720);
    ok &= SaveScreen(dir + "/overlay-strip.png", bare.data(), pal);
    return ok;
}

bool PreviewRotozoom(const Bytes& a, const std::string& dir) {
    const Dac pal = RotozoomRamp();
    const std::uint8_t* pic = At(a, archive::RotozoomPicture);
    bool ok = SaveScreen(dir + "/rotozoom-picture.png", pic, pal);
    int sin100[361], cos100[361];
    for (int i = 0; i <= 360; ++i) {
        sin100[i] = static_cast<int>(RoundHalfAway(100.0 * std::sin(i * M_PI / 180.0)));
        cos100[i] = static_cast<int>(RoundHalfAway(100.0 * std::cos(i * M_PI / 180.0)));
    }
    const int angles[3] = {0, 70, 215};
    RgbCanvas c(3 * 320 + 2 * 8, 400);
    for (int k = 0; k < 3; ++k) {
        const int ang = angles[k];
        Bytes cells(80 * 60);
        for (int x = 0; x < 80; ++x)
            for (int y = 0; y < 60; ++y) {
                // The divisors vary with the cell and bend the picture; for these ranges they stay
                // above 100, so they never reach zero. u may be negative and then reads from the
                // end of the row above: at 215 degrees cell (0, 0) gives u = -57, v = 100, index
                // 31943, which is row 99, column 263.
                const int u = (cos100[ang] * x - sin100[ang] * y) / (210 - sin100[x]) + sin100[ang];
                const int v = (cos100[ang] * y + sin100[ang] * x) / (210 - cos100[2 * y]) + 100;
                cells[y * 80 + x] = pic[320 * v + u];
            }
        // 4 x 7 pixel cells; 400 scan lines show rows 0..56 and one line of 57.
        Bytes screen(320 * 400);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 320; ++x) screen[y * 320 + x] = cells[(y / 7) * 80 + x / 4];
        // The step of 328 is one 320-pixel frame plus the 8-pixel gap counted in the canvas width.
        c.Blit(screen.data(), 320, 400, pal, k * 328, 0, 320, 400);
    }
    ok &= c.Save(dir + "/rotozoom-frames.png");
    return ok;
}

bool PreviewRipple(const Bytes& a, const std::string& dir) {
    const Dac pal = ReadDac(a, archive::RipplePalette);
    const std::uint8_t* pic = At(a, archive::RipplePicture);
    bool ok = SaveScreen(dir + "/ripple-picture.png", pic, pal);
    // Tables by whole degrees over four turns, because the indices below are sums of coordinates
    // and a phase and pass 360. wq is a squared cosine, 0..100, so adding it to y cannot give a
    // negative index.
    std::vector<int> ws(1441), wc(1441), wq(1441);
    for (int i = 0; i <= 1440; ++i) {
        const double r = i * M_PI / 180.0;
        ws[i] = static_cast<int>(RoundHalfAway(100.0 * std::sin(r)));
        wc[i] = static_cast<int>(RoundHalfAway(100.0 * std::cos(r)));
        wq[i] = static_cast<int>(RoundHalfAway(100.0 * std::cos(r) * std::cos(r)));
    }
    auto src = [&](int sx, int sy) -> std::uint8_t {
        // Only the linear offset is checked, not the column: sx = 330 in row 10 reads row 11,
        // column 10. Offsets before or after the picture give colour 0, which is also what
        // surrounds the window.
        const long off = 320L * sy + sx;
        return (off >= 0 && off < 64000) ? pic[off] : 0;
    };
    RgbCanvas c(2 * 640 + 8, 480);
    for (int k = 0; k < 2; ++k) {
        Bytes screen(64000, 0);
        const int phase = k == 0 ? 100 : 250;
        for (int x = 20; x <= 299; ++x)
            for (int y = 25; y <= 175; ++y) {
                int sx, sy;
                if (k == 0) {
                    // The first view moves the source sideways by up to 200 pixels and down by 0
                    // to 25 rows. At x = 60, y = 80 with phase 100 it reads column 110, row 94.
                    sx = x + wc[x] + ws[y + phase];
                    sy = y + (wq[x + y] >> 2);
                } else {
                    sx = x;
                    // The second view keeps the column and moves the source row by up to 100
                    // either way. At x = 20, y = 30 with phase 250, wq[270] is 0 and ws[30] is 50,
                    // so row 80 is read.
                    sy = y + ws[y + wq[x + phase]];
                }
                screen[y * 320 + x] = src(sx, sy);
            }
        c.Blit(screen.data(), 320, 200, pal, k * 648, 0, 640, 480);
    }
    ok &= c.Save(dir + "/ripple-frames.png");
    return ok;
}

bool PreviewClosing(const Bytes& a, const std::string& dir) {
    Dac p = ReadDac(a, archive::ClosingPalette1);
    const std::uint8_t* pic1 = At(a, archive::ClosingPicture1);
    const std::uint8_t* pic2 = At(a, archive::ClosingPicture2);
    // The upper half repeats the lower with its channels rotated: red takes blue, green takes red,
    // blue takes green. It is done in place, as the entries read are never the ones written.
    for (int i = 128; i < 256; ++i) {
        const std::uint8_t r = p[3 * (i - 128)], g = p[3 * (i - 128) + 1], b = p[3 * (i - 128) + 2];
        p[3 * i] = b;
        p[3 * i + 1] = r;
        p[3 * i + 2] = g;
    }
    bool ok = SaveScreen(dir + "/closing-picture1.png", pic1, p);
    int sin100[361], cos100[361], blob[151];
    for (int i = 0; i <= 360; ++i) {
        sin100[i] = static_cast<int>(RoundHalfAway(100.0 * std::sin(i * M_PI / 180.0)));
        cos100[i] = static_cast<int>(RoundHalfAway(100.0 * std::cos(i * M_PI / 180.0)));
    }
    for (int i = 0; i <= 150; ++i) blob[i] = static_cast<int>(RoundHalfAway(100.0 * std::sin(2 * M_PI * i / 100.0)));
    // Dims the halves separately in 64ths, for A in degrees. A = 20 gives lo = 36 and hi = 60; A =
    // 250 gives lo = 12 and hi = 22. It starts from p on each call, so the dimming does not add
    // up.
    auto levels = [&](int A) {
        Dac d = p;
        const int lo = sin100[A] / 5 + 30, hi = 63 - A / 6;
        for (int i = 0; i < 384; ++i) d[i] = static_cast<std::uint8_t>((p[i] * lo) >> 6);
        for (int i = 384; i < 768; ++i) d[i] = static_cast<std::uint8_t>((p[i] * hi) >> 6);
        return d;
    };
    // A frame of the pulse with the five holes (drawn with A, Amp from A - 2).
    const int A = 20;
    const int amp = (cos100[A - 2] + 100) >> 3;
    Bytes w(pic1, pic1 + 64000);
    // For A = 20 the corner is (77, 46), so the 150 x 150 box ends at (226, 195) and the writes
    // into w stay on the picture.
    const int cx = sin100[A] / 2 + 60, cy = cos100[A] / 8 + 35;
    for (int x = 0; x < 150; ++x)
        for (int y = 0; y < 150; ++y) {
            // The product is large where both sines are strongly positive or both strongly
            // negative: four holes centred on 25 and 125 in x and y, and a fifth at (75, 75).
            if (blob[x] * blob[y] <= 760) continue;
            const int X = cx + x, Y = cy + y;
            const int sx = X + static_cast<int>(RoundHalfAway(amp * std::cos(2 * M_PI * x / 150.0)));
            const int sy = Y + static_cast<int>(RoundHalfAway(amp * std::sin(2 * M_PI * x / 150.0)));
            // The source is read one row above sy and from pic1, not from w, so pixels already
            // drawn into a hole never feed the next ones.
            const long off = 320L * (sy - 1) + sx;
            const int c = (off >= 0 && off < 64000) ? pic1[off] : 0;
            // The shift by 128 moves a colour of the lower half to its channel-rotated twin: index
            // 10 becomes 138.
            w[Y * 320 + X] = static_cast<std::uint8_t>(c + 128);
        }
    ok &= SaveScreen(dir + "/closing-holes.png", w.data(), levels(A));
    // At full level too, so the hole colours can be judged.
    ok &= SaveScreen(dir + "/closing-holes-full.png", w.data(), p);
    // The second picture under the DAC the last frame (A = 250) leaves.
    ok &= SaveScreen(dir + "/closing-picture2.png", pic2, levels(250));
    ok &= SaveScreen(dir + "/closing-picture2-full.png", pic2, p);
    // Half way through the first of the final fades: lower half to black,
    // upper half to white.
    Dac mid = levels(250);
    for (int i = 0; i < 768; ++i) {
        const int target = i < 384 ? 0 : 63;
        // 24/64 of the distance to the target is left. After levels(250) a lower component of 11
        // goes to 4 and an upper one of 21 to 48.
        mid[i] = static_cast<std::uint8_t>(target + (mid[i] - target) * 24 / 64);
    }
    ok &= SaveScreen(dir + "/closing-picture2-fade.png", pic2, mid);
    return ok;
}

// The menu and the credits draw the same strip by different rules.
bool PreviewFont(const Bytes& a, const std::string& dir) {
    const std::uint8_t* strip = At(a, archive::FontStrip);
    // Maps text to the order of the strip's 40 cells: letters 65 to 90, then 1 to 9, 0, and the
    // marks. A space, a lower-case letter or another character takes the last cell, 104.
    auto glyph_code = [](char ch) -> int {
        if (ch >= 'A' && ch <= 'Z') return ch;
        if (ch >= '1' && ch <= '9') return 91 + (ch - '1');
        switch (ch) {
            case '0': return 100;
            case '!': return 101;
            case '?': return 102;
            case '.': return 103;
            default: return 104;
        }
    };
    // Cells are 8 wide and 20 high, side by side in rows of 320 bytes. Code 65 starts at column 0,
    // code 91 (the digit 1) at 208 and code 104 at 312.
    auto glyph = [&](int code, int c, int r) { return strip[r * 320 + 8 * (code - 65) + c]; };

    // Menu: smoothed noise, bands, item texts, the bar on the second item.
    std::mt19937 rng(1234);
    Bytes m(64000);
    for (int x = 0; x < 320; ++x)
        for (int y = 0; y < 200; ++y) m[y * 320 + x] = static_cast<std::uint8_t>(rng() % 64);
    // The smoothing works in place: the pixels above and to the left are already new, those below
    // and to the right still old. A separate output buffer would give another texture.
    for (int pass = 0; pass < 3; ++pass)
        for (int o = 0; o < 64000; ++o) {
            // Neighbours beyond the buffer count as 0, while left and right at a row's end come
            // from the adjoining row.
            auto get = [&](int k) { return (k >= 0 && k < 64000) ? m[k] : 0; };
            int v = (get(o - 320) + get(o + 320) + get(o - 1) + get(o + 1)) / 4;
            if (v > 0) --v;
            m[o] = static_cast<std::uint8_t>(v);
        }
    for (int y : {199, 198, 0, 1})
        for (int x = 0; x < 320; ++x) m[y * 320 + x] = 0;
    auto add_box = [&](int x1, int y1, int x2, int y2, int v) {
        for (int y = y1; y <= y2; ++y)
            for (int x = x1; x <= x2; ++x) m[y * 320 + x] = static_cast<std::uint8_t>(m[y * 320 + x] + v);
    };
    // The bands add 16 each, so the square where they cross is raised by 32.
    add_box(0, 20, 319, 40, 16);
    add_box(20, 2, 40, 197, 16);
    const char* items[7] = {". GRAVIS ULTRASOUND .", ". SOUND BLASTER 16 .", ". PROAUDIO SPECTRUM 16 .",
                            ". SOUND BLASTER PRO .", ". SOUND BLASTER 2 .", ". SOUND BLASTER 1 .",
                            ". NO SOUND ."};
    for (int k = 0; k < 7; ++k) {
        const int n = static_cast<int>(std::strlen(items[k]));
        // Centres the line at 8 pixels a character: the first item has 21 characters and starts at
        // column 76. The items are 22 rows apart, and the last ends on row 193.
        const int x0 = (320 - 8 * n) / 2, y0 = 42 + 22 * k;
        for (int i = 0; i < n; ++i) {
            const int code = glyph_code(items[k][i]);
            for (int c = 0; c < 8; ++c)
                for (int r = 0; r < 20; ++r) {
                    const int v = glyph(code, c, r);
                    if (v == 0) continue;
                    // The letter A leaves out its first column and first row here; the credits
                    // draw it whole.
                    if (code == 65 && (c == 0 || r == 0)) continue;
                    std::uint8_t& p = m[(y0 + r) * 320 + x0 + 8 * i + c];
                    // Strip values are added modulo 256, so 254 lowers the noise by 2: 40 becomes
                    // 38.
                    p = static_cast<std::uint8_t>(p + v);
                }
        }
    }
    for (int y = 64; y <= 86; ++y)
        for (int x = 60; x <= 259; ++x)
            if (m[y * 320 + x] < 128) m[y * 320 + x] = static_cast<std::uint8_t>(m[y * 320 + x] + 128);
    bool ok = SaveScreen(dir + "/font-menu.png", m.data(), MenuPalette());

    // Credits: noise 0..34, text adds 128 wherever the strip is not 254.
    Bytes f(64000);
    // This continues the generator of the menu, so a change in how many numbers the menu draws
    // also changes the noise here.
    for (auto& v : f) v = static_cast<std::uint8_t>(rng() % 35);
    // There is no clipping: the text must fit between the starting point and the picture's edges.
    // Letters must not overlap either, because a second 128 would undo the first.
    auto draw = [&](int x0, int y0, const char* text) {
        for (int i = 0; text[i]; ++i) {
            const int code = glyph_code(text[i]);
            for (int c = 0; c < 8; ++c)
                for (int r = 0; r < 20; ++r)
                    if (glyph(code, c, r) != 254) {
                        std::uint8_t& p = f[(y0 + r) * 320 + x0 + 8 * i + c];
                        p = static_cast<std::uint8_t>(p + 128);
                    }
        }
    };
    draw(10, 10, "CREDITS...");
    draw(160, 10, "TRY VELDRA DUDO!");
    draw(30, 70, "CODE ");
    draw(30, 100, "TOLBRANE");
    draw(30, 130, "MOSSVEIN");
    draw(110, 70, "MUSIC");
    draw(110, 100, "MOSSVEIN");
    draw(190, 70, "GRAPHICS");
    draw(190, 100, "RUVIK");
    draw(190, 130, "MOSSVEIN");
    draw(10, 152, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    draw(10, 176, "1234567890 ?!.");
    ok &= SaveScreen(dir + "/font-credits.png", f.data(), CreditsPalette());

    // The raw strip, enlarged, on the menu's light background.
    RgbCanvas s(320 * 3, 20 * 3 * 2 + 6);
    Bytes raw(strip, strip + 6400);
    Dac grey{};
    for (int i = 0; i < 256; ++i) {
        // Index 0 is brightest and the grey falls to black at 63. Index 254 gets a grey of its
        // own, so it stands apart from the other high values.
        const int v = i == 254 ? 50 : std::max(0, 63 - i);
        grey[3 * i] = grey[3 * i + 1] = grey[3 * i + 2] = static_cast<std::uint8_t>(v);
    }
    s.Blit(raw.data(), 320, 20, grey, 0, 0, 960, 60);
    Bytes bin(6400);
    // The second copy is a mask of the credits rule: white where a pixel gets drawn, black where
    // the strip holds 254.
    for (int i = 0; i < 6400; ++i) bin[i] = raw[i] == 254 ? 0 : 1;
    Dac bw{};
    bw[3] = bw[4] = bw[5] = 63;
    s.Blit(bin.data(), 320, 20, bw, 0, 66, 960, 60);
    ok &= s.Save(dir + "/font-strip.png");
    return ok;
}

// The object as the 3D part rotates, projects and shades it.
bool PreviewObject(const Bytes& a, const std::string& dir) {
    const std::uint8_t* vb = At(a, archive::ObjectVertices);
    const std::uint8_t* fb = At(a, archive::ObjectFaces);
    // Joins two bytes, low one first, and gives the result its 16-bit sign.
    auto s16 = [](const std::uint8_t* p) { return static_cast<int>(static_cast<std::int16_t>(p[0] | (p[1] << 8))); };
    struct V { int x, y, z; };
    std::vector<V> model(58);
    // Vertices are 10 bytes apart and only the first three words are used.
    for (int i = 0; i < 58; ++i) model[i] = {s16(vb + 10 * i), s16(vb + 10 * i + 2), s16(vb + 10 * i + 4)};
    struct F { int a, b, c; };
    std::vector<F> faces(112);
    // Faces are 8 bytes apart and number their vertices from 1, hence the subtraction.
    for (int i = 0; i < 112; ++i) faces[i] = {s16(fb + 8 * i) - 1, s16(fb + 8 * i + 2) - 1, s16(fb + 8 * i + 4) - 1};
    int rs[256], rc[256];
    // A full turn is 256 steps, and 1.0 is stored as 65535.
    for (int i = 0; i < 256; ++i) {
        rs[i] = static_cast<int>(RoundHalfAway(std::sin(i * M_PI / 128.0) * 65535.0));
        rc[i] = static_cast<int>(RoundHalfAway(std::cos(i * M_PI / 128.0) * 65535.0));
    }
    // Drops the 16 fraction bits, rounding down. As 1.0 is 65535, even a turn by 0 takes 100 to 99
    // but leaves -100 as it is.
    auto high = [](long v) { return static_cast<int>(static_cast<std::int16_t>(v >> 16)); };
    // Turns about x, then y, then z; another order gives another pose. Both new coordinates of a
    // turn are worked out before either is stored, because each needs the old pair. p is a copy,
    // so the model stays unturned for the next view.
    auto rotate = [&](V p, int ax, int ay, int az) {
        int y = high(static_cast<long>(rc[ax]) * p.y - static_cast<long>(rs[ax]) * p.z);
        int z = high(static_cast<long>(rs[ax]) * p.y + static_cast<long>(rc[ax]) * p.z);
        p.y = y; p.z = z;
        z = high(static_cast<long>(rc[ay]) * p.z - static_cast<long>(rs[ay]) * p.x);
        int x = high(static_cast<long>(rs[ay]) * p.z + static_cast<long>(rc[ay]) * p.x);
        p.z = z; p.x = x;
        x = high(static_cast<long>(rc[az]) * p.x - static_cast<long>(rs[az]) * p.y);
        y = high(static_cast<long>(rs[az]) * p.x + static_cast<long>(rc[az]) * p.y);
        p.x = x; p.y = y;
        return p;
    };
    const Dac pal = ObjectPalette();
    const int views[3][3] = {{40, 20, 20}, {100, 80, 70}, {190, 150, 160}};
    RgbCanvas c(3 * 640 + 16, 480);
    for (int k = 0; k < 3; ++k) {
        Bytes screen(64000, 0);
        std::vector<V> view(58);
        std::vector<int> sx(58), sy(58);
        for (int i = 0; i < 58; ++i) {
            view[i] = rotate(model[i], views[k][0], views[k][1], views[k][2]);
            const int d = 128 - view[i].z;
            if (d <= 0) continue;  // outside what the part can project
            // The viewer sits at z = 128, so a larger z is nearer. With z = 0 the divisor is 128:
            // x = 22 lands on column 224, and y = 42 on row 36, as screen rows count downwards.
            sx[i] = static_cast<std::int16_t>(view[i].x + 10) * 256 / d + 160;
            sy[i] = 100 - static_cast<std::int16_t>(view[i].y - 10) * 256 / d;
        }
        std::vector<int> order(112);
        for (int i = 0; i < 112; ++i) order[i] = i;
        auto depth = [&](int f) {
            const F& t = faces[f];
            // -1000 marks a face that names a vertex outside the 58; the drawing loop skips it.
            if (t.a < 0 || t.b < 0 || t.c < 0 || t.a >= 58 || t.b >= 58 || t.c >= 58) return -1000;
            return (view[t.a].z + view[t.b].z + view[t.c].z) / 3;
        };
        // There is no depth buffer: far faces are drawn first and nearer ones cover them. Faces of
        // equal depth keep their archive order.
        std::stable_sort(order.begin(), order.end(), [&](int p, int q) { return depth(p) < depth(q); });
        for (int f : order) {
            const F& t = faces[f];
            if (depth(f) == -1000) continue;
            // Gouraud fill by barycentric interpolation (a preview of the look).
            const int ids[3] = {t.a, t.b, t.c};
            double px[3], py[3], col[3];
            for (int j = 0; j < 3; ++j) {
                px[j] = sx[ids[j]];
                py[j] = sy[ids[j]];
                // The shade comes from depth alone: nearer vertices get a higher index.
                col[j] = view[ids[j]].z + 120;
            }
            // The area keeps its sign, and dividing by it makes the weights positive inside for
            // either winding, so faces turned away are drawn too. A face seen edge-on has area 0
            // and is skipped before the division.
            const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
            if (area == 0) continue;
            const int x0 = std::max(0, static_cast<int>(std::floor(std::min({px[0], px[1], px[2]}))));
            const int x1 = std::min(319, static_cast<int>(std::ceil(std::max({px[0], px[1], px[2]}))));
            const int y0 = std::max(0, static_cast<int>(std::floor(std::min({py[0], py[1], py[2]}))));
            const int y1 = std::min(199, static_cast<int>(std::ceil(std::max({py[0], py[1], py[2]}))));
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const double w0 = ((px[1] - x) * (py[2] - y) - (px[2] - x) * (py[1] - y)) / area;
                    const double w1 = ((px[2] - x) * (py[0] - y) - (px[0] - x) * (py[2] - y)) / area;
                    const double w2 = 1.0 - w0 - w1;
                    if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                    const int v = static_cast<int>(w0 * col[0] + w1 * col[1] + w2 * col[2]);
                    // The lower limit of 1 keeps index 0 for the background.
                    screen[y * 320 + x] = static_cast<std::uint8_t>(std::clamp(v, 1, 255));
                }
        }
        c.Blit(screen.data(), 320, 200, pal, k * 648, 0, 640, 480);
    }
    return c.Save(dir + "/object.png");
}

// The exit screen in the 80 x 25 text mode: 8 x 16 character cells, the 16
// text colours, rows 19..25 blank.
bool PreviewExitScreen(const Bytes& a, const std::string& dir, const std::string& font_path) {
    std::vector<std::uint8_t> font(256 * 16, 0);
    // gzopen also reads a font that is not compressed. If the file cannot be opened, this preview
    // counts as failed and no picture is written.
    gzFile gz = gzopen(font_path.c_str(), "rb");
    if (!gz) return false;
    std::uint8_t head[4];
    // The second read carries on behind the four header bytes, so the order of the tests matters.
    // The fourth byte must be 16, the glyph height that the buffer and the drawing loop assume.
    const bool read_ok = gzread(gz, head, 4) == 4 && head[0] == 0x36 && head[1] == 0x04 && head[3] == 16 &&
                         gzread(gz, font.data(), 256 * 16) == 256 * 16;
    // Closed before the result is tested, so the handle is released on both paths.
    gzclose(gz);
    if (!read_ok) return false;
    static const std::uint8_t text_rgb[16][3] = {
        {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
        {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
        {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
        {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255}};
    const std::uint8_t* cells = At(a, archive::ExitScreen);
    RgbCanvas c(640, 400);
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col) {
            std::uint8_t ch = ' ', attr = 0x07;
            if (row < archive::ExitScreenRows) {
                // A cell is two bytes, the character and then its attribute. Rows past
                // ExitScreenRows keep the space on black set above.
                ch = cells[(row * 80 + col) * 2];
                attr = cells[(row * 80 + col) * 2 + 1];
            }
            const std::uint8_t* fg = text_rgb[attr & 15];
            // Three bits leave the background the first eight colours. Attribute 0x1E is yellow
            // (14) on blue (1).
            const std::uint8_t* bg = text_rgb[(attr >> 4) & 7];  // bit 7 blinks
            for (int y = 0; y < 16; ++y) {
                const std::uint8_t bits = font[ch * 16 + y];
                for (int x = 0; x < 8; ++x) {
                    // The highest bit of a font row is its leftmost pixel.
                    const std::uint8_t* p = (bits & (0x80 >> x)) ? fg : bg;
                    c.Put(col * 8 + x, row * 16 + y, p[0], p[1], p[2]);
                }
            }
        }
    return c.Save(dir + "/exit-screen.png");
}

}  // namespace

bool WritePreviews(const std::vector<std::uint8_t>& archive, const std::string& dir,
                   const std::string& font_path) {
    // The results are joined with &= and not with &&, so a failed preview does not keep the later
    // ones from being written. The return value tells that something failed, not which.
    bool ok = PreviewStarfield(archive, dir);
    ok &= PreviewOverlay(archive, dir);
    ok &= PreviewRotozoom(archive, dir);
    ok &= PreviewRipple(archive, dir);
    ok &= PreviewClosing(archive, dir);
    ok &= PreviewFont(archive, dir);
    ok &= PreviewObject(archive, dir);
    ok &= PreviewExitScreen(archive, dir, font_path);
    return ok;
}

}  // namespace tools
