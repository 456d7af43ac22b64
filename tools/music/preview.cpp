/*
 * Plays a packed module file through libopenmpt and turns the sound into numbers and pictures.
 * RenderSong is the source: it yields interleaved stereo floats at PreviewRate, and the level
 * meters take their times in seconds at that same rate. SoloModule silences channels in a copy of
 * a module, which must go through WriteGdm before it can be rendered. For loudness the whole
 * render goes through KWeighted once, then Loudness measures spans of the result. WritePreview
 * ties these together into a WAV, a picture and printed tables.
 */
#include "tools/music/preview.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

#include "tools/music/listen.h"
#include "util/png.h"
#include "util/wav.h"

namespace music {
namespace {

constexpr int PictureWidth = 1600;
constexpr int WaveHeight = 160;
constexpr int SpectrumHeight = 420;
constexpr int FftSize = 4096;
constexpr double LowHz = 30, HighHz = 16000;

// Silence gives -200 instead of minus infinity, so levels can still be subtracted and printed.
double Db(double amplitude) { return amplitude > 0 ? 20 * std::log10(amplitude) : -200; }

// Dark blue through red and yellow to white, for 0..1.
util::Rgb Heat(double x) {
    x = std::clamp(x, 0.0, 1.0);
    const double r = std::clamp(x * 3 - 0.8, 0.0, 1.0);
    const double g = std::clamp(x * 3 - 1.6, 0.0, 1.0);
    // Both branches give 0.8 at x = 0.4, so the blue has no visible step there.
    const double b = std::clamp(x < 0.4 ? x * 2.0 : 0.8 - (x - 0.4) * 2 + std::max(0.0, x - 0.85) * 6, 0.0, 1.0);
    return {std::uint8_t(r * 255), std::uint8_t(g * 255), std::uint8_t(b * 255)};
}

bool WritePicture(const std::vector<float>& stereo, const Song& song, const std::string& path) {
    const size_t frames = stereo.size() / 2;
    const int height = WaveHeight + SpectrumHeight;
    std::vector<std::uint8_t> rgb(size_t(PictureWidth) * height * 3, 0);
    // Clips to the picture, so callers may pass rows or columns outside it, such as a peak above
    // 1.0 or a section time past the end of the render.
    auto put = [&](int x, int y, util::Rgb c) {
        if (x < 0 || y < 0 || x >= PictureWidth || y >= height) return;
        std::uint8_t* p = &rgb[(size_t(y) * PictureWidth + x) * 3];
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    };
    std::vector<std::complex<double>> buf(FftSize);
    std::vector<double> window(FftSize);
    // A Hann window; its values sum to FftSize / 2, which the scaling of the spectrum below relies
    // on.
    for (int i = 0; i < FftSize; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * i / FftSize);
    for (int x = 0; x < PictureWidth; ++x) {
        // Neighbouring columns share their boundary, so each frame belongs to exactly one column.
        // With fewer frames than columns some ranges are empty and draw no waveform.
        const size_t a = frames * size_t(x) / PictureWidth, b = frames * size_t(x + 1) / PictureWidth;
        // Waveform: the peak of each channel, left up and right down.
        float peakL = 0, peakR = 0;
        for (size_t i = a; i < b; ++i) {
            peakL = std::max(peakL, std::abs(stereo[2 * i]));
            peakR = std::max(peakR, std::abs(stereo[2 * i + 1]));
        }
        const int mid = WaveHeight / 2;
        for (int y = 0; y < int(peakL * mid); ++y) put(x, mid - 1 - y, {110, 200, 255});
        // A right peak above 1.0 runs down into the spectrogram's rows. The spectrogram of the
        // same column is drawn afterwards and covers it.
        for (int y = 0; y < int(peakR * mid); ++y) put(x, mid + y, {110, 255, 170});
        // Spectrogram: one window at the column's centre, log frequency axis.
        const size_t centre = (a + b) / 2;
        for (int i = 0; i < FftSize; ++i) {
            // Signed, because the window reaches before frame 0 in the first columns. Frames
            // outside the song count as silence.
            const long k = long(centre) - FftSize / 2 + i;
            const double v = k >= 0 && size_t(k) < frames ? 0.5 * (stereo[2 * k] + stereo[2 * k + 1]) : 0;
            buf[i] = v * window[i];
        }
        Fft(buf);
        for (int y = 0; y < SpectrumHeight; ++y) {
            // The top row is HighHz, the bottom row LowHz, and equal steps in y are equal
            // frequency ratios.
            const double hz = LowHz * std::pow(HighHz / LowHz, double(SpectrumHeight - 1 - y) / (SpectrumHeight - 1));
            // Bin 0, the constant offset, is left out, and the upper limit stays below half the
            // sample rate. At the low end several rows share one bin.
            const int bin = std::clamp(int(hz * FftSize / PreviewRate), 1, FftSize / 2 - 1);
            // A sine of amplitude 1 centred on a bin gives a magnitude of FftSize / 4 (half from
            // the window, half because the energy splits into two mirrored bins), so it reads 0
            // dB. The colours run from -100 dB to +10 dB: -45 dB is 0.5.
            const double db = Db(std::abs(buf[bin]) / (FftSize / 4));
            put(x, WaveHeight + y, Heat((db + 100) / 110));
        }
    }
    // Frequency grid: 100 Hz, 1 kHz and 10 kHz.
    for (double hz : {100.0, 1000.0, 10000.0}) {
        // The inverse of the row-to-frequency formula above; change both together. 100 Hz lies
        // 0.192 of the way up, 80 rows above the bottom, at y = 339.
        const int y = SpectrumHeight - 1 -
                      int(std::log(hz / LowHz) / std::log(HighHz / LowHz) * (SpectrumHeight - 1));
        for (int x = 0; x < PictureWidth; x += 4) put(x, WaveHeight + y, {90, 90, 90});
    }
    // Section starts (white) and where the parts begin (yellow ticks).
    const double seconds = double(frames) / PreviewRate;
    // Drawn last so the marks stay on top. WritePreview turns away an empty mix, so the division
    // by seconds is defined.
    for (const Section& s : song.sections) {
        const int x = int(s.startSeconds / seconds * PictureWidth);
        for (int y = 0; y < height; y += 2) put(x, y, {255, 255, 255});
        const int t = int(s.targetSeconds / seconds * PictureWidth);
        for (int y = 0; y < 12; ++y) put(t, y, {255, 230, 0});
    }
    return util::WriteRgbPng(path, PictureWidth, height, rgb.data());
}

}  // namespace

// Zero or negative seconds renders the song to its end. An empty result means that loading or
// playing failed.
std::vector<float> RenderSong(const std::vector<Byte>& file, double seconds) {
    std::ostringstream log;
    std::vector<float> out;
    try {
        openmpt::module mod(file.data(), file.size(), log);
        // Play once: without a time limit, the loop below ends only when libopenmpt returns 0
        // frames.
        mod.set_repeat_count(0);
        const size_t limit = seconds > 0 ? size_t(seconds * PreviewRate) : SIZE_MAX;
        std::vector<float> block(2 * 1024);
        while (out.size() / 2 < limit) {
            // The last block is cut short so a limited render holds exactly the frames asked for,
            // if the song lasts that long.
            const size_t want = std::min<size_t>(1024, limit - out.size() / 2);
            const size_t got = mod.read_interleaved_stereo(PreviewRate, want, block.data());
            if (got == 0) break;
            out.insert(out.end(), block.begin(), block.begin() + long(2 * got));
        }
    } catch (const std::exception&) {
        // Drops what was rendered before the failure, so callers never take a partial song for a
        // whole one.
        out.clear();
    }
    return out;
}

Module SoloModule(const Module& module, int channel) {
    return SoloModule(module, std::vector<int>{channel});
}

// The muted channels keep their tempo, global volume, break and jump effects, because these act on
// the whole song. Without them the solo would run on a different timeline and its levels could not
// be compared with the sections' times.
Module SoloModule(const Module& module, const std::vector<int>& channels) {
    Module m = module;
    for (Pattern& p : m.patterns)
        for (Row& row : p.rows)
            for (int ch = 0; ch < MaxChannels; ++ch) {
                if (std::find(channels.begin(), channels.end(), ch) != channels.end()) continue;
                Cell& c = row[size_t(ch)];
                c.note = c.sample = 0;
                for (Effect& e : c.fx) {
                    const Byte k = e.command;
                    if (k != FxSetSpeed && k != FxSetBpm && k != FxGlobalVolume &&
                        k != FxPatternBreak && k != FxJumpToOrder)
                        e = Effect{};
                }
            }
    return m;
}

Levels MeasureLevels(const std::vector<float>& stereo, double from, double to) {
    const size_t frames = stereo.size() / 2;
    const size_t a = std::min(frames, size_t(from * PreviewRate));
    const size_t b = std::min(frames, size_t(to * PreviewRate));
    Levels l;
    // An empty range, or one wholly past the end, returns the default Levels and avoids a division
    // by zero.
    if (b <= a) return l;
    double sum = 0, peak = 0;
    for (size_t i = 2 * a; i < 2 * b; ++i) {
        sum += double(stereo[i]) * stereo[i];
        peak = std::max(peak, double(std::abs(stereo[i])));
    }
    // The mean runs over the samples of both channels, so a sound on one side only reads 3 dB
    // lower than the same sound on both.
    l.rmsDb = Db(std::sqrt(sum / double(2 * (b - a))));
    l.peakDb = Db(peak);
    l.crestDb = l.peakDb - l.rmsDb;
    return l;
}

std::vector<float> KWeighted(const std::vector<float>& audio, int channels, int rate) {
    // One second-order filter section with its own memory. Step must update z1 before z2, since z1
    // needs the previous z2.
    struct Biquad {
        double b0, b1, b2, a1, a2, z1 = 0, z2 = 0;
        double Step(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    // The shelf and the high-pass by the bilinear transform, prewarped at
    // their corner frequencies (at 48 kHz these are the meters' published
    // coefficients).
    double f0 = 1681.974450955533, q = 0.7071752369554196;
    double k = std::tan(M_PI * f0 / rate);
    const double vh = std::pow(10.0, 3.999843853973347 / 20), vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1 + k / q + k * k;
    // The shelf leaves the lowest frequencies at gain 1 and raises the highest by vh, about 1.58
    // or 4 dB.
    const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2 * (k * k - vh) / a0,
                       (vh - vb * k / q + k * k) / a0, 2 * (k * k - 1) / a0,
                       (1 - k / q + k * k) / a0};
    f0 = 38.13547087602444, q = 0.5003270373238773;
    k = std::tan(M_PI * f0 / rate);
    a0 = 1 + k / q + k * k;
    // The numerator 1, -2, 1 sums to zero, so a constant offset is removed.
    const Biquad high{1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / q + k * k) / a0};
    std::vector<float> out(audio.size());
    for (int ch = 0; ch < channels; ++ch) {
        // Fresh copies for each channel, so no filter memory leaks from one channel into the next.
        Biquad s1 = shelf, s2 = high;
        for (size_t i = size_t(ch); i < audio.size(); i += size_t(channels))
            out[i] = float(s2.Step(s1.Step(audio[i])));
    }
    return out;
}

// Expects stereo from KWeighted at PreviewRate. There is no gating, so silence inside the range
// lowers the result. An RMS of -20 dB gives -20 - 0.691 + 3.01 = -17.68.
double Loudness(const std::vector<float>& kWeighted, double from, double to) {
    // Both channels' mean squares added: the RMS of the pair plus 3 dB.
    return -0.691 + MeasureLevels(kWeighted, from, to).rmsDb + 10 * std::log10(2.0);
}

// The file must be the one written from song.module: the mix comes from the file, the solo table
// from the module. A failure returns at once, so the WAV may already exist when the picture fails.
bool WritePreview(const std::vector<Byte>& file, const Song& song, const std::string& dir) {
    const std::vector<float> mix = RenderSong(file);
    if (mix.empty()) {
        std::fprintf(stderr, "preview: libopenmpt does not load the module\n");
        return false;
    }
    const double seconds = double(mix.size() / 2) / PreviewRate;

    util::WavWriter wav;
    if (!wav.Open(dir + "/VELDRA.wav", PreviewRate, 2)) return false;
    std::vector<std::int16_t> pcm(mix.size());
    // The upper limit keeps +1.0 at 32767; 32768 would not fit in 16 bits.
    for (size_t i = 0; i < mix.size(); ++i)
        pcm[i] = std::int16_t(std::lround(std::clamp(mix[i], -1.0f, 32767.0f / 32768) * 32768));
    wav.Write(pcm.data(), pcm.size() / 2);
    wav.Close();
    if (!WritePicture(mix, song, dir + "/VELDRA.png")) return false;

    std::printf("%-16s %7s %7s %6s %8s %8s %7s\n", "section", "starts", "target", "order",
                "RMS dB", "peak dB", "crest");
    for (size_t i = 0; i < song.sections.size(); ++i) {
        const Section& s = song.sections[i];
        const double end = i + 1 < song.sections.size() ? song.sections[i + 1].startSeconds : seconds;
        const Levels l = MeasureLevels(mix, s.startSeconds, end);
        std::printf("%-16s %7.2f %7.2f %6d %8.1f %8.1f %7.1f\n", s.name.c_str(), s.startSeconds,
                    s.targetSeconds, s.firstOrder, l.rmsDb, l.peakDb, l.crestDb);
    }
    const Levels all = MeasureLevels(mix, 0, seconds);
    std::printf("%-16s %7.2f %7s %6s %8.1f %8.1f %7.1f\n", "whole song", seconds, "", "",
                all.rmsDb, all.peakDb, all.crestDb);

    // Each channel alone, per section: which instrument carries each part.
    static const char* const Names[ChannelCount] = {"kick", "snare", "hats", "crash", "bass", "lead",
                                                    "echo", "pad A", "pad B", "arp", "counter", "fx"};
    // Renders the whole song once per channel up front, so the table below only has to measure.
    std::vector<std::vector<float>> solo;
    for (int ch = 0; ch < ChannelCount; ++ch) solo.push_back(RenderSong(WriteGdm(SoloModule(song.module, ch))));
    std::printf("\nRMS dB of each channel alone\n%-16s", "section");
    for (const char* n : Names) std::printf(" %6s", n);
    std::printf("\n");
    // One pass more than there are sections: the last prints the whole song, and testing whole
    // first keeps it from indexing past the sections.
    for (size_t i = 0; i <= song.sections.size(); ++i) {
        const bool whole = i == song.sections.size();
        const double from = whole ? 0 : song.sections[i].startSeconds;
        const double to = whole || i + 1 == song.sections.size() ? seconds : song.sections[i + 1].startSeconds;
        std::printf("%-16s", whole ? "whole song" : song.sections[i].name.c_str());
        for (int ch = 0; ch < ChannelCount; ++ch) std::printf(" %6.1f", MeasureLevels(solo[size_t(ch)], from, to).rmsDb);
        std::printf("\n");
    }
    std::printf("%-16s", "peak dB");
    for (int ch = 0; ch < ChannelCount; ++ch) std::printf(" %6.1f", MeasureLevels(solo[size_t(ch)], 0, seconds).peakDb);
    std::printf("\n");
    return true;
}

}  // namespace music
