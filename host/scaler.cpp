#include "host/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {
namespace {

// The shape a frame is shown in, as width over height.
double Shape(const pc::Frame& frame, Aspect aspect) {
    if (aspect == Aspect::Standard) return 4.0 / 3.0;
    if (frame.kind == pc::Frame::Kind::Text) return double(frame.width) / frame.height;
    return 320.0 / 200.0;  // 200 or 400 scan lines fill the same screen
}

Rect Centred(int w, int h, int out_w, int out_h) {
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

// a and b mixed, `b_share` of 256 of b; every byte on its own.
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, std::uint32_t b_share) {
    const std::uint32_t a_share = 256 - b_share;
    const std::uint32_t even = (((a & 0x00FF00FFu) * a_share + (b & 0x00FF00FFu) * b_share) >> 8) & 0x00FF00FFu;
    const std::uint32_t odd = (((a >> 8) & 0x00FF00FFu) * a_share + ((b >> 8) & 0x00FF00FFu) * b_share) & 0xFF00FF00u;
    return even | odd;
}

#if defined(__SSE2__)
// Four pixels of a and b mixed, `b_share` of 256 of b (bw) and the rest of
// a (aw), each byte in a 16-bit lane: the same sums as Mix.
// The first two pixels take the weights aw_lo and bw_lo, the last two
// aw_hi and bw_hi.
inline __m128i Mix4(__m128i va, __m128i vb, __m128i aw_lo, __m128i bw_lo, __m128i aw_hi, __m128i bw_hi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), aw_lo),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), bw_lo)),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), aw_hi),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), bw_hi)),
                                      8);
    return _mm_packus_epi16(lo, hi);
}

inline __m128i Mix4(__m128i va, __m128i vb, __m128i aw, __m128i bw) {
    return Mix4(va, vb, aw, bw, aw, bw);
}

template <bool Stream = false>
inline void Store(std::uint32_t* dst, __m128i v) {
    if constexpr (Stream)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst), v);
    else
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
}

// Four pixels, each K times over, at dst.
template <int K, bool Stream>
inline void StoreEach(std::uint32_t* dst, __m128i v) {
    if constexpr (K == 1) {
        Store<Stream>(dst, v);
    } else if constexpr (K == 2) {
        Store<Stream>(dst, _mm_unpacklo_epi32(v, v));
        Store<Stream>(dst + 4, _mm_unpackhi_epi32(v, v));
    } else if constexpr (K == 3) {
        Store<Stream>(dst, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
        Store<Stream>(dst + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
        Store<Stream>(dst + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
    } else {
        static_assert(K == 4);
        Store<Stream>(dst, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
        Store<Stream>(dst + 4, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
        Store<Stream>(dst + 8, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
        Store<Stream>(dst + 12, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
    }
}
#endif

// The pixels from p to the next cache line.
inline int LineHead(const std::uint32_t* p) {
    return int((64 - reinterpret_cast<std::uintptr_t>(p) % 64) % 64 / 4);
}

// dst = src, `n` pixels; whole cache lines streamed past the cache when
// Stream.
template <bool Stream>
void CopyRow(const std::uint32_t* src, std::uint32_t* dst, int n) {
    int x = 0;
#if defined(__SSE2__)
    if constexpr (Stream) {
        const int head = std::min(n, LineHead(dst));
        std::memcpy(dst, src, std::size_t(head) * sizeof *dst);
        for (x = head; x + 16 <= n; x += 16)
            for (int k = 0; k < 16; k += 4)
                Store<true>(dst + x + k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x + k)));
    }
#endif
    std::memcpy(dst + x, src + x, std::size_t(n - x) * sizeof *dst);
}

// dst = a and b mixed, `b_share` of 256 of b, `n` pixels; streamed past the
// cache when Stream.
template <bool Stream>
void MixRow(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t b_share, std::uint32_t* dst, int n) {
    int x = 0;
#if defined(__SSE2__)
    const __m128i bw = _mm_set1_epi16(short(b_share)), aw = _mm_set1_epi16(short(256 - b_share));
    auto four = [&](int i) {
        return Mix4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), aw, bw);
    };
    if constexpr (Stream) {
        for (const int head = std::min(n, LineHead(dst)); x < head; ++x) dst[x] = Mix(a[x], b[x], b_share);
        for (; x + 16 <= n; x += 16)
            for (int k = 0; k < 16; k += 4) Store<true>(dst + x + k, four(x + k));
    }
    for (; x + 4 <= n; x += 4) Store(dst + x, four(x));
#endif
    for (; x < n; ++x) dst[x] = Mix(a[x], b[x], b_share);
}

// Every picture pixel K window pixels wide, none blended: `n` picture
// pixels of a (mixed with b, `b_share` of 256 of it, when b is given) are
// written as K n window pixels at dst, and nothing past them.
template <int K, bool Stream>
void SpreadEvenly(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t b_share, std::uint32_t* dst, int n) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i bw = _mm_set1_epi16(short(b_share)), aw = _mm_set1_epi16(short(256 - b_share));
    for (; i + 4 <= n; i += 4) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        StoreEach<K, Stream>(dst + K * i, b ? Mix4(va, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), aw, bw) : va);
    }
#endif
    for (; i < n; ++i) {
        const std::uint32_t v = b ? Mix(a[i], b[i], b_share) : a[i];
        for (int k = 0; k < K; ++k) dst[K * i + k] = v;
    }
}

