/*
 * Turns the command line into an Options record, with one table of rows driving both the parsing
 * and the help text, so a new row is understood and listed at once. ParseOptions gives getopt_long
 * each row's index as its return value, then calls that row's apply function with the value; a
 * false from it ends the parsing with a reason in error. Options filled in before a refusal stay
 * changed, so a caller should drop the record then. The scan keeps its place in getopt's global
 * variables, so two threads must not parse at once.
 */
#include "host/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <utility>

#include "host/echo.h"
#include "host/keymap.h"
#include "host/settings_file.h"
#include "host/video/capture.h"

namespace host {
namespace {

// The names --keys takes for the keys that are not a letter or a digit.
struct NamedKey {
    const char* name;
    const char* code;  // the key's position (host/keymap.h)
};
constexpr NamedKey NamedKeys[] = {
    {"Enter", "Enter"},      {"Escape", "Escape"}, {"Up", "ArrowUp"},
    {"Down", "ArrowDown"},   {"Left", "ArrowLeft"}, {"Right", "ArrowRight"},
    {"Space", "Space"},      {"Plus", "NumpadAdd"}, {"Minus", "Minus"},
};
// A named key takes its bytes from the key map, while those of a digit or letter are built here.
// Anything else, the empty name included, returns false and leaves both vectors as they were.
bool KeyBytes(const std::string& name, std::vector<Byte>& press, std::vector<Byte>& release) {
    for (const NamedKey& n : NamedKeys)
        if (name == n.name) {
            // The result is dereferenced at once, so a code added to NamedKeys must be one that
            // KeyByCode finds.
            const KeyPosition& key = *KeyByCode(n.code);
            press = MakeBytes(key);
            release = BreakBytes(key);
            return true;
        }
    if (name.size() != 1) return false;
    // The character tests are undefined for negative values, which a plain char above 0x7F may be,
    // hence the unsigned copy.
    const unsigned char c = static_cast<unsigned char>(name[0]);
    if (std::isdigit(c)) {
        press = {DigitScanCode(char(c))};
        // In scan code set 1 a release is the press code with the top bit set: 0x02 down is 0x82
        // up.
        release = {Byte(DigitScanCode(char(c)) | 0x80)};
        return true;
    }
    if (!std::isalpha(c)) return false;
    const Byte code = LetterScanCode(char(c));
    // Shift goes down before the letter and comes up after it, as on a real keyboard, so the
    // letter is never seen without Shift while it is held.
    if (std::isupper(c)) {
        press = {LeftShiftCode, code};
        release = {Byte(code | 0x80), Byte(LeftShiftCode | 0x80)};
    } else {
        press = {code};
        release = {Byte(code | 0x80)};
    }
    return true;
}

// A frame number: digits only, FirstFrame..LastFrame. Numbers too long to
// hold are out of range like any other past LastFrame.
enum class Frame { Good, Bad, OutOfRange };
// Bad means the text is no number at all, OutOfRange that it is one outside the limits; callers
// word the two differently. The frame is written only once the length has passed, so it must not
// be read unless the result is Good.
Frame ParseFrame(const std::string& text, std::uint64_t& frame) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return Frame::Bad;
    // Leading zeros do not count: "007" has 3 - 2 = 1 digit. For "000" the search finds nothing,
    // the minimum turns that into the full size, and 0 digits remain; the value 0 then fails the
    // FirstFrame test.
    const std::size_t digits = text.size() - std::min(text.find_first_not_of('0'), text.size());
    // LastFrame has 11 digits, so anything longer is refused before the conversion, which
    // therefore cannot overflow 64 bits.
    if (digits > std::to_string(LastFrame).size()) return Frame::OutOfRange;
    frame = std::strtoull(text.c_str(), nullptr, 10);
    return frame >= FirstFrame && frame <= LastFrame ? Frame::Good : Frame::OutOfRange;
}

std::string OutOfRange(const std::string& text, const char* option) {
    return "frame " + Shown(text) + " in " + option + " is out of range: frames count from " +
           std::to_string(FirstFrame) + " to " + std::to_string(LastFrame) + " (45 years)";
}

// Frames collect in a set, so duplicates merge and a second --shot adds to the first. An empty
// item, as in "10,,20", is a bad frame, but a trailing comma passes because getline finds nothing
// after it.
bool ParseShots(const std::string& list, std::set<std::uint64_t>& shots, std::string& error) {
    std::istringstream in(list);
    std::string item;
    while (std::getline(in, item, ',')) {
        std::uint64_t frame;
        const Frame parsed = ParseFrame(item, frame);
        if (parsed != Frame::Good) {
            error = parsed == Frame::Bad ? "bad frame " + Quoted(item) + " in --shot" : OutOfRange(item, "--shot");
            return false;
        }
        shots.insert(frame);
    }
    return true;
}

// The container found here is dropped: the call serves to refuse an unsuitable file name while the
// command line is still being read.
bool ParseVideoPath(const std::string& path, std::string& video_path, std::string& error) {
    video::Container container;
    if (!video::ContainerFor(path, container)) {
        error = "--video writes FILE.mp4 (H.264 and AAC) or FILE.mkv (lossless H.264 and FLAC), not " + Quoted(path);
        return false;
    }
    video_path = path;
    return true;
}

// One word of a fixed set: --present, --scale, --aspect.
template <typename T, std::size_t N>
bool Choose(const char* option, const std::string& value, const std::pair<const char*, T> (&words)[N], T& out,
            std::string& error) {
    // The accepted words are gathered during the search, so the list is complete exactly when no
    // word matched and the message needs it. The output keeps its old value on failure.
    std::string known;
    for (const auto& [word, meaning] : words) {
        if (value == word) {
            out = meaning;
            return true;
        }
        known += std::string(known.empty() ? "" : ", ") + word;
    }
    error = std::string("--") + option + " takes " + known + ", not " + Quoted(value);
    return false;
}

constexpr std::pair<const char*, PresentRate> PresentWords[] = {{"host-rate", PresentRate::Host},
                                                                {"dos-rate", PresentRate::Dos}};
constexpr std::pair<const char*, Aspect> AspectWords[] = {{"4:3", Aspect::Standard}, {"square", Aspect::Square}};
constexpr std::pair<const char*, int> VideoRateWords[] = {{"native", 0}, {"60", 60}, {"50", 50}};

// --video-hold: seconds from 0 to 600, with up to three decimals.
bool ParseHold(const std::string& text, int& ms, std::string& error) {
    // "2.5" splits into whole "2" and part "5"; the part is filled up to "500", giving 2 * 1000 +
    // 500 = 2500 ms. With no point, whole is the entire text and part is empty.
    const auto point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string part = point == std::string::npos ? "" : text.substr(point + 1);
    // Both sides of a point need digits, so ".5" and "2." are refused. The limit of three digits a
    // side also keeps the conversion to int from overflowing.
    const bool digits = !whole.empty() && whole.size() <= 3 && whole.find_first_not_of("0123456789") == std::string::npos &&
                        part.size() <= 3 && part.find_first_not_of("0123456789") == std::string::npos &&
                        (point == std::string::npos || !part.empty());
    const int value = digits ? std::atoi(whole.c_str()) * 1000 + std::atoi((part + "00").substr(0, 3).c_str()) : -1;
    // The limit is tested in milliseconds, so 600 passes and 600.001, which is 600001 ms, does
    // not.
    if (!digits || value > 600 * 1000) {
        error = "--video-hold takes SECONDS from 0 to 600 (as 8 or 2.5), not \"" + text + "\"";
        return false;
    }
    ms = value;
    return true;
}


// A volume: 0 to 100 percent, digits only.
bool ParseVolume(const std::string& text, int& volume, std::string& error) {
    // The order of the tests matters: length and digits are settled first, so atoi sees at most
    // 999. Leading zeros are allowed within the three characters, so "007" is 7.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::atoi(text.c_str()) > 100) {
        error = "--volume takes a percent from 0 to 100, not \"" + text + "\"";
        return false;
    }
    volume = std::atoi(text.c_str());
    return true;
}

