// What a --video option says (its container, its size) and the sound's
// length: no encoder needed, so every build has them.
#include <cctype>
#include <string>

#include "host/video/capture.h"

namespace video {
namespace {

// The cast matters: tolower is undefined for negative values other than EOF, which a plain char
// above 127 may be.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strictly longer, so a bare ".mp4" with no name before it does not match.
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Ignores case; on false, container keeps the value the caller gave it.
bool ContainerFor(const std::string& path, Container& container) {
    const std::string name = Lower(path);
    if (EndsWith(name, ".mp4")) {
        container = Container::Mp4;
        return true;
    }
    if (EndsWith(name, ".mkv")) {
        container = Container::Mkv;
        return true;
    }
    return false;
}

bool ParseSize(const std::string& text, int& width, int& height, std::string& error) {
    const auto x = text.find('x');
    long w = 0, h = 0;
    // At most five digits a side, so stol cannot overflow. The first non-digit must be the x
    // itself and none may follow, which rules out signs, spaces and a second x.
    const bool digits = x != std::string::npos && x > 0 && x + 1 < text.size() && x < 6 &&
                        text.size() - x - 1 < 6 &&
                        text.find_first_not_of("0123456789") == x &&
                        text.find_first_not_of("0123456789", x + 1) == std::string::npos;
    if (digits) {
        w = std::stol(text.substr(0, x));
        h = std::stol(text.substr(x + 1));
    }
    // A width of 8k at 4:3 makes the height 6k, hence even: 1600 gives 1200, while 324x243 is
    // refused.
    if (!digits || w * 3 != h * 4 || w < 320 || w > 5760 || w % 8 != 0) {
        error = "bad --video-size \"" + text +
                "\" (WIDTHxHEIGHT at 4:3 with an even height, from 320x240 to 5760x4320, e.g. 1600x1200)";
        return false;
    }
    width = int(w);
    height = int(h);
    return true;
}

// Converts the whole frame count at once, rounding to nearest; adding up rounded lengths per frame
// could drift.
std::int64_t AudioSamplesOf(std::int64_t frames) {
    const std::int64_t num = frames * FrameRateDen * AudioRate;
    return (num + FrameRateNum / 2) / FrameRateNum;
}

}  // namespace video
