// measure_music WAV [--trace TRACE] [--channels]
// Listening figures for a render of VELDRA.GDM that starts where the music
// starts (the demo's --wav, or gen_music's preview VELDRA.wav):
//   - per section: loudness (K-weighted, ungated, LUFS), RMS, peak, crest,
//     left/right correlation, notes a second and channels in use,
//   - at every section change: the level of the bar before and of the first
//     bar after, and the step between them,
//   - the whole song: integrated loudness (gated), peak, crest, clipped
//     samples, left/right correlation (over the song, and the median of
//     0.4 s windows),
//   - the pads alone (a libopenmpt render of their channels): the deepest dip
//     in the 0.4 s after a chord change against the 0.3 s before,
//   - which samples each channel plays.
// With --trace (the demo's --trace of the same run) it also lists the part
// changes the demo traced, in seconds after "music start", each against the
// nearest section start. With --channels it renders every channel alone and
// shows each one's loudness in the bars around every cut.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/music/composer.h"
#include "tools/music/gdm.h"
#include "tools/music/preview.h"
#include "util/bytes.h"

namespace {

// Turns trace frame counts into seconds: 701 frames after the start is 10.0 s.
constexpr double FramesPerSecond = 70.0863;  // the VGA's retrace rate
// CutTable and ChannelCuts step this many rows back and ahead of a cut, so each side of the
// comparison is one bar.
constexpr int BarRows = 16;

// left and right have the same length, which lets Meter index both with one bound.
struct Audio {
    int rate = 0;
    int channels = 0;
    std::vector<double> left, right;  // -1..1; a mono file fills both alike
};

// A 16-bit PCM WAV file; false if it is not one.
bool ReadWav(const std::string& path, Audio& a) {
    // A file that cannot be opened leaves the vector empty, and the size test below then refuses
    // it like any other non-WAV.
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    auto u16 = [&](size_t at) { return util::GetLe16(d.data() + at); };
    auto u32 = [&](size_t at) { return util::GetLe32(d.data() + at); };
    // The size test has to come first: it keeps both comparisons inside the buffer.
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 ||
        std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        return false;
    // The chunks follow the 12-byte RIFF header in no fixed order beyond fmt before data, so walk
    // them and skip the unknown ones.
    size_t at = 12;
    int bits = 0;
    while (at + 8 <= d.size()) {
        const std::uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(d.data() + at, "fmt ", 4) == 0 && body + 16 <= d.size()) {
            // Format tag 1 is plain PCM; float and extensible files are turned away here.
            if (u16(body) != 1) return false;
            a.channels = u16(body + 2);
            a.rate = int(u32(body + 4));
            bits = u16(body + 14);
        } else if (std::memcmp(d.data() + at, "data", 4) == 0) {
            // bits is still 0 if no fmt chunk has been read, so a data chunk that comes first
            // fails here as well.
            if (bits != 16 || (a.channels != 1 && a.channels != 2) || a.rate <= 0) return false;
            // The header may promise more than the file holds, as in a cut-off recording; take
            // what is there. The loop condition guarantees body <= d.size(), so the subtraction
            // cannot wrap.
            const size_t bytes = std::min<size_t>(size, d.size() - body);
            // A partial frame at the end is dropped: 10 bytes of stereo give 2 frames.
            const size_t frames = bytes / size_t(2 * a.channels);
            for (size_t f = 0; f < frames; ++f) {
                const size_t p = body + f * size_t(2 * a.channels);
                // The cast brings the sign back: 0x8000 becomes -1.0 and 0x7FFF just under 1.
                const double l = std::int16_t(u16(p)) / 32768.0;
                const double r = a.channels == 2 ? std::int16_t(u16(p + 2)) / 32768.0 : l;
                a.left.push_back(l);
                a.right.push_back(r);
            }
            return true;
        }
        // RIFF pads odd chunks to an even length, so a 5-byte body moves the walk on by 6.
        at = body + size + (size & 1);
    }
    return false;
}

