// Music start-up and shutdown over the sound kit.
#pragma once

#include "pc/types.h"

// The confirmed menu item: 1 Gravis UltraSound .. 6 Sound Blaster 1, 7 none.
extern Byte SoundChoice;

// The sound section: driver, module, output, music start. Every failure ends
// the program through FatalError. `rate_words` is how many command-line
// parameters may hold the mixing-rate word (1 for the demo, 2 for `secret`).
void StartMusic(int rate_words);

// EndPlayback, EndMixing, ReleaseModule, CloseSoundDevice.
void StopMusic();
