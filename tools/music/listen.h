// Listening figures of the song as the demo plays it: one run of the demo
// (its sound from the music start, its trace and the brightness of its
// pictures) measured against the song's own timeline. scripts/measure-music.sh
// prints them (measure_music); the song's tests hold the song to them.
#pragma once

#include <algorithm>
#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/music/composer.h"

namespace music {

constexpr double DisplayHz = 70.0863;  // the VGA's retrace rate: display frames a second

// In-place radix-2 FFT (the size a power of two).
void Fft(std::vector<std::complex<double>>& a);

// A render, -1..1 per channel; a mono card fills both sides alike.
struct Render {
    int rate = 0;
    int channels = 0;
    std::vector<float> left, right;
    double Seconds() const { return rate ? double(left.size()) / rate : 0; }
    void Append(const std::int16_t* samples, int frames, int channelCount);
};

// A 16-bit PCM WAV file; false if it is not one.
bool ReadWav(const std::string& path, Render& render);

// Levels of a render, the loudness ones through the broadcast weighting.
class Meter {
public:
    explicit Meter(const Render& render);
    const Render& Audio() const { return a_; }
    // K-weighted power of [from, to): both sides for stereo, one for mono.
    double KPower(double from, double to) const;
    double Lufs(double from, double to) const;
    double Rms(double from, double to) const;   // dBFS of the mean square
    double Peak(double from, double to) const;  // dBFS
    double Correlation(double from, double to) const;
    // Gated integrated loudness: 400 ms blocks every 100 ms, gates at
    // -70 LUFS and 10 LU below the rest.
    double Integrated(double from, double to) const;

private:
    size_t Index(double seconds) const;
    const Render& a_;
    std::vector<float> kl_, kr_;
};

// Power per FFT bin (4096-point Hann windows, half overlapping, each side
// on its own and added) of [from, to), and the frequency of a bin.
std::vector<double> PowerSpectrum(const Render& render, double from, double to);
double BinHz(const Render& render, size_t bin);
// The spectral centroid (Hz) and the share of the power below `hz`.
double Centroid(const Render& render, double from, double to);
double ShareBelow(const Render& render, double hz, double from, double to);
// The render as a mono card would play it: both sides' mean on each side.
Render Mono(const Render& render);

// The strongest rise of the level near a moment: the K-weighted power of
// the 50 ms from u over that of the 100 ms before u, u within `within` of
// `at`.
struct Onset {
    double offset = 0;  // u - at, seconds
    double db = 0;
};
Onset StrongestOnset(const Meter& meter, double at, double within = 0.1);

// The demo's trace: "FRAME EVENT" lines.
using Trace = std::vector<std::pair<std::uint64_t, std::string>>;
Trace ParseTrace(const std::vector<std::string>& lines);
bool ReadTrace(const std::string& path, Trace& trace);
// Frame of the first event named so, or 0.
std::uint64_t EventFrame(const Trace& trace, const std::string& event);

// Mean luma (0..1, Rec. 709 weights) of 8-bit RGB pixels.
double MeanLuma(const std::uint8_t* rgb, size_t pixels);

// The white flashes of a run of pictures: frames where the picture reaches
// white (mean luma 98 % or more) while it was dark (below half) less than a
// second before.
std::vector<std::uint64_t> WhiteFlashes(const std::map<std::uint64_t, double>& lumaByFrame);

// One run of the demo with music: its sound from the music start, its trace,
// and the mean luma of the frames it showed (all or some).
struct DemoRun {
    Render sound;
    Trace trace;
    std::map<std::uint64_t, double> luma;
};

struct Cut {
    std::string part;     // the traced event
    double at = 0;        // seconds after the music start
    double lufsBefore = 0, lufsAfter = 0;       // the second before, the second after
    double centroidBefore = 0, centroidAfter = 0;
    double notesBefore = 0, notesAfter = 0;     // notes a second in the song
    double Step() const { return lufsAfter - lufsBefore; }
    double CentroidChange() const { return centroidAfter / centroidBefore - 1; }
    double DensityRatio() const { return notesAfter / std::max(notesBefore, 0.5); }
    // +3 dB, or the centroid 25 % away, or twice or half the notes.
    bool Lands() const;
};

struct Flash {
    std::uint64_t frame = 0;
    std::string part;
    double at = 0;
    Onset onset;
    bool Hit() const;  // an onset of +6 dB within 0.1 s
};

struct LeadLevel {
    std::string section;
    double leadLufs = 0, bassLufs = 0;
    double leadRms = 0, bassRms = 0;  // dBFS, unweighted
    bool OnTop() const { return leadLufs >= bassLufs && leadRms >= bassRms; }
};

struct Figures {
    double songSeconds = 0;
    double stopSeconds = 0;        // music stop after the music start, by the trace
    int orders = 0;
    int unheardOrders = 0;         // orders that start after the stop
    double lastOrderStarts = 0;
    double tailRmsDb = -200;       // the render's last 50 ms before the stop
    double tailPeakDb = -200;
    std::vector<Cut> cuts;         // each traced part start (and the rotozoomer's)
    std::vector<Flash> flashes;    // in the ripple, the credits and the closing
    std::vector<LeadLevel> leads;  // sections where the lead plays
    double lowShare = 0;           // of the power, below 150 Hz, each side on its own
    double lowShareMono = 0;       // the same of the two sides' sum
    double creditsSimilarity = 0;      // of the credits' notes, the share the wave band plays alike
    double creditsLeadSimilarity = 0;  // the same, the lead alone
};

// The tail, the cuts, the flashes and the low end from the run; the lead
// against the bass and the credits against the wave band from the song
// itself (libopenmpt renders of single channels).
Figures Measure(const Song& song, const DemoRun& run);

// The cell of a row of one pass through the song (rows counted from the
// first) on a channel, found through the section's orders; the first row of
// a section.
const Cell& CellAt(const Song& song, int row, int channel);
int FirstRow(const Song& song, size_t section);

// Seconds after the music start of a traced frame.
double MusicSeconds(const Trace& trace, std::uint64_t frame);

// Of the notes of section `a`'s first rows, the share that section `b`
// plays at the same row of its own, on the same channel, with the same
// sample (only `channel` if it is 0 or more).
double EventSimilarity(const Song& song, const std::string& a, const std::string& b, int channel = -1);

}  // namespace music