// Takes a power, not an amplitude, hence the factor 10: 0.5 gives -3.0 dB. Silence gets -200
// instead of minus infinity, so differences and averages stay finite.
double Db(double power) { return power > 0 ? 10 * std::log10(power) : -200; }

// Each channel through the loudness weighting.
std::vector<double> KWeighted(const std::vector<double>& x, int rate) {
    // The library function works on interleaved floats; passing one channel at a time keeps left
    // and right separate for KPower.
    const std::vector<float> y = music::KWeighted(std::vector<float>(x.begin(), x.end()), 1, rate);
    return {y.begin(), y.end()};
}

// Measures time ranges of one recording. It keeps a reference to the Audio, which must therefore
// outlive it and keep its samples unchanged; the weighted copies are made once, in the
// constructor. Loudness uses those copies, while RMS, peak and correlation use the raw samples.
struct Meter {
    const Audio& a;
    std::vector<double> kl, kr;  // K-weighted

    explicit Meter(const Audio& audio)
        : a(audio), kl(KWeighted(audio.left, audio.rate)), kr(KWeighted(audio.right, audio.rate)) {}

    // Clamps to the recording at both ends, so callers may pass times before 0 or past the end. At
    // 44100 Hz, 0.5 s is index 22050.
    size_t Index(double seconds) const {
        return std::min(a.left.size(), size_t(std::max(0.0, seconds) * a.rate));
    }
    // K-weighted power of [from, to): both channels for stereo, one for mono.
    double KPower(double from, double to) const {
        // An empty range, for instance one wholly past the end, counts as silence and avoids the
        // division by zero.
        const size_t i = Index(from), j = Index(to);
        if (j <= i) return 0;
        double sl = 0, sr = 0;
        for (size_t k = i; k < j; ++k) {
            sl += kl[k] * kl[k];
            sr += kr[k] * kr[k];
        }
        // The channel powers are added, not averaged: the same signal on both sides reads 3 dB
        // louder than it would as a mono file.
        return (sl + (a.channels == 2 ? sr : 0)) / double(j - i);
    }
    // The constant is the offset in the BS.1770 loudness formula. Silence comes out as -200.7.
    double Lufs(double from, double to) const { return -0.691 + Db(KPower(from, to)); }
    // dBFS of the mean square of both channels.
    double Rms(double from, double to) const {
        // Unlike KPower this averages over both channels, so a mono file reads the same as its
        // stereo copy. A steady 0.5 on both sides gives -6.0.
        const size_t i = Index(from), j = Index(to);
        if (j <= i) return -200;
        double s = 0;
        for (size_t k = i; k < j; ++k) s += a.left[k] * a.left[k] + a.right[k] * a.right[k];
        return Db(s / double(2 * (j - i)));
    }
    // Works on amplitudes, so the factor is 20; the 1e-10 floor puts silence at -200, the same
    // value Db uses.
    double Peak(double from, double to) const {
        double p = 0;
        for (size_t k = Index(from); k < Index(to); ++k)
            p = std::max({p, std::abs(a.left[k]), std::abs(a.right[k])});
        return 20 * std::log10(std::max(p, 1e-10));
    }
    // 1 means both sides are identical, 0 unrelated, -1 inverted. If a side is silent the quotient
    // is undefined and the range counts as mono.
    double Correlation(double from, double to) const {
        double lr = 0, ll = 0, rr = 0;
        for (size_t k = Index(from); k < Index(to); ++k) {
            lr += a.left[k] * a.right[k];
            ll += a.left[k] * a.left[k];
            rr += a.right[k] * a.right[k];
        }
        return ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 1;
    }
    // Gated integrated loudness over [from, to): 400 ms blocks every 100 ms,
    // an absolute gate at -70 LUFS and a relative one 10 LU below the rest.
    double Integrated(double from, double to) const {
        std::vector<double> blocks;
        // Neighbouring blocks overlap by 300 ms. A range shorter than 0.4 s yields no block, and
        // the result is then the silence value.
        for (double t = from; t + 0.4 <= to; t += 0.1) blocks.push_back(KPower(t, t + 0.4));
        // Averages the powers of the blocks above the gate, not their decibels; with no block left
        // it returns 0, which Db turns into -200.
        auto gated = [&](double gateLufs) {
            double s = 0;
            int n = 0;
            for (double p : blocks)
                if (-0.691 + Db(p) > gateLufs) s += p, ++n;
            return n ? s / n : 0.0;
        };
        // Two passes, because the second gate depends on the first mean: if the blocks above -70
        // average -14 LUFS, only those above -24 count in the result.
        const double first = gated(-70);
        return -0.691 + Db(gated(-0.691 + Db(first) - 10));
    }
};

