#include "host/scaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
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

// The pixels from p to the next 16 bytes, where four can be stored at once.
inline int QuadHead(const std::uint32_t* p) {
    return int((16 - reinterpret_cast<std::uintptr_t>(p) % 16) % 16 / 4);
}

// `n` pixels at dst, pixel i `pixel(i)`; `four(i)` gives pixels i to i + 3
// at once. When Stream every store goes past the cache, the first and last
// few one pixel at a time: a plain store to a line only partly written
// would first have to read the line from memory (the window system has it
// last), and a span of a changed row seldom fills whole lines.
template <bool Stream, typename Pixel, typename Four>
inline void PutRow(std::uint32_t* dst, int n, Pixel pixel, Four four) {
    int x = 0;
#if defined(__SSE2__)
    if constexpr (Stream) {
        for (const int head = std::min(n, QuadHead(dst)); x < head; ++x)
            _mm_stream_si32(reinterpret_cast<int*>(dst + x), int(pixel(x)));
        for (; x + 4 <= n; x += 4) Store<true>(dst + x, four(x));
        for (; x < n; ++x) _mm_stream_si32(reinterpret_cast<int*>(dst + x), int(pixel(x)));
        return;
    }
    for (; x + 4 <= n; x += 4) Store(dst + x, four(x));
#else
    (void)four;
#endif
    for (; x < n; ++x) dst[x] = pixel(x);
}

// dst = src, `n` pixels; streamed past the cache when Stream.
template <bool Stream>
void CopyRow(const std::uint32_t* src, std::uint32_t* dst, int n) {
    if constexpr (!Stream) {
        std::memcpy(dst, src, std::size_t(n) * sizeof *dst);
    } else {
#if defined(__SSE2__)
        PutRow<true>(
            dst, n, [&](int i) { return src[i]; },
            [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)); });
#else
        std::memcpy(dst, src, std::size_t(n) * sizeof *dst);
#endif
    }
}

// dst = a and b mixed, `b_share` of 256 of b, `n` pixels; streamed past the
// cache when Stream.
template <bool Stream>
void MixRow(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t b_share, std::uint32_t* dst, int n) {
    auto one = [&](int i) { return Mix(a[i], b[i], b_share); };
#if defined(__SSE2__)
    const __m128i bw = _mm_set1_epi16(short(b_share)), aw = _mm_set1_epi16(short(256 - b_share));
    auto four = [&](int i) {
        return Mix4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), aw, bw);
    };
#else
    auto four = [](int) { return 0; };
#endif
    PutRow<Stream>(dst, n, one, four);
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

// At sizes that are not whole multiples across, changes are found in
// blocks of this many picture pixels, and spans this far apart written as
// one.
constexpr int FineSpan = 8, SpanGap = 8;

