/*
 * Gives the hosts their common output services: the final text screen as UTF-8, the place and name
 * of screenshots, PNG pictures of frames, version text and the event trace. Most are independent
 * functions that hold no state between calls and signal failure by an empty string or false. The
 * trace is the exception: a TraceFile is opened, written and closed in that order, and it
 * remembers its first failure so that a loss is reported once.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "host/echo.h"
#include "host/frame_colours.h"
#include "host/host.h"
#include "host/outputs.h"
#include "host/video/capture.h"
#include "soundkit/soundkit.h"
#include "util/files.h"
#include "util/platform.h"
#include "util/png.h"

namespace host {
namespace {

// CP437 to Unicode.
constexpr char16_t Cp437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Writes one to three bytes, enough for a 16-bit code that is not half of a surrogate pair; the
// table above has none. 0x2588 becomes E2 96 88.
void AppendUtf8(std::string& out, char16_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// VGA colour numbers (blue = 1, red = 4) in ANSI order (red = 1, blue = 4).
constexpr int AnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

// Finds the last used row first, then writes each row up to its last visible cell. Blank rows
// above the last used one stay as empty lines, and a wholly blank screen gives an empty string.
std::string TextScreenOutput(bool ansi) {
    const Byte* text = pc::TextScreen();
    if (!text) return {};  // no machine was powered on
    auto used = [&](int row) {
        for (int col = 0; col < 80; ++col) {
            // A cell is two bytes, the character and then its attribute, with 80 cells a row.
            const Byte ch = text[2 * (row * 80 + col)];
            const Byte attr = text[2 * (row * 80 + col) + 1];
            // Codes 0 and 0xFF look like spaces. A blank cell still counts when its background,
            // bits 4 to 6, is not black, because the colour can be seen.
            if ((ch != ' ' && ch != 0 && ch != 0xFF) || (attr & 0x70)) return true;
        }
        return false;
    };
    int last = -1;
    for (int row = 0; row < 25; ++row)
        if (used(row)) last = row;
    std::string out;
    for (int row = 0; row <= last; ++row) {
        int end = 80;  // trailing plain blanks are left out
        while (end > 0) {
            const Byte ch = text[2 * (row * 80 + end - 1)];
            const Byte attr = text[2 * (row * 80 + end - 1) + 1];
            if ((ch != ' ' && ch != 0 && ch != 0xFF) || (attr & 0x70)) break;
            --end;
        }
        // No attribute byte equals -1, so the first cell of each row sets its colours. This is
        // needed because the row before ended with a reset.
        int shown = -1;
        for (int col = 0; col < end; ++col) {
            const Byte ch = text[2 * (row * 80 + col)];
            const Byte attr = text[2 * (row * 80 + col) + 1];
            if (ansi && attr != shown) {
                const int fg = attr & 15, bg = (attr >> 4) & 7;
                // The leading 0 clears what was set before; otherwise a blink would last into
                // cells without it. Attribute 0x1F has foreground 15 and background 1, which gives
                // 97 and 44.
                out += "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + AnsiOrder[fg & 7]) + ";" +
                       std::to_string(40 + AnsiOrder[bg]) + (attr & 0x80 ? ";5" : "") + "m";
                shown = attr;
            }
            AppendUtf8(out, Cp437[ch]);
        }
        // Resetting before the line end keeps a background colour from running on past the text.
        if (ansi && shown >= 0) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

// An empty no_color counts as unset, and a missing term does not rule colour out; only the exact
// name "dumb" does.
bool UseColour(bool terminal, const char* no_color, const char* term) {
    if (!terminal) return false;
    if (no_color && *no_color) return false;
    return !(term && std::strcmp(term, "dumb") == 0);
}

namespace {

bool IsDirectory(const std::string& path) {
    // stat follows symbolic links, so a link to a directory counts as one. A path that does not
    // exist gives false.
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of XDG_PICTURES_DIR in a user-dirs file: a quoted path that may
// begin with $HOME; "" when the file names none.
std::string UserDirsPictures(const std::string& file, const std::string& home) {
    std::ifstream in(file);
    std::string line, found;
    while (std::getline(in, line)) {
        const std::string key = "XDG_PICTURES_DIR=";
        // The key must stand at the very start of the line, so lines commented out with # are
        // passed over.
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        // The length check keeps a lone quote from being taken for both the opening and the
        // closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        // A later entry replaces an earlier one. A file that cannot be opened yields no lines, and
        // so "".
        found = value;
    }
    return found;
}

}  // namespace

// The first usable answer wins: the platform's own folder, the environment variable, the user-dirs
// file, then the home or current directory. The variables are read through env, so a caller can
// supply its own.
std::string PicturesDirectory(const std::function<const char*(const char*)>& env) {
    if (const std::string known = platform::KnownPicturesFolder(); IsDirectory(known)) return known;
    const char* direct = env("XDG_PICTURES_DIR");
    if (direct && IsDirectory(direct)) return direct;
    const char* home = env("HOME");
    const char* config = env("XDG_CONFIG_HOME");
    // An XDG_CONFIG_HOME that is set but empty is treated as unset and gives way to .config in the
    // home directory.
    std::string config_dir = config && *config ? config : "";
    if (config_dir.empty() && home && *home) config_dir = std::string(home) + "/.config";
    if (!config_dir.empty()) {
        const std::string pictures = UserDirsPictures(config_dir + "/user-dirs.dirs", home ? home : "");
        // A user-dirs entry of $HOME alone means the folder is switched off.
        const bool off = home && (pictures == home || pictures == std::string(home) + "/");
        if (IsDirectory(pictures) && !off) return pictures;
    }
    // A current directory the user cannot write in (/ for a program started
    // from the desktop menu) gives way to the home directory.
    if (!platform::MayCreateIn(".") && home && IsDirectory(home)) return home;
    // Also reached when the current directory is not writable and there is no home directory to
    // use, so creating a file here can still fail.
    return ".";
}

// The empty .png stays behind as the claim, so a second program running at the same time moves on
// to the next number. The returned name has no extension. Numbers have at least three digits: 001,
// then 1000 after 999.
std::string ClaimScreenshotName(const std::string& dir, const std::string& program) {
    for (int n = 1; n < 100000; ++n) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", n);
        const std::string stem = dir + "/" + program + "-" + number;
        if (std::FILE* claimed = platform::CreateNewFile(stem + ".png")) {
            std::fclose(claimed);
            return stem;
        }
        // Only a name already taken is worth another try. Another error, such as a directory that
        // cannot be written, would probably come back for each number.
        if (errno != EEXIST) return "";
    }
    return "";
}

std::string VersionText(const std::string& program, const std::string& window_libraries) {
    // No line end is added after window_libraries, so text passed there has to bring its own; an
    // empty string leaves no gap.
    return program + " " + VELDRA_VERSION + "\n" + window_libraries + PlayerLibraryVersion() + "\n" +
           "libpng " + util::PngLibraryVersion() + "\nzlib " + util::ZlibLibraryVersion() + "\n" +
           video::LibraryVersions();
}

bool WriteFramePng(const pc::Frame& frame, const std::string& path) {
    // Text frames already hold RGB pixels. Graphics frames hold colour numbers, and so need the
    // palette and the pixel aspect written with them.
    if (frame.kind == pc::Frame::Kind::Text)
        return util::WriteRgbPng(path, frame.width, frame.height, frame.pixels.data());
    util::Rgb colours[256];
    ShownColours(frame, colours);
    const PixelAspect aspect = GraphicsPixelAspect(frame);
    return util::WriteIndexedPng(path, frame.width, frame.height, frame.pixels.data(), colours, aspect.across,
                                 aspect.down);
}

int TraceFile::Open(const std::string& path) {
    path_ = path;
    // A FIFO may take the trace, when a process reads it; one that nobody
    // reads is refused at once rather than waited on.
    file_ = util::OpenForWriting(path, false);
    if (!file_) {
        // Saved at once, because building the message and reporting it may change errno.
        const int error = errno;
        LoseOutput("cannot write the trace to " + Shown(path) + ": " + util::FileErrorText(error, path));
        // ENXIO is what opening a FIFO without a reader gives; it gets a status of its own. The
        // caller receives 0 only when the trace is open.
        return error == ENXIO ? CannotCreateStatus : OutputLostStatus;
    }
    // Line by line, so the trace is complete at any moment.
    std::setvbuf(file_, nullptr, _IOLBF, 0);
    return 0;
}

void TraceFile::Write(std::uint64_t frame, const std::string& event) {
    // Does nothing when no trace was opened, so callers need not ask first. After a failure
    // further lines are dropped.
    if (!file_ || failed_) return;
    if (std::fprintf(file_, "%llu %s\n", static_cast<unsigned long long>(frame), event.c_str()) < 0 ||
        std::ferror(file_))
        Fail();
}

// Call it straight after the failed operation, since the message takes its reason from errno.
void TraceFile::Fail() {
    failed_ = true;
    LoseOutput("the trace " + path_ + " is incomplete: " + std::strerror(errno));
}

void TraceFile::Close() {
    if (!file_) return;
    // fclose writes out what is still buffered, so a full disk may show only here. A failure
    // already reported is not reported again.
    if (std::fclose(file_) != 0 && !failed_) Fail();
    // Makes a second Close harmless: the destructor calls it even after an explicit one.
    file_ = nullptr;
}

TraceFile::~TraceFile() { Close(); }

}  // namespace host