// The cell of a song row on a channel, found through the section's orders.
const music::Cell& CellAt(const music::Song& song, int row, int channel) {
    int first = 0;
    for (const music::Section& s : song.sections) {
        if (row < first + s.rows) {
            // Counting from the section's own first order means a last pattern that breaks off
            // early does not shift the sections after it. With 64-row patterns, row 70 of a
            // section is row 6 of its second order.
            const int r = row - first;
            const int order = s.firstOrder + r / music::RowsPerPattern;
            const music::Pattern& p = song.module.patterns[song.module.orders[size_t(order)]];
            return p.rows[size_t(r % music::RowsPerPattern)][size_t(channel)];
        }
        first += s.rows;
    }
    // The function returns a reference, so the empty cell for rows past the last section has to
    // outlive the call.
    static const music::Cell none{};
    return none;
}

// Gives the song-wide row number, the index that CellAt and song.rowSeconds expect.
int FirstRow(const music::Song& song, size_t section) {
    int r = 0;
    for (size_t i = 0; i < section; ++i) r += song.sections[i].rows;
    return r;
}

void SectionTable(const music::Song& song, const Meter& m) {
    const int channels = int(song.module.pan.size());
    std::printf("%-16s %6s %6s %6s %6s %6s %5s %6s %4s\n", "section", "starts", "LUFS", "RMS",
                "peak", "crest", "corr", "notes/s", "chan");
    for (size_t i = 0; i < song.sections.size(); ++i) {
        const double from = song.sections[i].startSeconds;
        // The last section has no successor and ends with the song.
        const double to =
            i + 1 < song.sections.size() ? song.sections[i + 1].startSeconds : song.seconds;
        // Counts note starts. A channel that only lets an earlier note ring through the section is
        // not in used.
        int notes = 0;
        std::set<int> used;
        const int r0 = FirstRow(song, i);
        for (int r = r0; r < r0 + song.sections[i].rows; ++r)
            for (int ch = 0; ch < channels; ++ch)
                if (CellAt(song, r, ch).note) ++notes, used.insert(ch);
        // Kept because crest is the peak minus this RMS, both in dB.
        const double rms = m.Rms(from, to);
        std::printf("%-16s %6.2f %6.1f %6.1f %6.1f %6.1f %5.2f %7.1f %4zu\n",
                    song.sections[i].name.c_str(), from, m.Lufs(from, to), rms, m.Peak(from, to),
                    m.Peak(from, to) - rms, m.Correlation(from, to), notes / (to - from),
                    used.size());
    }
}

