/*
 * Turns settings text into a Remembered and back, and merges a Remembered into the parsed command
 * line. ReadSettings loads a file and hands its text to ParseSettings, which checks each value
 * with Number, Coordinate or Word. FormatSettings writes the same names in a form that
 * ParseSettings takes back. An empty optional means the file said nothing of that setting, and
 * ApplyRemembered then leaves the option alone. ApplyRemembered has to run after the command line
 * is parsed, since it looks at what was given there.
 */
#include "host/settings_file.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "util/platform.h"

namespace host {
namespace {

// `\r` counts as blank because ReadSettings opens the file in binary: a file with CRLF line ends
// still parses.
std::string Trim(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// A whole number of digits, at most `most`, or -1.
long Number(const std::string& s, long most) {
    // The limit of six digits keeps std::stol within range even where long has 32 bits. Leading
    // zeros count towards it: "000960" is 960, "0000960" is refused.
    if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    const long n = std::stol(s);
    return n <= most ? n : -1;
}

// A signed number (a window's place may be left of or above the first
// screen), or false.
bool Coordinate(const std::string& s, int& out) {
    // Number takes no sign, so it is cut off first: "-20" becomes 20, then -20. A lone "-" leaves
    // an empty string, which Number refuses.
    const bool minus = !s.empty() && s[0] == '-';
    const long n = Number(minus ? s.substr(1) : s, 100000);
    if (n < 0) return false;
    out = int(minus ? -n : n);
    return true;
}

// The match is exact, case included; `out` keeps its value when no word matches.
template <typename T, std::size_t N>
bool Word(const std::string& value, const std::pair<const char*, T> (&words)[N], T& out) {
    for (const auto& [word, meaning] : words)
        if (value == word) {
            out = meaning;
            return true;
        }
    return false;
}

// A value missing from the table gets the first word, so the result can be appended to a string
// without a null check.
template <typename T, std::size_t N>
const char* NameOf(T value, const std::pair<const char*, T> (&words)[N]) {
    for (const auto& [word, meaning] : words)
        if (value == meaning) return word;
    return words[0].first;
}

// Used for reading; FormatSettings spells the two words itself, so a change here has to be made
// there too.
constexpr std::pair<const char*, bool> YesNo[] = {{"no", false}, {"yes", true}};

}  // namespace

bool Remembered::operator==(const Remembered& o) const {
    // `!a` is reached when both are set or both are empty, so neither size is read unless it is
    // there.
    auto same_size = [](const std::optional<Size>& a, const std::optional<Size>& b) {
        return a.has_value() == b.has_value() && (!a || (a->w == b->w && a->h == b->h));
    };
    return same_size(window, o.window) && position == o.position && fullscreen == o.fullscreen &&
           look == o.look && scale == o.scale && volume == o.volume;
}

std::string SettingsPath(const std::function<const char*(const char*)>& env) {
    const std::string home = platform::ConfigHome(env);
    return home.empty() ? "" : home + "/veldra/settings.conf";
}

// Lines are gathered in `r` and copied to `out` at the very end, so a bad line leaves `out` as it
// was, while success replaces it whole. The first bad line ends the parse. Where a name is
// repeated, the later line wins.
bool ParseSettings(const std::string& text, Remembered& out, std::string& error) {
    Remembered r;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        // The comment goes before the trim, so the blanks in front of `#` go too. Without a `#`,
        // find gives npos and substr keeps the whole line.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            error = where + "\"" + line + "\" is not NAME = VALUE";
            return false;
        }
        const std::string name = Trim(line.substr(0, equals)), value = Trim(line.substr(equals + 1));
        bool good = false;
        std::string wanted;
        if (name == "window") {
            wanted = "WIDTHxHEIGHT (as 960x720)";
            const auto x = value.find('x');
            // The halves are not trimmed, so "1067 x 800" is refused for its blanks. Zero is
            // refused below: a window_w of 0 means "no size given" to ApplyRemembered.
            const long w = x == std::string::npos ? -1 : Number(value.substr(0, x), 16384);
            const long h = x == std::string::npos ? -1 : Number(value.substr(x + 1), 16384);
            good = w > 0 && h > 0;
            if (good) r.window = Size{int(w), int(h)};
        } else if (name == "position") {
            wanted = "X,Y (as 426,140)";
            const auto comma = value.find(',');
            int x = 0, y = 0;
            // Blanks around the comma are allowed here, unlike around the `x` of a window size:
            // "426, 140" is taken.
            good = comma != std::string::npos && Coordinate(Trim(value.substr(0, comma)), x) &&
                   Coordinate(Trim(value.substr(comma + 1)), y);
            if (good) r.position = std::pair{x, y};
        } else if (name == "fullscreen") {
            wanted = "yes or no";
            bool on = false;
            good = Word(value, YesNo, on);
            if (good) r.fullscreen = on;
        } else if (name == "look") {
            wanted = "sharp or crt";
            Look look{};
            good = Word(value, LookWords, look);
            if (good) r.look = look;
        } else if (name == "scale") {
            wanted = "sharp, nearest or integer";
            ScaleMode scale{};
            good = Word(value, ScaleWords, scale);
            if (good) r.scale = scale;
        } else if (name == "volume") {
            wanted = "a percent from 0 to 100";
            const long v = Number(value, 100);
            good = v >= 0;
            if (good) r.volume = int(v);
        } else {
            error = where + "no setting \"" + name + "\" (window, position, fullscreen, look, scale, volume)";
            return false;
        }
        if (!good) {
            error = where + name + " takes " + wanted + ", not \"" + value + "\"";
            return false;
        }
    }
    out = r;
    return true;
}