// A window's side: 1 to 16384 pixels, digits only.
bool ParseSide(const std::string& text, int& side) {
    // Five digits suffice for 16384 and keep atoi at 99999 or below. On a false return side may
    // already hold a value out of range, so callers must not use it then.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    side = std::atoi(text.c_str());
    return side >= 1 && side <= 16384;
}

// Both sides go into locals first, so a bad height does not leave a new width behind. The split is
// at the first 'x': in "960x720x2" the height would be "720x2", which fails as not all digits.
bool ParseWindowSize(const std::string& value, Options& o, std::string& error) {
    const auto x = value.find('x');
    int w = 0, h = 0;
    if (x == std::string::npos || !ParseSide(value.substr(0, x), w) || !ParseSide(value.substr(x + 1), h)) {
        error = "--window takes WIDTHxHEIGHT (as 960x720), not " + Quoted(value);
        return false;
    }
    o.window_w = w;
    o.window_h = h;
    return true;
}

// One row of the host options' table: the option's name, its value's name
// (nullptr: a flag), its line of --help, and what it does to the options.
struct OptionRow {
    const char* name;
    const char* value;
    // A '\n' starts a new line of help, which HostOptionTable indents to the help column.
    const char* help;
    // Returns false to refuse the value, with the reason in error. The functions capture nothing,
    // which lets a lambda stand here as a plain function pointer.
    bool (*apply)(Options& o, const std::string& value, std::string& error);
};

