// The exit screen: 18 rows of 80 text cells (CP437 character, attribute),
// copied into text memory when the demo ends. A double frame, the title in
// half-block capitals with a shadow, the credits and a greeting. The last
// row stays blank: the cursor is left at its start, where DOS writes its
// prompt.
#include <cstring>
#include <string_view>

#include "common/archive_layout.h"
#include "tools/archive/archive_gen.h"

namespace tools {
namespace {

constexpr int Cols = 80;
constexpr int Rows = archive::ExitScreenRows;

// CP437 codes.
constexpr std::uint8_t FullBlock = 219, UpperHalf = 223, LowerHalf = 220;
constexpr std::uint8_t DoubleH = 205, DoubleV = 186, DoubleTL = 201, DoubleTR = 187,
                       DoubleBL = 200, DoubleBR = 188, DoubleTeeL = 199, DoubleTeeR = 182,
                       SingleH = 196, MiddleDot = 250, Square = 254;

// Text colours.
enum : std::uint8_t {
    Black, Blue, Green, Cyan, Red, Magenta, Brown, LightGrey,
    DarkGrey, LightBlue, LightGreen, LightCyan, LightRed, LightMagenta, Yellow, White
};

struct Screen {
    std::uint8_t* cells;
    void Put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
        if (row < 0 || row >= Rows || col < 0 || col >= Cols) return;
        cells[(row * Cols + col) * 2] = ch;
        cells[(row * Cols + col) * 2 + 1] = attr;
    }
    void Text(int row, int col, std::string_view s, std::uint8_t attr) {
        for (char c : s) Put(row, col++, static_cast<std::uint8_t>(c), attr);
    }
    void Centre(int row, std::string_view s, std::uint8_t attr) {
        Text(row, (Cols - static_cast<int>(s.size())) / 2, s, attr);
    }
};

// Title capitals, 8 x 10 pixels; two pixel rows make one text row through
// the half-block characters.
constexpr const char* TitleGlyphs[6][10] = {
    {"##....##", "##....##", "##....##", "##....##", ".##..##.", ".##..##.", "..####..", "..####..", "...##...", "...##..."},
    {"########", "########", "##......", "##......", "######..", "######..", "##......", "##......", "########", "########"},
    {"##......", "##......", "##......", "##......", "##......", "##......", "##......", "##......", "########", "########"},
    {"######..", "#######.", "##...###", "##....##", "##....##", "##....##", "##....##", "##...###", "#######.", "######.."},
    {"#######.", "########", "##....##", "##....##", "#######.", "######..", "##..##..", "##...##.", "##....##", "##....##"},
    {"..####..", ".######.", "###..###", "##....##", "##....##", "########", "########", "##....##", "##....##", "##....##"},
};
constexpr int TitleRow = 2;  // first text row of the title
constexpr int TitleWidth = 6 * 8 + 5 * 2;

void PaintTitle(Screen& s) {
    // Pixel canvas: 0 empty, 1 letter, 2 shadow (one pixel right and down).
    constexpr int PW = TitleWidth + 1, PH = 11;
    std::uint8_t px[PH][PW] = {};
    for (int k = 0; k < 6; ++k)
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 8; ++x)
                if (TitleGlyphs[k][y][x] == '#') px[y][k * 10 + x] = 1;
    for (int y = PH - 1; y >= 1; --y)
        for (int x = PW - 1; x >= 1; --x)
            if (px[y][x] == 0 && px[y - 1][x - 1] == 1) px[y][x] = 2;
    // Row colours from white through light cyan to cyan; the shadow blue.
    const std::uint8_t row_colour[6] = {White, LightCyan, LightCyan, Cyan, Cyan, Cyan};
    const std::uint8_t shade = Blue;
    const int col0 = (Cols - PW) / 2;
    for (int r = 0; r < 6; ++r)
        for (int x = 0; x < PW; ++x) {
            const int top = 2 * r < PH ? px[2 * r][x] : 0;
            const int bottom = 2 * r + 1 < PH ? px[2 * r + 1][x] : 0;
            const std::uint8_t ink = row_colour[r];
            std::uint8_t ch = ' ', attr = LightGrey;
            if (top == 1 && bottom == 1) { ch = FullBlock; attr = ink; }
            else if (top == 1) { ch = UpperHalf; attr = static_cast<std::uint8_t>(ink | (bottom == 2 ? shade << 4 : 0)); }
            else if (bottom == 1) { ch = LowerHalf; attr = static_cast<std::uint8_t>(ink | (top == 2 ? shade << 4 : 0)); }
            else if (top == 2 && bottom == 2) { ch = FullBlock; attr = shade; }
            else if (top == 2) { ch = UpperHalf; attr = shade; }
            else if (bottom == 2) { ch = LowerHalf; attr = shade; }
            if (ch != ' ') s.Put(TitleRow + r, col0 + x, ch, attr);
        }
}

