#include "sound/music.h"

Byte SoundChoice = 7;

// Placeholders until the sound kit is built.
void StartMusic(int) {}
void StopMusic() {}
