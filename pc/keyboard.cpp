// 8042 keyboard controller, the BIOS INT 9 handler and INT 16h.
//
// Port 0x60 returns the latched set-1 byte. The next byte of the host's queue
// is latched, raising IRQ 1, only once the previous interrupt has been taken
// and acknowledged, so every handler in a chain reads the same byte.
// The BIOS handler keeps the shift state and turns key presses into
// (scan code << 8 | ASCII) words in a 16-slot buffer that holds 15 keys.
// Grey cursor keys (after 0xE0) are stored with 0xE0 as their ASCII byte;
// INT 16h function 0 hands them out with 0, like the keypad keys.
#include <algorithm>
#include <cctype>

#include "pc/state.h"

namespace pc::detail {

namespace {

// ASCII of the main block by scan code, without and with shift.
constexpr char Plain[0x3A] = {
    0, 27, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '=', 8, 9,
    'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 13, 0, 'a', 's',
    'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0, '\\', 'z', 'x', 'c', 'v',
    'b', 'n', 'm', ',', '.', '/', 0, '*', 0, ' '};
constexpr char Shifted[0x3A] = {
    0, 27, '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8, 0,
    'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13, 0, 'A', 'S',
    'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0, '|', 'Z', 'X', 'C', 'V',
    'B', 'N', 'M', '<', '>', '?', 0, '*', 0, ' '};
// Keypad 0x47..0x53 with Num Lock: digits and the point; 0x4A and 0x4E
// always give minus and plus.
constexpr char Keypad[13] = {'7', '8', '9', '-', '4', '5', '6', '+', '1', '2', '3', '0', '.'};

void Push(Word key) {
    Keyboard& k = machine.keyboard;
    const int next = (k.tail + 1) % 16;
    if (next == k.head) return;  // full: the key is lost, as the BIOS beeps
    k.buffer[k.tail] = key;
    k.tail = next;
}

Word Translate(Byte make, bool extended) {
    const Keyboard& k = machine.keyboard;
    const bool shift = k.shift_left || k.shift_right;
    const Word scan = Word(make << 8);
    if (extended) {
        if (make == 0x1C) return Word(scan | 13);   // keypad Enter
        if (make == 0x35) return Word(scan | '/');  // keypad slash
        if (make >= 0x47 && make <= 0x53) return Word(scan | 0xE0);
        return 0;
    }
    if (make >= 0x47 && make <= 0x53) {
        const char c = Keypad[make - 0x47];
        if (make == 0x4A || make == 0x4E || k.num_lock != shift) return Word(scan | Byte(c));
        return scan;  // the keypad's cursor function: ASCII 0
    }
    if (make >= 0x3B && make <= 0x44) return scan;  // F1..F10
    if (make == 0x57) return Word(0x8500);          // F11
    if (make == 0x58) return Word(0x8600);          // F12
    if (make >= sizeof Plain) return 0;
    char c = shift ? Shifted[make] : Plain[make];
    if (std::isalpha(static_cast<unsigned char>(c))) {
        if (k.alt) return scan;
        if (k.ctrl) return Word(scan | Byte(std::tolower(c) - 'a' + 1));
        if (k.caps_lock) c = char(shift ? std::tolower(c) : std::toupper(c));
    } else if (k.alt && c) {
        return scan;
    }
    if (!c) return 0;
    return Word(scan | Byte(c));
}

}  // namespace

// Latches the next byte of the host's queue and raises IRQ 1, once the
// previous byte's interrupt has been taken and acknowledged.
void LatchNextScanCode() {
    Keyboard& k = machine.keyboard;
    const InterruptController& pic = machine.pic;
    if (k.queue.empty() || (pic.request & 2) || (pic.in_service & 2)) return;
    k.latch = k.queue.front();
    k.queue.pop_front();
    RaiseIrq(1);
}

void BiosKeyboardHandler() {
    Keyboard& k = machine.keyboard;
    const Byte code = InPort(0x60);
    if (k.pause_bytes > 0) {
        --k.pause_bytes;
    } else if (code == 0xE0) {
        k.extended = true;
    } else if (code == 0xE1) {
        k.pause_bytes = 5;
    } else {
        const bool release = code & 0x80;
        const Byte make = Byte(code & 0x7F);
        const bool extended = k.extended;
        k.extended = false;
        switch (make) {
            case 0x2A:
                if (!extended) k.shift_left = !release;  // E0 2A is a fake shift
                break;
            case 0x36:
                if (!extended) k.shift_right = !release;
                break;
            case 0x1D: k.ctrl = !release; break;
            case 0x38: k.alt = !release; break;
            case 0x3A:
                if (!release) k.caps_lock = !k.caps_lock;
                break;
            case 0x45:
                if (!release && !extended) k.num_lock = !k.num_lock;
                break;
            default:
                if (!release) {
                    const Word key = Translate(make, extended);
                    if (key) Push(key);
                }
                break;
        }
    }
    OutPort(0x20, 0x20);
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

void QueueScanCode(Byte code) {
    machine.keyboard.queue.push_back(code);
}

bool BiosKeyAvailable() {
    InterruptPoint();
    const Keyboard& k = machine.keyboard;
    if (k.head != k.tail) return true;
    // Nothing waiting: the call itself takes a moment (one scan line), so a
    // loop that only polls the keyboard still lets time and keys come.
    WaitUntil(std::min(machine.clock.now + LinePs, NextEvent()));
    return k.head != k.tail;
}

Word BiosReadKey() {
    Keyboard& k = machine.keyboard;
    InterruptPoint();
    while (k.head == k.tail) Idle();
    Word key = k.buffer[k.head];
    k.head = (k.head + 1) % 16;
    if ((key & 0xFF) == 0xE0 && (key >> 8) != 0) key = Word(key & 0xFF00);
    return key;
}

bool KeyPressed() {
    if (machine.keyboard.pending_scan >= 0) return true;
    return BiosKeyAvailable();
}

char ReadKey() {
    Keyboard& k = machine.keyboard;
    if (k.pending_scan >= 0) {
        const char c = char(k.pending_scan);
        k.pending_scan = -1;
        return c;
    }
    const Word key = BiosReadKey();
    if ((key & 0xFF) == 0) k.pending_scan = key >> 8;
    return char(key & 0xFF);
}

}  // namespace pc
