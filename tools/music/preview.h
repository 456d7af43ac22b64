// Previews of the song for the people who mix it: a libopenmpt render as a
// WAV file, a picture of the whole song (waveform over a spectrogram, with
// the section boundaries) and level statistics per section and per channel.
#pragma once

#include <string>
#include <vector>

#include "tools/music/composer.h"

namespace music {

constexpr int PreviewRate = 44100;

// Interleaved stereo at PreviewRate, libopenmpt at full volume, one pass
// (or the first `seconds`). Empty if the module does not load.
std::vector<float> RenderSong(const std::vector<Byte>& file, double seconds = 0);

// The module with one channel left playing: the other channels keep only
// the song-wide commands (speed, BPM, global volume, break, jump), so the
// timing stays the same. (Muting channels in the player would drop the
// commands they carry.)
Module SoloModule(const Module& module, int channel);
Module SoloModule(const Module& module, const std::vector<int>& channels);

struct Levels {
    double rmsDb = -200;    // dBFS of both channels together
    double peakDb = -200;   // dBFS of the largest sample
    double crestDb = 0;     // peak over RMS
};

Levels MeasureLevels(const std::vector<float>& stereo, double from, double to);

// Interleaved audio of `channels` channels at `rate` through the loudness
// weighting of the broadcast loudness meters (a +4 dB shelf above about
// 1.7 kHz, then a high-pass at 38 Hz), each channel on its own.
std::vector<float> KWeighted(const std::vector<float>& audio, int channels, int rate);

// Ungated loudness (LUFS) of [from, to) of a K-weighted stereo render at
// PreviewRate: what a listener hears as level, bass counting less than in
// the RMS.
double Loudness(const std::vector<float>& kWeighted, double from, double to);

// Writes DIR/VELDRA.wav and DIR/VELDRA.png and prints the statistics on
// stdout. False on a failure to load or write.
bool WritePreview(const std::vector<Byte>& file, const Song& song, const std::string& dir);

}  // namespace music