template <bool Stream>
void SpreadEvenly(int k, const std::uint32_t* a, const std::uint32_t* b, std::uint32_t b_share, std::uint32_t* dst,
                  int n) {
    switch (k) {
        case 1: return SpreadEvenly<1, Stream>(a, b, b_share, dst, n);
        case 2: return SpreadEvenly<2, Stream>(a, b, b_share, dst, n);
        case 3: return SpreadEvenly<3, Stream>(a, b, b_share, dst, n);
        default: return SpreadEvenly<4, Stream>(a, b, b_share, dst, n);
    }
}

// `range` of pixels [first, second) widened to take in `more` (either may be
// empty).
void Widen(std::pair<int, int>& range, std::pair<int, int> more) {
    if (more.first >= more.second) return;
    if (range.first >= range.second)
        range = more;
    else
        range = {std::min(range.first, more.first), std::max(range.second, more.second)};
}

// How far ahead of the row it writes Render asks for the window's memory.
constexpr int RowsAhead = 6;

// Changed pixels are written in whole spans of this many picture pixels.
constexpr int StreamSpan = 16;

// Room PictureRow leaves past a row for Spread's last stores.
constexpr std::size_t SpreadSlack = 16 + 1;

// `Most` copies of v at o.
template <int Most>
inline void Fill(std::uint32_t* o, std::uint32_t v) {
#if defined(__SSE2__)
    const __m128i vv = _mm_set1_epi32(int(v));
    for (int k = 0; k < Most; k += 4) Store(o + k, vv);
#else
    for (int k = 0; k < Most; ++k) o[k] = v;
#endif
}

// A picture row (`px`, in the target's format) spread across the window's
// width by `runs`. No branch depends on the run lengths (they vary from
// pixel to pixel at most sizes): each pixel is stored `Most` times and the
// run's count says how many stay; the blended pixel is stored and kept when
// there is one.
//
// With blends, four pixels are mixed with their next ones at a time, each
// by its own share (`shares`: each run's blend, once for each of a pixel's
// four bytes).
template <int Most, bool Blends>
void Spread(const std::vector<ScaleRun>& runs, const std::uint16_t* shares, std::uint32_t* o, const std::uint32_t* px) {
    const std::size_t n = runs.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    if constexpr (Blends) {
        const __m128i whole = _mm_set1_epi16(256);
        for (; i + 4 < n; i += 4) {
            const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
            const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i + 1));
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shares + 4 * i));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shares + 4 * i + 8));
            const __m128i mixed = Mix4(va, vb, _mm_sub_epi16(whole, lo), lo, _mm_sub_epi16(whole, hi), hi);
            auto put = [&]<int K>(std::integral_constant<int, K>) {
                const ScaleRun run = runs[i + K];
                const __m128i v = _mm_shuffle_epi32(va, _MM_SHUFFLE(K, K, K, K));
                for (int k = 0; k < Most; k += 4) Store(o + k, v);
                o += run.count;
                *o = std::uint32_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(mixed, _MM_SHUFFLE(K, K, K, K))));
                o += run.blend != 0;
            };
            put(std::integral_constant<int, 0>{});
            put(std::integral_constant<int, 1>{});
            put(std::integral_constant<int, 2>{});
            put(std::integral_constant<int, 3>{});
        }
    }