// Whether the `n` bytes at a and b are the same, eight at a time.
inline bool Same(const Byte* a, const Byte* b, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t u, v;
        std::memcpy(&u, a + i, 8);
        std::memcpy(&v, b + i, 8);
        if (u != v) return false;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Room a spread row leaves past its end for Spread's last stores.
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
void Spread(const ScaleRun* runs, std::size_t n, const std::uint16_t* shares, std::uint32_t* o,
            const std::uint32_t* px) {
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
void Spread(const ScaleRun* runs, std::size_t n, const std::uint16_t* shares, bool blends, std::uint32_t* o,
            const std::uint32_t* px) {
    if (blends)
        Spread<Most, true>(runs, n, shares, o, px);
    else
        Spread<Most, false>(runs, n, shares, o, px);
}

// `n` runs from `runs`, of the picture pixels from px (and the blend of the
// last with px[n], which only a run with no blend may lack).
void Spread(const ScaleRun* runs, std::size_t n, const std::uint16_t* shares, int most, bool blends,
            std::uint32_t* o, const std::uint32_t* px) {
    if (most <= 4) return Spread<4>(runs, n, shares, blends, o, px);
    if (most <= 8) return Spread<8>(runs, n, shares, blends, o, px);
    if (most <= 16) return Spread<16>(runs, n, shares, blends, o, px);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = px[i];
        for (int k = 0; k < runs[i].count; ++k) *o++ = v;
        if (runs[i].blend) *o++ = Mix(v, px[i + 1 < n ? i + 1 : i], runs[i].blend);
    }
}

#if defined(__SSE2__)
// The CRT look's level of four pixels, each byte C in a 16-bit lane:
// C a (1 + b C), a and b in 256ths (a beam's line, host/scaler.h).
inline __m128i ShadeLanes(__m128i c, __m128i a, __m128i b) {
    const __m128i x = _mm_srli_epi16(_mm_mullo_epi16(c, a), 8);
    const __m128i f = _mm_add_epi16(_mm_set1_epi16(256), _mm_srli_epi16(_mm_mullo_epi16(c, b), 8));
    return _mm_mulhi_epu16(_mm_slli_epi16(x, 8), f);
}

inline __m128i Shade4(__m128i v, __m128i a, __m128i b, __m128i fill) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_or_si128(_mm_packus_epi16(ShadeLanes(_mm_unpacklo_epi8(v, zero), a, b),
                                         ShadeLanes(_mm_unpackhi_epi8(v, zero), a, b)),
                        fill);
}
#endif

inline std::uint32_t Shade(std::uint32_t v, CrtLine line, std::uint32_t fill) {
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t c = (v >> shift) & 0xFF;
        const std::uint32_t x = c * line.a >> 8;
        const std::uint32_t f = 256 + (c * line.b >> 8);
        out |= std::min<std::uint32_t>(255, x * f >> 8) << shift;
    }
    return out | fill;
}

// dst = a (mixed with b, `b_share` of 256 of it, when b is given), each
// pixel shown as window line `line` of the CRT look, `n` pixels; streamed
// past the cache when Stream.
template <bool Stream>
void ShadeRow(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t b_share, CrtLine line,
              std::uint32_t fill, std::uint32_t* dst, int n) {
    auto one = [&](int i) { return Shade(b ? Mix(a[i], b[i], b_share) : a[i], line, fill); };
#if defined(__SSE2__)
    const __m128i bw = _mm_set1_epi16(short(b_share)), aw = _mm_set1_epi16(short(256 - b_share));
    const __m128i la = _mm_set1_epi16(short(line.a)), lb = _mm_set1_epi16(short(line.b));
    const __m128i vf = _mm_set1_epi32(int(fill));
    auto four = [&](int i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        if (b) v = Mix4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)), aw, bw);
        return Shade4(v, la, lb, vf);
    };
#else
    auto four = [](int) { return 0; };
#endif
    PutRow<Stream>(dst, n, one, four);
}

// The CRT look's beams down a picture line of `lines` window lines: the
// two scan lines' beams, each centred on the window line nearest its scan
// line's middle, as a Gaussian `width` scan lines wide (its standard
// deviation); the share of window line `line` each gives, summed over the
// scan lines near it.
double Beams(int line, int lines, double width) {
    const double pitch = lines / 2.0;  // window lines a scan line
    const double sigma = width * pitch;
    auto below = [sigma](double d) { return 0.5 * std::erfc(-d / (sigma * std::sqrt(2.0))); };
    double sum = 0;
    for (int j = -2; j <= 3; ++j) {
        const double centre = std::floor((j + 0.5) * pitch) + 0.5;
        sum += below(line + 1 - centre) - below(line - centre);
    }
    return sum;
}

