// What a --video option says (its container, its size), the file's frames
// and the sound's length: no encoder needed, so every build has them.
#include <cctype>
#include <string>

#include "host/video/capture.h"

namespace video {
namespace {

std::string Lower(std::string s) {
    // The cast matters because tolower is undefined for negative values other than EOF, which a
    // plain char above 127 can become.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The strict comparison means a path that is nothing but the ending, such as ".mp4", does not
// match.
bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

// Case is ignored, and `container` is left untouched when neither ending fits.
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
    // At most five digits a side keep stol from throwing and the products below small; a second
    // 'x' fails the last search.
    const bool digits = x != std::string::npos && x > 0 && x + 1 < text.size() && x < 6 &&
                        text.size() - x - 1 < 6 &&
                        text.find_first_not_of("0123456789") == x &&
                        text.find_first_not_of("0123456789", x + 1) == std::string::npos;
    if (digits) {
        w = std::stol(text.substr(0, x));
        h = std::stol(text.substr(x + 1));
    }
    // The width's divisor keeps the height even: 1364x1023 is exactly 4:3 but fails, as 1364 % 8
    // is 4.
    const bool standard = w * 3 == h * 4 && w >= 320 && w <= 5760 && w % 8 == 0;
    // Likewise 1360x765 is exactly 16:9 but fails, as 1360 % 32 is 16.
    const bool wide = w * 9 == h * 16 && w >= 640 && w <= 3840 && w % 32 == 0;
    if (!digits || !(standard || wide)) {
        error = "bad --video-size \"" + text +
                "\" (WIDTHxHEIGHT: 4:3 with an even height from 320x240 to 5760x4320, e.g. 1600x1200, "
                "or 16:9 from 640x360 to 3840x2160, e.g. 1920x1080)";
        return false;
    }
    width = int(w);
    height = int(h);
    return true;
}

std::int64_t FramesAfter(std::int64_t display_frames, FrameRate rate) {
    if (rate.Native()) return display_frames;
    // ceil(display_frames * FrameRateDen / FrameRateNum * rate)
    const __int128 num = __int128(display_frames) * FrameRateDen * rate.num;
    const __int128 den = __int128(FrameRateNum) * rate.den;
    // Adding den - 1 before dividing rounds a partial frame up; an exact quotient stays as it is.
    return std::int64_t((num + den - 1) / den);
}

std::int64_t AudioSamplesOf(std::int64_t frames) { return AudioSamplesOf(frames, FrameRate{}); }

std::int64_t AudioSamplesOf(std::int64_t frames, FrameRate rate) {
    const __int128 num = __int128(frames) * rate.den * AudioRate;
    // Adding half the divisor rounds to the nearest sample for counts of zero or more.
    return std::int64_t((num + rate.num / 2) / rate.num);
}

}  // namespace video