// The order here is the order in --help, and a row's index is what getopt_long returns for it.
// Flags return the value of their assignment, which is true; options that take any text use the
// comma operator to do the same.
const OptionRow OptionRows[] = {
    {"headless", nullptr, "run without a window or audio device, as fast as possible",
     [](Options& o, const std::string&, std::string&) { return o.headless = true; }},
    {"keys", "\"F:KEY ...\"",
     "press KEY at display frame F (released two frames later);\n"
     "KEY: Enter Escape Up Down Left Right Space Plus Minus,\n"
     "a letter (capital = with Shift) or a digit",
     [](Options& o, const std::string& v, std::string& e) { return ParseKeys(v, o.keys, e); }},
    {"shot", "F[,F...]", "write the picture of display frame F as DIR/frame-F.png",
     [](Options& o, const std::string& v, std::string& e) { return ParseShots(v, o.shots, e); }},
    {"out", "DIR", "directory for --shot (default: .)",
     [](Options& o, const std::string& v, std::string&) { return o.out_dir = v, true; }},
    {"trace", "FILE", "write one line per event: FRAME EVENT",
     [](Options& o, const std::string& v, std::string&) { return o.trace_path = v, true; }},
    {"wav", "FILE", "write what the sound card played to a WAV file",
     [](Options& o, const std::string& v, std::string&) { return o.wav_path = v, true; }},
    {"data", "DIR",
     "read veldra.dat, VELDRA.GDM and the drivers from DIR\n"
     "(default: beside the program, else " VELDRA_DATA_RELATIVE " from it)",
     [](Options& o, const std::string& v, std::string&) { return o.data_dir = v, true; }},
    {"video", "FILE",
     "capture pictures and sound: FILE.mp4 (H.264 and AAC) or\n"
     "FILE.mkv (lossless H.264 in RGB and FLAC)",
     [](Options& o, const std::string& v, std::string& e) { return ParseVideoPath(v, o.video_path, e); }},
    {"video-size", "WxH",
     "the video's size: 4:3 (default 1600x1200), or 16:9 (as\n"
     "1920x1080, 3840x2160) with the 4:3 picture in the middle",
     [](Options& o, const std::string& v, std::string& e) {
         return video::ParseSize(v, o.video_width, o.video_height, e);
     }},
    {"video-rate", "RATE",
     "native: every display frame at the display's 70.086 Hz\n"
     "(default); 60, 50: the newest picture at each frame",
     [](Options& o, const std::string& v, std::string& e) {
         return Choose("video-rate", v, VideoRateWords, o.video_rate, e);
     }},
    {"video-hold", "SECONDS",
     "how long the video keeps the program's last screen at\n"
     "its end, with silence (default 8; 0: not at all)",
     [](Options& o, const std::string& v, std::string& e) { return ParseHold(v, o.video_hold_ms, e); }},
    {"video-look", "LOOK", "the video's look: sharp (default) or crt, as --look",
     [](Options& o, const std::string& v, std::string& e) {
         return Choose("video-look", v, LookWords, o.video_look, e);
     }},
    {"no-ems", nullptr, "an emulated machine without EMS",
     [](Options& o, const std::string&, std::string&) { return o.no_ems = true; }},
    {"fullscreen", nullptr, "start in fullscreen",
     [](Options& o, const std::string&, std::string&) { return o.fullscreen = true; }},
    {"window", "WxH", "the window's size (default: as large as fits the screen)",
     [](Options& o, const std::string& v, std::string& e) { return ParseWindowSize(v, o, e); }},
    {"scale", "MODE",
     "sharp: even pixels, soft edges at any size (default);\n"
     "nearest: hard edges, uneven pixels; integer: whole\n"
     "multiples only, black around",
     [](Options& o, const std::string& v, std::string& e) {
         // One result serves twice: it accepts the word and records that the command line chose
         // the scale, so the remembered setting does not replace it.
         return o.scale_given = Choose("scale", v, ScaleWords, o.scale, e);
     }},
    {"look", "LOOK",
     "sharp: the scaling of --scale (default); crt: a monitor\n"
     "of the time, its scan lines, mask and glow (from 600\n"
     "lines of picture up; sharp below)",
     [](Options& o, const std::string& v, std::string& e) {
         return o.look_given = Choose("look", v, LookWords, o.look, e);
     }},
    {"aspect", "SHAPE", "4:3: the monitor's shape (default); square: square pixels",
     [](Options& o, const std::string& v, std::string& e) { return Choose("aspect", v, AspectWords, o.aspect, e); }},
    {"present", "RATE",
     "host-rate: a picture at every display refresh (default);\n"
     "dos-rate: every picture when due, for variable-refresh displays",
     [](Options& o, const std::string& v, std::string& e) {
         return Choose("present", v, PresentWords, o.present, e);
     }},
    {"volume", "PERCENT", "the window's sound level, 0 to 100 (default 100)",
     [](Options& o, const std::string& v, std::string& e) { return o.volume_given = ParseVolume(v, o.volume, e); }},
    {"quit-at-end", nullptr, "close the window when the program ends (else it shows\nthe final screen until a key is pressed)",
     [](Options& o, const std::string&, std::string&) { return o.quit_at_end = true; }},
    {"version", nullptr, "the program's version and the libraries it runs with",
     [](Options& o, const std::string&, std::string&) { return o.version = true; }},
    {"help", nullptr, "list the options and arguments (also -h)",
     [](Options& o, const std::string&, std::string&) { return o.help = true; }},
};

}  // namespace