void CutTable(const music::Song& song, const Meter& m) {
    std::printf("\n%-16s %6s %11s %11s %6s %6s\n", "cut into", "at", "LUFS before", "LUFS after",
                "step", "RMS step");
    // Starts at 1: the first section has nothing before it to compare with.
    for (size_t i = 1; i < song.sections.size(); ++i) {
        const int cut = FirstRow(song, i);
        // Both ends are clamped to the song. rowSeconds has one entry more than there are rows,
        // the end time, so its last index is a valid end for the bar after the cut.
        const int before = std::max(0, cut - BarRows);
        const int after = std::min(int(song.rowSeconds.size()) - 1, cut + BarRows);
        const double a = song.rowSeconds[size_t(before)], t = song.rowSeconds[size_t(cut)],
                     b = song.rowSeconds[size_t(after)];
        // The printed step is after minus before: from -20 to -15 LUFS shows as +5.0.
        const double lb = m.Lufs(a, t), la = m.Lufs(t, b);
        std::printf("%-16s %6.2f %11.1f %11.1f %+6.1f %+8.1f\n", song.sections[i].name.c_str(), t,
                    lb, la, la - lb, m.Rms(t, b) - m.Rms(a, t));
    }
}

void SongFigures(const music::Song& song, const Meter& m) {
    const double end = double(m.a.left.size()) / m.a.rate;
    long clipped = 0;
    // Counts samples, not frames: a frame at full scale on both sides adds 2, and so does one of a
    // mono file. The threshold is the largest positive 16-bit value.
    for (size_t k = 0; k < m.a.left.size(); ++k)
        clipped += (std::abs(m.a.left[k]) >= 32767.0 / 32768) +
                   (std::abs(m.a.right[k]) >= 32767.0 / 32768);
    std::vector<double> windows;
    // Windows at or below -50 dBFS are left out, since near silence would put meaningless
    // correlations, or the 1 of a silent side, into the median.
    for (double t = 0; t + 0.4 <= end; t += 0.4)
        if (m.Rms(t, t + 0.4) > -50) windows.push_back(m.Correlation(t, t + 0.4));
    std::sort(windows.begin(), windows.end());
    const double rms = m.Rms(0, end);
    std::printf("\nwhole render %.2f s (song %.2f s), %d Hz, %d channel(s)\n", end, song.seconds,
                m.a.rate, m.a.channels);
    std::printf(
        "integrated %.1f LUFS, RMS %.1f dBFS, peak %.1f dBFS, crest %.1f dB, clipped samples %ld\n",
        m.Integrated(0, end), rms, m.Peak(0, end), m.Peak(0, end) - rms, clipped);
    std::printf("left/right correlation %.2f over the song, median of 0.4 s windows %.2f\n",
                m.Correlation(0, end), windows.empty() ? 1.0 : windows[windows.size() / 2]);
}