// How wide the beam is for the darkest and for the brightest colours, in
// scan lines: bright lines fill more of their gaps.
constexpr double DarkBeam = 0.225, BrightBeam = 0.3;
// How soft a dot's edge is across: the share of the way between two dots'
// centres over which one gives way to the next.
constexpr double DotEdge = 0.7;
// The mask: each column lets its own primary through whole and the other two
// at this share (of 256).
constexpr std::uint32_t MaskShare = 218;
// What the lines and the mask take back: levels are raised by this much
// first (and clipped).
constexpr double CrtGain = 1.25;

// The rectangle a drawing wrote, gathered row by row.
struct Written {
    int first, last = 0, left, right = 0;
    Written(int w, int h) : first(h), left(w) {}
    void Row(int y, int c0, int c1) {
        first = std::min(first, y);
        last = y + 1;
        left = std::min(left, c0);
        right = std::max(right, c1);
    }
    Rect Done(bool stream) const {
#if defined(__SSE2__)
        // Streamed stores are seen by others only once fenced.
        if (stream) _mm_sfence();
#else
        (void)stream;
#endif
        return first < last ? Rect{left, first, right - left, last - first} : Rect{};
    }
};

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

std::vector<Tap> AxisTaps(int from_size, int to_size, bool sharp_scaling) {
    std::vector<Tap> taps(std::size_t(std::max(0, to_size)));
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
    return taps;
}

Look LookFor(Look asked, int sharp_h) {
    return asked == Look::Crt && sharp_h / 200 >= CrtLeastLines ? Look::Crt : Look::Sharp;
}

Rect CrtRect(const pc::Frame& frame, int out_w, int out_h, Aspect aspect) {
    const Rect sharp = PictureRect(frame, out_w, out_h, ScaleMode::Sharp, aspect);
    const int lines = sharp.h / 200;
    if (lines < CrtLeastLines) return sharp;
    const int h = 200 * lines;
    const int w = std::min(sharp.w, int(std::lround(h * Shape(frame, aspect))));
    return Centred(w, h, out_w, out_h);
}

Rect LookRect(const pc::Frame& frame, int out_w, int out_h, ScaleMode mode, Aspect aspect, Look look) {
    const Rect sharp = PictureRect(frame, out_w, out_h, mode, aspect);
    if (LookFor(look, PictureRect(frame, out_w, out_h, ScaleMode::Sharp, aspect).h) == Look::Sharp) return sharp;
    return CrtRect(frame, out_w, out_h, aspect);
}

double TapPlace(const Tap& tap, int texels) { return (tap.index + 0.5 + tap.blend / 256.0) / texels; }

std::vector<Tap> CrtColumnTaps(int from_size, int to_size) {
    std::vector<Tap> taps(std::size_t(std::max(0, to_size)));
    for (int x = 0; x < to_size; ++x) {
        // Where the window pixel's middle falls, in dots from the first
        // dot's middle.
        const double u = (x + 0.5) * from_size / to_size - 0.5;
        int i = int(std::floor(u));
        double t = u - i;
        if (i < 0) i = 0, t = 0;
        if (i >= from_size - 1) i = from_size - 1, t = 0;
        const double e = std::clamp((t - 0.5) / DotEdge + 0.5, 0.0, 1.0);
        const int share = int(std::lround(256 * e * e * (3 - 2 * e)));
        taps[std::size_t(x)] = share >= 256 ? Tap{i + 1, 0} : Tap{i, std::uint32_t(share)};
    }
    return taps;
}

std::vector<CrtLine> CrtLines(int lines) {
    double dark_most = 0, bright_most = 0;
    for (int t = 0; t < lines; ++t) {
        dark_most = std::max(dark_most, Beams(t, lines, DarkBeam));
        bright_most = std::max(bright_most, Beams(t, lines, BrightBeam));
    }
    std::vector<CrtLine> shades;
    shades.reserve(std::size_t(std::max(0, lines)));
    for (int t = 0; t < lines; ++t) {
        const double a = Beams(t, lines, DarkBeam) / dark_most;
        const double bright = Beams(t, lines, BrightBeam) / bright_most;
        const double b = std::clamp(bright / a - 1, 0.0, 1.0);
        shades.push_back({std::uint32_t(std::lround(256 * a)), std::uint32_t(std::lround(256 * b))});
    }
    return shades;
}

