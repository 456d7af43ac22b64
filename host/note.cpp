/*
 * Decides what the window's note says, how large it is, and paints it pixel by pixel. The same
 * lines, scale and rectangle must go through NoteRect and DrawNote, since the drawing works back
 * from a pixel to its character by the layout the rectangle was sized for. No timer clears a
 * passing line: it drops out once Lines is asked at or after its end time.
 */
#include "host/note.h"

#include <algorithm>

namespace host {
namespace {

constexpr int Margin = 8;   // from the picture's corner, window pixels
constexpr int Padding = 4;  // inside the box, window pixels

}  // namespace

void Note::Tell(const std::string& line, Nanoseconds now) {
    passing_ = line;
    until_ = now + Shown;
}

std::vector<std::string> Note::Lines(Nanoseconds now) const {
    std::vector<std::string> lines;
    if (paused_) lines.push_back("paused");
    if (muted_) lines.push_back("muted");
    if (!passing_.empty() && now < until_) lines.push_back(passing_);
    return lines;
}

// Integer division gives whole steps: 1080 lines make 1, 2160 make 2. The floor of 1 keeps a small
// picture from scale 0, by which DrawNote would divide.
int NoteScale(int picture_h) { return std::max(1, picture_h / 1000); }

Rect NoteRect(const std::vector<std::string>& lines, int scale, Rect picture) {
    if (lines.empty()) return {};
    std::size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    // "paused" alone at scale 1 takes 6 * 8 + 8 = 56 by 16 + 8 = 24 pixels; the padding does not
    // grow with the scale.
    const int w = int(longest) * 8 * scale + 2 * Padding, h = int(lines.size()) * 16 * scale + 2 * Padding;
    return {picture.x + Margin, picture.y + Margin, w, h};
}

void DrawNote(const std::vector<std::string>& lines, int scale, Rect where, const Byte* font,
              const PixelLayout& layout, std::uint32_t* out, std::ptrdiff_t pitch, int w, int h) {
    const std::uint32_t box = Pack(layout, 24, 24, 28), rim = Pack(layout, 110, 110, 120),
                        ink = Pack(layout, 235, 235, 225);
    const int x0 = std::max(0, where.x), x1 = std::min(w, where.x + where.w);
    const int y0 = std::max(0, where.y), y1 = std::min(h, where.y + where.h);
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* row = out + std::ptrdiff_t(y) * pitch;
        const bool edge_row = y == where.y || y == where.y + where.h - 1;
        for (int x = x0; x < x1; ++x) {
            const bool edge = edge_row || x == where.x || x == where.x + where.w - 1;
            std::uint32_t v = edge ? rim : box;
            if (!edge && font) {
                const int gx = (x - where.x - Padding), gy = (y - where.y - Padding);
                const int line = gy / (16 * scale), column = gx / (8 * scale);
                // In the padding gx or gy is negative, and division rounds toward zero, so -3 / 8
                // is column 0. The sign tests keep glyphs out of there.
                if (gx >= 0 && gy >= 0 && line < int(lines.size()) && column < int(lines[std::size_t(line)].size())) {
                    unsigned char c = static_cast<unsigned char>(lines[std::size_t(line)][std::size_t(column)]);
                    if (c < 0x20 || c > 0x7E) c = '?';
                    const Byte bits = font[c * 16 + gy / scale % 16];
                    if (bits & (0x80 >> (gx / scale % 8))) v = ink;
                }
            }
            row[x] = v;
        }
    }
}

}  // namespace host
