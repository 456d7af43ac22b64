/*
 * Turns key events from a window system into the set-1 bytes a PC keyboard sends, using a table of
 * key positions and a table of US characters. KeyTranslator::Press updates its Shift and Caps Lock
 * state first, then answers with the US key for the typed character, the key of the layout's
 * letter, the key's own position, or nothing. It stores the bytes for the matching release in
 * releases_, and Release hands them back, so the two agree even when the layout changed the code.
 * Events must therefore reach one translator in the order they happen.
 */
#include "host/keymap.h"

#include <cctype>
#include <iterator>
#include <utility>

namespace host {
namespace {

// The first 36 rows must stay in this order, A to Z, then 1 to 9, then 0: LetterScanCode and
// DigitScanCode index them directly. The other lookups search the table, so the order of the later
// rows is free.
constexpr KeyPosition Keys[] = {
    {0x04, "KeyA", 0x1E, false},          {0x05, "KeyB", 0x30, false},
    {0x06, "KeyC", 0x2E, false},          {0x07, "KeyD", 0x20, false},
    {0x08, "KeyE", 0x12, false},          {0x09, "KeyF", 0x21, false},
    {0x0A, "KeyG", 0x22, false},          {0x0B, "KeyH", 0x23, false},
    {0x0C, "KeyI", 0x17, false},          {0x0D, "KeyJ", 0x24, false},
    {0x0E, "KeyK", 0x25, false},          {0x0F, "KeyL", 0x26, false},
    {0x10, "KeyM", 0x32, false},          {0x11, "KeyN", 0x31, false},
    {0x12, "KeyO", 0x18, false},          {0x13, "KeyP", 0x19, false},
    {0x14, "KeyQ", 0x10, false},          {0x15, "KeyR", 0x13, false},
    {0x16, "KeyS", 0x1F, false},          {0x17, "KeyT", 0x14, false},
    {0x18, "KeyU", 0x16, false},          {0x19, "KeyV", 0x2F, false},
    {0x1A, "KeyW", 0x11, false},          {0x1B, "KeyX", 0x2D, false},
    {0x1C, "KeyY", 0x15, false},          {0x1D, "KeyZ", 0x2C, false},
    {0x1E, "Digit1", 0x02, false},        {0x1F, "Digit2", 0x03, false},
    {0x20, "Digit3", 0x04, false},        {0x21, "Digit4", 0x05, false},
    {0x22, "Digit5", 0x06, false},        {0x23, "Digit6", 0x07, false},
    {0x24, "Digit7", 0x08, false},        {0x25, "Digit8", 0x09, false},
    {0x26, "Digit9", 0x0A, false},        {0x27, "Digit0", 0x0B, false},
    {0x28, "Enter", 0x1C, false},         {0x29, "Escape", 0x01, false},
    {0x2A, "Backspace", 0x0E, false},     {0x2B, "Tab", 0x0F, false},
    {0x2C, "Space", 0x39, false},         {0x2D, "Minus", 0x0C, false},
    {0x2E, "Equal", 0x0D, false},         {0x2F, "BracketLeft", 0x1A, false},
    {0x30, "BracketRight", 0x1B, false},  {0x31, "Backslash", 0x2B, false},
    {0x33, "Semicolon", 0x27, false},     {0x34, "Quote", 0x28, false},
    {0x35, "Backquote", 0x29, false},     {0x36, "Comma", 0x33, false},
    {0x37, "Period", 0x34, false},        {0x38, "Slash", 0x35, false},
    {0x39, "CapsLock", 0x3A, false},      {0x3A, "F1", 0x3B, false},
    {0x3B, "F2", 0x3C, false},            {0x3C, "F3", 0x3D, false},
    {0x3D, "F4", 0x3E, false},            {0x3E, "F5", 0x3F, false},
    {0x3F, "F6", 0x40, false},            {0x40, "F7", 0x41, false},
    {0x41, "F8", 0x42, false},            {0x42, "F9", 0x43, false},
    {0x43, "F10", 0x44, false},           {0x44, "F11", 0x57, false},
    {0x45, "F12", 0x58, false},           {0x47, "ScrollLock", 0x46, false},
    {0x49, "Insert", 0x52, true},         {0x4A, "Home", 0x47, true},
    {0x4B, "PageUp", 0x49, true},         {0x4C, "Delete", 0x53, true},
    {0x4D, "End", 0x4F, true},            {0x4E, "PageDown", 0x51, true},
    {0x4F, "ArrowRight", 0x4D, true},     {0x50, "ArrowLeft", 0x4B, true},
    {0x51, "ArrowDown", 0x50, true},      {0x52, "ArrowUp", 0x48, true},
    {0x53, "NumLock", 0x45, false},       {0x54, "NumpadDivide", 0x35, true},
    {0x55, "NumpadMultiply", 0x37, false}, {0x56, "NumpadSubtract", 0x4A, false},
    {0x57, "NumpadAdd", 0x4E, false},     {0x58, "NumpadEnter", 0x1C, true},
    {0x59, "Numpad1", 0x4F, false},       {0x5A, "Numpad2", 0x50, false},
    {0x5B, "Numpad3", 0x51, false},       {0x5C, "Numpad4", 0x4B, false},
    {0x5D, "Numpad5", 0x4C, false},       {0x5E, "Numpad6", 0x4D, false},
    {0x5F, "Numpad7", 0x47, false},       {0x60, "Numpad8", 0x48, false},
    {0x61, "Numpad9", 0x49, false},       {0x62, "Numpad0", 0x52, false},
    {0x63, "NumpadDecimal", 0x53, false}, {0x64, "IntlBackslash", 0x56, false},
    {0xE0, "ControlLeft", 0x1D, false},   {0xE1, "ShiftLeft", 0x2A, false},
    {0xE2, "AltLeft", 0x38, false},       {0xE4, "ControlRight", 0x1D, true},
    {0xE5, "ShiftRight", 0x36, false},    {0xE6, "AltRight", 0x38, true},
};

// Printable ASCII from 0x20 on a US keyboard: the make code, and Shift.
constexpr TypedKey UsCharacters[95] = {
    {0x39, false}, {0x02, true},  {0x28, true},  {0x04, true},  {0x05, true},  {0x06, true},   // space ! " # $ %
    {0x08, true},  {0x28, false}, {0x0A, true},  {0x0B, true},  {0x09, true},  {0x0D, true},   // & ' ( ) * +
    {0x33, false}, {0x0C, false}, {0x34, false}, {0x35, false},                                // , - . /
    {0x0B, false}, {0x02, false}, {0x03, false}, {0x04, false}, {0x05, false}, {0x06, false},  // 0..5
    {0x07, false}, {0x08, false}, {0x09, false}, {0x0A, false},                                // 6..9
    {0x27, true},  {0x27, false}, {0x33, true},  {0x0D, false}, {0x34, true},  {0x35, true},   // : ; < = > ?
    {0x03, true},                                                                              // @
    {0x1E, true},  {0x30, true},  {0x2E, true},  {0x20, true},  {0x12, true},  {0x21, true},   // A..F
    {0x22, true},  {0x23, true},  {0x17, true},  {0x24, true},  {0x25, true},  {0x26, true},   // G..L
    {0x32, true},  {0x31, true},  {0x18, true},  {0x19, true},  {0x10, true},  {0x13, true},   // M..R
    {0x1F, true},  {0x14, true},  {0x16, true},  {0x2F, true},  {0x11, true},  {0x2D, true},   // S..X
    {0x15, true},  {0x2C, true},                                                               // Y Z
    {0x1A, false}, {0x2B, false}, {0x1B, false}, {0x07, true},  {0x0C, true},  {0x29, false},  // [ \ ] ^ _ `
    {0x1E, false}, {0x30, false}, {0x2E, false}, {0x20, false}, {0x12, false}, {0x21, false},  // a..f
    {0x22, false}, {0x23, false}, {0x17, false}, {0x24, false}, {0x25, false}, {0x26, false},  // g..l
    {0x32, false}, {0x31, false}, {0x18, false}, {0x19, false}, {0x10, false}, {0x13, false},  // m..r
    {0x1F, false}, {0x14, false}, {0x16, false}, {0x2F, false}, {0x11, false}, {0x2D, false},  // s..x
    {0x15, false}, {0x2C, false},                                                              // y z
    {0x1A, true},  {0x2B, true},  {0x1B, true},  {0x29, true},                                 // { | } ~
};

constexpr Byte RightShiftCode = 0x36, CapsLockCode = 0x3A;

// The keys that type characters: letters, digits, the signs of the main
// block and the space; their meaning is the layout's.
bool TypingKey(int usage) {
    // The gap from 0x28 to 0x2B is Enter, Escape, Backspace and Tab, which keep their position on
    // every layout. The keypad is left out too; 0x64 is the extra key IntlBackslash.
    return (usage >= 0x04 && usage <= 0x27) || (usage >= 0x2C && usage <= 0x38) || usage == 0x64;
}

}  // namespace

std::vector<Byte> MakeBytes(const KeyPosition& key) {
    // The prefix is all that tells some keys apart: ArrowUp sends E0 48 and Numpad8 sends 48
    // alone.
    if (key.extended) return {0xE0, key.set1};
    return {key.set1};
}

std::vector<Byte> BreakBytes(const KeyPosition& key) {
    if (key.extended) return {0xE0, Byte(key.set1 | 0x80)};
    return {Byte(key.set1 | 0x80)};
}

bool KeyForCharacter(char32_t c, TypedKey& key) {
    // Guards the table index: 0x7E - 0x20 = 94 is the last of the 95 entries. Press also relies on
    // 0, its value for no character, being refused here.
    if (c < 0x20 || c > 0x7E) return false;
    key = UsCharacters[c - 0x20];
    return true;
}

std::vector<Byte> KeyTranslator::Press(const KeyEvent& event) {
    const KeyPosition* position = KeyByUsage(event.usb_usage);
    // Runs before held is worked out, so the state already includes this event. Shift and Caps
    // Lock are not typing keys, so they go on to the end of the method and send their own codes.
    if (position && !position->extended) {
        if (position->set1 == LeftShiftCode) left_shift_ = true;
        if (position->set1 == RightShiftCode) right_shift_ = true;
        if (position->set1 == CapsLockCode) caps_lock_ = !caps_lock_;
    }
    const bool held = left_shift_ || right_shift_;
    const bool typing = TypingKey(event.usb_usage) && !event.command;
    const bool letter_symbol = event.symbol >= 'a' && event.symbol <= 'z';
    // What the key typed: its text, or else (no Shift held) a sign the
    // layout puts on it unshifted. A letter without text goes by its
    // position on the layout, and the BIOS applies Shift and Caps Lock.
    char32_t c = 0;
    // With Shift held and no text, the unshifted sign would be the wrong one, so c stays 0 and the
    // key goes by its position below.
    if (typing) c = event.text ? event.text : (!held && !letter_symbol ? event.symbol : 0);
    TypedKey typed{};
    if (KeyForCharacter(c, typed)) {
        // The US key, with Shift pressed or let go around its make code as
        // it needs (Caps Lock turns the case of letters).
        const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
        // Caps Lock is left to the BIOS, so the Shift sent must allow for it. With Caps Lock on, a
        // typed A needs no Shift and sends just 1E, while a typed a needs Shift down.
        const bool shift = letter ? typed.shift != caps_lock_ : typed.shift;
        std::vector<Byte> press;
        if (shift && !held) {
            // A layout that types ! without Shift: the US key for it is 1 with Shift, so the bytes
            // are 2A 02 AA.
            press = {LeftShiftCode, typed.set1, Byte(LeftShiftCode | 0x80)};
        } else if (!shift && held) {
            // A layout that types / with Shift and 7: the left Shift is let go around the key, AA
            // 35 2A. Only the Shift keys really held are released and pressed again, so the
            // machine's view of them matches the user's fingers afterwards.
            if (left_shift_) press.push_back(Byte(LeftShiftCode | 0x80));
            if (right_shift_) press.push_back(Byte(RightShiftCode | 0x80));
            press.push_back(typed.set1);
            if (left_shift_) press.push_back(LeftShiftCode);
            if (right_shift_) press.push_back(RightShiftCode);
        } else {
            press = {typed.set1};
        }
        // The break code belongs to the US key that was sent, which need not be the one at this
        // position; without this entry Release would let go of another key and leave this one
        // down. A Shift added for the press is already up again.
        releases_[event.usb_usage] = {Byte(typed.set1 | 0x80)};
        return press;
    }
    if (typing && event.text) {
        // A character no US key types (an accented letter, say): a wrong
        // one in its place would be worse than none.
        releases_[event.usb_usage] = {};
        return {};
    }
    // Tests the key itself and not typing, so letters held with Ctrl or Alt come here too. Ctrl+A
    // on a layout with A at the KeyQ position sends 1E, the code of A, and not 10.
    if (TypingKey(event.usb_usage) && letter_symbol) {
        const Byte code = LetterScanCode(char(event.symbol));
        releases_[event.usb_usage] = {Byte(code | 0x80)};
        return {code};
    }
    // A key the PC keyboard lacks sends nothing, and Release finds neither an entry nor a position
    // for it and stays silent as well.
    if (!position) return {};
    releases_[event.usb_usage] = BreakBytes(*position);
    return MakeBytes(*position);
}

std::vector<Byte> KeyTranslator::Release(int usb_usage) {
    const KeyPosition* position = KeyByUsage(usb_usage);
    if (position && !position->extended) {
        if (position->set1 == LeftShiftCode) left_shift_ = false;
        if (position->set1 == RightShiftCode) right_shift_ = false;
    }
    auto it = releases_.find(usb_usage);
    // The entry is used once and removed, so bytes from an old press cannot answer a later
    // release.
    if (it != releases_.end()) {
        std::vector<Byte> bytes = std::move(it->second);
        releases_.erase(it);
        return bytes;
    }
    // A release whose press was not seen here still sends the break code of its position.
    return position ? BreakBytes(*position) : std::vector<Byte>{};
}

const KeyPosition* KeyByUsage(int usb_usage) {
    // The pointer returned leads into the constant table and stays valid for the whole run.
    for (const KeyPosition& k : Keys)
        if (k.usb_usage == usb_usage) return &k;
    return nullptr;
}

const KeyPosition* KeyByCode(std::string_view code) {
    for (const KeyPosition& k : Keys)
        if (code == k.code) return &k;
    return nullptr;
}

std::span<const KeyPosition> AllKeys() { return Keys; }

Byte LetterScanCode(char letter) {
    // The letter must be one of A to Z in either case, as the index is not checked. For Q, 'q' -
    // 'a' = 16 picks the row of KeyQ, code 0x10. The cast is there because tolower does not accept
    // negative values.
    return Keys[std::tolower(static_cast<unsigned char>(letter)) - 'a'].set1;
}

// Expects '0' to '9'. '7' gives row 26 + 6 = 32, code 0x08; '0' gives row 35, code 0x0B.
Byte DigitScanCode(char digit) {
    // Digit1..Digit9 follow the letters, then Digit0.
    return Keys[26 + (digit == '0' ? 9 : digit - '1')].set1;
}

}  // namespace host