CrtLine CrtLineOf(int line, int lines) { return CrtLines(lines)[std::size_t(line)]; }

CrtMask CrtMaskOf(int x) {
    switch (x % 3) {
        case 0: return {256, MaskShare, MaskShare};
        case 1: return {MaskShare, 256, MaskShare};
        default: return {MaskShare, MaskShare, 256};
    }
}

Byte CrtLevel(Byte level) { return Byte(std::min(255L, std::lround(level * CrtGain))); }

const Byte* CrtLevels() {
    static const auto levels = [] {
        std::array<Byte, 256> table{};
        for (int i = 0; i < 256; ++i) table[std::size_t(i)] = CrtLevel(Byte(i));
        return table;
    }();
    return levels.data();
}

void Scaler::Axis::Build(int from_size, int to_size, bool sharp_scaling) {
    if (from == from_size && to == to_size && sharp == sharp_scaling) return;
    from = from_size;
    to = to_size;
    sharp = sharp_scaling;
    taps = AxisTaps(from_size, to_size, sharp_scaling);
    runs.assign(std::size_t(from_size), Run{0, 0});
    for (const Tap& tap : taps) {
        if (tap.blend)
            runs[std::size_t(tap.index)].blend = tap.blend;
        else
            ++runs[std::size_t(tap.index)].count;
    }
    shares.clear();
    for (const Run& run : runs) shares.insert(shares.end(), 4, std::uint16_t(run.blend));
    starts.assign(std::size_t(from_size) + 1, 0);
    for (std::size_t i = 0; i < runs.size(); ++i) starts[i + 1] = starts[i] + runs[i].count + (runs[i].blend != 0);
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

void Scaler::Draw(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
                  std::uint32_t* out, std::ptrdiff_t pitch, Look look) {
    Render(frame, layout, mode, w, h, out, pitch, false, look);
}

Rect Scaler::Update(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
                    std::uint32_t* out, std::ptrdiff_t pitch, Look look) {
    return Render(frame, layout, mode, w, h, out, pitch, true, look);
}

Rect Scaler::Render(const pc::Frame& frame, const PixelLayout& layout, ScaleMode mode, int w, int h,
                    std::uint32_t* out, std::ptrdiff_t pitch, bool changes_only, Look look) {
    if (w <= 0 || h <= 0 || frame.width <= 0 || frame.height <= 0) return {};
    // The CRT look needs a whole number of lines a picture line, three at
    // least (CrtRect's sizes); any other size is sharp.
    if (look == Look::Crt && (h % 200 != 0 || h / 200 < CrtLeastLines)) look = Look::Sharp;
    const bool sharp = mode == ScaleMode::Sharp;
    if (look == Look::Sharp) {
        columns_.Build(frame.width, w, sharp);
        rows_.Build(frame.height, h, sharp);
    }
    // Which picture rows differ from the last drawing's.
    const std::size_t row_bytes = std::size_t(frame.width) * (frame.kind == pc::Frame::Kind::Text ? 3 : 1);
    const bool same_place = changes_only && out == last_out_ && pitch == last_pitch_ && w == last_w_ &&
                            h == last_h_ && mode == last_mode_ && look == last_look_ && layout == last_layout_ &&
                            frame.kind == last_.kind &&
                            frame.width == last_.width && frame.height == last_.height &&
                            frame.pixels.size() == last_.pixels.size() &&
                            (frame.kind == pc::Frame::Kind::Text ||
                             std::memcmp(frame.dac, last_.dac, sizeof frame.dac) == 0);
    // Changes are found in blocks of picture pixels: at a whole multiple
    // across (and in the CRT look) a block of StreamSpan fills whole cache
    // lines of the window, which streamed stores then write without first
    // reading them; at other sizes no block starts on a line anyway, and
    // finer ones spare writing what did not change.
    const int block = look == Look::Crt || columns_.uniform ? StreamSpan : FineSpan;
    changed_.assign(std::size_t(frame.height), {0, frame.width});
    spans_.clear();
    row_spans_.assign(std::size_t(frame.height) + 1, 0);
    const std::size_t bytes = row_bytes / std::size_t(frame.width);  // a pixel
    for (int r = 0; r < frame.height; ++r) {
        row_spans_[std::size_t(r)] = spans_.size();
        if (!same_place) {
            spans_.push_back({0, frame.width});
            continue;
        }
        const Byte* now = frame.pixels.data() + std::size_t(r) * row_bytes;
        const Byte* before = last_.pixels.data() + std::size_t(r) * row_bytes;
        if (std::memcmp(now, before, row_bytes) == 0) {
            changed_[std::size_t(r)] = {0, 0};
            continue;
        }
        const std::size_t first = spans_.size();
        for (int x = 0; x < frame.width; x += block) {
            const int end = std::min(frame.width, x + block);
            if (Same(now + std::size_t(x) * bytes, before + std::size_t(x) * bytes, std::size_t(end - x) * bytes))
                continue;
            // Blocks a little apart are written as one: each span costs
            // more than a few pixels do.
            if (spans_.size() > first && x - spans_.back().second <= SpanGap)
                spans_.back().second = end;
            else
                spans_.push_back({x, end});
        }
        changed_[std::size_t(r)] = {spans_[first].first, spans_.back().second};
    }
    row_spans_[std::size_t(frame.height)] = spans_.size();
    last_ = frame;
    last_layout_ = layout;
    last_mode_ = mode;
    last_look_ = look;
    last_w_ = w;
    last_h_ = h;
    last_out_ = out;
    last_pitch_ = pitch;

    if (look == Look::Crt) return RenderCrt(frame, layout, w, h, out, pitch, changes_only);
    converter_.Prepare(frame, layout);
    // The changed spans of picture rows [r0, r1] (clipped to the picture),
    // in order, overlapping ones as one.
    auto spans_of = [&](int r0, int r1, std::vector<Span>& into) {
        r0 = std::max(0, r0);
        r1 = std::min(frame.height - 1, r1);
        into.assign(spans_.begin() + std::ptrdiff_t(row_spans_[std::size_t(r0)]),
                    spans_.begin() + std::ptrdiff_t(row_spans_[std::size_t(r0) + 1]));
        for (int r = r0 + 1; r <= r1; ++r) {
            const std::size_t a = row_spans_[std::size_t(r)], b = row_spans_[std::size_t(r) + 1];
            if (a == b) continue;
            merging_.clear();
            std::merge(into.begin(), into.end(), spans_.begin() + std::ptrdiff_t(a),
                       spans_.begin() + std::ptrdiff_t(b), std::back_inserter(merging_));
            into.clear();
            for (const Span& s : merging_) {
                if (!into.empty() && s.first <= into.back().second)
                    into.back().second = std::max(into.back().second, s.second);
                else
                    into.push_back(s);
            }
        }
    };
    const int even = columns_.uniform;
    const std::int64_t n = frame.width;
    // The window columns that show picture pixels [x0, x1): at a whole
    // multiple their own, else all that touch them, with the blended ones at
    // both edges.
    auto window_columns = [&](Span s) -> Span {
        if (even) return {s.first * even, s.second * even};
        return {int(std::max<std::int64_t>(0, std::int64_t(s.first) * w / n - 1)),
                int(std::min<std::int64_t>(w, std::int64_t(s.second) * w / n + 2))};
    };
    // The converted and the spread picture row `r`, each from one of two
    // buffers (rows come in order), made where a window row reads it: where
    // it changed, or a row it is blended with.
    auto readers = [&](int r, std::vector<Span>& into) {
        const bool above = r > 0 && rows_.runs[std::size_t(r) - 1].blend, below = rows_.runs[std::size_t(r)].blend;
        spans_of(above ? r - 1 : r, below ? r + 1 : r, into);
    };
    narrow_row_[0] = narrow_row_[1] = wide_row_[0] = wide_row_[1] = -1;
    auto cached = [](std::vector<std::uint32_t>* buffers, int* rows, int r, auto make) -> const std::uint32_t* {
        for (int k = 0; k < 2; ++k)
            if (rows[k] == r) return buffers[k].data();
        const int k = (rows[0] < rows[1]) ? 0 : 1;  // the older one
        make(buffers[k]);
        rows[k] = r;
        return buffers[k].data();
    };
    // Spread straight into the window, a row is read only where it or a row
    // it is blended with changed.
    auto narrow = [&](int r) {
        return cached(narrow_, narrow_row_, r, [&](std::vector<std::uint32_t>& b) {
            b.resize(std::size_t(frame.width));
            readers(r, around_);
            for (const Span& s : around_) converter_.Row(frame, r, s.first, s.second, b.data());
        });
    };
    // Otherwise the window columns those rows show are spread from the runs
    // of the picture pixels under them.
    auto wide = [&](int r) {
        return cached(wide_, wide_row_, r, [&](std::vector<std::uint32_t>& b) {
            b.resize(columns_.taps.size() + SpreadSlack);
            std::vector<std::uint32_t>& px = row_;
            px.resize(std::size_t(frame.width));
            readers(r, around_);
            for (const Span& s : around_) {
                const auto [c0, c1] = window_columns(s);
                // The runs that write columns [c0, c1), and the next one for
                // the last one's blend.
                const int p0 = columns_.taps[std::size_t(c0)].index;
                const int p1 = std::min(frame.width, columns_.taps[std::size_t(c1 - 1)].index + 2);
                converter_.Row(frame, r, p0, p1, px.data());
                Spread(columns_.runs.data() + p0, std::size_t(p1 - p0), columns_.shares.data() + 4 * p0,
                       columns_.most, columns_.blends, b.data() + columns_.starts[std::size_t(p0)],
                       px.data() + p0);
            }
        });
    };
    // An update goes to the window, which the window system reads next, not
    // this program: whole cache lines are streamed there, past the cache,
    // which spares reading each line before it is written.
    const bool stream = changes_only;
    Written written(w, h);
    for (int y = 0; y < h; ++y) {
        const Tap t = rows_.taps[std::size_t(y)];
        const Span* s = spans_.data() + row_spans_[std::size_t(t.index)];
        std::size_t count = row_spans_[std::size_t(t.index) + 1] - row_spans_[std::size_t(t.index)];
        if (t.blend) {
            spans_of(t.index, t.index + 1, line_);
            s = line_.data();
            count = line_.size();
        }
        if (count == 0) continue;
        std::uint32_t* dst = out + y * pitch;
        // The window's memory has gone cold by the next picture: asking for
        // a row a few rows ahead starts its address lookup (and its fetch,
        // for what is not streamed) while this one is written; it still
        // pays with streamed stores.
        if (y + RowsAhead < h) __builtin_prefetch(dst + RowsAhead * pitch + window_columns(s[0]).first, 1, 0);
        int left = w, right = 0;
        for (const Span* span = s; span != s + count; ++span) {
            const auto [x0, x1] = *span;
            const auto [c0, c1] = window_columns(*span);
            // When every picture pixel is a whole number of window pixels
            // wide, each window row is spread straight from its picture row
            // (mixed with the next one at a blended row) across the picture's
            // width: spreading costs the same as a copy, and no spread row is
            // made. Otherwise unblended rows are copies of the spread picture
            // row and blended ones mix two of them. Both read only what is
            // kept in the cache: a copy from the window row above would wait
            // for the window's memory.
            if (even) {
                const std::uint32_t* a = narrow(t.index) + x0;
                // Fetching the next row keeps row t.index: it is the newer.
                const std::uint32_t* b = t.blend ? narrow(t.index + 1) + x0 : nullptr;
                if (stream && QuadHead(dst + c0) == 0)
                    SpreadEvenly<true>(even, a, b, t.blend, dst + c0, x1 - x0);
                else
                    SpreadEvenly<false>(even, a, b, t.blend, dst + c0, x1 - x0);
            } else if (!t.blend) {
                const std::uint32_t* a = wide(t.index) + c0;
                stream ? CopyRow<true>(a, dst + c0, c1 - c0) : CopyRow<false>(a, dst + c0, c1 - c0);
            } else {
                const std::uint32_t* a = wide(t.index) + c0;
                const std::uint32_t* b = wide(t.index + 1) + c0;
                stream ? MixRow<true>(a, b, t.blend, dst + c0, c1 - c0)
                       : MixRow<false>(a, b, t.blend, dst + c0, c1 - c0);
            }
            left = std::min(left, c0);
            right = std::max(right, c1);
        }
        written.Row(y, left, right);
    }
    return written.Done(stream);
}

// ---- The CRT look ----------------------------------------------------------------

void Scaler::BuildCrt(int from_size, int to_size, const PixelLayout& layout) {
    if (crt_.from == from_size && crt_.to == to_size && crt_.layout == layout) return;
    crt_.from = from_size;
    crt_.to = to_size;
    crt_.layout = layout;
    const std::vector<Tap> taps = CrtColumnTaps(from_size, to_size);
    crt_.runs.assign(std::size_t(from_size), Run{0, 0});
    for (const Tap& tap : taps) ++crt_.runs[std::size_t(tap.index)].count;
    crt_.most = 0;
    for (const Run& run : crt_.runs) crt_.most = std::max(crt_.most, run.count);
    // Four weights a pixel, in its bytes' order: the mask's share of each
    // primary, split between the dot and the next one; whatever else the
    // pixel holds (an opaque alpha) is mixed whole.
    crt_.near.assign(std::size_t(to_size) * 4 + 8, 0);
    crt_.next.assign(std::size_t(to_size) * 4 + 8, 0);
    for (int x = 0; x < to_size; ++x) {
        const std::uint32_t blend = taps[std::size_t(x)].blend;
        const CrtMask mask = CrtMaskOf(x);
        for (int byte = 0; byte < 4; ++byte) {
            std::uint32_t share = 256;
            if (byte * 8 == layout.red_shift) share = mask.red;
            if (byte * 8 == layout.green_shift) share = mask.green;
            if (byte * 8 == layout.blue_shift) share = mask.blue;
            const std::size_t i = std::size_t(x) * 4 + std::size_t(byte);
            crt_.next[i] = std::uint16_t(share * blend >> 8);
            crt_.near[i] = std::uint16_t(share - crt_.next[i]);
        }
    }
}

// A converted picture row (`narrow`, its width + 1 pixels, the last a copy
// of the one before) across the window in the CRT look.
void Scaler::CrtRow(const std::uint32_t* narrow, std::vector<std::uint32_t>& out) {
    const std::size_t w = std::size_t(crt_.to);
    out.resize(w + SpreadSlack);
    crt_.a.resize(w + SpreadSlack);
    crt_.b.resize(w + SpreadSlack);
    const std::uint16_t* none = nullptr;
    Spread(crt_.runs.data(), crt_.runs.size(), none, crt_.most, false, crt_.a.data(), narrow);
    Spread(crt_.runs.data(), crt_.runs.size(), none, crt_.most, false, crt_.b.data(), narrow + 1);
    const std::uint32_t* a = crt_.a.data();
    const std::uint32_t* b = crt_.b.data();
    const std::uint16_t* near = crt_.near.data();
    const std::uint16_t* next = crt_.next.data();
    std::uint32_t* o = out.data();
    std::size_t x = 0;
#if defined(__SSE2__)
    auto weights = [](const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; x + 4 <= w; x += 4) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
        Store(o + x, Mix4(va, vb, weights(near + 4 * x), weights(next + 4 * x), weights(near + 4 * x + 8),
                          weights(next + 4 * x + 8)));
    }
#endif
    for (; x < w; ++x) {
        std::uint32_t v = 0;
        for (int byte = 0; byte < 4; ++byte) {
            const std::uint32_t ca = (a[x] >> (8 * byte)) & 0xFF, cb = (b[x] >> (8 * byte)) & 0xFF;
            const std::size_t i = 4 * x + std::size_t(byte);
            v |= ((ca * near[i] + cb * next[i]) >> 8) << (8 * byte);
        }
        o[x] = v;
    }
}

