/*
 * Measures how well the demo's music fits its picture, from a recording, a trace of events by
 * frame and the brightness of frames. ReadWav and ReadTrace load the inputs, and Measure combines
 * them with the Song into Figures. Times are seconds from the trace's "music start" event, and the
 * recording is taken to begin there, so song rows, cuts and sound share one axis. Meter answers
 * questions about level, while PowerSpectrum feeds the questions about tone. Lead and bass are
 * judged apart, from solo renders that follow song time.
 */
#include "tools/music/listen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "tools/music/preview.h"
#include "util/bytes.h"

namespace music {
namespace {

// Must be a power of two for Fft. At 44100 Hz a bin is about 10.8 Hz wide.
constexpr int SpectrumSize = 4096;
constexpr double LowEndHz = 150;
constexpr double TailSeconds = 0.05;
constexpr double CutWindow = 1.0;        // seconds on either side of a cut
constexpr double OnsetAfter = 0.05, OnsetBefore = 0.1, OnsetStep = 0.005;
constexpr double WhiteLuma = 0.98, DarkLuma = 0.5;
constexpr int DarkWithinFrames = 70;     // a second of pictures

// Silence becomes -200 dB instead of minus infinity, so later sums and comparisons stay finite.
double Db(double power) { return power > 0 ? 10 * std::log10(power) : -200; }

// The level of a stretch for an onset's rise: anything below -70 dB counts
// as -70 dB, so a hit out of silence reads as a large finite step (about
// +50 dB for a hit at -20 LUFS).
double FloorDb(double power) { return 10 * std::log10(std::max(power, 1e-7)); }

// Notes a second that start in [from, to) of one pass through the song.
double NotesPerSecond(const Song& song, double from, double to) {
    int notes = 0;
    // rowSeconds has one more entry than there are rows, the end of the song.
    const int rows = int(song.rowSeconds.size()) - 1;
    for (int r = 0; r < rows; ++r) {
        const double t = song.rowSeconds[size_t(r)];
        // The range is half open, so a note exactly on a cut counts after it and not before it as
        // well.
        if (t < from || t >= to) continue;
        // Each channel counts by itself: a kick and a bass note on one row are two notes.
        for (int ch = 0; ch < int(song.module.pan.size()); ++ch) notes += CellAt(song, r, ch).note != 0;
    }
    return notes / (to - from);
}

// The part a frame belongs to: the last "enter Run..." before it.
std::string PartAt(const Trace& trace, std::uint64_t frame) {
    std::string part;
    // The scan runs to the end and later matches replace earlier ones, so the trace must be in
    // frame order. A part entered on the very frame counts, and the result is empty before the
    // first one.
    for (const auto& [f, event] : trace)
        if (f <= frame && event.rfind("enter ", 0) == 0) part = event.substr(6);
    return part;
}

}  // namespace

// Maps a row of the song to its section, then order, then pattern. In a section whose firstOrder
// is 4, its row 70 is row 6 of order 5. The reference points into the song, so the song must
// outlive it. Rows past the last section give an empty cell.
const Cell& CellAt(const Song& song, int row, int channel) {
    int first = 0;
    for (const Section& s : song.sections) {
        if (row < first + s.rows) {
            const int r = row - first;
            const int order = s.firstOrder + r / RowsPerPattern;
            const Pattern& p = song.module.patterns[song.module.orders[size_t(order)]];
            return p.rows[size_t(r % RowsPerPattern)][size_t(channel)];
        }
        first += s.rows;
    }
    // Static, so the returned reference stays valid after the call.
    static const Cell none{};
    return none;
}

// Passing the number of sections gives the total number of rows.
int FirstRow(const Song& song, size_t section) {
    int r = 0;
    for (size_t i = 0; i < section; ++i) r += song.sections[i].rows;
    return r;
}

// An in-place radix-2 transform without scaling. The length must be a power of two.
void Fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    // Puts the input in bit-reversed order. j counts along with i but carries from the top bit
    // down: for n = 8 it runs 4, 2, 6 while i runs 1, 2, 3. Testing i < j swaps each pair once;
    // without it a second swap would undo the first.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    // Joins transforms of half the length into ones of length len, doubling until the whole array
    // is one.
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * M_PI / double(len);
        const std::complex<double> w(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wk(1);
            for (size_t k = 0; k < len / 2; ++k) {
                // Both inputs are read before either is overwritten, as the results go back into
                // the same two places.
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
}

// Takes interleaved samples and scales them to -1 up to just below 1. Mono is copied to the right
// side, so both sides have equal length and later code must look at channels to avoid counting it
// twice.
void Render::Append(const std::int16_t* samples, int frames, int channelCount) {
    channels = channelCount;
    for (int f = 0; f < frames; ++f) {
        const float l = float(samples[f * channelCount]) / 32768;
        left.push_back(l);
        right.push_back(channelCount == 2 ? float(samples[f * channelCount + 1]) / 32768 : l);
    }
}

// Walks the RIFF chunks until the sound data and accepts only 16-bit PCM in mono or stereo.
// Samples are added to what the Render already holds, and its rate may have changed even when the
// result is false.
bool ReadWav(const std::string& path, Render& a) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> d((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
    // Neither helper checks bounds, so every use below comes after a size test.
    auto u16 = [&](size_t at) { return util::GetLe16(d.data() + at); };
    auto u32 = [&](size_t at) { return util::GetLe32(d.data() + at); };
    if (d.size() < 12 || std::memcmp(d.data(), "RIFF", 4) != 0 ||
        std::memcmp(d.data() + 8, "WAVE", 4) != 0)
        return false;
    size_t at = 12;
    int bits = 0, channels = 0;
    while (at + 8 <= d.size()) {
        const std::uint32_t size = u32(at + 4);
        const size_t body = at + 8;
        if (std::memcmp(d.data() + at, "fmt ", 4) == 0 && body + 16 <= d.size()) {
            if (u16(body) != 1) return false;
            channels = u16(body + 2);
            a.rate = int(u32(body + 4));
            bits = u16(body + 14);
        } else if (std::memcmp(d.data() + at, "data", 4) == 0) {
            // bits and channels are still 0 if no format chunk came first, so data ahead of its
            // format is refused here.
            if (bits != 16 || (channels != 1 && channels != 2) || a.rate <= 0) return false;
            // A stated size beyond the end of the file is cut to the bytes present, and a last
            // incomplete frame is dropped.
            const size_t bytes = std::min<size_t>(size, d.size() - body);
            const size_t frames = bytes / size_t(2 * channels);
            std::vector<std::int16_t> pcm(frames * size_t(channels));
            for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = std::int16_t(u16(body + 2 * i));
            a.Append(pcm.data(), int(frames), channels);
            return true;
        }
        // Chunks are padded to an even length: one of 5 bytes takes up 6.
        at = body + size + (size & 1);
    }
    return false;
}

namespace {

std::vector<float> KWeightedSide(const std::vector<float>& x, int rate) { return KWeighted(x, 1, rate); }

}  // namespace

// The weighting filters run once over the whole recording. Filtering each window separately would
// restart them at every edge and distort short measurements.
Meter::Meter(const Render& render)
    : a_(render), kl_(KWeightedSide(render.left, render.rate)), kr_(KWeightedSide(render.right, render.rate)) {}

// Clamps to the recording, so a window reaching outside it shrinks and never reads past the data.
size_t Meter::Index(double seconds) const {
    return std::min(a_.left.size(), size_t(std::max(0.0, seconds) * a_.rate));
}

// Mean square per frame with the two sides added, as loudness is defined. An empty window has
// power 0.
double Meter::KPower(double from, double to) const {
    const size_t i = Index(from), j = Index(to);
    if (j <= i) return 0;
    double sl = 0, sr = 0;
    for (size_t k = i; k < j; ++k) {
        sl += double(kl_[k]) * kl_[k];
        sr += double(kr_[k]) * kr_[k];
    }
    // The right side of a mono recording is a copy, and adding it would raise the reading by 3 dB.
    return (sl + (a_.channels == 2 ? sr : 0)) / double(j - i);
}

double Meter::Lufs(double from, double to) const { return -0.691 + Db(KPower(from, to)); }

// Unweighted, and averaged over both sides rather than added, so two equal sides read the level of
// one.
double Meter::Rms(double from, double to) const {
    const size_t i = Index(from), j = Index(to);
    if (j <= i) return -200;
    double s = 0;
    for (size_t k = i; k < j; ++k) s += double(a_.left[k]) * a_.left[k] + double(a_.right[k]) * a_.right[k];
    return Db(s / double(2 * (j - i)));
}

double Meter::Peak(double from, double to) const {
    double p = 0;
    for (size_t k = Index(from); k < Index(to); ++k)
        p = std::max({p, double(std::abs(a_.left[k])), double(std::abs(a_.right[k]))});
    // The floor of 1e-10 makes silence read -200 dB.
    return 20 * std::log10(std::max(p, 1e-10));
}

// 1 means equal sides, 0 unrelated ones and -1 opposite ones. A silent side gives 1, which avoids
// dividing by zero.
double Meter::Correlation(double from, double to) const {
    double lr = 0, ll = 0, rr = 0;
    for (size_t k = Index(from); k < Index(to); ++k) {
        lr += double(a_.left[k]) * a_.right[k];
        ll += double(a_.left[k]) * a_.left[k];
        rr += double(a_.right[k]) * a_.right[k];
    }
    return ll > 0 && rr > 0 ? lr / std::sqrt(ll * rr) : 1;
}

// Gated loudness from 0.4 s blocks that start every 0.1 s. A stretch shorter than one block has
// none and reads about -200.7.
double Meter::Integrated(double from, double to) const {
    std::vector<double> blocks;
    for (double t = from; t + 0.4 <= to; t += 0.1) blocks.push_back(KPower(t, t + 0.4));
    auto gated = [&](double gateLufs) {
        double s = 0;
        int n = 0;
        for (double p : blocks)
            if (-0.691 + Db(p) > gateLufs) s += p, ++n;
        return n ? s / n : 0.0;
    };
    // The first pass drops blocks at or below -70 LUFS. The second sets its gate 10 below the
    // loudness of the rest: at -20 LUFS, blocks at or below -30 no longer count, so quiet passages
    // do not pull the figure down.
    const double first = gated(-70);
    return -0.691 + Db(gated(-0.691 + Db(first) - 10));
}

// Adds up the power of half-overlapping windows and of both sides. The sum grows with the length
// of the stretch, so only ratios between bins mean anything, and Centroid and ShareBelow divide by
// the total.
std::vector<double> PowerSpectrum(const Render& render, double from, double to) {
    std::vector<double> power(SpectrumSize / 2 + 1, 0);
    std::vector<double> window(SpectrumSize);
    // A Hann window. Two copies shifted by half its length add up to 1, so samples in the overlap
    // weigh the same.
    for (int i = 0; i < SpectrumSize; ++i) window[size_t(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * i / SpectrumSize);
    const size_t n = render.left.size();
    const size_t a = std::min(n, size_t(std::max(0.0, from) * render.rate));
    const size_t b = std::min(n, size_t(std::max(0.0, to) * render.rate));
    std::vector<std::complex<double>> buf(SpectrumSize);
    for (size_t start = a; start < b; start += SpectrumSize / 2) {
        for (const std::vector<float>* side : {&render.left, &render.right}) {
            for (size_t i = 0; i < SpectrumSize; ++i) {
                const size_t k = start + i;
                // Zeros fill the last window past the end, which keeps sound after the stretch out
                // of the result.
                buf[i] = k < b ? (*side)[k] * window[i] : 0.0;
            }
            Fft(buf);
            // The upper half of the spectrum of real input mirrors the lower, so it is left out.
            for (size_t i = 0; i < power.size(); ++i) power[i] += std::norm(buf[i]);
            if (render.channels == 1) break;
        }
        // Once a window reaches the end, another would hold only samples already covered.
        if (start + SpectrumSize >= b) break;
    }
    return power;
}

double BinHz(const Render& render, size_t bin) { return double(bin) * render.rate / SpectrumSize; }

double Centroid(const Render& render, double from, double to) {
    const std::vector<double> p = PowerSpectrum(render, from, to);
    double sum = 0, weighted = 0;
    // Bin 0 is skipped so that a constant offset does not drag the centre down. Equal power at 100
    // and 300 Hz gives 200 Hz.
    for (size_t i = 1; i < p.size(); ++i) sum += p[i], weighted += p[i] * BinHz(render, i);
    return sum > 0 ? weighted / sum : 0;
}

double ShareBelow(const Render& render, double hz, double from, double to) {
    const std::vector<double> p = PowerSpectrum(render, from, to);
    double sum = 0, low = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        sum += p[i];
        if (BinHz(render, i) < hz) low += p[i];
    }
    return sum > 0 ? low / sum : 0;
}

// Averages the sides, so whatever is opposite in them cancels. Marking the result as one channel
// keeps the copied right side from being counted again.
Render Mono(const Render& render) {
    Render m;
    m.rate = render.rate;
    m.channels = 1;
    m.left.resize(render.left.size());
    for (size_t i = 0; i < m.left.size(); ++i) m.left[i] = 0.5f * (render.left[i] + render.right[i]);
    m.right = m.left;
    return m;
}

// Slides a point around the given time and keeps the largest rise from the 100 ms before it to the
// 50 ms after. The result holds the offset from that time and the rise in dB; on a tie the
// earliest offset stays.
Onset StrongestOnset(const Meter& meter, double at, double within) {
    Onset best{0, -200};
    // The small margin keeps the last step from being lost to rounding as d adds up.
    for (double d = -within; d <= within + 1e-9; d += OnsetStep) {
        const double u = at + d;
        const double db = FloorDb(meter.KPower(u, u + OnsetAfter)) - FloorDb(meter.KPower(u - OnsetBefore, u));
        if (db > best.db) best = {d, db};
    }
    return best;
}

Trace ParseTrace(const std::vector<std::string>& lines) {
    Trace trace;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::uint64_t frame;
        // Lines that do not begin with a number are skipped. "120 enter RunCredits" becomes frame
        // 120 with the event "enter RunCredits".
        if (!(words >> frame)) continue;
        std::string event;
        std::getline(words, event);
        // Reading the number leaves the space after it, and event names are compared exactly later
        // on.
        if (!event.empty() && event[0] == ' ') event.erase(0, 1);
        trace.push_back({frame, event});
    }
    return trace;
}

bool ReadTrace(const std::string& path, Trace& trace) {
    std::ifstream in(path);
    if (!in) return false;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Assigned only after the file has opened, so a failure leaves the caller's trace as it was.
    trace = ParseTrace(lines);
    return true;
}

// Gives the first exact match. 0 also means the event is absent, and Measure reads it that way for
// the stop.
std::uint64_t EventFrame(const Trace& trace, const std::string& event) {
    for (const auto& [frame, e] : trace)
        if (e == event) return frame;
    return 0;
}

double MusicSeconds(const Trace& trace, std::uint64_t frame) {
    // Converts before subtracting: the frames are unsigned, and one before the start would wrap
    // round instead of giving a negative time.
    return (double(frame) - double(EventFrame(trace, "music start"))) / DisplayHz;
}

// Weighs red, green and blue by the Rec. 709 factors, which add up to 1, so full white gives 1 and
// black 0.
double MeanLuma(const std::uint8_t* rgb, size_t pixels) {
    double sum = 0;
    for (size_t i = 0; i < pixels; ++i)
        sum += 0.2126 * rgb[3 * i] + 0.7152 * rgb[3 * i + 1] + 0.0722 * rgb[3 * i + 2];
    return pixels ? sum / double(pixels) / 255 : 0;
}

// Finds the first frame of each white stretch that follows a dark frame. With 0.3, 0.6, 0.99 and
// 0.99 on frames 10 to 13, only 12 is a flash.
std::vector<std::uint64_t> WhiteFlashes(const std::map<std::uint64_t, double>& luma) {
    std::vector<std::uint64_t> flashes;
    // Starts at the second entry, since the first has nothing to compare with; an empty map must
    // not be stepped into.
    for (auto it = std::next(luma.begin(), luma.empty() ? 0 : 1); it != luma.end(); ++it) {
        const auto previous = std::prev(it);
        // The frame just before must be in the map and not white. After a gap nobody can tell when
        // the white began.
        if (it->second < WhiteLuma || previous->second >= WhiteLuma || previous->first + 1 != it->first) continue;
        bool dark = false;
        // Looks back up to 69 frames, so a quick fade through grey still counts as coming from the
        // dark.
        for (auto back = previous; !dark && it->first - back->first < DarkWithinFrames; --back) {
            dark = back->second < DarkLuma;
            if (back == luma.begin()) break;
        }
        if (dark) flashes.push_back(it->first);
    }
    return flashes;
}

bool Cut::Lands() const {
    // One sign is enough. The density test is the same both ways: twice as many notes or half as
    // many.
    return Step() >= 3 || std::abs(CentroidChange()) >= 0.25 || DensityRatio() >= 2 || DensityRatio() <= 0.5;
}

// 6 dB is about four times the power.
bool Flash::Hit() const { return onset.db >= 6; }

// The share of a's notes that b repeats at the same row offset and channel with the same note and
// sample: 30 of 40 gives 0.75. Dividing by a's notes makes the order of the names matter. A
// negative channel compares all of them, and an unknown section gives 0.
double EventSimilarity(const Song& song, const std::string& a, const std::string& b, int channel) {
    size_t sa = song.sections.size(), sb = sa;
    for (size_t i = 0; i < song.sections.size(); ++i) {
        if (song.sections[i].name == a) sa = i;
        if (song.sections[i].name == b) sb = i;
    }
    if (sa == song.sections.size() || sb == song.sections.size()) return 0;
    // Only the length of the shorter section is compared, so extra rows do not count as
    // differences.
    const int rows = std::min(song.sections[sa].rows, song.sections[sb].rows);
    const int ra = FirstRow(song, sa), rb = FirstRow(song, sb);
    int notes = 0, same = 0;
    for (int ch = 0; ch < int(song.module.pan.size()); ++ch) {
        if (channel >= 0 && ch != channel) continue;
        for (int r = 0; r < rows; ++r) {
            const Cell& x = CellAt(song, ra + r, ch);
            if (!x.note) continue;
            const Cell& y = CellAt(song, rb + r, ch);
            ++notes;
            same += y.note == x.note && y.sample == x.sample;
        }
    }
    return notes ? double(same) / notes : 0;
}

Figures Measure(const Song& song, const DemoRun& run) {
    Figures f;
    const Meter meter(run.sound);
    const Render& sound = run.sound;
    f.songSeconds = song.seconds;
    const std::uint64_t stopFrame = EventFrame(run.trace, "music stop");
    // Without a stop event the music is taken to last as long as the recording.
    f.stopSeconds = stopFrame ? MusicSeconds(run.trace, stopFrame) : sound.Seconds();

    // Every order's start in the song.
    for (size_t i = 0; i < song.sections.size(); ++i) {
        const int first = FirstRow(song, i);
        // Steps one pattern at a time, so each order is counted once, a shortened last one
        // included.
        for (int r = 0; r < song.sections[i].rows; r += RowsPerPattern) {
            const double t = song.rowSeconds[size_t(first + r)];
            ++f.orders;
            f.lastOrderStarts = t;
            f.unheardOrders += t >= f.stopSeconds;
        }
    }
    // Ends at the stop or at the end of the recording, whichever comes first, so the tail figures
    // show whether the sound was still loud there.
    const double end = std::min(sound.Seconds(), f.stopSeconds);
    f.tailRmsDb = meter.Rms(end - TailSeconds, end);
    f.tailPeakDb = meter.Peak(end - TailSeconds, end);

    for (const auto& [frame, event] : run.trace) {
        const bool part = event.rfind("enter Run", 0) == 0 || event == "rotozoom fade-in";
        const double t = MusicSeconds(run.trace, frame);
        // A cut needs a full second on both sides; a clipped window would make the two levels
        // unfair to compare.
        if (!part || t < CutWindow || t + CutWindow > end) continue;
        Cut c;
        c.part = event.rfind("enter ", 0) == 0 ? event.substr(6) : event;
        c.at = t;
        c.lufsBefore = meter.Lufs(t - CutWindow, t);
        c.lufsAfter = meter.Lufs(t, t + CutWindow);
        c.centroidBefore = Centroid(sound, t - CutWindow, t);
        c.centroidAfter = Centroid(sound, t, t + CutWindow);
        c.notesBefore = NotesPerSecond(song, t - CutWindow, t);
        c.notesAfter = NotesPerSecond(song, t, t + CutWindow);
        f.cuts.push_back(c);
    }

    for (std::uint64_t frame : WhiteFlashes(run.luma)) {
        Flash flash;
        flash.frame = frame;
        flash.part = PartAt(run.trace, frame);
        // Flashes in other parts are left out of the figures.
        if (flash.part != "RunRipplePicture" && flash.part != "RunCredits" && flash.part != "RunClosingPicture")
            continue;
        flash.at = MusicSeconds(run.trace, frame);
        flash.onset = StrongestOnset(meter, flash.at);
        f.flashes.push_back(flash);
    }

    // The lead and the bass alone, section by section.
    Render lead, bass;
    // Each channel gets its own render through the same writer, so its level is measured without
    // the rest of the mix. The output is interleaved stereo.
    for (auto [channel, render] : {std::pair{int(ChLead), &lead}, std::pair{int(ChBass), &bass}}) {
        const std::vector<float> solo = RenderSong(WriteGdm(SoloModule(song.module, channel)));
        render->rate = PreviewRate;
        render->channels = 2;
        for (size_t i = 0; i + 1 < solo.size(); i += 2) {
            render->left.push_back(solo[i]);
            render->right.push_back(solo[i + 1]);
        }
    }
    const Meter leadMeter(lead), bassMeter(bass);
    for (size_t i = 0; i < song.sections.size(); ++i) {
        const int first = FirstRow(song, i);
        bool plays = false;
        for (int r = first; r < first + song.sections[i].rows; ++r) plays |= CellAt(song, r, ChLead).note != 0;
        // Sections without a lead note would only report silence against the bass.
        if (!plays) continue;
        const double from = song.sections[i].startSeconds;
        // The last section has no successor and runs to the end of the song.
        const double to = i + 1 < song.sections.size() ? song.sections[i + 1].startSeconds : song.seconds;
        f.leads.push_back({song.sections[i].name, leadMeter.Lufs(from, to), bassMeter.Lufs(from, to),
                           leadMeter.Rms(from, to), bassMeter.Rms(from, to)});
    }

    f.lowShare = ShareBelow(sound, LowEndHz, 0, end);
    // Measured again in mono to show how much of the low end is lost when the sides are added
    // together.
    f.lowShareMono = ShareBelow(Mono(sound), LowEndHz, 0, end);
    f.creditsSimilarity = EventSimilarity(song, "credits", "wave band");
    f.creditsLeadSimilarity = EventSimilarity(song, "credits", "wave band", ChLead);
    return f;
}

}  // namespace music
