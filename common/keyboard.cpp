#include "common/keyboard.h"

#include "pc/pc.h"

volatile Byte KeyDown[256];

namespace {

pc::InterruptHandler SavedKeyboardVector = nullptr;

}  // namespace

void KeyboardHandler() {
    const Byte code = pc::InPort(0x60);
    // Codes above 0x80 release a key; 0x80 itself is a press of entry 128.
    if (code > 0x80)
        KeyDown[code - 0x80] = 0;
    else
        KeyDown[code] = 1;
    // The BIOS handler reads the same latched code, buffers the key and
    // acknowledges the interrupt.
    if (SavedKeyboardVector)
        pc::CallInterruptHandler(SavedKeyboardVector);
    else
        pc::OutPort(0x20, 0x20);
}

void InstallKeyboard() {
    SavedKeyboardVector = pc::GetIntVec(pc::KeyboardVector);
    pc::SetIntVec(pc::KeyboardVector, KeyboardHandler);
    for (auto& k : KeyDown) k = 0;
}

void RestoreKeyboard() { pc::SetIntVec(pc::KeyboardVector, SavedKeyboardVector); }