// Measures a fresh render of the composed song, not the WAV on the command line, because the pads
// cannot be separated from a finished mix.
void PadDips(const music::Song& song) {
    const music::Module& mod = song.module;
    std::vector<int> pads;
    for (int ch = 0; ch < int(mod.pan.size()); ++ch)
        for (int r = 0; r + 1 < int(song.rowSeconds.size()); ++r) {
            const music::Cell& c = CellAt(song, r, ch);
            // Sample numbers start at 1 and 0 means none, so the test for 0 must precede the
            // index. rfind with position 0 matches only at the start of the name; the break lists
            // each channel once.
            if (c.sample && mod.samples[c.sample - 1].name.rfind("pad", 0) == 0) {
                pads.push_back(ch);
                break;
            }
        }
    const std::vector<float> solo =
        music::RenderSong(music::WriteGdm(music::SoloModule(mod, pads)));
    auto rms = [&](double from, double to) { return music::MeasureLevels(solo, from, to).rmsDb; };
    // Dips are zero or negative, so the deepest is the smallest value; it stays 0 if the level
    // never drops.
    double worst = 0, worstAt = 0, sum = 0;
    int changes = 0;
    // Row 0 is left out because the test for a stop reads row r - 1.
    for (int r = 1; r + 1 < int(song.rowSeconds.size()); ++r) {
        bool change = false;
        for (int ch : pads) {
            const music::Cell& c = CellAt(song, r, ch);
            change |= c.sample && mod.samples[c.sample - 1].name.rfind("pad", 0) == 0;
        }
        const double t = song.rowSeconds[size_t(r)];
        const double before = rms(t - 0.3, t);
        if (!change || before < -45) continue;  // a pad out of silence is a swell, not a dip
        // A pad that was already fading out, with no chord started under
        // it, ends a stop of the band: the chord after it is an entry.
        bool stop = false;
        // A volume slide whose high nibble is 0, such as 0x04, in the row before the chord marks a
        // fade; 0x40 does not.
        for (int ch : pads) {
            const music::Cell& c = CellAt(song, r - 1, ch);
            for (const music::Effect& e : c.fx)
                stop |= e.command == music::FxVolumeSlide && e.param < 0x10;
        }
        // The fade only means a stop if no pad channel started a note in the last 8 rows. One that
        // did clears the flag, and the row is measured as an ordinary change.
        for (int k = std::max(0, r - 8); k < r && stop; ++k)
            for (int ch : pads) stop &= CellAt(song, k, ch).note == 0;
        if (stop) {
            std::printf("  pad entry after a stop at %.2f s\n", t);
            continue;
        }
        // Slides a 50 ms window in 10 ms steps over the 0.4 s after the change. With -20 dB before
        // and a quietest window of -24, low is -4 and the dip is listed.
        double low = 0;
        for (double u = t; u + 0.05 <= t + 0.4; u += 0.01)
            low = std::min(low, rms(u, u + 0.05) - before);
        // Changes without a dip add 0, so the mean is over all the measured changes.
        sum += low;
        ++changes;
        if (low < -3) std::printf("  pad dip %.1f dB at %.2f s\n", low, t);
        if (low < worst) worst = low, worstAt = t;
    }
    std::printf("\npads on channel(s)");
    for (int ch : pads) std::printf(" %d", ch);
    std::printf(
        ": %d chord changes under a sounding pad, mean dip %.1f dB, deepest %.1f dB at %.2f s\n",
        changes, changes ? sum / changes : 0.0, worst, worstAt);
}

void SamplesByChannel(const music::Song& song) {
    const music::Module& mod = song.module;
    std::printf("\nsamples each channel plays (pan 0..15)\n");
    for (int ch = 0; ch < int(mod.pan.size()); ++ch) {
        // The set drops repeats and prints the samples in number order.
        std::set<int> used;
        for (int r = 0; r + 1 < int(song.rowSeconds.size()); ++r)
            if (const int s = CellAt(song, r, ch).sample) used.insert(s);
        std::printf("  %2d (pan %2d):", ch, mod.pan[size_t(ch)]);
        for (int s : used) std::printf(" %s,", mod.samples[size_t(s - 1)].name.c_str());
        std::printf("\n");
    }
}

// Each channel alone, its loudness in the bar before and the bar after each cut.
void ChannelCuts(const music::Song& song) {
    const int channels = int(song.module.pan.size());
    // Sized once, up front: each Meter refers to an element, and growing this vector later would
    // leave those references dangling.
    std::vector<Audio> solo(static_cast<size_t>(channels));
    std::vector<Meter> meters;
    meters.reserve(solo.size());
    for (int ch = 0; ch < channels; ++ch) {
        const std::vector<float> r =
            music::RenderSong(music::WriteGdm(music::SoloModule(song.module, ch)));
        Audio& a = solo[size_t(ch)];
        // Rate and channel count must be in place before the Meter is built, because its
        // constructor filters at this rate and KPower adds the right side only for stereo.
        a.rate = music::PreviewRate;
        a.channels = 2;
        for (size_t i = 0; i + 1 < r.size(); i += 2)
            a.left.push_back(r[i]), a.right.push_back(r[i + 1]);
        meters.emplace_back(a);
    }
    std::printf("\nLUFS of each channel alone, bar before -> bar after each cut\n%-16s",
                "cut into");
    for (int ch = 0; ch < channels; ++ch) std::printf(" %11d", ch);
    std::printf("\n");
    for (size_t i = 1; i < song.sections.size(); ++i) {
        const int cut = FirstRow(song, i);
        // The same bars as in CutTable, so the columns can be set against its totals.
        const double
            a = song.rowSeconds[size_t(std::max(0, cut - BarRows))],
            t = song.rowSeconds[size_t(cut)],
            b = song.rowSeconds[size_t(std::min(int(song.rowSeconds.size()) - 1, cut + BarRows))];
        std::printf("%-16s", song.sections[i].name.c_str());
        for (const Meter& m : meters) {
            // Limits silence to -99 to keep the columns aligned.
            const double lb = std::max(-99.0, m.Lufs(a, t)), la = std::max(-99.0, m.Lufs(t, b));
            std::printf(" %5.0f>%5.0f", lb, la);
        }
        std::printf("\n");
    }
}

