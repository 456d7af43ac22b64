// The whole demo replayed headless from scripted keys, written as a text log
// and compared with tests/golden/demo_replay.txt. The log proves that a
// change left the demo as it was: every 16th frame, and the frame after
// each trace event, gives "FRAME MODE VIDEO-HASH DAC-HASH"; the trace lines
// and the exit code come between. A hash of the first seconds of sound on
// each card follows: the same run gives the same sound.
//
// After an intended change of the picture, rewrite the file with
//   VELDRA_UPDATE_GOLDEN=1 veldra_tests --gtest_filter=Replay.*
// and review it with `git diff`.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "shell/veldra.h"
#include "tests/harness.h"

namespace {

constexpr std::uint64_t HashEveryFrames = 16;
constexpr std::size_t VideoHashBytes = 65536;
constexpr std::size_t TextHashBytes = 4000;  // page 0: 80 x 25 cells

// FNV-1a over 64-bit words (the lengths hashed are multiples of 8).
std::uint64_t Hash(const Byte* data, std::size_t bytes) {
    std::uint64_t h = 0xCBF29CE484222325u;
    for (std::size_t i = 0; i < bytes; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        h = (h ^ word) * 0x100000001B3u;
    }
    return h;
}

// "13" (chained 320 x 200), "X" (unchained cells) or "03" (text; the hash is
// then of the text page).
std::string StateLine(std::uint64_t frame) {
    std::string mode;
    std::uint64_t video;
    if (pc::InTextMode()) {
        mode = "03";
        video = Hash(pc::TextMemory(), TextHashBytes);
    } else {
        static pc::Frame picture;
        pc::ScanOut(picture);
        mode = picture.height == 200 ? "13" : "X";
        video = Hash(pc::VideoMemory(), VideoHashBytes);
    }
    Byte dac[256][3];
    pc::ReadDac(dac);
    char line[80];
    std::snprintf(line, sizeof line, "%" PRIu64 " %s %016" PRIx64 " %016" PRIx64, frame,
                  mode.c_str(), video, Hash(&dac[0][0], sizeof dac));
    return line;
}

// One run as log lines: state lines at the chosen frames, the trace lines
// in their frames after the state line of the same frame.
std::vector<std::string> Replay(const std::string& name, const std::string& keys) {
    std::map<std::uint64_t, std::string> states;
    harness::RunOptions options;
    options.keys = keys;
    options.on_retrace = [&](std::uint64_t frame) { states[frame] = StateLine(frame); };
    const auto result = harness::Run(VeldraProgram, options);

    std::multimap<std::uint64_t, std::string> trace;
    std::set<std::uint64_t> chosen;
    for (const auto& line : result.trace) {
        const std::uint64_t frame = std::stoull(line.substr(0, line.find(' ')));
        trace.emplace(frame, line);
        chosen.insert(frame + 1);
    }
    for (const auto& [frame, state] : states)
        if (frame % HashEveryFrames == 0) chosen.insert(frame);

    std::vector<std::string> log = {"# " + name + ": --keys \"" + keys + "\""};
    auto next_trace = trace.begin();
    for (const auto& [frame, state] : states) {
        // A trace line stamped F was written after the retrace of frame F.
        for (; next_trace != trace.end() && next_trace->first < frame; ++next_trace)
            log.push_back(next_trace->second);
        if (chosen.count(frame)) log.push_back(state);
    }
    for (; next_trace != trace.end(); ++next_trace) log.push_back(next_trace->second);
    log.push_back("exit " + std::to_string(result.exit_code));
    return log;
}

// The first seconds of the music on each card, one line each: "audio FILE
// RATE CHANNELS FRAMES HASH" of everything the card put out up to frame 600
// (the silence before the music starts included).
std::vector<std::string> AudioLines() {
    const char* const drivers[] = {"GUS.MSE", "SB16.MSE", "PAS.MSE", "SBPRO.MSE", "SB2X.MSE", "SB1X.MSE"};
    std::vector<std::string> lines = {"# the sound of each card up to frame 600"};
    for (int item = 0; item < 6; ++item) {
        harness::RunOptions options;
        for (int down = 0; down < item; ++down) options.keys += std::to_string(70 + 30 * down) + ":Down ";
        options.keys += std::to_string(70 + 30 * item) + ":Enter";
        options.stop_at_frame = 600;
        std::vector<std::int16_t> sound;
        int channels = 0, rate = 0;
        options.on_audio = [&](const std::int16_t* samples, int frames, int c, int r) {
            sound.insert(sound.end(), samples, samples + std::size_t(frames) * std::size_t(c));
            channels = c;
            rate = r;
        };
        harness::Run(VeldraProgram, options);
        EXPECT_TRUE(std::any_of(sound.begin(), sound.end(), [](std::int16_t v) { return v != 0; }))
            << drivers[item] << " played no music";
        sound.resize(sound.size() / 4 * 4);  // whole 64-bit words
        char line[120];
        std::snprintf(line, sizeof line, "audio %s %d %d %zu %016" PRIx64, drivers[item], rate, channels,
                      sound.size() / std::size_t(std::max(channels, 1)),
                      Hash(reinterpret_cast<const Byte*>(sound.data()), sound.size() * 2));
        lines.push_back(line);
    }
    return lines;
}

std::filesystem::path GoldenPath() {
    return std::filesystem::path(__FILE__).parent_path() / "golden" / "demo_replay.txt";
}

TEST(Replay, WholeDemoMatchesTheGoldenLog) {
    std::vector<std::string> log = Replay("no sound", harness::NoSoundKeys);
    const std::vector<std::string> music = Replay("Gravis UltraSound", "70:Enter");
    log.insert(log.end(), music.begin(), music.end());
    const std::vector<std::string> sound = AudioLines();
    log.insert(log.end(), sound.begin(), sound.end());

    const char* update = std::getenv("VELDRA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream out(GoldenPath());
        for (const auto& line : log) out << line << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << GoldenPath();
        GTEST_SKIP() << "rewrote " << GoldenPath();
    }

    std::ifstream in(GoldenPath());
    ASSERT_TRUE(in.good()) << "no golden log at " << GoldenPath()
                           << " (VELDRA_UPDATE_GOLDEN=1 writes it)";
    std::vector<std::string> golden;
    for (std::string line; std::getline(in, line);) golden.push_back(line);

    // The first differences, with the line numbers of the golden file.
    std::ostringstream report;
    int shown = 0;
    const std::size_t lines = std::max(log.size(), golden.size());
    for (std::size_t i = 0; i < lines && shown < 10; ++i) {
        const std::string want = i < golden.size() ? golden[i] : "(end)";
        const std::string got = i < log.size() ? log[i] : "(end)";
        if (want == got) continue;
        report << "line " << i + 1 << ":\n  golden: " << want << "\n  now:    " << got << "\n";
        ++shown;
    }
    EXPECT_EQ(shown, 0) << report.str();
}

}  // namespace
