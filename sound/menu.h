// The sound-device menu both programs open with.
#pragma once

#include "pc/types.h"

// The menu's items, top to bottom; each one's value is its place (1..7).
enum class SoundDevice : Byte {
    GravisUltraSound = 1,
    SoundBlaster16,
    ProAudioSpectrum16,
    SoundBlasterPro,
    SoundBlaster2,
    SoundBlaster1,
    None,
};

// Returns the item under the highlight bar on Enter; Esc ends the program
// with exit code 1 in text mode.
SoundDevice SoundMenu();