void TraceTable(const music::Song& song, const std::string& path) {
    std::ifstream in(path);
    std::vector<std::pair<double, std::string>> events;
    // Negative until the start line is seen. Changes traced earlier are ignored, and a file that
    // cannot be read ends in the message below.
    double start = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        double frame;
        std::string event;
        // Lines that do not begin with a number carry no frame and are skipped.
        if (!(words >> frame)) continue;
        std::getline(words, event);
        // getline leaves the blank after the number, which would defeat the exact comparison and
        // the prefix test below.
        if (!event.empty() && event[0] == ' ') event.erase(0, 1);
        if (event == "music start") start = frame;
        const bool change =
            event.rfind("enter ", 0) == 0 || event.find("fade-in") != std::string::npos;
        // With the start at frame 1000, a change at frame 1701 is stored as 10.0 s.
        if (start >= 0 && change) events.push_back({(frame - start) / FramesPerSecond, event});
    }
    if (start < 0) {
        std::printf("\n%s: no \"music start\" line\n", path.c_str());
        return;
    }
    std::printf("\n%-28s %8s %-16s %8s\n", "traced part change", "at", "nearest section", "off by");
    for (const auto& [t, event] : events) {
        // The strict comparison keeps the earlier section when two are equally near.
        size_t best = 0;
        for (size_t i = 0; i < song.sections.size(); ++i)
            if (std::abs(song.sections[i].startSeconds - t) <
                std::abs(song.sections[best].startSeconds - t))
                best = i;
        // Negative when the section starts before the traced change: 30.00 against 30.10 prints
        // -0.100.
        std::printf("%-28s %8.2f %-16s %+8.3f\n", event.c_str(), t,
                    song.sections[best].name.c_str(), song.sections[best].startSeconds - t);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string wav, trace;
    bool channels = false;
    // A second file name clears wav and ends the loop, so that mistake and a missing name both
    // reach the usage text.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
            trace = argv[++i];
        else if (std::strcmp(argv[i], "--channels") == 0)
            channels = true;
        else if (wav.empty())
            wav = argv[i];
        else
            wav.clear(), i = argc;
    }
    if (wav.empty()) {
        std::fprintf(stderr, "usage: measure_music WAV [--trace TRACE] [--channels]\n");
        return 2;
    }
    Audio audio;
    if (!ReadWav(wav, audio)) {
        std::fprintf(stderr, "measure_music: %s is not a 16-bit PCM WAV file\n", wav.c_str());
        return 1;
    }
    // Every section time and row comes from this fresh composition, so the figures only fit a
    // recording of the same song.
    const music::Song song = music::ComposeVeldra();
    const Meter meter(audio);
    SectionTable(song, meter);
    CutTable(song, meter);
    SongFigures(song, meter);
    PadDips(song);
    SamplesByChannel(song);
    if (!trace.empty()) TraceTable(song, trace);
    if (channels) ChannelCuts(song);
    return 0;
}