// Values are written unchecked: they must lie in the ranges ParseSettings takes, or the text will
// not read back.
std::string FormatSettings(const Remembered& s) {
    std::string text = "# veldra's window as it was left; the command line wins.\n";
    if (s.window) text += "window = " + std::to_string(s.window->w) + "x" + std::to_string(s.window->h) + "\n";
    if (s.position)
        text += "position = " + std::to_string(s.position->first) + "," + std::to_string(s.position->second) + "\n";
    if (s.fullscreen) text += std::string("fullscreen = ") + (*s.fullscreen ? "yes" : "no") + "\n";
    if (s.look) text += std::string("look = ") + NameOf(*s.look, LookWords) + "\n";
    if (s.scale) text += std::string("scale = ") + NameOf(*s.scale, ScaleWords) + "\n";
    if (s.volume) text += "volume = " + std::to_string(*s.volume) + "\n";
    return text;
}

void ApplyRemembered(const Remembered& s, Options& o) {
    // Taken before window_w is filled in below; otherwise a remembered size would pass for a
    // --window and suppress the remembered fullscreen. The position is not handled here, as
    // Options gets none from this function.
    const bool sized = o.window_w != 0;
    if (!sized && s.window) {
        o.window_w = s.window->w;
        o.window_h = s.window->h;
    }
    if (!o.fullscreen && !sized && s.fullscreen) o.fullscreen = *s.fullscreen;
    if (!o.look_given && s.look) o.look = *s.look;
    if (!o.scale_given && s.scale) o.scale = *s.scale;
    if (!o.volume_given && s.volume) o.volume = *s.volume;
}

bool ReadSettings(const std::string& path, Remembered& out, std::string& error) {
    out = Remembered{};
    std::ifstream file(path, std::ios::binary);
    if (!file) return true;  // none yet
    std::ostringstream text;
    text << file.rdbuf();
    std::string why;
    // Exactly 65536 bytes still pass; anything larger is refused without being parsed.
    if (text.str().size() > 65536)
        why = "it is too large to be a settings file";
    else if (ParseSettings(text.str(), out, why))
        return true;
    out = Remembered{};
    error = path + ", " + why + "; the file is not used (nor changed) until that is mended";
    return false;
}

// Each side is cut on its own, so the proportions may change: 800x1400 on 1920x1050 free becomes
// 800x1050. A usable side of 0 or less sets no limit, and the asked size comes back unchanged.
Size ClampWindowSize(Size asked, int usable_w, int usable_h, std::string& note) {
    note.clear();
    if (usable_w <= 0 || usable_h <= 0 || (asked.w <= usable_w && asked.h <= usable_h)) return asked;
    const Size size{std::min(asked.w, usable_w), std::min(asked.h, usable_h)};
    note = "--window " + std::to_string(asked.w) + "x" + std::to_string(asked.h) +
           " is larger than the screen (" + std::to_string(usable_w) + "x" + std::to_string(usable_h) +
           " free); the window opens at " + std::to_string(size.w) + "x" + std::to_string(size.h);
    return size;
}

}  // namespace host
