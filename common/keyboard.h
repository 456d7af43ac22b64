// The keyboard state handler installed around the visual parts: KeyDown
// follows the keys by scan code, and each key is passed on to the BIOS
// handler that was there before, so the parts' console polls still see it.
#pragma once

#include "pc/types.h"

// 1 while the key with that set-1 scan code is down. Entries 0 and 128 can be
// set but are never cleared; 129..255 stay 0.
extern volatile Byte KeyDown[256];

void InstallKeyboard();  // saves INT 9, installs KeyboardHandler, clears KeyDown
void RestoreKeyboard();  // puts the saved INT 9 back
void KeyboardHandler();  // the INT 9 entry
