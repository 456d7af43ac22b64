// The PC keyboard by key position: for every key, its USB HID usage (the
// number SDL's scancodes use), its name as browsers give it
// (KeyboardEvent.code) and its set-1 make code, with the 0xE0 prefix for the
// grey keys. One table serves every host and the --keys script.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "pc/types.h"

namespace host {

struct KeyPosition {
    std::uint16_t usb_usage;  // keyboard page 0x07
    const char* code;         // "KeyA", "Digit1", "ArrowUp", ...
    Byte set1;                // make code; the release is set1 | 0x80
    bool extended;            // sent after 0xE0
};

// The key at a position, or nullptr for one the PC keyboard does not have.
const KeyPosition* KeyByUsage(int usb_usage);
const KeyPosition* KeyByCode(std::string_view code);

// The whole table (the web host hands it to the page once).
std::span<const KeyPosition> AllKeys();

// Set-1 make codes of a letter (either case) and a digit, by their places on
// a US keyboard.
Byte LetterScanCode(char letter);
Byte DigitScanCode(char digit);

}  // namespace host