// Keys are appended in script order, not sorted by frame, and a second --keys adds to the first. A
// script of nothing but spaces gives no keys and succeeds.
bool ParseKeys(const std::string& script, std::vector<ScriptedKey>& keys, std::string& error) {
    std::istringstream in(script);
    std::string item;
    while (in >> item) {
        // "120:Escape" splits into frame 120 and key "Escape". An item without a colon counts as a
        // bad frame, which also keeps the substr calls below from working with a missing position.
        const auto colon = item.find(':');
        ScriptedKey key{};
        const Frame frame = colon == std::string::npos ? Frame::Bad : ParseFrame(item.substr(0, colon), key.frame);
        // The range is tested before the key, so an item with both faults is reported for its
        // frame.
        if (frame == Frame::OutOfRange) {
            error = OutOfRange(item.substr(0, colon), "--keys");
            return false;
        }
        if (frame == Frame::Bad || !KeyBytes(item.substr(colon + 1), key.press, key.release)) {
            error = "bad key " + Quoted(item) + " in --keys (expected FRAME:KEY, as in 120:Escape)";
            return false;
        }
        keys.push_back(key);
    }
    return true;
}

namespace {

// The rows whose name is `name` exactly, else those it abbreviates.
std::vector<const OptionRow*> RowsNamed(const std::string& name) {
    std::vector<const OptionRow*> rows;
    // An exact name has to win before prefixes are tried: "video" also begins "video-size" and
    // others, and would otherwise be ambiguous.
    for (const OptionRow& row : OptionRows)
        if (name == row.name) return {&row};
    // The match must start at position 0. "vo" finds volume alone, "he" finds headless and help.
    // An empty name would begin every row, so it is made to find none.
    for (const OptionRow& row : OptionRows)
        if (!name.empty() && std::string(row.name).rfind(name, 0) == 0) rows.push_back(&row);
    return rows;
}

// Why getopt refused `arg`: an option unknown, ambiguous, or given a value
// it does not take.
std::string Refused(const std::string& arg, int short_option) {
    // A single dash means a short option. Its letter is named if getopt supplied one, since
    // several may share an argument; otherwise the argument is shown whole.
    if (arg.rfind("--", 0) != 0)
        return "unknown option " + Shown(short_option > 0 ? std::string("-") + char(short_option) : arg);
    const auto equals = arg.find('=');
    // For "--help=1" the '=' is at 6, so 6 - 2 = 4 characters from position 2 give "help".
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const std::vector<const OptionRow*> rows = RowsNamed(name);
    if (rows.size() == 1 && !rows[0]->value && equals != std::string::npos)
        return std::string("--") + rows[0]->name + " takes no value";
    // The names are joined with commas and a last "or": "--he" yields "--headless or --help".
    if (rows.size() > 1) {
        std::string list;
        for (std::size_t i = 0; i < rows.size(); ++i)
            list += std::string(i == 0 ? "" : i + 1 == rows.size() ? " or " : ", ") + "--" + rows[i]->name;
        return "ambiguous option --" + Shown(name) + ": " + list;
    }
    return "unknown option --" + Shown(name);
}

// What a refusal says of a value is quoted, escaped and cut short, and the
// whole line kept to one line of printable text, whoever wrote it.
std::string Tidy(std::string error, const std::string& value) {
    // The hold and volume parsers put the value between quotes just as it was typed; that raw form
    // is looked for here. A message whose value was already escaped into something else does not
    // match and is left alone.
    const std::string raw = "\"" + value + "\"";
    if (const auto at = error.find(raw); !value.empty() && at != std::string::npos)
        error.replace(at, raw.size(), Quoted(value));
    return OneLine(error);
}

}  // namespace

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    constexpr int Count = int(std::size(OptionRows));
    // The extra entry stays all zero, which is how getopt_long finds the end of the table.
    option long_options[Count + 1] = {};
    for (int i = 0; i < Count; ++i) {
        const OptionRow& row = OptionRows[i];
        // With a null flag pointer getopt_long returns the last field, here the row's index.
        // Indices must stay below ':' (58), the lowest of the characters it also returns; row 0 is
        // no problem, as the end is -1.
        long_options[i] = {row.name, row.value ? required_argument : no_argument, nullptr, i};
    }
    // "+": options end at the first argument that is not one, so the DOS
    // command line keeps arguments of its own; ":": missing values are ours
    // to report.
    // Some getopt_longs (musl's, in the web build) look for a missing value
    // at argv[argc], which main's argv holds as a null pointer but a
    // caller's array need not.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    optind = 0;  // a fresh scan
    // Stops getopt from printing messages of its own; the reason goes back through error instead.
    opterr = 0;
    for (;;) {
        // Before the call optind is the argument about to be read, which is kept because the call
        // moves it on and messages need the text. The 0 of a fresh scan stands for argument 1.
        const int previous = optind ? optind : 1;
        const int c = getopt_long(argc, args.data(), "+:h", long_options, nullptr);
        if (c == -1) break;
        const std::string arg = previous < argc ? argv[previous] : "";
        // The scan goes on after -h, so a bad option later in the line is still refused instead of
        // showing the help.
        if (c == 'h') {
            options.help = true;
        } else if (c == ':' && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            // A value given to an option that takes none: mingw-w64's
            // getopt_long says so as it says a missing value.
            error = OneLine(Refused(arg, 0));
            return false;
        } else if (c == ':') {
            // Without an '=' the find returns npos, and npos - 2 is still large enough for substr
            // to take the rest. An abbreviation is looked up so that "--sh" is reported as "--shot
            // needs a value".
            const std::vector<const OptionRow*> rows = RowsNamed(arg.substr(2, arg.find('=') - 2));
            error = (rows.size() == 1 ? std::string("--") + rows[0]->name : Shown(arg)) + " needs a value";
            error = OneLine(error);
            return false;
        } else if (c == '?') {
            // optopt is passed on for short options alone; for a long one it may hold a row's
            // index, which is not a letter to show.
            error = OneLine(Refused(arg, arg.rfind("--", 0) == 0 ? 0 : optopt));
            return false;
        } else {
            // Here c is neither the end nor one of the special characters, so it is an index into
            // the table. Abbreviated names have already been resolved by getopt_long.
            const OptionRow& row = OptionRows[c];
            // optarg is null for a flag, and a string cannot be built from a null pointer.
            const std::string value = optarg ? optarg : "";
            // An empty value names nothing: no file, no directory, no frame.
            if (row.value && value.empty()) {
                error = std::string("--") + row.name + " needs a value (" + row.value + "), not an empty one";
                return false;
            }
            if (!row.apply(options, value, error)) {
                error = Tidy(error, value);
                return false;
            }
        }
    }
    // getopt has stepped over a "--" by now, so it is not handed to the program, while later
    // arguments are passed on even if they look like options.
    for (int i = optind; i < argc; ++i) options.dos_args.push_back(argv[i]);
    return true;
}

