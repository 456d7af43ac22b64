// measure_music WAV [--trace TRACE [--shots DIR]] [--channels]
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
// With --trace (the demo's --trace of the same run) it lists the part
// changes the demo traced against the nearest section start, and the
// figures the song is written to meet on the demo's timeline, each with its
// goal (tools/music/listen.h): the song's length against the music stop and
// the orders never heard, the level of the last 50 ms before the stop, the
// loudness, spectral centroid and notes a second in the second before and
// after every part's start, the lead against the bass in each section, the
// share of the energy below 150 Hz and how much of the credits the wave band
// already played. With --shots (a directory of the same run's --shot
// pictures) also each white flash of the ripple, the credits and the closing
// against the strongest onset of the music near it. The status is 3 when a
// figure misses its goal. With --channels it renders every channel alone and
// shows each one's loudness in the bars around every cut.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/music/composer.h"
#include "tools/music/gdm.h"
#include "tools/music/listen.h"
#include "tools/music/preview.h"
#include "util/png.h"

namespace {

// CutTable and ChannelCuts step this many rows back and ahead of a cut, so each side of the
// comparison is one bar.
constexpr int BarRows = 16;

using Audio = music::Render;
using music::CellAt;
using music::FirstRow;
using music::Meter;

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
    const double end = double(m.Audio().left.size()) / m.Audio().rate;
    long clipped = 0;
    for (size_t k = 0; k < m.Audio().left.size(); ++k)
        clipped += (std::abs(m.Audio().left[k]) >= 32767.0 / 32768) +
                   (std::abs(m.Audio().right[k]) >= 32767.0 / 32768);
    std::vector<double> windows;
    for (double t = 0; t + 0.4 <= end; t += 0.4)
        if (m.Rms(t, t + 0.4) > -50) windows.push_back(m.Correlation(t, t + 0.4));
    std::sort(windows.begin(), windows.end());
    const double rms = m.Rms(0, end);
    std::printf("\nwhole render %.2f s (song %.2f s), %d Hz, %d channel(s)\n", end, song.seconds,
                m.Audio().rate, m.Audio().channels);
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

void TraceTable(const music::Song& song, const music::Trace& trace) {
    if (!music::EventFrame(trace, "music start")) {
        std::printf("\nthe trace has no \"music start\" line\n");
        return;
    }
    std::printf("\n%-28s %8s %-16s %8s\n", "traced part change", "at", "nearest section", "off by");
    for (const auto& [frame, event] : trace) {
        const bool change = event.rfind("enter ", 0) == 0 || event.find("fade-in") != std::string::npos;
        if (!change || frame < music::EventFrame(trace, "music start")) continue;
        const double t = music::MusicSeconds(trace, frame);
        size_t best = 0;
        for (size_t i = 0; i < song.sections.size(); ++i)
            if (std::abs(song.sections[i].startSeconds - t) < std::abs(song.sections[best].startSeconds - t))
                best = i;
        std::printf("%-28s %8.2f %-16s %+8.3f\n", event.c_str(), t, song.sections[best].name.c_str(),
                    song.sections[best].startSeconds - t);
    }
}

// The mean luma of every DIR/frame-N.png (the demo's --shot pictures).
std::map<std::uint64_t, double> ReadShots(const std::string& dir) {
    std::map<std::uint64_t, double> luma;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("frame-", 0) != 0 || entry.path().extension() != ".png") continue;
        int width = 0, height = 0;
        const std::vector<std::uint8_t> rgb = util::ReadPngRgb(entry.path().string(), width, height);
        if (rgb.empty()) continue;
        luma[std::stoull(name.substr(6))] = music::MeanLuma(rgb.data(), size_t(width) * size_t(height));
    }
    return luma;
}

const char* Mark(bool met) { return met ? "ok" : "MISSED"; }

