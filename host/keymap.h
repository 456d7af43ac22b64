// The PC keyboard by key position: for every key, its USB HID usage (the
// number SDL's scancodes use), its name as browsers give it
// (KeyboardEvent.code) and its set-1 make code, with the 0xE0 prefix for the
// grey keys. One table serves every host and the --keys script.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "pc/types.h"

namespace host {

struct KeyPosition {
    std::uint16_t usb_usage;  // keyboard page 0x07
    const char* code;         // "KeyA", "Digit1", "ArrowUp", ...
    Byte set1;                // make code; the release is set1 | 0x80
    bool extended;            // sent after 0xE0
};

// The bytes a key sends when pressed and when let go.
std::vector<Byte> MakeBytes(const KeyPosition& key);
std::vector<Byte> BreakBytes(const KeyPosition& key);

// The left Shift key's make code.
constexpr Byte LeftShiftCode = 0x2A;

// The key at a position, or nullptr for one the PC keyboard does not have.
const KeyPosition* KeyByUsage(int usb_usage);
const KeyPosition* KeyByCode(std::string_view code);

// The whole table (the web host hands it to the page once).
std::span<const KeyPosition> AllKeys();

// Set-1 make codes of a letter (either case) and a digit, by their places on
// a US keyboard.
Byte LetterScanCode(char letter);
Byte DigitScanCode(char digit);

// The key of a US keyboard, and whether Shift is down with it, that types
// the printable ASCII character `c` through the PC's BIOS; false for any
// other character.
struct TypedKey {
    Byte set1;
    bool shift;
};
bool KeyForCharacter(char32_t c, TypedKey& key);

// One key press as a window system reports it.
struct KeyEvent {
    int usb_usage = 0;     // the key's position
    char32_t symbol = 0;   // what it types on the user's layout, unshifted (0: no character)
    char32_t text = 0;     // what this press typed, Shift and all (0: nothing or not known)
    bool command = false;  // Ctrl, Alt or a system key is held: a command, not typing
};

// Key events as set-1 bytes of a PC keyboard with the US layout the BIOS
// knows. A key of the typing block sends the US key (and Shift) that gives
// the character it typed on the user's layout, so letters, digits and the
// signs arrive as typed on any layout (a character no US key types, as an
// accented letter, sends nothing rather than a wrong one; without text, the
// layout's unshifted sign or letter stands for it); every other key (cursor
// keys, Escape, Enter, the modifiers, the keypad, function keys) keeps its
// position. Keeps the shift keys and Caps Lock as the machine has seen them.
// The web host uses it with KeyboardEvent.code and .key.
class KeyTranslator {
public:
    // The bytes of a press (or a held key's repeat).
    std::vector<Byte> Press(const KeyEvent& event);
    // The bytes of the release of the key at `usb_usage`: those its press
    // calls for.
    std::vector<Byte> Release(int usb_usage);

private:
    bool left_shift_ = false, right_shift_ = false, caps_lock_ = false;
    std::map<int, std::vector<Byte>> releases_;  // by key position, what its press calls for
};

}  // namespace host
