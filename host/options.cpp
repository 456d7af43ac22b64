#include "host/options.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace host {
namespace {

// Set-1 make codes of the letters and digits.
constexpr Byte LetterCodes[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                  0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                  0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr Byte DigitCodes[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
constexpr Byte LeftShift = 0x2A;

bool KeyBytes(const std::string& name, std::vector<Byte>& press, std::vector<Byte>& release) {
    struct Named {
        const char* name;
        bool extended;
        Byte code;
    };
    static const Named named[] = {
        {"Enter", false, 0x1C}, {"Escape", false, 0x01}, {"Up", true, 0x48},
        {"Down", true, 0x50},   {"Left", true, 0x4B},    {"Right", true, 0x4D},
        {"Space", false, 0x39}, {"Plus", false, 0x4E},   {"Minus", false, 0x0C},
    };
    for (const Named& n : named)
        if (name == n.name) {
            if (n.extended) press.push_back(0xE0), release.push_back(0xE0);
            press.push_back(n.code);
            release.push_back(Byte(n.code | 0x80));
            return true;
        }
    if (name.size() != 1) return false;
    const unsigned char c = static_cast<unsigned char>(name[0]);
    if (std::isdigit(c)) {
        press = {DigitScanCode(char(c))};
        release = {Byte(DigitScanCode(char(c)) | 0x80)};
        return true;
    }
    if (!std::isalpha(c)) return false;
    const Byte code = LetterScanCode(char(c));
    if (std::isupper(c)) {
        press = {LeftShift, code};
        release = {Byte(code | 0x80), Byte(LeftShift | 0x80)};
    } else {
        press = {code};
        release = {Byte(code | 0x80)};
    }
    return true;
}

}  // namespace

Byte LetterScanCode(char letter) { return LetterCodes[std::tolower(static_cast<unsigned char>(letter)) - 'a']; }

Byte DigitScanCode(char digit) { return DigitCodes[digit - '0']; }

namespace {

bool ParseFrame(const std::string& text, std::uint64_t& frame) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    frame = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

bool ParseKeys(const std::string& script, std::vector<ScriptedKey>& keys, std::string& error) {
    std::istringstream in(script);
    std::string item;
    while (in >> item) {
        const auto colon = item.find(':');
        ScriptedKey key{};
        if (colon == std::string::npos || !ParseFrame(item.substr(0, colon), key.frame) ||
            !KeyBytes(item.substr(colon + 1), key.press, key.release)) {
            error = "bad key \"" + item + "\" in --keys (expected FRAME:KEY)";
            return false;
        }
        keys.push_back(key);
    }
    return true;
}

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    int i = 1;
    auto value = [&](const std::string& option, std::string& out) {
        if (i + 1 >= argc) {
            error = option + " needs a value";
            return false;
        }
        out = argv[++i];
        return true;
    };
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        std::string v;
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.rfind("--", 0) != 0) break;
        if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--fullscreen") {
            options.fullscreen = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (arg == "--no-ems") {
            options.no_ems = true;
        } else if (arg == "--keys") {
            if (!value(arg, v) || !ParseKeys(v, options.keys, error)) return false;
        } else if (arg == "--shot") {
            if (!value(arg, v)) return false;
            std::istringstream in(v);
            std::string item;
            while (std::getline(in, item, ',')) {
                std::uint64_t frame;
                if (!ParseFrame(item, frame)) {
                    error = "bad frame \"" + item + "\" in --shot";
                    return false;
                }
                options.shots.insert(frame);
            }
        } else if (arg == "--out") {
            if (!value(arg, options.out_dir)) return false;
        } else if (arg == "--trace") {
            if (!value(arg, options.trace_path)) return false;
        } else if (arg == "--wav") {
            if (!value(arg, options.wav_path)) return false;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    for (; i < argc; ++i) options.dos_args.push_back(argv[i]);
    return true;
}

std::string UsageText(const char* program) {
    return std::string("usage: ") + program +
           " [host options] [--] [program arguments]\n"
           "\n"
           "host options:\n"
           "  --headless            run without a window or audio device, as fast as possible\n"
           "  --keys \"F:KEY ...\"    press KEY at display frame F (released two frames later);\n"
           "                        KEY: Enter Escape Up Down Left Right Space Plus Minus,\n"
           "                        a letter (capital = with Shift) or a digit\n"
           "  --shot F[,F...]       write the picture of frame F as DIR/frame-F.png\n"
           "  --out DIR             directory for --shot (default: .)\n"
           "  --trace FILE          write one line per event: FRAME EVENT\n"
           "  --wav FILE            write what the sound card played to a WAV file\n"
           "  --no-ems              an emulated machine without EMS\n"
           "  --fullscreen          start in fullscreen (Alt+Enter or F11 toggles, F12 screenshot)\n"
           "  --help                this text\n";
}

}  // namespace host