#endif
    (void)shares;
    for (; i < n; ++i) {
        const ScaleRun run = runs[i];
        const std::uint32_t v = px[i];
        Fill<Most>(o, v);
        o += run.count;
        if constexpr (Blends) {
            *o = Mix(v, px[i + 1 < n ? i + 1 : i], run.blend);
            o += run.blend != 0;
        }
    }
}

template <int Most>
void Spread(const std::vector<ScaleRun>& runs, const std::uint16_t* shares, bool blends, std::uint32_t* o,
            const std::uint32_t* px) {
    if (blends)
        Spread<Most, true>(runs, shares, o, px);
    else
        Spread<Most, false>(runs, shares, o, px);
}

void Spread(const std::vector<ScaleRun>& runs, const std::uint16_t* shares, int most, bool blends, std::uint32_t* o,
            const std::uint32_t* px) {
    if (most <= 4) return Spread<4>(runs, shares, blends, o, px);
    if (most <= 8) return Spread<8>(runs, shares, blends, o, px);
    if (most <= 16) return Spread<16>(runs, shares, blends, o, px);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::uint32_t v = px[i];
        for (int k = 0; k < runs[i].count; ++k) *o++ = v;
        if (runs[i].blend) *o++ = Mix(v, px[i + 1], runs[i].blend);
    }
}

}  // namespace

Rect PictureRect(const pc::Frame& frame, int out_w, int out_h, ScaleMode mode, Aspect aspect) {
    const double shape = Shape(frame, aspect);
    if (mode == ScaleMode::Integer && frame.width > 0 && frame.height > 0) {
        // Whole multiples across and down, as near the shape as they come.
        const double across_per_down = shape * frame.height / frame.width;
        for (int down = out_h / frame.height; down >= 1; --down) {
            const int across = std::max(1, int(std::lround(down * across_per_down)));
            if (across * frame.width <= out_w)
                return Centred(across * frame.width, down * frame.height, out_w, out_h);
        }
    }
    int w = out_w, h = int(std::lround(out_w / shape));
    if (h > out_h) {
        h = out_h;
        w = std::min(out_w, int(std::lround(out_h * shape)));
    }
    return Centred(w, h, out_w, out_h);
}

Size StartWindowSize(int usable_w, int usable_h, Aspect aspect) {
    const double shape = aspect == Aspect::Standard ? 4.0 / 3.0 : 320.0 / 200.0;
    const double width_bound = 0.9 * usable_w / shape;
    // A whole multiple of 200 lines up to 85 % of the height, if that is
    // not much below 80 %; else 80 %.
    int h = int(std::min(0.85 * usable_h, width_bound)) / 200 * 200;
    if (h < 0.7 * usable_h) h = std::max(1, int(std::min(0.8 * usable_h, width_bound)));
    return {int(std::lround(h * shape)), h};
}

void Scaler::Axis::Build(int from_size, int to_size, bool sharp_scaling) {
    if (from == from_size && to == to_size && sharp == sharp_scaling) return;
    from = from_size;
    to = to_size;
    sharp = sharp_scaling;
    taps.resize(std::size_t(to_size));
    const std::int64_t n = from_size, m = to_size;
    for (std::int64_t x = 0; x < m; ++x) {
        Tap& tap = taps[std::size_t(x)];
        if (!sharp_scaling || m < n) {
            tap = {int((2 * x + 1) * n / (2 * m)), 0};
            continue;
        }
        // Window pixel x covers picture positions [x n / m, (x + 1) n / m),
        // at most one edge between two picture pixels.
        const std::int64_t i = x * n / m;
        const std::int64_t edge = (i + 1) * m, end = (x + 1) * n;
        std::int64_t share = end > edge ? ((end - edge) * 256 + n / 2) / n : 0;
        if (i + 1 >= n) share = 0;
        if (share >= 256)
            tap = {int(i + 1), 0};
        else
            tap = {int(i), std::uint32_t(share)};
    }
    runs.assign(std::size_t(from_size), Run{0, 0});
    for (const Tap& tap : taps) {
        if (tap.blend)
            runs[std::size_t(tap.index)].blend = tap.blend;
        else
            ++runs[std::size_t(tap.index)].count;
    }
    shares.clear();
    for (const Run& run : runs) shares.insert(shares.end(), 4, std::uint16_t(run.blend));
    most = 0;
    blends = false;
    bool even = true;
    for (const Run& run : runs) {
        most = std::max(most, run.count);
        blends = blends || run.blend;
        even = even && run.count == runs[0].count;
    }
    uniform = even && !blends && most >= 1 && most <= 4 ? most : 0;
}