// A flag's null value name becomes an empty string, so the list can be used without null checks.
std::vector<OptionHelp> HostOptionHelp() {
    std::vector<OptionHelp> list;
    for (const OptionRow& row : OptionRows) list.push_back({row.name, row.value ? row.value : "", row.help});
    return list;
}

std::string HostOptionTable() {
    std::string text;
    for (const OptionRow& row : OptionRows) {
        // The left part of --shot is "  --shot F[,F...]", 17 characters, so 7 spaces bring its
        // help to column 24.
        std::string left = std::string("  --") + row.name + (row.value ? std::string(" ") + row.value : "");
        std::istringstream help(row.help);
        std::string line;
        bool first = true;
        while (std::getline(help, line)) {
            // Fewer than 24 characters leaves at least one space before the help. A longer left
            // part gets a line to itself, and its help starts on the next one at the same column.
            if (first && left.size() < 24) {
                text += left + std::string(24 - left.size(), ' ') + line + "\n";
            } else {
                if (first) text += left + "\n";
                text += std::string(24, ' ') + line + "\n";
            }
            first = false;
        }
    }
    return text;
}

// The host options come from the table; the keys, program arguments and data files below are fixed
// text and have to be kept in step by hand.
std::string UsageText(const char* program, const std::string& data_dir) {
    std::string text = std::string("usage: ") + program +
                       " [host options] [--] [program arguments]\n\nhost options:\n" + HostOptionTable();
    text += "\nin the window: Alt+Enter or F11 fullscreen, F12 screenshot (into the pictures\n"
            "folder), Pause pauses, F10 mutes, Shift+F9 and Shift+F10 turn the sound down\n"
            "and up, closing the window ends the program; the window's size, place,\n"
            "fullscreen, look, scale and volume are kept in " + std::string(SettingsPathShown) + "\n";
    text += "\nprogram arguments:\n"
            "  22, 11                mix the music at 22 or 11 kHz instead of 45\n";
    // The comparison is made on a std::string because two char pointers would compare addresses,
    // not text.
    if (std::string(program) == "secret")
        text += "  WORD                  the access word the hidden part demands\n";
    text += "\nfiles, read from " + data_dir + ":\n"
            "  veldra.dat VELDRA.GDM GUS.MSE SB16.MSE PAS.MSE SBPRO.MSE SB2X.MSE SB1X.MSE\n";
    return text;
}

}  // namespace host
