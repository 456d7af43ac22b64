// The sound card's output stream, handed to the host's audio device.
#include "pc/state.h"

namespace pc::detail {

// Harmless to repeat: the flag drops before the host is called, so each successful open gets at
// most one CloseAudio, even when RunProgram calls this again after the exit hooks.
void StopSoundOutput() {
    if (!machine.sound_open) return;
    machine.sound_open = false;
    if (machine.host) machine.host->CloseAudio();
}

}  // namespace pc::detail

namespace pc {

using namespace detail;

bool OpenSoundOutput(int rate, int channels, SoundSource source) {
    InterruptPoint();
    // The old stream goes first, so a failed open leaves no stream at all.
    StopSoundOutput();
    if (!machine.host || !machine.host->OpenAudio(rate, channels, source)) return false;
    machine.sound_open = true;
    Trace("music output " + std::to_string(rate) + " Hz");
    return true;
}

void CloseSoundOutput() { StopSoundOutput(); }

// Does nothing without an open stream; keep the stream's state unchanged until UnlockSound, which
// tests it afresh.
void LockSound() {
    if (machine.sound_open && machine.host) machine.host->LockAudio();
}

void UnlockSound() {
    if (machine.sound_open && machine.host) machine.host->UnlockAudio();
}

}  // namespace pc