void Scaler::NarrowRow(const pc::Frame& frame, int row, int from, int to, std::vector<std::uint32_t>& out) const {
    out.resize(std::size_t(frame.width));
    converter_.Row(frame, row, from, to, out.data());
}

// Only for sizes that are not whole multiples across: those are spread
// straight into the window.
void Scaler::PictureRow(const std::uint32_t* narrow, std::vector<std::uint32_t>& out) const {
    out.resize(columns_.taps.size() + SpreadSlack);
    Spread(columns_.runs, columns_.shares.data(), columns_.most, columns_.blends, out.data(), narrow);
}

void Scaler::Draw(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
                  std::uint32_t* out, std::ptrdiff_t pitch) {
    Render(frame, layout, mode, w, h, out, pitch, false);
}

Rect Scaler::Update(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
                    std::uint32_t* out, std::ptrdiff_t pitch) {
    return Render(frame, layout, mode, w, h, out, pitch, true);
}

Rect Scaler::Render(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
                    std::uint32_t* out, std::ptrdiff_t pitch, bool changes_only) {
    if (w <= 0 || h <= 0 || frame.width <= 0 || frame.height <= 0) return {};
    // Which picture rows differ from the last drawing's.
    const std::size_t row_bytes = std::size_t(frame.width) * (frame.kind == pc::Frame::Kind::Text ? 3 : 1);
    const bool same_place = changes_only && out == last_out_ && pitch == last_pitch_ && w == last_w_ &&
                            h == last_h_ && mode == last_mode_ && layout == last_layout_ && frame.kind == last_.kind &&
                            frame.width == last_.width && frame.height == last_.height &&
                            frame.pixels.size() == last_.pixels.size() &&
                            (frame.kind == pc::Frame::Kind::Text ||
                             std::memcmp(frame.dac, last_.dac, sizeof frame.dac) == 0);
    changed_.assign(std::size_t(frame.height), {0, frame.width});
    if (same_place) {
        const std::size_t bytes = row_bytes / std::size_t(frame.width);  // a pixel
        for (int r = 0; r < frame.height; ++r) {
            const Byte* now = frame.pixels.data() + std::size_t(r) * row_bytes;
            const Byte* before = last_.pixels.data() + std::size_t(r) * row_bytes;
            if (std::memcmp(now, before, row_bytes) == 0) {
                changed_[std::size_t(r)] = {0, 0};
                continue;
            }
            // The first and last bytes that differ, eight at a time.
            std::size_t a = 0, b = row_bytes;
            auto word = [](const Byte* p) {
                std::uint64_t v;
                std::memcpy(&v, p, 8);
                return v;
            };
            while (a + 8 <= b && word(now + a) == word(before + a)) a += 8;
            while (a < b && now[a] == before[a]) ++a;
            while (b >= a + 8 && word(now + b - 8) == word(before + b - 8)) b -= 8;
            while (b > a && now[b - 1] == before[b - 1]) --b;
            changed_[std::size_t(r)] = {int(a / bytes), int((b + bytes - 1) / bytes)};
            // Whole spans of StreamSpan pixels: at a whole multiple across
            // a span fills whole cache lines of the window, which streamed
            // stores then write without first reading them.
            auto& [first, second] = changed_[std::size_t(r)];
            first -= first % StreamSpan;
            second = std::min(frame.width, second + (StreamSpan - second % StreamSpan) % StreamSpan);
        }
    }
    last_ = frame;
    last_layout_ = layout;
    last_mode_ = mode;
    last_w_ = w;
    last_h_ = h;
    last_out_ = out;
    last_pitch_ = pitch;

    const bool sharp = mode == ScaleMode::Sharp;
    columns_.Build(frame.width, w, sharp);
    rows_.Build(frame.height, h, sharp);
    converter_.Prepare(frame, layout);
    // The converted and the spread picture row `r`, each from one of two
    // buffers (rows come in order).
    narrow_row_[0] = narrow_row_[1] = wide_row_[0] = wide_row_[1] = -1;
    auto cached = [](std::vector<std::uint32_t>* buffers, int* rows, int r, auto make) -> const std::uint32_t* {
        for (int k = 0; k < 2; ++k)
            if (rows[k] == r) return buffers[k].data();
        const int k = (rows[0] < rows[1]) ? 0 : 1;  // the older one
        make(buffers[k]);
        rows[k] = r;
        return buffers[k].data();
    };
    auto narrow = [&](int r) {
        return cached(narrow_, narrow_row_, r, [&](std::vector<std::uint32_t>& b) {
            // Spread straight into the window, a row is read only where it or
            // a row it is blended with changed; a spread row takes it whole.
            std::pair<int, int> range{0, frame.width};
            if (columns_.uniform) {
                range = {0, 0};
                for (int k = std::max(0, r - 1); k <= std::min(frame.height - 1, r + 1); ++k)
                    Widen(range, changed_[std::size_t(k)]);
            }
            NarrowRow(frame, r, range.first, range.second, b);
        });
    };
    auto wide = [&](int r) {
        return cached(wide_, wide_row_, r, [&](std::vector<std::uint32_t>& b) { PictureRow(narrow(r), b); });
    };
    const int even = columns_.uniform;
    // An update goes to the window, which the window system reads next, not
    // this program: whole cache lines are streamed there, past the cache,
    // which spares reading each line before it is written.
    const bool stream = changes_only;
    int first = h, last = 0, left = w, right = 0;
    for (int y = 0; y < h; ++y) {
        const Tap t = rows_.taps[std::size_t(y)];
        std::pair<int, int> range = changed_[std::size_t(t.index)];
        if (t.blend) Widen(range, changed_[std::size_t(t.index) + 1]);
        const auto [x0, x1] = range;
        if (x0 >= x1) continue;
        std::uint32_t* dst = out + y * pitch;
        int c0, c1;  // the window columns written
        if (even) {
            c0 = x0 * even;
            c1 = x1 * even;
        } else {  // all that touch picture pixels [x0, x1), with the blended ones at both edges
            const std::int64_t n = frame.width;
            c0 = int(std::max<std::int64_t>(0, std::int64_t(x0) * w / n - 1));
            c1 = int(std::min<std::int64_t>(w, std::int64_t(x1) * w / n + 2));
        }
        // The window's memory has gone cold by the next picture: asking for
        // a row a few rows ahead starts its address lookup (and its fetch,
        // for what is not streamed) while this one is written; it still
        // pays with streamed stores.
        if (y + RowsAhead < h) __builtin_prefetch(dst + RowsAhead * pitch + c0, 1, 0);
        // When every picture pixel is a whole number of window pixels wide,
        // each window row is spread straight from its picture row (mixed
        // with the next one at a blended row) across the picture's width:
        // spreading costs the same as a copy, and no spread row is made.
        // Otherwise unblended rows are copies of the spread picture row and
        // blended ones mix two of them. Both read only what is kept in the
        // cache: a copy from the window row above would wait for the
        // window's memory.
        if (even) {
            const std::uint32_t* a = narrow(t.index) + x0;
            // Fetching the next row keeps row t.index: it is the newer.
            const std::uint32_t* b = t.blend ? narrow(t.index + 1) + x0 : nullptr;
            if (stream && LineHead(dst + c0) == 0)
                SpreadEvenly<true>(even, a, b, t.blend, dst + c0, x1 - x0);
            else
                SpreadEvenly<false>(even, a, b, t.blend, dst + c0, x1 - x0);
        } else if (!t.blend) {
            const std::uint32_t* a = wide(t.index) + c0;
            stream ? CopyRow<true>(a, dst + c0, c1 - c0) : CopyRow<false>(a, dst + c0, c1 - c0);
        } else {
            const std::uint32_t* a = wide(t.index) + c0;
            const std::uint32_t* b = wide(t.index + 1) + c0;
            stream ? MixRow<true>(a, b, t.blend, dst + c0, c1 - c0) : MixRow<false>(a, b, t.blend, dst + c0, c1 - c0);
        }
        first = std::min(first, y);
        last = y + 1;
        left = std::min(left, c0);
        right = std::max(right, c1);
    }
#if defined(__SSE2__)
    // Streamed stores are seen by others only once fenced.
    if (stream) _mm_sfence();
#endif
    return first < last ? Rect{left, first, right - left, last - first} : Rect{};
}

}  // namespace host
