#include "sound/menu.h"

// Placeholder until the menu is built: no sound.
Byte SoundMenu() { return 174; }
