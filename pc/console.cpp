// The console text service: text written at the cursor straight into the
// text screen with the light-grey attribute, scrolling at the bottom, and
// upper-casing of a character.
#include <cstring>

#include "pc/state.h"

namespace pc::detail {
namespace {

constexpr Byte TextAttribute = 0x07;

void Scroll() {
    Byte* text = machine.vga.text.data();
    std::memmove(text, text + 160, 160 * 24);
    for (int i = 0; i < 80; ++i) {
        text[160 * 24 + 2 * i] = ' ';
        text[160 * 24 + 2 * i + 1] = TextAttribute;
    }
}

void PutChar(char c) {
    int& x = machine.cursor_x;
    int& y = machine.cursor_y;
    if (c == '\n') {
        x = 0;
        ++y;
    } else if (c == '\r') {
        x = 0;
    } else {
        Byte* cell = &machine.vga.text[std::size_t(2 * (y * 80 + x))];
        cell[0] = Byte(c);
        cell[1] = TextAttribute;
        if (++x == 80) {
            x = 0;
            ++y;
        }
    }
    if (y == 25) {
        Scroll();
        y = 24;
    }
}

}  // namespace
}  // namespace pc::detail

namespace pc {

using namespace detail;

void Write(std::string_view text) {
    InterruptPoint();
    for (char c : text) PutChar(c);
}

void WriteLn(std::string_view text) {
    Write(text);
    PutChar('\n');
}

void GotoXY(int column, int row) {
    InterruptPoint();
    machine.cursor_x = std::clamp(column, 1, 80) - 1;
    machine.cursor_y = std::clamp(row, 1, 25) - 1;
}

int CursorRow() { return machine.cursor_y + 1; }

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

}  // namespace pc
