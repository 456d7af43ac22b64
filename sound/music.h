// Music start-up and shutdown over the sound kit.
#pragma once

#include "pc/types.h"
#include "sound/menu.h"
#include "soundkit/soundkit.h"

// The confirmed menu item; None (the power-on value) plays nothing.
extern SoundDevice SoundChoice;

// kHz asked for at the driver load (45, 22 or 11); after StartMusic, the
// output rate in use in frames a second.
extern Word MixRate;

// Channels the module uses (0..32), from its header's pan table.
extern Byte ChannelCount;

// The sound section: driver, module, output, music start. Every failure ends
// the program through FatalError. `rate_words` is how many command-line
// parameters may hold the mixing-rate word (1 for the demo, 2 for `secret`).
void StartMusic(int rate_words);

// EndPlayback, EndMixing, ReleaseModule, CloseSoundDevice.
void StopMusic();

// Pan-table entries that are not UnusedChannel.
Byte CountChannels(const ModuleHeader& header);
