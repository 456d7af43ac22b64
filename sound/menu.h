// The sound-device menu both programs open with.
#pragma once

#include "pc/types.h"

// Returns the top row of the highlight bar on Enter (42 + 22 * (item - 1));
// Esc ends the program with exit code 1 in text mode.
Byte SoundMenu();
