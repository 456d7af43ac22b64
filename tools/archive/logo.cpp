/*
 * Turns a string into polygon outlines for titles and measures its width beforehand, so a caller
 * can centre it. Both functions look up each character in one fixed table and advance by letter
 * width plus gap, and they must keep doing so alike or centred text drifts.
 */
#include "tools/archive/logo.h"

#include <cstring>

namespace tools {
namespace {

struct Letter {
    char ch;
    int width;
    std::vector<Contour> contours;  // design units, y down, 0..100
};

// Holds only the characters listed, in capitals. A, D and R carry a second, inner outline; the
// space has a width but no outline.
const std::vector<Letter>& Letters() {
    static const std::vector<Letter> letters = {
        {'A', 86, {{{0, 100}, {30, 0}, {56, 0}, {86, 100}, {61, 100}, {55, 80}, {31, 80}, {25, 100}},
                   {{37, 60}, {49, 60}, {43, 38}}}},
        {'D', 84, {{{0, 0}, {58, 0}, {84, 26}, {84, 74}, {58, 100}, {0, 100}},
                   {{24, 22}, {48, 22}, {60, 34}, {60, 66}, {48, 78}, {24, 78}}}},
        {'E', 80, {{{0, 0}, {80, 0}, {80, 22}, {24, 22}, {24, 39}, {68, 39}, {68, 61},
                    {24, 61}, {24, 78}, {80, 78}, {80, 100}, {0, 100}}}},
        {'H', 84, {{{0, 0}, {24, 0}, {24, 39}, {60, 39}, {60, 0}, {84, 0}, {84, 100},
                    {60, 100}, {60, 61}, {24, 61}, {24, 100}, {0, 100}}}},
        {'L', 78, {{{0, 0}, {24, 0}, {24, 78}, {78, 78}, {78, 100}, {0, 100}}}},
        {'N', 84, {{{0, 0}, {24, 0}, {60, 56}, {60, 0}, {84, 0}, {84, 100}, {60, 100},
                    {24, 44}, {24, 100}, {0, 100}}}},
        {'R', 86, {{{0, 0}, {62, 0}, {84, 20}, {84, 42}, {68, 56}, {86, 100}, {60, 100},
                    {44, 62}, {24, 62}, {24, 100}, {0, 100}},
                   {{24, 22}, {52, 22}, {60, 29}, {60, 35}, {52, 42}, {24, 42}}}},
        {'T', 84, {{{0, 0}, {84, 0}, {84, 22}, {54, 22}, {54, 100}, {30, 100}, {30, 22}, {0, 22}}}},
        {'V', 84, {{{0, 0}, {24, 0}, {42, 68}, {60, 0}, {84, 0}, {55, 100}, {29, 100}}}},
        {' ', 40, {}},
    };
    return letters;
}

const Letter* Find(char ch) {
    for (const Letter& l : Letters())
        if (l.ch == ch) return &l;
    return nullptr;
}

}  // namespace

int LogoWidth(const char* text, const LogoStyle& style) {
    int units = 0;
    const std::size_t n = std::strlen(text);
    for (std::size_t i = 0; i < n; ++i) {
        const Letter* l = Find(text[i]);
        if (!l) continue;
        // No gap follows the last character. "THE END" with gap 18 is 536 + 6 * 18 = 644 units, or
        // 56053 in Q8 at height 34 * 256. The slant is not counted, so callers add it.
        units += l->width + (i + 1 < n ? style.gap : 0);
    }
    return units * style.height / 100;
}

Shape LogoShape(const char* text, const LogoStyle& style, int x, int y) {
    Shape shape;
    // Design unit -> Q8 pixels is height / 100; Place takes that times 256.
    const int scale = style.height * 256 / 100;
    int pen = 0;  // design units
    for (const char* p = text; *p; ++p) {
        const Letter* l = Find(*p);
        if (!l) continue;
        for (const Contour& c : l->contours) {
            Contour moved;
            // Letters are shifted in whole design units before scaling, so rounding does not build
            // up along the text. With gap 18, the H after a T starts at 102.
            for (const Point& q : c) moved.push_back({q.x + pen, q.y});
            shape.push_back(Place(moved, scale, x, y, style.shear, 100));
        }
        pen += l->width + style.gap;
    }
    return shape;
}

}  // namespace tools