// The figures the song is written to meet on the demo's own timeline, each
// with its goal; false if one misses it.
bool GoalTable(const music::Figures& f, bool haveShots) {
    bool all = true;
    auto goal = [&all](bool met) {
        all &= met;
        return Mark(met);
    };
    std::printf("\nthe song on the demo's timeline                                   goal\n");
    std::printf("song length %.2f s, music stopped after %.2f s: %d of %d orders unheard "
                "(the last starts at %.2f s)   %s\n",
                f.songSeconds, f.stopSeconds, f.unheardOrders, f.orders, f.lastOrderStarts,
                goal(f.unheardOrders == 0 && f.songSeconds >= f.stopSeconds));
    std::printf("the last 50 ms before the stop: RMS %.1f dBFS, peak %.1f dBFS (the step to silence)   %s\n",
                f.tailRmsDb, f.tailPeakDb, goal(f.tailRmsDb <= -50));

    std::printf("\n%-22s %7s %7s %7s %6s %9s %9s %6s %11s %6s\n", "cut into", "at", "LUFS-1s", "LUFS+1s", "step",
                "centroid", "centroid", "change", "notes/s", "");
    for (const music::Cut& c : f.cuts)
        std::printf("%-22s %7.2f %7.1f %7.1f %+6.1f %7.0fHz %7.0fHz %+5.0f%% %5.1f>%5.1f %6s\n", c.part.c_str(),
                    c.at, c.lufsBefore, c.lufsAfter, c.Step(), c.centroidBefore, c.centroidAfter,
                    100 * c.CentroidChange(), c.notesBefore, c.notesAfter, goal(c.Lands()));
    std::printf("  (a cut lands with +3 dB, the centroid 25 %% away, or twice or half the notes)\n");

    if (haveShots) {
        std::printf("\n%-20s %6s %7s %15s %9s %6s\n", "white flash in", "frame", "at", "nearest onset", "strength", "");
        for (const music::Flash& fl : f.flashes)
            std::printf("%-20s %6llu %7.2f %+13.3fs %+7.1fdB %6s\n", fl.part.c_str(), (unsigned long long)fl.frame,
                        fl.at, fl.onset.offset, fl.onset.db, goal(fl.Hit()));
        std::printf("  (a flash falls on a hit with an onset of +6 dB within 0.1 s)\n");
        if (f.flashes.empty()) std::printf("  no white flash found in the pictures\n"), all = false;
    } else {
        std::printf("\nwhite flashes: not measured (no --shots)\n");
    }

    std::printf("\n%-22s %9s %9s %9s %9s %6s\n", "lead against the bass", "lead LUFS", "bass LUFS",
                "lead RMS", "bass RMS", "");
    for (const music::LeadLevel& l : f.leads)
        std::printf("%-22s %9.1f %9.1f %9.1f %9.1f %6s\n", l.section.c_str(), l.leadLufs, l.bassLufs, l.leadRms,
                    l.bassRms, goal(l.OnTop()));
    std::printf("\nenergy below 150 Hz: %.0f %% of the whole render (%.0f %% of its mono sum)   %s\n",
                100 * f.lowShare, 100 * f.lowShareMono, goal(f.lowShare < 0.40 && f.lowShareMono < 0.40));
    std::printf("credits against the wave band: %.0f %% of the notes alike (the lead alone %.0f %%)   %s\n",
                100 * f.creditsSimilarity, 100 * f.creditsLeadSimilarity,
                goal(f.creditsSimilarity <= 0.5 && f.creditsLeadSimilarity <= 0.5));
    std::printf("\n%s\n", all ? "every figure meets its goal" : "some figures miss their goals");
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    std::string wav, trace, shots;
    bool channels = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--trace") == 0 && i + 1 < argc)
            trace = argv[++i];
        else if (std::strcmp(argv[i], "--shots") == 0 && i + 1 < argc)
            shots = argv[++i];
        else if (std::strcmp(argv[i], "--channels") == 0)
            channels = true;
        else if (wav.empty())
            wav = argv[i];
        else
            wav.clear(), i = argc;
    }
    if (wav.empty()) {
        std::fprintf(stderr, "usage: measure_music WAV [--trace TRACE [--shots DIR]] [--channels]\n");
        return 2;
    }
    music::DemoRun run;
    if (!music::ReadWav(wav, run.sound)) {
        std::fprintf(stderr, "measure_music: %s is not a 16-bit PCM WAV file\n", wav.c_str());
        return 1;
    }
    const music::Song song = music::ComposeVeldra();
    const Meter meter(run.sound);
    SectionTable(song, meter);
    CutTable(song, meter);
    SongFigures(song, meter);
    PadDips(song);
    SamplesByChannel(song);
    if (channels) ChannelCuts(song);
    if (trace.empty()) return 0;
    if (!music::ReadTrace(trace, run.trace)) {
        std::fprintf(stderr, "measure_music: cannot read %s\n", trace.c_str());
        return 1;
    }
    TraceTable(song, run.trace);
    if (!shots.empty()) run.luma = ReadShots(shots);
    return GoalTable(music::Measure(song, run), !shots.empty()) ? 0 : 3;
}
