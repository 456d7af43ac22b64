/*
 * Scales display frames to one output size and writes them as G, B, R planes or as BT.709 Y, Cb,
 * Cr planes. Convert blacks the side bars, shifts the plane pointers to the picture area and
 * passes the frame to the CRT path or the plain one. The plain path finds the taps for the frame's
 * size, then either maps palette indexes straight to plane values or scales rows across, blends
 * them down and converts them. Output rows that repeat an earlier one are copied within the
 * planes. Palette, row cache and scratch rows are members, so an object handles one frame at a
 * time.
 */
#include "host/video/picture.h"

#include <algorithm>
#include <cstring>

#include "host/frame_colours.h"

namespace video {
namespace {

using U8 = std::uint8_t;
using U32 = std::uint32_t;

// BT.709, limited range, in 16.16 fixed point.
constexpr int YR = 11966, YG = 40254, YB = 4064;
// The three U factors sum to 0, and so do the three V factors, so a pixel with equal R, G and B
// gives exactly 128 in both chroma planes.
constexpr int UR = -6596, UG = -22189, UB = 28785;
constexpr int VR = 28785, VG = -26145, VB = -2640;

// Adds the black level 16 and a half for rounding before the shift. Black gives 16; white gives
// 255 * 56284 / 65536 + 16 = 235, so the result fits a byte without a clamp.
U8 Luma(const U8* rgb) {
    return U8((YR * rgb[0] + YG * rgb[1] + YB * rgb[2] + (16 << 16) + (1 << 15)) >> 16);
}

// Chroma of the sums of four pixels' components.
U8 Chroma(int cr, int cg, int cb, int r, int g, int b) {
    // The inputs are sums of four, so the shift is 18: 16 fraction bits and 2 more to divide by 4.
    // Full blue has b = 1020 and gives 128 + 28785 * 1020 / 2^18 = 240, full yellow gives 16, so
    // no clamp is needed while each sum stays within 0 to 1020.
    return U8((cr * r + cg * g + cb * b + (128 << 18) + (1 << 17)) >> 18);
}

// Do output pixels a and b take the same source pixels with the same weights?
bool SameTaps(const AxisTaps& taps, int a, int b) {
    const U32 fa = taps.first[std::size_t(a)], la = taps.first[std::size_t(a) + 1];
    const U32 fb = taps.first[std::size_t(b)], lb = taps.first[std::size_t(b) + 1];
    // Equal counts come first: the loop below uses one length for both ranges.
    if (la - fa != lb - fb) return false;
    for (U32 i = 0; i < la - fa; ++i)
        if (taps.src[fa + i] != taps.src[fb + i] || taps.weight[fa + i] != taps.weight[fb + i]) return false;
    return true;
}

// Row `from` must already be written, and must differ from `to`, since memcpy does not allow
// overlap.
void CopyRow(const Planes& out, int plane, int from, int to, int bytes) {
    std::memcpy(out.data[plane] + std::ptrdiff_t(to) * out.stride[plane],
                out.data[plane] + std::ptrdiff_t(from) * out.stride[plane], std::size_t(bytes));
}

}  // namespace

// Working in units of 1 / (n m) keeps the edges exact integers. With 720 source and 1600 output
// pixels, output pixel 2 covers 1440 to 2160, and source pixel 0 ends at 1600: it gets 160 / 720
// of the weight (3641 of 16384) and source pixel 1 the other 12743.
AxisTaps CoverageTaps(int source_size, int output_size) {
    // Output pixel j covers [j n, (j + 1) n) and source pixel i covers
    // [i m, (i + 1) m), both in units of 1 / (n m) of the picture.
    const std::int64_t n = source_size, m = output_size;
    AxisTaps taps;
    taps.first.reserve(std::size_t(output_size) + 1);
    for (std::int64_t j = 0; j < m; ++j) {
        taps.first.push_back(U32(taps.src.size()));
        const std::int64_t lo = j * n, hi = (j + 1) * n;
        U32 given = 0;
        // Starts at the source pixel that holds the left edge and stops before the first one that
        // begins at or past the right edge.
        for (std::int64_t i = lo / m; i * m < hi; ++i) {
            const std::int64_t overlap = std::min(hi, (i + 1) * m) - std::max(lo, i * m);
            const bool last = (i + 1) * m >= hi;
            // The last tap takes what the rounded ones left over, so the weights of an output
            // pixel sum to exactly WeightOne. Without this a flat colour could come out one step
            // darker or brighter after scaling.
            const U32 w = last ? AxisTaps::WeightOne - given
                               : U32((overlap * AxisTaps::WeightOne + n / 2) / n);
            taps.src.push_back(int(i));
            taps.weight.push_back(w);
            given += w;
        }
        if (taps.src.size() - taps.first.back() != 1) taps.single = false;
    }
    // The closing entry lets pixel j's taps be read as first[j] to first[j + 1], the last pixel
    // included.
    taps.first.push_back(U32(taps.src.size()));
    return taps;
}

// left_ is computed from width_, which works because the class declares width_ before left_. A
// 1920 wide file with a 1440 wide picture gets left_ = 240. The scratch rows take the file's
// width, which is enough for the picture as long as picture_width is not larger than width.
Converter::Converter(int width, int height, PlaneFormat format, int picture_width, bool crt)
    : crt_(crt), width_(picture_width > 0 ? picture_width : width), height_(height), file_width_(width),
      left_((width - width_) / 2), format_(format) {
    for (auto& row : scaled_) row.resize(std::size_t(width) * 3);
    std::fill(std::begin(scaled_row_), std::end(scaled_row_), -1);
    row_a_.resize(std::size_t(width) * 3);
    row_b_.resize(std::size_t(width) * 3);
}

// Taps depend on the source size alone, as the output size is fixed, so each size is worked out
// once and kept. The reference points into a vector: a later call that adds a size may move the
// elements and leave it dangling.
const Converter::Taps& Converter::TapsFor(int source_w, int source_h) {
    for (const Taps& t : taps_)
        if (t.source_w == source_w && t.source_h == source_h) return t;
    Taps t;
    t.source_w = source_w;
    t.source_h = source_h;
    t.x = CoverageTaps(source_w, width_);
    t.y = CoverageTaps(source_h, height_);
    taps_.push_back(std::move(t));
    return taps_.back();
}

// Keeps each scaled row in slot row % 8, because neighbouring output rows often blend the same
// source row. The pointer holds until a row with the same remainder is asked for, for example row
// 11 after row 3. The slots know nothing of the frame, so ConvertPicture empties them before it
// uses them.
const U8* Converter::ScaledRow(const pc::Frame& frame, const Taps& taps, int row) {
    const int slot = row % CachedRows;
    U8* out = scaled_[slot].data();
    if (scaled_row_[slot] == row) return out;
    scaled_row_[slot] = row;
    const U8* rgb = host::RgbRow(frame, palette_, row, source_rgb_);
    const AxisTaps& ax = taps.x;
    // With one tap per output pixel, tap x belongs to pixel x, so src can be indexed by x directly
    // and no weighting is needed.
    if (ax.single) {
        for (int x = 0; x < width_; ++x) std::memcpy(out + 3 * x, rgb + 3 * ax.src[std::size_t(x)], 3);
        return out;
    }
    for (int x = 0; x < width_; ++x) {
        // Starting at half of WeightOne makes the shift by 14 round to nearest. The largest sum is
        // 255 * 16384 + 8192, well inside 32 bits.
        U32 sum[3] = {AxisTaps::WeightOne / 2, AxisTaps::WeightOne / 2, AxisTaps::WeightOne / 2};
        for (U32 t = ax.first[std::size_t(x)]; t < ax.first[std::size_t(x) + 1]; ++t) {
            const U8* c = rgb + 3 * ax.src[t];
            for (int k = 0; k < 3; ++k) sum[k] += ax.weight[t] * c[k];
        }
        for (int k = 0; k < 3; ++k) out[3 * x + k] = U8(sum[k] >> 14);
    }
    return out;
}

// The RGB of output row `y`: one scaled source row, or a blend of several.
void Converter::OutputRow(const pc::Frame& frame, const Taps& taps, int y, U8* rgb) {
    const AxisTaps& ay = taps.y;
    const U32 first = ay.first[std::size_t(y)], last = ay.first[std::size_t(y) + 1];
    // A lone tap has the full weight, so the scaled row is the result as it is.
    if (last - first == 1) {
        std::memcpy(rgb, ScaledRow(frame, taps, ay.src[first]), std::size_t(width_) * 3);
        return;
    }
    std::vector<U32> sum(std::size_t(width_) * 3, AxisTaps::WeightOne / 2);
    for (U32 t = first; t < last; ++t) {
        const U8* row = ScaledRow(frame, taps, ay.src[t]);
        for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += ay.weight[t] * row[i];
    }
    for (std::size_t i = 0; i < sum.size(); ++i) rgb[i] = U8(sum[i] >> 14);
}

// A graphics frame at a whole multiple: every output pixel is the colour of
// one source pixel, so plane values come from tables of the 256 colours.
void Converter::ConvertBlocks(const pc::Frame& frame, const Taps& taps, const Planes& out) {
    // Needs `single` on both axes: only then does src hold one entry per output pixel and serve as
    // a plain map from output to source position.
    const int* sx = taps.x.src.data();
    const int* sy = taps.y.src.data();
    const std::size_t w = std::size_t(frame.width);
    if (format_ == PlaneFormat::Gbr444) {
        for (int y = 0; y < height_; ++y) {
            // Repeated source rows sit next to each other, so the row above already holds the
            // finished planes.
            if (y > 0 && sy[y] == sy[y - 1]) {
                for (int p = 0; p < 3; ++p) CopyRow(out, p, y - 1, y, width_);
                continue;
            }
            const U8* index = frame.pixels.data() + std::size_t(sy[y]) * w;
            U8* g = out.data[0] + std::ptrdiff_t(y) * out.stride[0];
            U8* b = out.data[1] + std::ptrdiff_t(y) * out.stride[1];
            U8* r = out.data[2] + std::ptrdiff_t(y) * out.stride[2];
            for (int x = 0; x < width_; ++x) {
                const util::Rgb& c = palette_[index[sx[x]]];
                r[x] = c.r;
                g[x] = c.g;
                b[x] = c.b;
            }
        }
        return;
    }
    U8 luma[256], cb[256], cr[256];
    for (int i = 0; i < 256; ++i) {
        const util::Rgb& c = palette_[i];
        const U8 rgb[3] = {c.r, c.g, c.b};
        luma[i] = Luma(rgb);
        // Chroma expects the sum of four pixels, and a block of one colour sums to four times that
        // colour.
        cb[i] = Chroma(UR, UG, UB, 4 * c.r, 4 * c.g, 4 * c.b);
        cr[i] = Chroma(VR, VG, VB, 4 * c.r, 4 * c.g, 4 * c.b);
    }
    auto luma_row = [&](int y) {
        U8* dst = out.data[0] + std::ptrdiff_t(y) * out.stride[0];
        if (y > 0 && sy[y] == sy[y - 1]) {
            CopyRow(out, 0, y - 1, y, width_);
            return;
        }
        const U8* index = frame.pixels.data() + std::size_t(sy[y]) * w;
        for (int x = 0; x < width_; ++x) dst[x] = luma[index[sx[x]]];
    };
    // Chroma is made per pair of output rows and columns, so an odd last row or column would get
    // none: 4:2:0 needs an even picture size.
    const int chroma_w = width_ / 2;
    for (int c = 0; c < height_ / 2; ++c) {
        const int y0 = 2 * c, y1 = 2 * c + 1;
        luma_row(y0);
        luma_row(y1);
        // Both rows of the pair must match the pair above. At 5 output rows per source row, rows 4
        // and 5 take source rows 0 and 1 and rows 6 and 7 both take 1, so that pair is computed;
        // rows 8 and 9 repeat it and are copied.
        if (c > 0 && sy[y0] == sy[y0 - 2] && sy[y1] == sy[y1 - 2]) {
            CopyRow(out, 1, c - 1, c, chroma_w);
            CopyRow(out, 2, c - 1, c, chroma_w);
            continue;
        }
        const U8* row0 = frame.pixels.data() + std::size_t(sy[y0]) * w;
        const U8* row1 = frame.pixels.data() + std::size_t(sy[y1]) * w;
        U8* u = out.data[1] + std::ptrdiff_t(c) * out.stride[1];
        U8* v = out.data[2] + std::ptrdiff_t(c) * out.stride[2];
        for (int x = 0; x < chroma_w; ++x) {
            const int a = sx[2 * x], b = sx[2 * x + 1];
            const U8 p = row0[a], q = row0[b], s = row1[a], t = row1[b];
            // Most blocks lie inside one enlarged source pixel at large multiples, so the table
            // answers them; blocks across an edge average the four colours below.
            if (p == q && p == s && p == t) {
                u[x] = cb[p];
                v[x] = cr[p];
                continue;
            }
            const int r = palette_[p].r + palette_[q].r + palette_[s].r + palette_[t].r;
            const int g = palette_[p].g + palette_[q].g + palette_[s].g + palette_[t].g;
            const int bl = palette_[p].b + palette_[q].b + palette_[s].b + palette_[t].b;
            u[x] = Chroma(UR, UG, UB, r, g, bl);
            v[x] = Chroma(VR, VG, VB, r, g, bl);
        }
    }
}

// The CRT look: the window's scaler draws the picture in it, and the
// planes are made from that drawing.
void Converter::ConvertCrt(const pc::Frame& frame, const Planes& out) {
    // Made on first use, so a converter without the CRT look does not carry a scaler.
    if (!crt_scaler_) crt_scaler_ = std::make_unique<host::Scaler>();
    const host::Rect r = host::CrtRect(frame, width_, height_, host::Aspect::Standard);
    // A drawing in the same place covers what the last one did: the black
    // around it is laid once.
    const std::size_t size = std::size_t(width_) * std::size_t(height_);
    if (crt_picture_.size() != size || r != crt_rect_) {
        crt_picture_.assign(size, 0);
        crt_rect_ = r;
    }
    // Red, green and blue at bits 16, 8 and 0; the shifts that unpack `v` below must agree with
    // this.
    const host::PixelLayout rgb{16, 8, 0, 0};
    crt_scaler_->Draw(frame, rgb, host::ScaleMode::Sharp, r.w, r.h, crt_picture_.data() + r.y * width_ + r.x,
                      width_, host::Look::Crt);
    auto pixel = [&](int x, int y) { return crt_picture_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; };
    for (int y = 0; y < height_; ++y) {
        U8* p0 = out.data[0] + std::ptrdiff_t(y) * out.stride[0];
        for (int x = 0; x < width_; ++x) {
            const U32 v = pixel(x, y);
            const U8 rgb3[3] = {U8(v >> 16), U8(v >> 8), U8(v)};
            if (format_ == PlaneFormat::Gbr444) {
                p0[x] = rgb3[1];
                out.data[1][std::ptrdiff_t(y) * out.stride[1] + x] = rgb3[2];
                out.data[2][std::ptrdiff_t(y) * out.stride[2] + x] = rgb3[0];
            } else {
                p0[x] = Luma(rgb3);
            }
        }
    }
    if (format_ == PlaneFormat::Gbr444) return;
    // Chroma takes a second pass because each value needs pixels from two rows of the drawing.
    for (int c = 0; c < height_ / 2; ++c)
        for (int x = 0; x < width_ / 2; ++x) {
            int r = 0, g = 0, b = 0;
            for (const U32 v : {pixel(2 * x, 2 * c), pixel(2 * x + 1, 2 * c), pixel(2 * x, 2 * c + 1),
                                pixel(2 * x + 1, 2 * c + 1)}) {
                r += int(v >> 16 & 0xFF);
                g += int(v >> 8 & 0xFF);
                b += int(v & 0xFF);
            }
            out.data[1][std::ptrdiff_t(c) * out.stride[1] + x] = Chroma(UR, UG, UB, r, g, b);
            out.data[2][std::ptrdiff_t(c) * out.stride[2] + x] = Chroma(VR, VG, VB, r, g, b);
        }
}

// Black: 0 in G, B and R; 16, 128, 128 in limited-range Y, Cb and Cr.
void Converter::FillBars(const Planes& out) const {
    // The planes are passed in anew on each call, so the bars are written for each frame and
    // nothing is assumed about what the memory held.
    if (left_ == 0) return;
    const bool yuv = format_ == PlaneFormat::Yuv420;
    for (int p = 0; p < 3; ++p) {
        const int sub = yuv && p > 0 ? 2 : 1;
        // Chroma planes are half size both ways. For a 1920 wide file with a 1440 wide picture the
        // bars are 240 bytes a side in Y and 120 in Cb and Cr.
        const int rows = height_ / sub, left = left_ / sub, right = (file_width_ - left_ - width_) / sub;
        const U8 black = yuv ? (p == 0 ? 16 : 128) : 0;
        for (int y = 0; y < rows; ++y) {
            U8* row = out.data[p] + std::ptrdiff_t(y) * out.stride[p];
            std::memset(row, black, std::size_t(left));
            std::memset(row + (file_width_ / sub - right), black, std::size_t(right));
        }
    }
}

// Moves the start pointers and leaves the strides alone, so the picture methods can count from x =
// 0 to width_. In 4:2:0 an even left_ keeps chroma lined up with luma.
Planes Converter::PictureArea(const Planes& out) const {
    Planes area = out;
    for (int p = 0; p < 3; ++p) area.data[p] += format_ == PlaneFormat::Yuv420 && p > 0 ? left_ / 2 : left_;
    return area;
}

void Converter::Convert(const pc::Frame& frame, const Planes& out) {
    FillBars(out);
    if (crt_)
        ConvertCrt(frame, PictureArea(out));
    else
        ConvertPicture(frame, PictureArea(out));
}

void Converter::ConvertPicture(const pc::Frame& frame, const Planes& out) {
    if (frame.kind == pc::Frame::Kind::Graphics) host::ShownColours(frame, palette_);
    const Taps& taps = TapsFor(frame.width, frame.height);
    // The block path reads pixels as indexes into palette_, which is loaded for graphics frames
    // alone, so other frames take the general path even at a whole multiple.
    if (frame.kind == pc::Frame::Kind::Graphics && taps.x.single && taps.y.single) {
        ConvertBlocks(frame, taps, out);
        return;
    }
    // Row numbers repeat from frame to frame; without this reset a slot would hand back the
    // previous frame's pixels.
    std::fill(std::begin(scaled_row_), std::end(scaled_row_), -1);

    if (format_ == PlaneFormat::Gbr444) {
        for (int y = 0; y < height_; ++y) {
            if (y > 0 && SameTaps(taps.y, y, y - 1)) {
                for (int p = 0; p < 3; ++p) CopyRow(out, p, y - 1, y, width_);
                continue;
            }
            OutputRow(frame, taps, y, row_a_.data());
            U8* g = out.data[0] + std::ptrdiff_t(y) * out.stride[0];
            U8* b = out.data[1] + std::ptrdiff_t(y) * out.stride[1];
            U8* r = out.data[2] + std::ptrdiff_t(y) * out.stride[2];
            for (int x = 0; x < width_; ++x) {
                r[x] = row_a_[std::size_t(3 * x)];
                g[x] = row_a_[std::size_t(3 * x + 1)];
                b[x] = row_a_[std::size_t(3 * x + 2)];
            }
        }
        return;
    }

    const int chroma_w = width_ / 2;
    for (int c = 0; c < height_ / 2; ++c) {
        const int y0 = 2 * c, y1 = 2 * c + 1;
        // Compared with two rows up, not one, so that luma and chroma of the whole pair can be
        // copied together.
        const bool same_pair = c > 0 && SameTaps(taps.y, y0, y0 - 2) && SameTaps(taps.y, y1, y1 - 2);
        if (same_pair) {
            CopyRow(out, 0, y0 - 2, y0, width_);
            CopyRow(out, 0, y1 - 2, y1, width_);
            CopyRow(out, 1, c - 1, c, chroma_w);
            CopyRow(out, 2, c - 1, c, chroma_w);
            continue;
        }
        OutputRow(frame, taps, y0, row_a_.data());
        // When both rows of the pair use the same taps, row_a_ stands for both and the second
        // blend is saved.
        const bool same_rows = SameTaps(taps.y, y1, y0);
        if (!same_rows) OutputRow(frame, taps, y1, row_b_.data());
        const U8* a = row_a_.data();
        const U8* b = same_rows ? row_a_.data() : row_b_.data();
        U8* luma0 = out.data[0] + std::ptrdiff_t(y0) * out.stride[0];
        U8* luma1 = out.data[0] + std::ptrdiff_t(y1) * out.stride[0];
        for (int x = 0; x < width_; ++x) luma0[x] = Luma(a + 3 * x);
        if (same_rows)
            std::memcpy(luma1, luma0, std::size_t(width_));
        else
            for (int x = 0; x < width_; ++x) luma1[x] = Luma(b + 3 * x);
        U8* u = out.data[1] + std::ptrdiff_t(c) * out.stride[1];
        U8* v = out.data[2] + std::ptrdiff_t(c) * out.stride[2];
        for (int x = 0; x < chroma_w; ++x) {
            // Six bytes are two RGB pixels: p and q each point at the left pixel of the 2 x 2
            // block in their row, with the right one 3 bytes on.
            const U8* p = a + 6 * x;
            const U8* q = b + 6 * x;
            const int r = p[0] + p[3] + q[0] + q[3];
            const int g = p[1] + p[4] + q[1] + q[4];
            const int bl = p[2] + p[5] + q[2] + q[5];
            u[x] = Chroma(UR, UG, UB, r, g, bl);
            v[x] = Chroma(VR, VG, VB, r, g, bl);
        }
    }
}

}  // namespace video
