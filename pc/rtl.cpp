// The run-time library: program end and exit hooks, the run-time error
// report, the heap, random numbers, the command line and the console text
// service.
#include <algorithm>
#include <cstring>

#include "pc/state.h"

namespace pc::detail {

// Empties the map and the count along with the blocks, so a second call finds nothing left to
// delete.
void FreeAllMemory() {
    for (auto& [block, size] : M().dos.heap) delete[] block;
    M().dos.heap.clear();
    M().dos.heap_in_use = 0;
}

namespace {

constexpr Byte TextAttribute = 0x07;

// Rows are 160 bytes, a character and an attribute for each of 80 cells. Rows 1 to 24 move up one;
// source and destination overlap, hence memmove. The last row, from byte 3840, is then blanked.
void Scroll() {
    Byte* text = M().vga.text.data();
    std::memmove(text, text + 160, 160 * 24);
    for (int i = 0; i < 80; ++i) {
        text[160 * 24 + 2 * i] = ' ';
        text[160 * 24 + 2 * i + 1] = TextAttribute;
    }
}

// Wraps and scrolls at once, so the cursor is back on the 80 x 25 page before the next character.
// At column 79, row 24 the cell is at byte 3998; the cursor then goes to row 25, the page scrolls
// and it ends at column 0, row 24.
void PutChar(char c) {
    Dos& dos = M().dos;
    if (c == '\n') {
        dos.cursor_x = 0;
        ++dos.cursor_y;
    } else if (c == '\r') {
        dos.cursor_x = 0;
    } else {
        Byte* cell = &M().vga.text[2 * (dos.cursor_y * 80 + dos.cursor_x)];
        cell[0] = Byte(c);
        cell[1] = TextAttribute;
        if (++dos.cursor_x == 80) {
            dos.cursor_x = 0;
            ++dos.cursor_y;
        }
    }
    if (dos.cursor_y == 25) {
        Scroll();
        dos.cursor_y = 24;
    }
}

}  // namespace

}  // namespace pc::detail

namespace pc {

using namespace detail;

void Halt(int exit_code) { throw ProgramEnd{exit_code}; }

void AddExitHook(void (*hook)()) { M().dos.exit_hooks.push_back(hook); }

// Never returns, because Halt throws; GetMem and FreeMem count on that to skip the rest of their
// work.
void RunError(int code, std::string_view place, std::string_view detail) {
    // The keyboard and the timer go back to the BIOS, so the report can be
    // read and the machine keeps time.
    M().pic.vectors[KeyboardVector] = BiosKeyboardHandler;
    M().pic.vectors[TimerVector] = BiosTimerHandler;
    M().pic.interrupts_enabled = true;
    if (!InTextMode()) SetVideoMode(0x03);
    WriteLn("Runtime error " + std::to_string(code) + " at " + std::string(place) + ".");
    if (!detail.empty()) WriteLn(detail);
    Trace("runtime error " + std::to_string(code));
    Halt(code);
}

Byte* GetMem(std::size_t bytes) {
    InterruptPoint();
    Dos& dos = M().dos;
    if (dos.heap_in_use + bytes > HeapBytes)
        RunError(203, "GetMem", "Not enough memory: the heap is full.");
    // The block is zeroed, and its padding is not counted in heap_in_use.
    Byte* block = new Byte[bytes + PicturePadding]();
    dos.heap[block] = bytes;
    dos.heap_in_use += bytes;
    return block;
}

void FreeMem(Byte* block) {
    InterruptPoint();
    Dos& dos = M().dos;
    auto it = dos.heap.find(block);
    // Only the exact pointer GetMem returned is a key here; null, an address inside a block or one
    // already freed ends in error 204.
    if (it == dos.heap.end()) RunError(204, "FreeMem", "Invalid pointer operation.");
    dos.heap_in_use -= it->second;
    delete[] it->first;
    dos.heap.erase(it);
}

std::size_t HeapInUse() { return M().dos.heap_in_use; }

void Randomize() { M().dos.random_seed = BiosTicks() * 2654435761u + std::uint32_t(Now() / 1000); }

Word Random(Word range) {
    // 32-bit linear congruential generator; the high bits scaled to the range.
    std::uint32_t& seed = M().dos.random_seed;
    seed = seed * 1664525u + 1013904223u;
    // The result lies in 0 to range - 1, and is 0 for a range of 0. A seed of 0x80000000 with
    // range 6 gives 3.
    return Word((std::uint64_t(seed) * range) >> 32);
}

// Entry 0 is left out: three entries give 2.
int ParamCount() { return int(M().dos.command_line.size()) - 1; }

std::string ParamStr(int index) {
    const auto& args = M().dos.command_line;
    if (index < 0 || index >= int(args.size())) return {};
    return args[std::size_t(index)];
}

void TextMode() { SetVideoMode(0x03); }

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
    // Columns and rows count from 1 and are stored from 0; values outside the screen go to the
    // nearest edge, so (0, 30) becomes 0, 24.
    M().dos.cursor_x = std::clamp(column, 1, 80) - 1;
    M().dos.cursor_y = std::clamp(row, 1, 25) - 1;
}

}  // namespace pc