// "label ....... names", the label right-aligned to a column, the leader
// dotted in dark grey.
void CreditLine(Screen& s, int row, std::string_view label, std::string_view names) {
    constexpr int LabelEnd = 30, NamesAt = 38;
    s.Text(row, LabelEnd - static_cast<int>(label.size()), label, LightGrey);
    for (int c = LabelEnd + 1; c < NamesAt - 1; ++c) s.Put(row, c, MiddleDot, DarkGrey);
    int col = NamesAt;
    // Names in white, the separator between them in cyan.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char ch = names[i];
        if (ch == '+') s.Put(row, col++, Square, Cyan);
        else s.Put(row, col++, static_cast<std::uint8_t>(ch), White);
    }
}

}  // namespace

void PaintExitScreen(std::uint8_t* cells) {
    Screen s{cells};
    for (int i = 0; i < Rows * Cols; ++i) {
        cells[2 * i] = ' ';
        cells[2 * i + 1] = LightGrey;
    }
    // The frame, rows 0..16.
    constexpr int Bottom = 16;
    const std::uint8_t frame = LightBlue;
    for (int c = 1; c < Cols - 1; ++c) {
        s.Put(0, c, DoubleH, frame);
        s.Put(Bottom, c, DoubleH, frame);
    }
    for (int r = 1; r < Bottom; ++r) {
        s.Put(r, 0, DoubleV, frame);
        s.Put(r, Cols - 1, DoubleV, frame);
    }
    s.Put(0, 0, DoubleTL, frame);
    s.Put(0, Cols - 1, DoubleTR, frame);
    s.Put(Bottom, 0, DoubleBL, frame);
    s.Put(Bottom, Cols - 1, DoubleBR, frame);
    // A caption set into the top edge.
    s.Centre(0, " \xFE end of transmission \xFE ", Cyan);

    // The title, rows 2..7, and its tagline.
    PaintTitle(s);
    s.Centre(8, "a demo for vga and the gravis ultrasound or sound blaster", LightGrey);

    // A shaded rule across the frame with tees at both ends.
    s.Put(9, 0, DoubleTeeL, frame);
    s.Put(9, Cols - 1, DoubleTeeR, frame);
    for (int c = 1; c < Cols - 1; ++c) {
        const int d = c < Cols / 2 ? c : Cols - 1 - c;  // distance from the edge
        const std::uint8_t col = d < 14 ? Blue : (d < 26 ? LightBlue : (d < 34 ? Cyan : LightCyan));
        s.Put(9, c, SingleH, col);
    }
    s.Put(9, Cols / 2 - 1, Square, White);

    // Credits.
    CreditLine(s, 11, "code", "TOLBRANE + MOSSVEIN");
    CreditLine(s, 12, "music", "MOSSVEIN");
    CreditLine(s, 13, "graphics", "RUVIK + MOSSVEIN");

    // Greeting.
    s.Centre(15, "greetings to every coder, tracker and pixel artist keeping the scene alive!", Yellow);
    // Row 17 stays blank for the DOS prompt.
}

}  // namespace tools
