// The command line of both programs: host options first (long options with
// "--", as --opt value or --opt=value; -h), then the program's own DOS
// command line (the first argument that is not an option, or everything
// after "--").
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/present.h"
#include "host/scaler.h"
#include "pc/types.h"

namespace host {

// The frames a script may name: the first retrace is frame 1, and no run
// reaches frame 10^11 (45 years at 70 frames a second).
inline constexpr std::uint64_t FirstFrame = 1;
inline constexpr std::uint64_t LastFrame = 99'999'999'999;

// One scripted key: the set-1 bytes of its press at `frame`, of its release
// two frames later.
struct ScriptedKey {
    std::uint64_t frame;
    std::vector<Byte> press;
    std::vector<Byte> release;
};

// The words of --scale and --look, which the settings file takes too.
inline constexpr std::pair<const char*, ScaleMode> ScaleWords[] = {
    {"sharp", ScaleMode::Sharp}, {"nearest", ScaleMode::Nearest}, {"integer", ScaleMode::Integer}};
inline constexpr std::pair<const char*, Look> LookWords[] = {{"sharp", Look::Sharp}, {"crt", Look::Crt}};

struct Options {
    bool headless = false;
    bool fullscreen = false;
    bool help = false;
    bool version = false;
    bool no_ems = false;
    bool quit_at_end = false;
    PresentRate present = PresentRate::Host;
    ScaleMode scale = ScaleMode::Sharp;
    Aspect aspect = Aspect::Standard;
    Look look = Look::Sharp;        // the window's
    Look video_look = Look::Sharp;  // --video's
    int volume = 100;               // percent of the card's level the window plays
    int window_w = 0, window_h = 0;  // 0: as fits the screen
    // Which of the window's settings the command line gave (they win over
    // the remembered ones, host/settings_file.h).
    bool scale_given = false, look_given = false, volume_given = false;
    std::vector<ScriptedKey> keys;
    std::set<std::uint64_t> shots;
    std::string out_dir = ".";
    std::string trace_path;
    std::string wav_path;
    std::string data_dir;  // --data; empty: DataDirectory() finds it
    std::string video_path;  // --video: .mp4 or .mkv
    int video_width = 1600, video_height = 1200;
    int video_rate = 0;         // --video-rate in Hz; 0: the display's own
    int video_hold_ms = 8000;   // --video-hold: the last screen's time at the end
    std::vector<std::string> dos_args;  // ParamStr(1..)
    std::string program_name = "veldra";
};

// Parses argv[1..]. On a bad option returns false with a one-line reason.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// Parses a --keys script ("F:KEY F:KEY ..."), F from FirstFrame to
// LastFrame. KEY: Enter, Escape, Up, Down,
// Left, Right, Space, Plus, Minus, a letter (a capital letter is typed with
// Shift) or a digit.
bool ParseKeys(const std::string& script, std::vector<ScriptedKey>& keys, std::string& error);

// The --help text: every host option, the program's own arguments, the
// files it needs and the data directory they are read from.
std::string UsageText(const char* program, const std::string& data_dir);

// The host options as --help lists them: one or more lines each, the help
// from column 24.
std::string HostOptionTable();

// One host option as --help lists it, for the manual pages: its name, its
// value's name (empty for a flag), its help (lines split at '\n').
struct OptionHelp {
    std::string name;
    std::string value;
    std::string help;
};
std::vector<OptionHelp> HostOptionHelp();

}  // namespace host