Rect Scaler::RenderCrt(const pc::Frame& frame, const PixelLayout& layout, int w, int h, std::uint32_t* out,
                       std::ptrdiff_t pitch, bool stream) {
    const int lines = h / 200;
    const std::vector<CrtLine> shades = CrtLines(lines);
    rows_.Build(frame.height, h, true);
    BuildCrt(frame.width, w, layout);
    converter_.Prepare(frame, layout, CrtLevels());
    narrow_row_[0] = narrow_row_[1] = wide_row_[0] = wide_row_[1] = -1;
    auto soft = [&](int r) -> const std::uint32_t* {
        for (int k = 0; k < 2; ++k)
            if (wide_row_[k] == r) return wide_[k].data();
        const int k = (wide_row_[0] < wide_row_[1]) ? 0 : 1;
        std::vector<std::uint32_t>& narrow = narrow_[0];
        narrow.resize(std::size_t(frame.width) + 1);
        converter_.Row(frame, r, 0, frame.width, narrow.data());
        narrow[std::size_t(frame.width)] = narrow[std::size_t(frame.width) - 1];
        CrtRow(narrow.data(), wide_[k]);
        wide_row_[k] = r;
        return wide_[k].data();
    };
    const std::int64_t n = frame.width;
    Written written(w, h);
    for (int y = 0; y < h; ++y) {
        const Tap t = rows_.taps[std::size_t(y)];
        std::pair<int, int> range = changed_[std::size_t(t.index)];
        if (t.blend) Widen(range, changed_[std::size_t(t.index) + 1]);
        auto [x0, x1] = range;
        if (x0 >= x1) continue;
        // A dot spreads into its neighbours' window pixels.
        x0 = std::max(0, x0 - 1);
        x1 = std::min(frame.width, x1 + 1);
        const int c0 = int(std::max<std::int64_t>(0, std::int64_t(x0) * w / n - 1));
        const int c1 = int(std::min<std::int64_t>(w, std::int64_t(x1) * w / n + 2));
        std::uint32_t* dst = out + y * pitch;
        if (y + RowsAhead < h) __builtin_prefetch(dst + RowsAhead * pitch + c0, 1, 0);
        const CrtLine shade = shades[std::size_t(y % lines)];
        const std::uint32_t* a = soft(t.index) + c0;
        const std::uint32_t* b = t.blend ? soft(t.index + 1) + c0 : nullptr;
        if (shade.a >= 256 && shade.b == 0 && !b)
            stream ? CopyRow<true>(a, dst + c0, c1 - c0) : CopyRow<false>(a, dst + c0, c1 - c0);
        else if (stream)
            ShadeRow<true>(a, b, t.blend, shade, layout.fill, dst + c0, c1 - c0);
        else
            ShadeRow<false>(a, b, t.blend, shade, layout.fill, dst + c0, c1 - c0);
        written.Row(y, c0, c1);
    }
    return written.Done(stream);
}

}  // namespace host
